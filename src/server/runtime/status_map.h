#pragma once

#include "runtime/status.h"

namespace rv {

// The client's status (facility RVS) for a status of the object manager or the trees; the same
// status when there is none.
sts_status rvs_map_rur_status(sts_status status);

}  // namespace rv
