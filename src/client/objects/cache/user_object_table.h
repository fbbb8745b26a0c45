// The instances of user classes in a cache, by id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/objects/cache/cache_memory.h"
#include "runtime/ids.h"

namespace rv {

class RvUserObject;

// A load brings in thousands of objects at a time, and a transaction's end drops them all, so the
// objects lie in blocks that the table keeps rather than in an allocation each, their values in a
// pool of the table's own, and an index of open addressing finds them. An object stays at its
// address until it is erased.
class RvUserObjectTable {
 public:
  RvUserObjectTable();
  ~RvUserObjectTable();
  RvUserObjectTable(const RvUserObjectTable&) = delete;
  RvUserObjectTable& operator=(const RvUserObjectTable&) = delete;

  size_t size() const { return count_; }

  RvUserObject* find(oid_t oid) const {
    for (size_t at = home(oid);; at = (at + 1) & mask_) {
      const Slot& slot = index_[at];
      if (slot.object == nullptr) return nullptr;
      if (slot.oid == oid) return slot.object;
    }
  }

  // A new object of the id, which the table must not hold.
  RvUserObject& emplace(oid_t oid);
  // Whether the table held it.
  bool erase(oid_t oid);
  // Erases the objects for which `drop` is true.
  template <class Predicate>
  void erase_if(Predicate drop) {
    std::vector<oid_t> dropped;
    for (const Slot& slot : index_) {
      if (slot.object != nullptr && drop(*slot.object)) dropped.push_back(slot.oid);
    }
    for (const oid_t oid : dropped) erase(oid);
  }
  void clear();

 private:
  struct Slot {
    oid_t oid = 0;
    uint32_t place = 0;              // of the object in the blocks
    RvUserObject* object = nullptr;  // null for a free slot
  };
  struct Block;

  // Ids are mostly handed out in runs, and objects are mostly made and visited in the order of
  // their ids: a run of 16 neighbours shares a few lines of the index, and the runs are
  // spread by Fibonacci hashing.
  static constexpr unsigned kRunBits = 4;
  size_t home(oid_t oid) const {
    const uint64_t run = (uint64_t{oid >> kRunBits} * 0x9E3779B97F4A7C15) >> shift_;
    return ((run << kRunBits) | (oid & ((1u << kRunBits) - 1))) & mask_;
  }
  void resize_index(size_t slots);
  void grow_index();
  uint32_t take_place();
  void* storage_at(uint32_t place) const;

  // Where the objects' values are kept; it outlives them.
  RvCacheMemory values_;
  std::vector<Slot> index_;
  size_t mask_ = 0;
  unsigned shift_ = 0;
  size_t count_ = 0;
  std::vector<std::unique_ptr<Block>> blocks_;
  std::vector<uint32_t> free_;  // the places that hold no object
};

}  // namespace rv
