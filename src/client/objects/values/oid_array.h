// The containers of object ids.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "rpc/records/words.h"
#include "runtime/ids.h"

namespace rv {

// A vector of ids that can also serve as a small set; every search in it is linear. It converts
// to Ids.
class RvOidArray : public std::vector<oid_t> {
 public:
  using vector::vector;
  explicit RvOidArray(Ids ids) : vector(ids.begin(), ids.end()) {}
  explicit RvOidArray(std::vector<oid_t>&& ids) : vector(std::move(ids)) {}

  uint32_t count() const { return static_cast<uint32_t>(size()); }
  bool Contains(oid_t id) const { return std::find(begin(), end(), id) != end(); }

  void Append(oid_t id) { push_back(id); }
  void Append(Ids ids) { insert(end(), ids.begin(), ids.end()); }
  void Prepend(oid_t id) { insert(begin(), id); }
  // At the end when `anchor` is absent.
  void InsertAfter(oid_t id, oid_t anchor);

  // Each returns whether it changed the array.
  bool AddUnique(oid_t id);
  bool Remove(oid_t id);  // its first occurrence

  // Appends those of `ids`, up to the first 0, that are not here yet.
  void Union(Ids ids);
  // Those of `ids`, up to the first 0, that are also here, in the order of `ids`.
  RvOidArray Intersect(Ids ids) const;

  // Sorts ascending and drops duplicates and zeros. Returns the new count.
  uint32_t SortUnique();

  // Sorts by `less`, keeping the order of equals, and drops repeated ids. Returns the new count.
  template <class Less>
  uint32_t Reorder(Less less) {
    DropRepeats();
    std::stable_sort(begin(), end(), less);
    return count();
  }

 private:
  void DropRepeats();
};

inline bool Contains(Ids ids, oid_t id) { return std::ranges::find(ids, id) != ids.end(); }

// The first id that repeats an earlier one.
std::optional<oid_t> FindDuplicate(Ids ids);

// A copy that the caller releases with RvMFree; null when `ids` is empty. Throws std::bad_alloc.
oid_t* MCopy(Ids ids);

// A vector of ids that holds a few in place, as the successor lists of most objects have: a cache
// fills thousands of them at a time.
class RvSmallOids {
 public:
  RvSmallOids() = default;
  explicit RvSmallOids(Ids ids) { Append(ids); }
  // From ids packed in bytes that need not be aligned.
  static RvSmallOids Unpack(Bytes packed);
  // Inline, since filling a cache moves thousands of these.
  RvSmallOids(RvSmallOids&& other) noexcept : size_(other.size_), capacity_(other.capacity_) {
    if (other.on_heap()) {
      heap_ = other.heap_;
      other.capacity_ = kInPlace;
    } else {
      std::copy_n(other.in_place_, size_, in_place_);
    }
    other.size_ = 0;
  }
  RvSmallOids& operator=(RvSmallOids&& other) noexcept;
  RvSmallOids(const RvSmallOids&) = delete;
  RvSmallOids& operator=(const RvSmallOids&) = delete;
  ~RvSmallOids() { Release(); }

  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const oid_t* data() const { return on_heap() ? heap_ : in_place_; }
  oid_t* data() { return on_heap() ? heap_ : in_place_; }
  const oid_t* begin() const { return data(); }
  const oid_t* end() const { return data() + size_; }
  oid_t back() const { return data()[size_ - 1]; }

  void Append(oid_t id) { Insert(size_, id); }
  void Append(Ids ids);
  void Insert(uint32_t position, oid_t id);
  void EraseAt(uint32_t position);
  template <class Predicate>
  void EraseIf(Predicate erase) {
    oid_t* ids = data();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < size_; ++i) {
      if (!erase(ids[i])) ids[kept++] = ids[i];
    }
    size_ = kept;
  }
  void Clear() {
    Release();
    size_ = 0;
  }

 private:
  static constexpr uint32_t kInPlace = 6;

  bool on_heap() const { return capacity_ > kInPlace; }
  void Reserve(uint32_t capacity);
  void Release() {
    if (on_heap()) delete[] heap_;
    capacity_ = kInPlace;
  }

  uint32_t size_ = 0;
  uint32_t capacity_ = kInPlace;
  union {
    oid_t in_place_[kInPlace];
    oid_t* heap_;
  };
};

// Distinct ids in a chosen order, for lists that may be long. Contains and Append take constant
// time, and a run of removals costs one pass, made when the order is next needed.
class RvIndexedOids {
 public:
  RvIndexedOids();
  explicit RvIndexedOids(Ids ids);
  explicit RvIndexedOids(RvSmallOids ids);
  RvIndexedOids(RvIndexedOids&&) noexcept;
  RvIndexedOids& operator=(RvIndexedOids&&) noexcept;
  ~RvIndexedOids();

  // Valid until the next change. Never allocates.
  Ids ids() const {
    if (index_) Compact();
    return {ids_.data(), ids_.size()};
  }
  uint32_t count() const;
  bool empty() const { return count() == 0; }
  bool Contains(oid_t id) const;

  // `id` is absent.
  void Append(oid_t id);
  void Prepend(oid_t id);
  void InsertAfter(oid_t id, oid_t anchor);

  // Whether `id` was there.
  bool Remove(oid_t id);
  void Clear();

 private:
  struct Index;

  // Made by the first search of a list too long to scan; null before.
  Index* index() const;
  void Compact() const;
  void PrepareInsertion(oid_t id);

  mutable RvSmallOids ids_;
  mutable std::unique_ptr<Index> index_;
};

}  // namespace rv
