// The entries that the current transaction added to one index, or those that it removed.
#pragma once

#include <set>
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
class RvIndexEntrySet {
  struct Order {
    using is_transparent = void;
    bool operator()(const RvIndexEntry& a, const RvIndexEntry& b) const;
    bool operator()(const RvIndexEntry& entry, std::string_view key) const;
    bool operator()(std::string_view key, const RvIndexEntry& entry) const;
    const rvs_key_dsc* dsc;
  };
  using Entries = std::set<RvIndexEntry, Order>;

 public:
  // The descriptor outlives the set and does not change while the set has entries.
  explicit RvIndexEntrySet(const rvs_key_dsc& dsc) : entries_(Order{&dsc}) {}

  void Add(RvIndexEntry entry) { entries_.insert(std::move(entry)); }
  // Whether the entry was there.
  bool Remove(const RvIndexEntry& entry) { return entries_.erase(entry) != 0; }
  void RemoveFirst(size_t count);
  void Clear() { entries_.clear(); }

  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  Entries::const_iterator begin() const { return entries_.begin(); }
  Entries::const_iterator end() const { return entries_.end(); }

  // The entries within the bounds, in order; with `classes`, only those of these classes.
  std::vector<RvIndexEntry> Collect(const KeyBound& lower, const KeyBound& upper,
                                    std::span<const oid_t> classes) const;

 private:
  Entries entries_;
};

}  // namespace rv
