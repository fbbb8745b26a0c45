#include "server/sqlplan/query/group_fold.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <utility>

#include "server/services/oos/extents.h"
#include "server/sqlplan/objects.h"
#include "server/sqlplan/query/aggregates.h"
#include "server/sqlplan/query/rows.h"
#include "server/sqlplan/selections.h"
#include "server/store/objects/in_place.h"
#include "server/store/objects/support.h"
#include "sql/common/type_rules.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

// The GROUP nodes that head the columns of the plan's grouping loop, if that loop groups by `key`
// alone, and computes the columns of every group, in this thread. Null where it does not.
std::optional<std::vector<const SqlpGroupAggregate*>> loop_aggregates(SQLP_FRAME& frame,
                                                                      const SqlpKey& key) {
  const auto* rows = dynamic_cast<const SqlpRows*>(frame.plan.projection_list);
  if (!rows || rows->opcode != kRows || !rows->is_grouped() || rows->can_reject_rows()) {
    return std::nullopt;
  }
  const std::span<const SqlpKey> keys = rows->group_keys();
  if (keys.size() != 1 || !keys[0].reads_as(key)) return std::nullopt;
  // A loop that asks for workers takes the folded groups too, and then runs in this thread
  // (sqlp_rows_folded): one pass that reads each object once beats workers that read them again.
  const Window window = rows->window(frame);
  if (window.offset != 0 || window.limit != 0) return std::nullopt;
  return sqlp_folding_columns(*rows);
}

// A key that the sort would compare as an integer, and the grouping read as the same integer.
bool is_integer_key(const SqlValue& key) {
  const uint8_t stored = key.marks().stored_type;
  return key.is(TypeCode::kLong) &&
         (stored == 0 || RvSQLIsIntegerType(static_cast<TypeCode>(stored)));
}

// The group of each integer key: open addressing over a power of two of slots, at most half of
// them used, so that a look-up is a multiplication and mostly one probe.
class GroupTable {
 public:
  std::optional<uint32_t> find(int64_t key) const {
    if (slots_.empty()) return std::nullopt;
    for (size_t at = home(key);; at = (at + 1) & mask()) {
      const Slot& slot = slots_[at];
      if (slot.group == kVacant) return std::nullopt;
      if (slot.key == key) return slot.group - 1;
    }
  }

  // The key is not in the table yet.
  void insert(int64_t key, uint32_t group) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    place(key, group + 1);
    ++used_;
  }

 private:
  struct Slot {
    int64_t key = 0;
    uint32_t group = kVacant;  // plus one
  };
  static constexpr uint32_t kVacant = 0;
  static constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;
  static constexpr size_t kLeastSlots = 16;

  size_t mask() const { return slots_.size() - 1; }
  size_t home(int64_t key) const {
    return static_cast<size_t>((static_cast<uint64_t>(key) * kGoldenRatio) >> shift_);
  }

  void place(int64_t key, uint32_t stored) {
    size_t at = home(key);
    while (slots_[at].group != kVacant) at = (at + 1) & mask();
    slots_[at] = {key, stored};
  }

  void grow() {
    const size_t size = std::max(kLeastSlots, slots_.size() * 2);
    const std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
    shift_ = 64 - std::countr_zero(size);
    for (const Slot& slot : old) {
      if (slot.group != kVacant) place(slot.key, slot.group);
    }
  }

  std::vector<Slot> slots_;
  int shift_ = 64;
  size_t used_ = 0;
};

// One pass over the objects, in the order of their ids.
class Fold {
 public:
  // A cancellation is noticed within this many objects.
  static constexpr size_t kObjectsBetweenChecks = 256;
  static constexpr size_t kObjectsLocated = SqlpLocatedReads::kBatch;

  Fold(SQLP_FRAME& frame, std::vector<const SqlpGroupAggregate*> nodes)
      : frame_(frame),
        nodes_(std::move(nodes)),
        results_(nodes_.size()),
        error_(frame.run.error),
        outside_rows_(frame.row, nullptr) {
    for (const SqlpGroupAggregate* node : nodes_) reads_.push_back(node->read_variable());
  }

  // Where the run reads a version in batches, the key and the values of the set functions are taken
  // from each object's part as it lies in its page, where they are integers; the attributes to
  // find there are the key's, if it is one, and then those of the nodes.
  void read_in_place(const SqlpKey& key) {
    in_place_key_ = key.relationship == 0 && !is_pseudo_key(key.attribute);
    std::vector<oid_t> attributes;
    if (in_place_key_) attributes.push_back(key.attribute);
    for (const SqlpGroupAggregate* node : nodes_) attributes.push_back(node->read_attribute());
    layout_.emplace(attributes);
  }

  Fold(const Fold&) = delete;

  // Whether a node would read into a variable that is computed, and so not read at all.
  bool reads_computed() const {
    return std::ranges::any_of(reads_, [&](Var read) { return frame_.variable(read).computed; });
  }

  // False where an object's key is neither an integer nor NULL, or the quota is used up.
  bool add_all(const SqlpKey& key, Ids objects, MemoryCharge& charge) {
    group_of_.reserve(objects.size());
    const bool locates = SqlpLocatedReads::applies(frame_.run);
    ReadAhead read_ahead(frame_.run.task, objects);
    SqlpLocatedReads located(frame_.run);
    SqlpLocatedAhead ahead(frame_.run);
    size_t asked_for = 0;
    const auto batch_at = [&](size_t first) {
      return objects.subspan(first, std::min(kObjectsLocated, objects.size() - first));
    };
    rur_located_objects* batch = nullptr;
    read_in_place(key);
    for (size_t done = 0; const oid_t object : objects) {
      read_ahead.reached(done);
      if (done % kObjectsBetweenChecks == 0) frame_.run.check_cancelled();
      if (done % kObjectsLocated == 0) {
        // The first batch shows whether the objects pass through the cache.
        if (done == kObjectsLocated && batch &&
            sqlp_scan_passes_cache(frame_.run, objects.size(), *batch)) {
          read_ahead.set_passing();
          located.set_passing(true);
          ahead.set_passing(true);
        }
        located.locate(batch_at(done), &ahead);
        batch = located.batch();
        for (asked_for = std::max(asked_for, done + kObjectsLocated);
             locates && ahead.has_room() && asked_for < objects.size();
             asked_for += kObjectsLocated) {
          ahead.ask(batch_at(asked_for));
        }
      }
      const std::optional<Bytes> part =
          batch ? mob_located_part(*batch, done % kObjectsLocated, frame_.run.task.tran)
                : std::nullopt;
      ++done;
      // Mostly the part lies as the last did, and each attribute is read straight from its place.
      const bool same_layout = part && layout_->has_layout_of(*part);
      if (part && !same_layout) in_place_ = layout_->read(*part);
      const auto in_place = [&](size_t i) {
        return same_layout ? layout_->at(i, *part) : in_place_[i];
      };
      const std::optional<uint32_t> group =
          group_of(key, object, part && in_place_key_ ? in_place(0) : InPlaceAttribute{}, charge);
      if (!group) return false;
      group_of_.push_back(*group);
      const size_t first_value = in_place_key_ ? 1 : 0;
      for (size_t i = 0; i < nodes_.size(); ++i) {
        SqlpFoldedResult& result = results_[i][*group];
        if (part && nodes_[i]->fold_in_place(in_place(first_value + i), result)) continue;
        nodes_[i]->fold(frame_, object, reads_[i], result, error_);
      }
    }
    return true;
  }

  // Orders the objects by the keys of their groups, and hands the groups to the GROUP nodes.
  void finish(bool descending, SqlValue& selection, std::shared_ptr<SqlpFoldedGroups> groups,
              const SqlpKey& key) {
    const std::vector<uint32_t> ranks = rank_groups(descending);
    std::vector<uint32_t>& starts = groups->starts;
    starts.assign(ranks.size() + 1, 0);
    for (const uint32_t group : group_of_) ++starts[ranks[group] + 1];
    std::partial_sum(starts.begin(), starts.end(), starts.begin());
    const Ids objects = sqlp_ids_of(selection);
    std::vector<oid_t> sorted(objects.size());
    std::vector<uint32_t> filled(starts.begin(), starts.end() - 1);
    for (size_t i = 0; i < objects.size(); ++i) sorted[filled[ranks[group_of_[i]]]++] = objects[i];
    selection.set_ids(sorted);
    groups->sorted = selection;
    groups->changes = frame_.run.changes;
    hand_on_keys(ranks, *groups, key);
    const std::shared_ptr<const SqlpFoldedGroups> shared = std::move(groups);
    for (size_t i = 0; i < nodes_.size(); ++i) {
      SqlpGroupFold& fold = nodes_[i]->fold_state(frame_);
      fold = {.groups = shared, .results = std::vector<SqlpFoldedResult>(ranks.size())};
      for (size_t group = 0; group < ranks.size(); ++group) {
        fold.results[ranks[group]] = std::move(results_[i][group]);
      }
    }
  }

 private:
  // The group of the object; `in_place` is its key as read from its part, kOther where it was not.
  std::optional<uint32_t> group_of(const SqlpKey& key, oid_t object, InPlaceAttribute in_place,
                                   MemoryCharge& charge) {
    if (in_place.form == InPlaceAttribute::Form::kInteger) {
      return group_for(in_place.integer, charge);
    }
    SqlValue value;
    key.read(frame_, object, value);
    return group_for(value, charge);
  }

  std::optional<uint32_t> group_for(const SqlValue& value, MemoryCharge& charge) {
    if (value.is_null()) {
      if (!null_group_) null_group_ = new_group(charge);
      return null_group_;
    }
    if (!is_integer_key(value)) return std::nullopt;
    return group_for(value.integer(), charge);
  }

  std::optional<uint32_t> group_for(int64_t number, MemoryCharge& charge) {
    if (last_ && last_->first == number) return last_->second;
    std::optional<uint32_t> group = groups_.find(number);
    if (!group) return new_group_for(number, charge);
    last_.emplace(number, *group);
    return group;
  }

  std::optional<uint32_t> new_group_for(int64_t number, MemoryCharge& charge) {
    const std::optional<uint32_t> group = new_group(charge);
    if (!group) return std::nullopt;
    groups_.insert(number, *group);
    keys_[*group] = number;
    last_.emplace(number, *group);
    return group;
  }

  std::optional<uint32_t> new_group(MemoryCharge& charge) {
    constexpr size_t kEntry = sizeof(int64_t) + sizeof(uint32_t) + 4 * sizeof(void*);
    if (!charge.try_add(kEntry + nodes_.size() * sizeof(SqlpFoldedResult))) return std::nullopt;
    for (std::vector<SqlpFoldedResult>& results : results_) results.emplace_back();
    keys_.push_back(0);
    return static_cast<uint32_t>(keys_.size() - 1);
  }

  // The place of each group in the order of the sort: by key, NULL last in either direction.
  std::vector<uint32_t> rank_groups(bool descending) const {
    std::vector<uint32_t> order(keys_.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::sort(order, [&](uint32_t a, uint32_t b) {
      if ((a == null_group_) != (b == null_group_)) return b == null_group_;
      return descending ? keys_[b] < keys_[a] : keys_[a] < keys_[b];
    });
    std::vector<uint32_t> ranks(order.size());
    for (uint32_t rank = 0; rank < order.size(); ++rank) ranks[order[rank]] = rank;
    return ranks;
  }

  // As the sort hands them on (keys.h), unless a key is NULL.
  void hand_on_keys(const std::vector<uint32_t>& ranks, const SqlpFoldedGroups& groups,
                    const SqlpKey& key) const {
    if (null_group_) return;
    auto handed = std::make_shared<SqlpSortedKeys>();
    if (!handed->charge.try_add(group_of_.size() * sizeof(int64_t))) return;
    std::vector<int64_t> by_rank(ranks.size());
    for (size_t group = 0; group < ranks.size(); ++group) by_rank[ranks[group]] = keys_[group];
    handed->numbers.reserve(group_of_.size());
    for (size_t rank = 0; rank < by_rank.size(); ++rank) {
      handed->numbers.insert(handed->numbers.end(), groups.starts[rank + 1] - groups.starts[rank],
                             by_rank[rank]);
    }
    handed->key = key;
    handed->selection = groups.sorted;
    handed->changes = groups.changes;
    frame_.sorted_keys = std::move(handed);
  }

  SQLP_FRAME& frame_;
  const std::vector<const SqlpGroupAggregate*> nodes_;
  std::vector<Var> reads_;                              // by node
  std::vector<std::vector<SqlpFoldedResult>> results_;  // by node, then by group
  const ErrorPosition error_;
  const ScopedValue<RowState*> outside_rows_;

  bool in_place_key_ = false;  // the key is read from the part
  // Of the attributes read from the part: the key's, then the nodes'.
  std::optional<PartLayout> layout_;
  std::span<const InPlaceAttribute> in_place_;  // for the object being folded

  GroupTable groups_;
  std::vector<int64_t> keys_;  // by group
  std::optional<uint32_t> null_group_;
  std::optional<std::pair<int64_t, uint32_t>> last_;
  std::vector<uint32_t> group_of_;  // by object
};

}  // namespace

const SqlpFoldedResult* SqlpGroupFold::take(Ids ids, uint64_t changes_now) {
  if (!groups) return nullptr;
  const std::vector<uint32_t>& starts = groups->starts;
  const Ids sorted = sqlp_ids_of(groups->sorted);
  const bool holds = groups->changes == changes_now && next + 1 < starts.size() &&
                     ids.size() == starts[next + 1] - starts[next] &&
                     std::ranges::equal(ids, sorted.subspan(starts[next], ids.size()));
  if (!holds) {
    *this = {};
    return nullptr;
  }
  const SqlpFoldedResult& result = results[next++];
  return result.failed ? nullptr : &result;
}

std::vector<const SqlpGroupAggregate*> sqlp_folding_columns(const SqlpRows& rows) {
  std::vector<const SqlpGroupAggregate*> nodes;
  for (const SqlpRows::Column& column : rows.columns()) {
    const auto* group = dynamic_cast<const SqlpGroupAggregate*>(column.list);
    if (group && group->folds()) nodes.push_back(group);
  }
  return nodes;
}

bool sqlp_rows_folded(const SqlpRows& rows, SQLP_FRAME& frame) {
  return std::ranges::any_of(sqlp_folding_columns(rows), [&](const SqlpGroupAggregate* node) {
    return node->fold_state(frame).groups != nullptr;
  });
}

bool sqlp_fold_groups(SQLP_FRAME& frame, const SqlpKey& key, bool descending, SqlValue& selection) {
  const PseudoKey pseudo{key.attribute};
  if (pseudo == PseudoKey::kFullName || pseudo == PseudoKey::kFullClassName) return false;
  std::optional<std::vector<const SqlpGroupAggregate*>> nodes = loop_aggregates(frame, key);
  if (!nodes) return false;
  for (const SqlpGroupAggregate* node : *nodes) node->fold_state(frame) = {};
  const SqlValue unordered = selection;
  const Ids objects = sqlp_ids_of(unordered);
  auto groups = std::make_shared<SqlpFoldedGroups>();
  // The group of each object, the new order and the keys handed on.
  if (objects.size() < 2 || objects.size() > UINT32_MAX ||
      !groups->charge.try_add(objects.size() * 2 * sizeof(uint32_t))) {
    return false;
  }
  frame.sorted_keys.reset();
  Fold fold(frame, std::move(*nodes));
  if (fold.reads_computed()) return false;
  if (!fold.add_all(key, objects, groups->charge)) return false;
  fold.finish(descending, selection, std::move(groups), key);
  return true;
}

}  // namespace rv
