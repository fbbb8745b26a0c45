/*
 * Implements three id containers: a plain vector with set operations, a small vector that moves to
 * the heap when it outgrows its own storage, and an ordered list built on the latter. That list
 * gains a hash index at its first search or removal once it holds more than 32 ids. From then on a
 * removal only updates the index, and the array catches up before it is read through ids() or
 * added to.
 */
#include "client/objects/values/oid_array.h"

#include <cstring>
#include <stdexcept>
#include <unordered_set>

#include "client/objects/values/caller_memory.h"

namespace rv {
namespace {

// Up to this many ids, a scan is faster than a hash set.
constexpr size_t kScanLimit = 32;

// A 0 ends the list, as in {4, 0, 9}, which gives {4}. Without a 0 the whole list remains.
Ids up_to_first_zero(Ids ids) { return {ids.begin(), std::ranges::find(ids, oid_t{0})}; }

}  // namespace

void RvOidArray::InsertAfter(oid_t id, oid_t anchor) {
  const auto position = std::find(begin(), end(), anchor);
  insert(position == end() ? position : position + 1, id);
}

bool RvOidArray::AddUnique(oid_t id) {
  if (Contains(id)) return false;
  Append(id);
  return true;
}

bool RvOidArray::Remove(oid_t id) {
  const auto position = std::find(begin(), end(), id);
  if (position == end()) return false;
  erase(position);
  return true;
}

void RvOidArray::Union(Ids ids) {
  ids = up_to_first_zero(ids);
  if (ids.size() <= kScanLimit) {
    for (const oid_t id : ids) AddUnique(id);
    return;
  }
  // The set also takes in each id as it is appended, so one that repeats within `ids` is added
  // once, as AddUnique ensures for short lists.
  std::unordered_set<oid_t> present(begin(), end());
  for (const oid_t id : ids) {
    if (present.insert(id).second) Append(id);
  }
}

RvOidArray RvOidArray::Intersect(Ids ids) const {
  const RvIndexedOids mine(*this);
  RvOidArray common;
  // A repeat in `ids` is kept: {9, 9} against an array with 9 gives {9, 9}.
  for (const oid_t id : up_to_first_zero(ids)) {
    if (mine.Contains(id)) common.Append(id);
  }
  return common;
}

uint32_t RvOidArray::SortUnique() {
  std::sort(begin(), end());
  // std::unique drops only neighbours that are equal, hence the sort. It also leaves at most one
  // 0, so a single Remove is enough: {7, 0, 5, 0, 5} becomes {0, 5, 7}, then {5, 7}.
  erase(std::unique(begin(), end()), end());
  Remove(0);
  return count();
}

void RvOidArray::DropRepeats() {
  std::unordered_set<oid_t> seen(size());
  std::erase_if(*this, [&](oid_t id) { return !seen.insert(id).second; });
}

// Both branches return the id whose second occurrence comes first: {1, 2, 3, 2, 1} gives 2.
std::optional<oid_t> FindDuplicate(Ids ids) {
  if (ids.size() <= kScanLimit) {
    for (size_t i = 1; i < ids.size(); ++i) {
      if (Contains(ids.first(i), ids[i])) return ids[i];
    }
    return std::nullopt;
  }
  std::unordered_set<oid_t> seen(ids.size());
  for (const oid_t id : ids) {
    if (!seen.insert(id).second) return id;
  }
  return std::nullopt;
}

oid_t* MCopy(Ids ids) {
  if (ids.empty()) return nullptr;
  auto* copy = static_cast<oid_t*>(allocate_for_caller(ids.size_bytes()).release());
  std::ranges::copy(ids, copy);
  return copy;
}

RvSmallOids RvSmallOids::Unpack(Bytes packed) {
  RvSmallOids ids;
  const auto count = static_cast<uint32_t>(packed.size() / kWordSize);
  ids.Reserve(count);
  std::memcpy(ids.data(), packed.data(), size_t{count} * kWordSize);
  ids.size_ = count;
  return ids;
}

RvSmallOids& RvSmallOids::operator=(RvSmallOids&& other) noexcept {
  if (this == &other) return *this;
  // Frees the old block and sets the capacity back to in place, which the branch for in-place ids
  // relies on.
  Release();
  size_ = other.size_;
  if (other.on_heap()) {
    heap_ = other.heap_;
    capacity_ = other.capacity_;
    // Gives up the block, so that the destructor of `other` does not free it too.
    other.capacity_ = kInPlace;
  } else {
    std::copy_n(other.in_place_, other.size_, in_place_);
  }
  other.size_ = 0;
  return *this;
}

void RvSmallOids::Reserve(uint32_t capacity) {
  if (capacity <= capacity_) return;
  auto* grown = new oid_t[capacity];
  // The ids must be copied out before heap_ is set, because heap_ shares its storage with
  // in_place_.
  std::copy_n(data(), size_, grown);
  Release();
  heap_ = grown;
  capacity_ = capacity;
}

// `ids` must not point into this list, since growing frees the old storage before they are copied.
// Growth at least doubles: 5 ids plus 3 in a capacity of 6 makes it 12.
void RvSmallOids::Append(Ids ids) {
  if (ids.size() > uint64_t{UINT32_MAX} - size_) throw std::length_error("too many ids");
  const auto added = static_cast<uint32_t>(ids.size());
  if (size_ + added > capacity_) Reserve(std::max(size_ + added, capacity_ * 2));
  std::ranges::copy(ids, data() + size_);
  size_ += added;
}

void RvSmallOids::Insert(uint32_t position, oid_t id) {
  if (size_ == UINT32_MAX) throw std::length_error("too many ids");
  if (size_ == capacity_) Reserve(capacity_ * 2);
  oid_t* ids = data();
  // Copies from the back because the ranges overlap. `position` may equal size_, which moves
  // nothing and appends.
  std::copy_backward(ids + position, ids + size_, ids + size_ + 1);
  ids[position] = id;
  ++size_;
}

void RvSmallOids::EraseAt(uint32_t position) {
  oid_t* ids = data();
  std::copy(ids + position + 1, ids + size_, ids + position);
  --size_;
}

// The array holds exactly the members and the removed ids, each once.
struct RvIndexedOids::Index {
  std::unordered_set<oid_t> members;
  std::vector<oid_t> removed;  // no longer members, but still in the array
};

RvIndexedOids::RvIndexedOids() = default;
RvIndexedOids::RvIndexedOids(Ids ids) : ids_(ids) {}
RvIndexedOids::RvIndexedOids(RvSmallOids ids) : ids_(std::move(ids)) {}
RvIndexedOids::RvIndexedOids(RvIndexedOids&&) noexcept = default;
RvIndexedOids& RvIndexedOids::operator=(RvIndexedOids&&) noexcept = default;
RvIndexedOids::~RvIndexedOids() = default;

// 32 ids are still scanned, 33 get an index. Once made, it stays when the list shrinks, until
// Clear or a move.
RvIndexedOids::Index* RvIndexedOids::index() const {
  if (!index_ && ids_.size() > kScanLimit) {
    index_ = std::make_unique<Index>(Index{.members{ids_.begin(), ids_.end()}});
  }
  return index_.get();
}

// Needs an index. Sorting `removed` in place lets one pass over the array test each id by binary
// search, without allocating.
void RvIndexedOids::Compact() const {
  std::vector<oid_t>& removed = index_->removed;
  if (removed.empty()) return;
  if (removed.size() == 1) {
    ids_.EraseAt(static_cast<uint32_t>(std::ranges::find(ids_, removed.front()) - ids_.begin()));
  } else {
    std::ranges::sort(removed);
    ids_.EraseIf([&](oid_t id) { return std::ranges::binary_search(removed, id); });
  }
  removed.clear();
}

uint32_t RvIndexedOids::count() const {
  return ids_.size() - (index_ ? static_cast<uint32_t>(index_->removed.size()) : 0);
}

bool RvIndexedOids::Contains(oid_t id) const {
  const Index* found = index();
  return found ? found->members.contains(id) : rv::Contains(Ids(ids_.data(), ids_.size()), id);
}

// Without an index the array alone is the truth. With one, adding an id still listed as removed
// would put it in the array twice, and the next Compact would erase both.
void RvIndexedOids::PrepareInsertion(oid_t id) {
  if (!index_) return;
  // The id may be one of those that wait to leave the array.
  Compact();
  index_->members.insert(id);
}

void RvIndexedOids::Append(oid_t id) {
  PrepareInsertion(id);
  ids_.Append(id);
}

void RvIndexedOids::Prepend(oid_t id) {
  PrepareInsertion(id);
  ids_.Insert(0, id);
}

void RvIndexedOids::InsertAfter(oid_t id, oid_t anchor) {
  PrepareInsertion(id);
  // Lists are mostly built in order, each id after the last.
  if (!ids_.empty() && ids_.back() == anchor) {
    ids_.Append(id);
  } else {
    const auto position = std::ranges::find(ids_, anchor);
    const auto after = static_cast<uint32_t>(position - ids_.begin());
    ids_.Insert(position == ids_.end() ? after : after + 1, id);
  }
}

bool RvIndexedOids::Remove(oid_t id) {
  Index* found = index();
  if (!found) {
    const auto position = std::ranges::find(ids_, id);
    if (position == ids_.end()) return false;
    ids_.EraseAt(static_cast<uint32_t>(position - ids_.begin()));
    return true;
  }
  // Erasing from the set first keeps an id from being listed as removed twice, which count() would
  // subtract twice.
  if (found->members.erase(id) == 0) return false;
  found->removed.push_back(id);
  return true;
}

void RvIndexedOids::Clear() {
  ids_.Clear();
  index_.reset();
}

}  // namespace rv
