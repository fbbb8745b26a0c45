// Starting other programs.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system_error.h"

namespace rv {

// The directory of the running program.
std::string program_directory();

// Starts `command`, whose first word is looked up in PATH unless it has a '/', in a session of its
// own, so that it outlives this process. No shell is involved. It gets this process's environment,
// but none of its open files or signal settings.
SystemError spawn_detached(const std::vector<std::string>& command, uint32_t& pid);

// Waits for a child to end. Its exit status, or the negated number of the signal that ended it.
int wait_for_child(uint32_t pid);

// Asks a process to stop (SIGTERM), or with `at_once` ends it (SIGKILL).
SystemError stop_process(uint32_t pid, bool at_once = false);

// Whether this user is the one that the process runs as, or the system's administrator.
bool is_own_user_or_root(uint32_t user_id);

}  // namespace rv

namespace rv {

// Runs `script` with /bin/sh -c, its positional parameters $1... being `arguments`, each one word
// that the shell does not interpret. Standard input is /dev/null; standard output and error go to
// the files named, which are made or emptied. The exit status; 128 plus the signal's number when
// the shell was killed, as the shell itself reports it; -1 with errno set when the shell could not
// be started or waited for.
int run_shell_script(const std::string& script, const std::vector<std::string>& arguments,
                     const std::string& output, const std::string& error_output);

}  // namespace rv
