// Finds the Java virtual machine, loads it and libravonelEMGR.so, and runs one of the library's
// launchers in the calling thread.

#pragma once

#include <string>
#include <vector>

namespace rv {

// Where the virtual machine's library is: the directories to put in front of PATH, the last of
// which holds libjvm.so. Reports on the message log how it was found.
std::vector<std::string> java_library_directories();

// Returns the launcher's result, or 1 when the virtual machine, the library or its export
// cannot be loaded (the loader's text is printed).
int run_java_launcher(const char* launcher);

}  // namespace rv
