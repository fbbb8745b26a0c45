// The entries that the current transaction added to one index, or those that it removed.
#pragma once

#include <deque>
#include <span>
#include <string_view>
#include <vector>

#include "client/objects/indexes/key_changes.h"
#include "rpc/keys/key_descriptor.h"
#include "runtime/ids.h"

namespace rv {

struct KeyBound;

struct RvIndexEntry {
  RvIndexKey key;
  oid_t oid = 0;
  oid_t class_id = 0;
};

// Kept in the order of the index, and by object id within a key, so that a lookup costs what it
// finds and not what the transaction has changed.
//
// A load adds an entry for each new object, and sets its value at once, which replaces the entry
// just added; the order is needed only when the set is read. So the entries are hashed, to say
// which are there, and kept in a vector that is sorted when it is read: those added since then
// wait at its end, and a removal other than of the last one added makes it be rebuilt.
class RvIndexEntrySet {
  struct Order {
    using is_transparent = void;
    bool operator()(const RvIndexEntry& a, const RvIndexEntry& b) const;
    bool operator()(const RvIndexEntry& entry, std::string_view key) const;
    bool operator()(std::string_view key, const RvIndexEntry& entry) const;
    const rvs_key_dsc* dsc;
  };
  // Consistent with the order: entries that it does not tell apart hash alike.
  struct Hash {
    size_t operator()(const RvIndexEntry& entry) const;
    const rvs_key_dsc* dsc;
  };
  struct Same {
    bool operator()(const RvIndexEntry& a, const RvIndexEntry& b) const;
    const rvs_key_dsc* dsc;
  };
  using Entries = std::vector<RvIndexEntry>;

  // The members in a vector of their own, in no order, and a hash table of their places in it:
  // open addressing with linear probing, where a removal moves back the places that probed past
  // it, so that no marker of a removed entry is left. A load adds an entry for every object it
  // makes, so this saves an allocation and a list node each.
  class Table {
   public:
    Table(Hash hash, Same same) : hash_(hash), same_(same) {}

    // False, and nothing changed, when an equal entry is there.
    bool Insert(const RvIndexEntry& entry);
    bool Erase(const RvIndexEntry& entry);
    bool Contains(const RvIndexEntry& entry) const { return Find(entry) != kNone; }
    void Clear();
    size_t size() const { return entries_.size(); }
    // The members, in no order.
    const std::deque<RvIndexEntry>& entries() const { return entries_; }

   private:
    static constexpr size_t kNone = ~size_t{0};
    // A slot holds the high half of its entry's hash above the entry's place plus one, so that 0
    // marks a free slot and a probe reads an entry only to confirm a match.
    static constexpr int kPlaceBits = 32;
    uint64_t HashOf(const RvIndexEntry& entry) const;
    size_t Home(uint64_t slot) const { return static_cast<size_t>(slot >> shift_); }
    // The slot that holds the entry, or kNone.
    size_t Find(const RvIndexEntry& entry) const;
    size_t FindPlace(uint64_t hash, size_t place) const;
    void EraseSlot(size_t slot);
    void Grow();

    Hash hash_;
    Same same_;
    // In blocks, so that growing never holds two copies.
    std::deque<RvIndexEntry> entries_;
    std::vector<uint64_t> slots_;
    int shift_ = 64;  // 64 less the base-2 logarithm of the slot count
  };

 public:
  // The descriptor outlives the set and does not change while the set has entries.
  explicit RvIndexEntrySet(const rvs_key_dsc& dsc) : dsc_(&dsc), members_(Hash{&dsc}, Same{&dsc}) {}

  void Add(RvIndexEntry entry);
  // Whether the entry was there.
  bool Remove(const RvIndexEntry& entry);
  void RemoveFirst(size_t count);
  void Clear();

  bool empty() const { return size() == 0; }
  size_t size() const { return members_.size() - (first_ - purged_); }
  Entries::const_iterator begin() const;
  Entries::const_iterator end() const;

  // The entries within the bounds, in order; with `classes`, only those of these classes.
  std::vector<RvIndexEntry> Collect(const KeyBound& lower, const KeyBound& upper,
                                    std::span<const oid_t> classes) const;

 private:
  // Brings `ordered_` into order from `first_` on.
  void Sort() const;
  // Takes out of `members_` the entries that RemoveFirst has left there.
  void Purge() const;

  const rvs_key_dsc* dsc_;
  // With those of `ordered_` from `purged_` to `first_`, which are gone: a send takes the entries
  // in batches, and once it has taken the last one they all go at once.
  mutable Table members_;
  // From `first_` on, the members: in order up to `sorted_`, then as added. Meaningless while
  // `stale_`.
  mutable Entries ordered_;
  mutable size_t first_ = 0;
  mutable size_t purged_ = 0;
  mutable size_t sorted_ = 0;
  mutable bool stale_ = false;
};

}  // namespace rv
