// The attribute values of one cached object.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <vector>

#include "client/objects/values/value.h"
#include "rpc/records/words.h"

namespace rv {

enum class ValueState : uint8_t {
  kUnchanged,
  kSet,          // in this transaction
  kRemoved,      // in this transaction
  kUnavailable,  // its attribute no longer exists
  kChanging,     // a set or a removal is running its daemons
};

struct RvAttributeEntry {
  oid_t attribute = 0;
  ValueState state = ValueState::kUnchanged;
  RvValue value;

  // Whether the object has a value of its own; if not, it reads as the attribute's default.
  bool IsUsable() const { return !value.is_absent() && state != ValueState::kUnavailable; }
};

// Adding an entry moves the others, and daemons add entries: keep no reference across either.
//
// The entries come from `memory`: the cache gives its user objects a pool of its own, since a load
// fills thousands of tables at a time.
class RvAttributeTable {
 public:
  explicit RvAttributeTable(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : entries_(memory) {}
  // For a new object: an absent value for each attribute of its class.
  explicit RvAttributeTable(Ids attributes,
                            std::pmr::memory_resource* memory = std::pmr::get_default_resource());

  std::pmr::memory_resource* memory() const { return entries_.get_allocator().resource(); }

  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  RvAttributeEntry& operator[](size_t index) { return entries_[index]; }
  const RvAttributeEntry& operator[](size_t index) const { return entries_[index]; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // Its attribute is 0 and its value is absent.
  static const RvAttributeEntry& empty_entry();
  // Without an entry for `attribute`, the empty one.
  const RvAttributeEntry& FindEntry(oid_t attribute) const;
  RvAttributeEntry& FindOrAddEntry(oid_t attribute);

  // Reads the attribute section that `section` begins with, in the place of these entries. Pass
  // no bytes for an image without the section. A damaged section is INTERNALERROR and changes
  // nothing.
  sts_status Decode(RvsStream& server, Bytes section);
  // Appends the attribute section: its tag, its count and the values that are not absent.
  void Encode(ByteVector& section) const;
  // The bytes of that section's entries.
  uint64_t RecordSize() const;

 private:
  std::pmr::vector<RvAttributeEntry> entries_;
};

}  // namespace rv
