// MOB_IMAGE, a managed object as the server returns it: an attribute section, then a relationship
// section. A section is {u32 tag, u32 number of entries} and its entries (attribute_entry.h,
// successor_entry.h). The server stores each section behind the object's u32 class id, as the
// attribute part and the relationship part.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "rpc/records/attribute_entry.h"
#include "rpc/records/successor_entry.h"

namespace rv {

inline constexpr uint32_t kAttributeTag = 0x41545400;     // "ATT"
inline constexpr uint32_t kRelationshipTag = 0x52454C00;  // "REL"

inline constexpr uint32_t kSectionHeadSize = 8;
inline constexpr uint32_t kSectionCountOffset = 4;

// What follows each object's u32 id and u32 class id in the answer of rvs_mob_read_start.
enum class MobReadMode : uint32_t { kWhole = 1, kAttributes = 2, kRelationships = 3 };

// The stream id that a start call returns when its first batch was also the last.
inline constexpr uint32_t kNoStream = 0xFFFFFFFF;

enum class SectionState {
  kComplete,  // exactly the entries that its head announces
  kCutShort,  // sound as far as it goes
  kInvalid,
};

// Checks a section that came from a peer. Successor entries must be inline.
SectionState check_attribute_section(Bytes section);
SectionState check_relationship_section(Bytes section);

// How far a walk through the section at the start of some bytes has come.
class SectionWalk {
 public:
  // The offset of the next entry.
  size_t offset() const { return offset_; }
  // Whether the section has a head and every entry that it announces has been read.
  bool complete() const { return has_head_ && left_ == 0; }

 protected:
  SectionWalk(Bytes bytes, uint32_t tag);

  // Whether every entry that the head announces has been read; true without a head.
  bool done() const { return left_ == 0; }
  // The bytes from the next entry on, while not done().
  Bytes rest() const { return bytes_.subspan(offset_); }
  // Passes the next entry.
  void step(size_t entry_size) {
    offset_ += entry_size;
    --left_;
  }

 private:
  Bytes bytes_;
  bool has_head_;
  size_t offset_ = kSectionHeadSize;
  uint32_t left_ = 0;
};

// Walks the attribute section at the start of `bytes`, never past their end.
class AttributeSectionReader : public SectionWalk {
 public:
  explicit AttributeSectionReader(Bytes bytes) : SectionWalk(bytes, kAttributeTag) {}

  // None after the last entry, and at a damaged one.
  std::optional<AttributeEntry> next() {
    if (done()) return std::nullopt;
    std::optional<AttributeEntry> entry = AttributeEntry::decode(rest());
    if (entry) step(entry->head.entry_size());
    return entry;
  }
};

// Walks the relationship section at the start of `bytes`, never past their end.
class RelationshipSectionReader : public SectionWalk {
 public:
  struct Entry {
    oid_t relationship;
    Bytes packed_ids;  // not aligned

    std::vector<oid_t> ids() const;
  };

  explicit RelationshipSectionReader(Bytes bytes) : SectionWalk(bytes, kRelationshipTag) {}

  // None after the last entry, and at one that is cut short or not inline.
  std::optional<Entry> next() {
    if (done()) return std::nullopt;
    const Bytes entry = rest();
    if (entry.size() < SuccessorHead::kSize) return std::nullopt;
    const SuccessorHead head = SuccessorHead::decode(entry);
    if (head.form() != SuccessorForm::kInline || head.entry_size() > entry.size()) {
      return std::nullopt;
    }
    step(head.entry_size());
    return Entry{head.tag, entry.first(head.entry_size()).subspan(SuccessorHead::kSize)};
  }
};

}  // namespace rv
