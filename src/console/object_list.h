// The object list text of the console's XML export, "<count> <id> <id> ...".

#pragma once

#include <cstdint>
#include <vector>

namespace rv::console {

// The ids after the count, each number as strtol reads it with base 0: at most the count, and
// only those that the text holds. None for a null text or a count that is not above 0.
std::vector<uint32_t> dba_object_list(const char* text);

}  // namespace rv::console
