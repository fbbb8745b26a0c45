// libravonelDTS is the whole archive of rv_dts's code; this file holds what must be true of the
// library as a whole.

#include <type_traits>

#include "ravonel/dts.h"

// The exports keep the C signatures that callers of the library were built against.
static_assert(std::is_same_v<decltype(&RvDTSImportDataFile),
                             char* (*)(const char*, const char*, const char*, const char*,
                                       const char*, const char*, const char*)>);
