// The commands of rv_datafile. They read a datafile or a backup directly, and trust nothing in it.

#pragma once

#include "tools/common/front_end.h"

namespace rv {

void datafile_cmd_info(const CommandLine& command);
void datafile_cmd_fix(const CommandLine& command);
void datafile_cmd_analyze(const CommandLine& command);

}  // namespace rv
