// Starting the Java virtual machine of this build from a test.

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rv::test {

// The command that starts `java`. A sanitized build names its sanitizer runtimes in `preload`
// (':'-separated, empty otherwise): they must be loaded before the virtual machine, and must not
// take the faults by which it works or count the memory that it keeps until it ends.
inline std::vector<std::string> java_command(std::string_view preload, const char* java) {
  if (preload.empty()) return {java};
  return {"/usr/bin/env", "LD_PRELOAD=" + std::string(preload),
          "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:use_sigaltstack=0",
          java};
}

}  // namespace rv::test
