// The module's own state: the counts that DllCanUnloadNow reads.

#pragma once

#include "platform/automation/class_factory.h"

namespace rv::com {

ModuleCounts& module_counts();

}  // namespace rv::com
