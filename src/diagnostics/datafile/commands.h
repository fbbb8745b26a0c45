// The commands of rv_datafile. They read a datafile or a backup directly, and trust nothing in it.

#pragma once

#include "server/storage/silo_header.h"
#include "tools/common/front_end.h"

namespace rv {

// A backup ends where its last page does; a datafile has every page that its header gives it.
bool datafile_is_backup(const SM_SILO_STATIC& fixed);
// Printed for a datafile at `path` that ends before page `end`, though its header gives it `pages`;
// a command that finds one ends with status 1.
void datafile_warn_cut(const std::string& path, uint32_t end, uint32_t pages);

void datafile_cmd_info(const CommandLine& command);
void datafile_cmd_fix(const CommandLine& command);
void datafile_cmd_analyze(const CommandLine& command);

}  // namespace rv
