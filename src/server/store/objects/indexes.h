#pragma once

// User indexes: trees (store/trees/) whose entries are {key, object id, class id}, with keys made
// from the objects' attribute values by rpc/keys/index_keys.h.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "rpc/calls/oos.h"
#include "rpc/keys/index_keys.h"
#include "server/store/objects/attributes.h"
#include "server/store/objects/entry_points.h"
#include "server/store/trees/cursor.h"

namespace rv {

// Where the keys of an index come from.
struct IndexCriteria {
  rvs_key_dsc dsc;
  std::array<oid_t, kMaxKeySegments> attributes{};  // one for each segment
  oid_t default_value = 0;  // the attribute RvDefaultValue, or 0 to use no defaults

  // RVS-E-INVKEYDSC unless the descriptor is sound and has a segment for each of `parts`.
  sts_status init(const rvs_key_dsc& descriptor, IndexAttributes parts, oid_t default_attribute);
};

// The descriptor of an ascending key over these parts. RVS-E-INVNUMSEG or RVS-E-INVKEYDSC.
sts_status oos_index_key_dsc_make(IndexAttributes parts, rvs_key_dsc& dsc);

// Makes the keys of one object after another.
class IndexKeyMaker {
 public:
  IndexKeyMaker(rur_task& task, const IndexCriteria& criteria);

  // The distinct keys; none when a part has neither a value nor a default. Defaults are read in the
  // task's transaction, which may have just set them.
  std::vector<IndexKeyBytes> keys_of(oid_t oid, ValueSource source);
  // Whether a string of that object was cut to a segment that no equal string could have overrun.
  bool cut_a_string() const { return cut_a_string_; }

 private:
  rur_task& task_;
  const IndexCriteria& criteria_;
  std::array<AttributeValue, kMaxKeySegments> values_;
  bool cut_a_string_ = false;
};

// Inserts an object's entries, taking the task's pending edits into account, or deletes those of
// its stored values. Values are read as the task stands; the tree is changed in its transaction.
// RVS-W-IDXKEYEXISTS when a unique index has one of the keys. An entry that is there already, or
// is gone already, is no failure.
sts_status oos_index_object_update(rur_task& task, oid_t tree, const IndexCriteria& criteria,
                                   oid_t oid, oid_t class_id, KeyChange change);

// Fills a new index from one object after another, as oos_index_object_update would insert their
// entries. A tree with duplicates takes them all in the order of the tree, so that the fill goes
// through the leaves once, whatever the size of the index: they are sorted in runs of a bounded
// size, which are written to a temporary file when there is more than one, and merged. The others
// take them as they come, so that the object refused is the first whose key an earlier one had.
class IndexFill {
 public:
  // Sorts up to `run_bytes` of entries in memory at a time.
  static constexpr size_t kRunBytes = size_t{16} << 20;

  IndexFill(rur_task& task, oid_t tree, const IndexCriteria& criteria,
            size_t run_bytes = kRunBytes);
  ~IndexFill();

  // RVS-W-IDXKEYEXISTS as oos_index_object_update.
  sts_status add(oid_t oid, oid_t class_id);
  // Inserts what has been added; the tree is whole once this has returned.
  void finish();

 private:
  struct Run {
    uint64_t offset = 0;  // in the spill file
    uint64_t records = 0;
  };
  class Merge;

  size_t record_bytes() const { return shape_.leaf.key_length + 2 * sizeof(uint32_t); }
  // The entries of the records in memory, sorted.
  std::vector<NodeEntry> sorted_entries() const;
  // Writes the records in memory to the spill file as a sorted run.
  void spill();
  // Inserts entries in ascending order, which continue those inserted before.
  void insert(std::span<const NodeEntry> entries);

  rur_task& task_;
  const oid_t tree_;
  const IndexCriteria& criteria_;
  const TreeShape shape_;
  const bool batched_;
  const size_t run_bytes_;
  IndexKeyMaker maker_;
  std::vector<uint8_t> records_;  // each the key, the object id and the class id
  File spill_;                    // unlinked once it is open
  bool can_spill_ = true;         // false once the file could not be made or written
  uint64_t spilled_bytes_ = 0;
  std::vector<Run> runs_;
};

// One end of a scan, in the order of the index. The key may be leading segments only; that of a
// string index may be padded with zeros.
struct IndexBound {
  static constexpr KeyOperators kNone{KeyOperator::ANY, KeyOperator::ANY, KeyOperator::ANY,
                                      KeyOperator::ANY};
  Bytes key;
  KeyOperators operators = kNone;

  static IndexBound including(Bytes key) {
    return {key, {KeyOperator::EQ, KeyOperator::EQ, KeyOperator::EQ, KeyOperator::EQ}};
  }
};

// Walks the entries whose every segment lies between its bounds (rpc/keys/key_range.h). It holds no
// pin between calls and goes on from the entry it last gave, whatever has happened to the tree.
class IndexScan {
 public:
  // `dsc` is the tree's. `classes` must outlive the scan; empty selects every class.
  IndexScan(oid_t tree, const rvs_key_dsc& dsc, const IndexBound& lower, const IndexBound& upper,
            bool forward, Ids classes);

  // Moves to the next match: RVS-W-ENDOFSTREAM from the end on.
  sts_status next(rur_task& task);
  void rewind() { state_ = State::kUnstarted; }

  oid_t tree() const { return tree_; }
  const rvs_key_dsc& dsc() const { return dsc_; }
  Bytes key() const { return cursor_.key(); }
  oid_t oid() const { return cursor_.value; }

 private:
  enum class State { kUnstarted, kRunning, kEnded };

  // A bound of its own bytes, with ANY for every segment that they do not reach.
  struct Limit {
    Limit(const rvs_key_dsc& dsc, const IndexBound& bound, KeyOperator excluding);

    Bytes key() const { return {bytes.data(), length}; }
    bool excludes(size_t segment) const { return operators[segment] == excluding_operator; }

    std::array<uint8_t, kMaxKeyLength> bytes;
    size_t length;
    KeyOperators operators;
    KeyOperator excluding_operator;
  };

  static bool is_one_key(const rvs_key_dsc& dsc, const Limit& lower, const Limit& upper);
  static std::optional<std::vector<IndexKeyBytes>> keys_of_range(const rvs_key_dsc& dsc,
                                                                 const Limit& lower,
                                                                 const Limit& upper);
  void seek(rur_task& task);
  bool past_far_limit() const;
  sts_status test_class(rur_task& task, bool& selected) const;

  const oid_t tree_;
  const rvs_key_dsc dsc_;
  const Limit lower_;
  const Limit upper_;
  const bool forward_;
  const Ids classes_;
  const bool of_one_key_;
  // Every key of a short range of integers, which the scan locks in place of the leaves it reads.
  const std::optional<std::vector<IndexKeyBytes>> range_keys_;
  bool keys_locked_ = false;
  State state_ = State::kUnstarted;
  MIR_CURSOR cursor_;
};

}  // namespace rv
