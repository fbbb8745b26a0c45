// The keys by which objects are sorted and grouped.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "server/sqlplan/objects.h"
#include "sql/common/memory_quota.h"
#include "sql/common/nodes/sort.h"

namespace rv {

struct SqlpKey {
  void read(SQLP_FRAME& frame, oid_t object, SqlValue& key) const;

  oid_t attribute = 0;     // or a PseudoKey
  oid_t relationship = 0;  // unless 0, the key is that of the first successor
  std::optional<Var> default_value;
  AttributeFormat format;
  // Where a plan gives no format, NUMERICs are taken as the integers that they are stored as.
  bool unscaled = false;
  std::optional<NamePath> name_path;  // or that of the frame's last sort

  // Whether a read of `other` gives the same value for every object.
  bool reads_as(const SqlpKey& other) const {
    return attribute == other.attribute && relationship == other.relationship &&
           default_value == other.default_value;
  }

 private:
  void read_attribute(SQLP_FRAME& frame, oid_t object, SqlValue& key) const;
};

// -1, 0 or 1 for keys that are not NULL. Those that cannot be compared go by type, the higher code
// first.
int sqlp_key_order(const SqlValue& a, const SqlValue& b);

// The keys of a ROWS or GROUPCOLLECT node.
std::vector<SqlpKey> sqlp_group_keys(NodeDecoder& in, Ids attributes, Ids relationships,
                                     std::span<const uint16_t> default_variables);

// What the last sort on one key read, when that key was an integer stored as one (or the default)
// in every object: the grouping that follows it takes the keys from here instead of reading them
// again. It holds only while the run changes nothing.
struct SqlpSortedKeys {
  // The keys of `selection`'s objects, in its order, if it is the selection that was sorted.
  const std::vector<int64_t>* keys_of(const SqlpKey& wanted, const SqlValue& sorted,
                                      uint64_t changes_now) const;

  SqlpKey key;
  SqlValue selection;  // shares the ids, so that their address tells this selection apart
  std::vector<int64_t> numbers;
  uint64_t changes = 0;  // of the run, when they were read
  MemoryCharge charge;   // for the numbers
};

// Cuts objects that are sorted by their keys into groups, reading each object's keys once. Without
// keys they are all one group.
class GroupWalk {
 public:
  // Keeps a copy of the selection.
  GroupWalk(std::span<const SqlpKey> keys, const SqlValue& selection);

  // The next group; none at the end.
  Ids sqlp_group_next(SQLP_FRAME& frame);
  // The number of objects in the groups so far.
  size_t position() const { return position_; }

 private:
  // Of the object at `position`.
  void read_keys(SQLP_FRAME& frame, size_t position, std::vector<SqlValue>& values) const;

  const std::span<const SqlpKey> keys_;
  const SqlValue selection_;
  size_t position_ = 0;
  const std::vector<int64_t>* sorted_keys_ = nullptr;  // of the sort before, when they hold
  std::vector<SqlValue> current_;
  std::vector<SqlValue> following_;  // of the object at the position, unless that is the first
};

}  // namespace rv
