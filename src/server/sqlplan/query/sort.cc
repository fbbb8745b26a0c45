// SORT: a run of these nodes is the keys of one ordering, which the first of them carries out.

#include "runtime/sort.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#include "server/sqlplan/handlers.h"
#include "server/sqlplan/query/group_fold.h"
#include "server/sqlplan/query/index_scan.h"
#include "server/sqlplan/query/keys.h"
#include "sql/common/collections.h"
#include "sql/common/type_rules.h"

namespace rv {
namespace {

// Fewer objects are sorted sooner than an index is walked.
constexpr size_t kMinObjectsForIndex = 301;

// Only the first node of a run of keys is executed: it reaches the others through next_key_ and
// continues at rest_, behind them all. It puts the ids in order and drops unwanted classes, then
// tries an index walk, a fold into groups, and last a sort by keys read from the objects. The
// latter two work on what the class filter has left.
class Sort final : public SqlpNode {
 public:
  // The next node must be complete by now, as rest_ and key_count_ are taken from it. With three
  // keys the last node counts 1, the middle one 2 and the first 3, and all share one rest_. An
  // index scan behind the last key is stepped over too, since it serves the ordering alone.
  Sort(const SortNode& node, NodeDecoder& in)
      : SqlpNode(in),
        selection_(in.nonzero_variable(node.selection)),
        descending_(node.descending != 0),
        distinct_(node.distinct != 0),
        next_key_(dynamic_cast<const Sort*>(next)),
        index_(dynamic_cast<const SqlpIndexScan*>(next)),
        rest_(next_key_ ? next_key_->rest_
              : index_  ? index_->next
                        : next),
        key_count_(next_key_ ? next_key_->key_count_ + 1 : 1) {
    decode_classes(node, in);
    // The name path is read from the plan's stream, so this has to follow decode_classes, which
    // reads the class list before it.
    key_ = {.attribute = node.key,
            .relationship = node.relationship,
            .default_value = in.optional_variable(node.default_variable),
            .format = {node.precision, node.scale},
            .name_path = is_full_name_key(node.key) ? in.read<NamePath>() : NamePath()};
    // One UTF-16 variable, be it the left one or the default, is enough for the key to be read as
    // UTF-16.
    for (const auto variable : {in.optional_variable(node.left), key_.default_value}) {
      if (variable && in.initial_value(*variable).encoding() == SqlEncoding::kUtf16) {
        key_.format.encoding = SqlEncoding::kUtf16;
      }
    }
  }

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    SqlValue& selection = selection_ ? frame[*selection_] : frame.result;
    if (selection.is(TypeCode::kSelection)) {
      // Ties stay in the order of the ids.
      selection.marks().sorted = false;
      sql_selection_normalise(selection);
      if (!classes_.empty()) keep_classes(frame, selection);
      // Each of the first two returns false when it has not done the ordering, so the sort by keys
      // is the fallback that takes any selection.
      if (!order_by_index(frame, selection) && !fold_groups(frame, selection)) {
        order_by_keys(frame, selection);
      }
      selection.marks().sorted = true;
    }
    frame.execute(*rest_, then);
  }

 private:
  void decode_classes(const SortNode& node, NodeDecoder& in) {
    if (node.subclass_count == SortNode::kNoClassFilter) return;
    if (node.subclass_count == 0) return classes_.push_back(node.class_id);
    // The list holds one id more than the count: a count of 3 means 4 ids. The sum is made in 64
    // bits so that it cannot wrap.
    classes_ = in.read_array(uint64_t{node.subclass_count} + 1);
    in.skip(align_up(in.position(), kPlanAlignment) - in.position());
  }

  void keep_classes(SQLP_FRAME& frame, SqlValue& selection) const {
    // The kept ids move to the front in their old order and the rest is cut off: with 3 of 10
    // dropped, 3 entries are erased from position 7.
    const auto dropped = std::ranges::remove_if(selection.mutable_ids(), [&](oid_t object) {
      return !sqlp_object_class_in(frame.run, object, classes_);
    });
    sql_list_erase(selection, selection.count() - dropped.size(), dropped.size());
  }

  bool order_by_index(SQLP_FRAME& frame, SqlValue& selection) const {
    if (!index_ || distinct_ || selection.count() < kMinObjectsForIndex) return false;
    // When this node heads the post list and sorts the statement's own result, the window is all
    // that will be wanted, so the walk gets its end as a bound. Any other selection is ordered in
    // full.
    const bool is_cut_next = !selection_ && frame.plan.post_list == this;
    return index_->order(frame, selection, is_cut_next ? frame.window.end() : UINT64_MAX);
  }

  // Only for the grouping loop that follows on the statement's result, with nothing cut from it.
  bool fold_groups(SQLP_FRAME& frame, SqlValue& selection) const {
    if (selection_ || frame.plan.post_list != this || distinct_ || key_count_ != 1 ||
        frame.window.offset != 0 || frame.window.limit != 0) {
      return false;
    }
    return sqlp_fold_groups(frame, key_, descending_, selection);
  }

  void order_by_keys(SQLP_FRAME& frame, SqlValue& selection) const {
    // Keys left by an earlier sort belong to another order, so they go even when there is nothing
    // to sort here.
    frame.sorted_keys.reset();
    // The copy keeps the ids alive and in place: positions refer to them until set_ids replaces
    // those of the selection.
    const SqlValue unordered = selection;
    const Ids objects = unordered.ids();
    if (objects.size() < 2) return;
    MemoryCharge charge;
    charge.add(objects.size() * (key_count_ * sizeof(SqlValue) + 2 * sizeof(uint32_t)));
    const std::vector<SqlValue> keys = read_keys(frame, objects);
    // Positions are sorted, not ids, because a position also finds the keys: with 2 keys an
    // object, those of position 3 start at index 6.
    std::vector<uint32_t> order(objects.size());
    std::iota(order.begin(), order.end(), 0);
    const std::optional<std::vector<int64_t>> numbers = integer_keys(keys);
    if (numbers) {
      // The order of comes_before, without its dispatch on the types of the keys.
      sort_positions(order, [&](uint32_t a, uint32_t b) {
        return descending_ ? (*numbers)[b] < (*numbers)[a] : (*numbers)[a] < (*numbers)[b];
      });
    } else {
      sort_positions(order, [&](uint32_t a, uint32_t b) {
        return comes_before(&keys[a * key_count_], &keys[b * key_count_]);
      });
    }
    std::shared_ptr<SqlpSortedKeys> handed;
    // This has to come before the next loop, which overwrites the positions with ids. Objects 10,
    // 20, 30 and positions 2, 0, 1 become 30, 10, 20.
    if (numbers && keys_stored_as_integers(keys)) handed = hand_on_keys(frame, *numbers, order);
    for (uint32_t& entry : order) entry = objects[entry];
    selection.set_ids(order);
    if (handed) {
      handed->selection = selection;
      frame.sorted_keys = std::move(handed);
    }
  }

  // A NUMERIC read with the sort's format may be another integer than the grouping's reads give.
  static bool keys_stored_as_integers(const std::vector<SqlValue>& keys) {
    return std::ranges::all_of(keys, [](const SqlValue& key) {
      const uint8_t stored = key.marks().stored_type;
      return stored == 0 || RvSQLIsIntegerType(static_cast<TypeCode>(stored));
    });
  }

  // For the grouping that follows, in the order of the positions.
  std::shared_ptr<SqlpSortedKeys> hand_on_keys(SQLP_FRAME& frame,
                                               const std::vector<int64_t>& numbers,
                                               const std::vector<uint32_t>& order) const {
    auto sorted = std::make_shared<SqlpSortedKeys>();
    // Without room for them the keys are simply not handed on; the sort itself still stands.
    if (!sorted->charge.try_add(order.size() * sizeof(int64_t))) return nullptr;
    sorted->key = key_;
    // The count of changes at this moment lets a reader tell whether objects have been changed
    // since the keys were read.
    sorted->changes = frame.run.changes;
    sorted->numbers.reserve(order.size());
    for (const uint32_t position : order) sorted->numbers.push_back(numbers[position]);
    return sorted;
  }

  // The keys as integers, when there is one key an object and it is an integer in every object.
  std::optional<std::vector<int64_t>> integer_keys(const std::vector<SqlValue>& keys) const {
    const auto is_integer = [](const SqlValue& key) { return key.is(TypeCode::kLong); };
    // A single key of another type sends the whole sort to comes_before.
    if (key_count_ != 1 || !std::ranges::all_of(keys, is_integer)) return std::nullopt;
    std::vector<int64_t> numbers;
    numbers.reserve(keys.size());
    for (const SqlValue& key : keys) numbers.push_back(key.integer());
    return numbers;
  }

  template <class Before>
  void sort_positions(std::vector<uint32_t>& order, Before before) const {
    quick_sort_cmp(order, before);
    if (distinct_) {
      // In sorted order a later entry never comes before a kept one, so "not before" means equal.
      // The first object of each key stays: keys 5, 5, 7 leave two objects.
      const auto equal = [&](uint32_t kept, uint32_t later) { return !before(kept, later); };
      order.erase(std::unique(order.begin(), order.end(), equal), order.end());
    }
  }

  // Those of each object together.
  std::vector<SqlValue> read_keys(SQLP_FRAME& frame, Ids objects) const {
    for (const Sort* sort = this; sort; sort = sort->next_key_) {
      if (PseudoKey{sort->key_.attribute} == PseudoKey::kFullName) {
        frame.sorted_name_path = *sort->key_.name_path;
      }
    }
    // One flat array, object by object, which is the layout that comes_before steps through.
    std::vector<SqlValue> keys(objects.size() * key_count_);
    auto key = keys.begin();
    for (const oid_t object : objects) {
      frame.run.check_cancelled();
      for (const Sort* sort = this; sort; sort = sort->next_key_) {
        sort->key_.read(frame, object, *key++);
      }
    }
    return keys;
  }

  // NULL comes last in either direction.
  bool comes_before(const SqlValue* a, const SqlValue* b) const {
    for (const Sort* sort = this; sort; sort = sort->next_key_, ++a, ++b) {
      if (a->is_null() != b->is_null()) return b->is_null();
      const int order = a->is_null() ? 0 : sqlp_key_order(*a, *b);
      // Descending flips the answer: for 3 against 5 the order is negative, which gives true
      // ascending and false descending.
      if (order != 0) return (order < 0) != sort->descending_;
    }
    // Equal in every key, two NULLs included, is not "before". Sorting needs this, and DISTINCT
    // takes such objects for one.
    return false;
  }

  const std::optional<Var> selection_;  // or the statement's result
  const bool descending_;
  // That of the first node decides for the whole run, whereas each key has its own direction.
  const bool distinct_;
  const Sort* const next_key_;
  const SqlpIndexScan* const index_;  // that has the order of this key, the only one
  const SqlpNode* const rest_;
  const size_t key_count_;  // from this one on
  // Empty when objects of every class are kept.
  std::vector<oid_t> classes_;
  SqlpKey key_;
};

}  // namespace

void sqlp_add_sort_handlers(SqlpHandlerTable& table) {
  table.add<Sort, SortNode>({RvSQLOpcode::kSort});
}

}  // namespace rv
