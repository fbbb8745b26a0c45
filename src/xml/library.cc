// libravonelXML is the whole archive of the library's code; this file holds what must be true of
// the library as a whole.

#include <type_traits>

#include "ravonel/xml.h"
#include "runtime/status.h"

// Statuses cross the public interface without conversion.
static_assert(std::is_same_v<RvXMLSTS, rv::sts_status>);
