// libravonel is made of whole archives; this file holds what must be true of the library as a
// whole.

#include <type_traits>

#include "ravonel/ravonel.h"
#include "runtime/ids.h"
#include "runtime/status.h"

// Ids and statuses cross the public interface without conversion.
static_assert(std::is_same_v<RvOid, rv::oid_t>);
static_assert(std::is_same_v<RvVersion, rv::ltime>);
