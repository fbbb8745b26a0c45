// The names, DISPIDs, parameters and defaults of IRvNative's members, in place of a type library.

#pragma once

#include "platform/automation/dispatch.h"

namespace rv::com {

const DispatchTable& rv_native_members();

}  // namespace rv::com
