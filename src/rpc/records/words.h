// Object records are mostly runs of u32 words; these move such runs in and out of byte strings.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "runtime/bytes.h"
#include "runtime/ids.h"

namespace rv {

inline constexpr uint32_t kWordSize = sizeof(uint32_t);

using Ids = std::span<const oid_t>;
using MutableIds = std::span<oid_t>;

inline void append_bytes(ByteVector& out, Bytes bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void append_words(ByteVector& out, std::initializer_list<uint32_t> words) {
  append_bytes(out, element_bytes(words));
}

}  // namespace rv
