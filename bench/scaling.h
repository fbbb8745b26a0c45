// How Ravonel's times and memory grow from a tenth of the bulk set to the whole of it.

#pragma once

#include <cstdint>
#include <string>

namespace rv::bench {

// `programs` is the directory of the Ravonel programs. Each turn measures both sizes afresh; the
// growths are those of the medians. With `cache_pages`, every server of the run has a page cache of
// that many pages instead of the default. Prints a table; the exit status.
int run_scaling(const std::string& programs, int32_t items, int turns, uint32_t cache_pages = 0);

}  // namespace rv::bench
