// How Ravonel's times and memory grow from a tenth of the bulk set to the whole of it.

#pragma once

#include <cstdint>
#include <string>

namespace rv::bench {

// `programs` is the directory of the Ravonel programs. Prints a table; the exit status.
int run_scaling(const std::string& programs, int32_t items);

}  // namespace rv::bench
