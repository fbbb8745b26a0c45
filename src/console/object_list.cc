#include "console/object_list.h"

#include <cstdlib>

namespace rv::console {

std::vector<uint32_t> dba_object_list(const char* text) {
  std::vector<uint32_t> ids;
  if (!text) return ids;
  char* end = nullptr;
  const long count = std::strtol(text, &end, 0);
  for (const char* next = end; count > 0 && ids.size() < static_cast<size_t>(count);) {
    const long id = std::strtol(next, &end, 0);
    if (end == next) break;
    ids.push_back(static_cast<uint32_t>(id));
    next = end;
  }
  return ids;
}

}  // namespace rv::console
