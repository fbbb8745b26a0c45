#include "client/objects/cache/user_object_table.h"

#include <algorithm>
#include <bit>
#include <new>

#include "client/objects/user/user_object.h"

namespace rv {
namespace {

constexpr size_t kBlockObjects = 64;
constexpr size_t kInitialSlots = 64;
// What a cleared table keeps, so that the next transaction's first objects take no allocation
// while one that loaded a great many gives their memory back.
constexpr size_t kKeptBlocks = 64;
constexpr size_t kKeptSlots = 2 * kKeptBlocks * kBlockObjects;

}  // namespace

struct RvUserObjectTable::Block {
  alignas(RvUserObject) std::byte storage[kBlockObjects][sizeof(RvUserObject)];
  uint64_t used = 0;  // a bit for each place
  static_assert(kBlockObjects == 64);
};

namespace {

uint64_t bit_of(uint32_t place) { return uint64_t{1} << (place % kBlockObjects); }

}  // namespace

RvUserObjectTable::RvUserObjectTable() { resize_index(kInitialSlots); }

// Leaves the index empty.
void RvUserObjectTable::resize_index(size_t slots) {
  index_ = std::vector<Slot>(slots);
  mask_ = slots - 1;
  shift_ = 64 - (static_cast<unsigned>(std::countr_zero(slots)) - kRunBits);
}

RvUserObjectTable::~RvUserObjectTable() { clear(); }

RvUserObject& RvUserObjectTable::emplace(oid_t oid) {
  if ((count_ + 1) * 2 > index_.size()) grow_index();
  size_t at = home(oid);
  while (index_[at].object != nullptr) at = (at + 1) & mask_;
  const uint32_t place = take_place();
  RvUserObject* object = new (storage_at(place)) RvUserObject(oid, &values_);
  blocks_[place / kBlockObjects]->used |= bit_of(place);
  index_[at] = {oid, place, object};
  ++count_;
  return *object;
}

bool RvUserObjectTable::erase(oid_t oid) {
  size_t hole = home(oid);
  while (index_[hole].object != nullptr && index_[hole].oid != oid) hole = (hole + 1) & mask_;
  RvUserObject* object = index_[hole].object;
  if (object == nullptr) return false;
  const uint32_t place = index_[hole].place;
  object->~RvUserObject();
  blocks_[place / kBlockObjects]->used &= ~bit_of(place);
  free_.push_back(place);
  --count_;
  // Moves back each later object of the run that may stand in the hole, so that no search stops
  // short of it.
  for (size_t next = (hole + 1) & mask_; index_[next].object != nullptr;
       next = (next + 1) & mask_) {
    const size_t wanted = home(index_[next].oid);
    if (((next - wanted) & mask_) >= ((next - hole) & mask_)) {
      index_[hole] = index_[next];
      hole = next;
    }
  }
  index_[hole] = {};
  return true;
}

void RvUserObjectTable::clear() {
  // In the order of their places, which is mostly that in which they were made.
  for (const auto& block : blocks_) {
    for (uint64_t used = block->used; used != 0; used &= used - 1) {
      const auto place = static_cast<size_t>(std::countr_zero(used));
      std::launder(reinterpret_cast<RvUserObject*>(block->storage[place]))->~RvUserObject();
    }
    block->used = 0;
  }
  count_ = 0;
  if (index_.size() > kKeptSlots) {
    resize_index(kInitialSlots);
  } else {
    std::ranges::fill(index_, Slot{});
  }
  if (blocks_.size() > kKeptBlocks) {
    blocks_.resize(kKeptBlocks);
    // Every value has gone back to the pool, which gives back what so many took.
    values_.release();
  }
  free_.clear();
  for (auto place = static_cast<uint32_t>(blocks_.size() * kBlockObjects); place-- > 0;) {
    free_.push_back(place);
  }
}

void RvUserObjectTable::grow_index() {
  std::vector<Slot> old = std::move(index_);
  resize_index(old.size() * 2);
  for (const Slot& slot : old) {
    if (slot.object == nullptr) continue;
    size_t at = home(slot.oid);
    while (index_[at].object != nullptr) at = (at + 1) & mask_;
    index_[at] = slot;
  }
}

uint32_t RvUserObjectTable::take_place() {
  if (free_.empty()) {
    const auto first = static_cast<uint32_t>(blocks_.size() * kBlockObjects);
    blocks_.push_back(std::unique_ptr<Block>(new Block));
    for (uint32_t n = kBlockObjects; n-- > 0;) free_.push_back(first + n);
  }
  const uint32_t place = free_.back();
  free_.pop_back();
  return place;
}

void* RvUserObjectTable::storage_at(uint32_t place) const {
  return blocks_[place / kBlockObjects]->storage[place % kBlockObjects];
}

}  // namespace rv
