// The successors of an object in one relationship, or the objects of one class under an
// entry-point key. All fields are u32; the tag is the relationship's id or the class's.
//
//   inline     tag, n, n ids in their order
//   bag        tag, 0xFFFFFFFE, id of a bag (sorted, no duplicates)
//   overflow   tag, 0xFFFFFFFF, id of a list object whose only entry is inline
//   purged     tag, 0xFFFFFFFD, id of the bag or list that was deleted; holds no ids
//
// Only the inline form travels: the server expands the others and refuses them from a client.
#pragma once

#include <cstdint>

#include "rpc/records/words.h"

namespace rv {

enum class SuccessorForm : uint32_t {
  kInline = 0,
  kPurged = 0xFFFFFFFD,
  kBag = 0xFFFFFFFE,
  kOverflow = 0xFFFFFFFF,
};

struct SuccessorHead {
  static constexpr uint32_t kSize = 8;
  static constexpr uint32_t kMarkerEntrySize = 12;
  static constexpr uint32_t kCountOffset = 4;

  oid_t tag = 0;
  uint32_t count = 0;  // or the marker of a form other than inline

  // `bytes` holds at least kSize bytes.
  static SuccessorHead decode(Bytes bytes) {
    return {load<uint32_t>(bytes, 0), load<uint32_t>(bytes, kCountOffset)};
  }

  SuccessorForm form() const {
    return count < static_cast<uint32_t>(SuccessorForm::kPurged)
               ? SuccessorForm::kInline
               : static_cast<SuccessorForm>(count);
  }
  uint64_t entry_size() const {
    return form() == SuccessorForm::kInline ? inline_size(count) : kMarkerEntrySize;
  }
  static constexpr uint64_t inline_size(uint64_t ids) { return kSize + ids * kWordSize; }
};

inline void append_successor_entry(ByteVector& out, oid_t tag, Ids ids) {
  append_words(out, {tag, static_cast<uint32_t>(ids.size())});
  append_bytes(out, element_bytes(ids));
}

}  // namespace rv
