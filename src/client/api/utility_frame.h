// The frame of the exported functions on values, which have no context and record no message.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <new>
#include <string_view>

#include "client/objects/session/error_record.h"

namespace rv {

// Runs `work()` unless one of the `required` pointers is null.
template <class Work>
sts_status utility_call(std::initializer_list<const void*> required, Work work) noexcept {
  if (std::ranges::find(required, nullptr) != required.end()) return sts::NULLPOINTER;
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return sts::MEMORYFAULT;
  } catch (...) {
    return sts::ERROR;
  }
}

// Copies `text` and a terminator, or nothing.
inline sts_status deliver_text(std::string_view text, char* buffer, uint32_t size) {
  if (text.size() >= size) return sts::NOTENOUGHSPACE;
  *std::ranges::copy(text, buffer).out = '\0';
  return sts::SUCCESS;
}

}  // namespace rv
