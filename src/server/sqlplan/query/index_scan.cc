/*
 * Finds objects through an index tree and passes them on, or puts a selection into the order of
 * the index. for_each_entry builds the key range, scans it, applies a LIKE pattern and tells its
 * callback whether the entry surely meets the criteria. run passes certain objects straight to the
 * next node and sends the others through the tests first. When several indexes serve one register,
 * or the plan changes the keys, collect gathers all the ids before the first object is passed on.
 */
#include "server/sqlplan/query/index_scan.h"

#include <algorithm>

#include "server/sqlplan/handlers.h"
#include "server/store/objects/indexes.h"
#include "server/store/objects/support.h"
#include "server/store/trees/tree.h"
#include "sql/common/collections.h"
#include "sql/common/like.h"

namespace rv {
namespace {

constexpr size_t kMaxAdditionalIndexes = 8;

// Reading one object costs about as much as stepping over this many entries.
constexpr size_t kEntriesPerObject = 32;

IndexCriterion::Bound decode_bound(NodeDecoder& in, uint32_t variable, BoundKind kind) {
  return {in.optional_variable(variable),
          kind == BoundKind::kStartExclusive || kind == BoundKind::kEndExclusive};
}

// A string segment without the zeros that pad it.
Bytes segment_text(const rvs_key_dsc& dsc, size_t index, Bytes key) {
  if (dsc.is_string_key()) return key;
  Bytes text = rvs_index_key_get_segments(dsc, key)[index];
  const size_t unit = dsc.segments[index].is_utf16() ? sizeof(char16_t) : 1;
  // Zeros go a whole unit at a time, so the UTF-16 bytes 41 00 00 00 shrink to 41 00 and the A
  // keeps its second byte.
  while (text.size() >= unit && text.back() == 0 && text[text.size() - unit] == 0) {
    text = text.first(text.size() - unit);
  }
  return text;
}

// Only the end of the stream ends a scan quietly. Other failures raise, so a broken scan cannot
// pass for a short one.
bool has_next(IndexScan& scan, SqlpRun& run) {
  run.check_cancelled();
  const sts_status status = scan.next(run.task);
  if (status != sts::rvs::ENDOFSTREAM) raise_on_failure(status);
  return succeeded(status);
}

}  // namespace

SqlpIndexScan::SqlpIndexScan(const IndexNode& node, NodeDecoder& in)
    : SqlpLookup(in, node.variable, node.loop_label),
      index_(node.index),
      forward_(node.direction == IndexNode::kDirect),
      changes_its_keys_(node.maintenance != 0),
      pattern_(opcode == RvSQLOpcode::kIndex ? std::nullopt
                                             : std::optional(in.variable(node.pattern_variable))),
      tests_(in.list(node.associated_list)),
      classes_(in.read_array(node.class_count)) {
  // Runs downwards so that pattern_segment_ ends at the first segment with a bound: with bounds on
  // segments 0 and 2 it is set to 2, then to 0.
  for (size_t i = kMaxKeySegments; i-- > 0;) {
    const bool is_default_format = node.precisions[i] == 0 && node.scales[i] == 0;
    criteria_[i] = {decode_bound(in, node.start_variables[i], node.start_kinds[i]),
                    decode_bound(in, node.end_variables[i], node.end_kinds[i]),
                    TypeCode{node.types[i]},
                    is_default_format ? uint8_t{kDefaultNumericScale} : node.scales[i]};
    if (criteria_[i].start.variable || criteria_[i].end.variable) pattern_segment_ = i;
  }
  const SqlpNode* list = in.optional_list(node.additional_list);
  for (; list && list->opcode != RvSQLOpcode::kEndList; list = list->next) {
    const auto* scan = dynamic_cast<const SqlpIndexScan*>(list);
    // collect intersects the ids of these scans, so they have to be for the same register.
    in.require(scan && scan->target == target && additional_.size() < kMaxAdditionalIndexes);
    additional_.push_back(scan);
  }
}

// The tree's own descriptor holds, not the plan's copy of it.
SqlpIndexScan::Tree SqlpIndexScan::open(SQLP_FRAME& frame) const {
  Tree tree;
  raise_on_failure(oos_index_lookup_tree(frame.run.task, frame.run.schema, index_, tree.id));
  tree.dsc = mir_tree_get_info(frame.run.task, tree.id).dsc;
  return tree;
}

template <class Use>
void SqlpIndexScan::for_each_entry(SQLP_FRAME& frame, Use use) const {
  const Tree tree = open(frame);
  const std::optional<IndexRange> range = sqlp_index_keys_build(frame, tree.dsc, criteria_);
  if (!range) return;
  // A copy, so that nothing `use` does to the variable can change the pattern during the scan.
  ByteVector pattern;
  if (pattern_) append_bytes(pattern, frame.variable(*pattern_).like_pattern());
  const rvs_key_segment& segment = tree.dsc.segments[pattern_segment_];
  const SqlEncoding encoding = segment.is_utf16() ? SqlEncoding::kUtf16 : SqlEncoding::kAscii;

  IndexScan scan(tree.id, tree.dsc, {text_bytes(range->start.key), range->start.operators},
                 {text_bytes(range->end.key), range->end.operators}, forward_, classes_);
  while (has_next(scan, frame.run)) {
    bool is_certain = range->exact;
    if (pattern_) {
      const Bytes text = segment_text(tree.dsc, pattern_segment_, scan.key());
      // A text that fills its segment may have lost its end, so neither a match nor a mismatch
      // proves anything, and the entry is handed on as uncertain. A shorter text is whole and is
      // settled here.
      const bool may_be_cut = text.size() >= segment.size;
      if (!may_be_cut && !sql_like_match(text, pattern, encoding)) continue;
      is_certain &= !may_be_cut;
    }
    if (!use(scan.oid(), is_certain)) return;
  }
}

void SqlpIndexScan::run(SQLP_FRAME& frame, const Continuation* then) const {
  if (frame[target].bound) {
    if (tests_.opcode != RvSQLOpcode::kEndList) pass_on_tested(frame, then);
    return;
  }
  // A change to the keys in mid-scan could move an entry, which would then be met twice or missed.
  if (changes_its_keys_ || !additional_.empty()) return sqlp_index_chain_iterate(frame, then);
  Binding binding(frame, target);
  for_each_entry(frame, [&](oid_t object, bool is_certain) {
    binding.bind(object);
    is_certain ? pass_on(frame, then) : pass_on_tested(frame, then);
    return !frame.leaves_loop(label_);
  });
}

bool SqlpIndexScan::collect(SQLP_FRAME& frame, SqlValue& ids) const {
  sqlp_check_stack(frame.run.stack_limit);
  bool exact = true;
  ids.reset(TypeCode::kSelection);
  for_each_entry(frame, [&](oid_t object, bool is_certain) {
    ids.append_id(object);
    exact &= is_certain;
    return true;
  });
  sql_selection_normalise(ids);
  // Each narrow has to run for its effect on `ids`, even once `exact` is false; && would skip it.
  for (const SqlpIndexScan* scan : additional_) exact &= scan->narrow(frame, ids);
  return exact;
}

void SqlpIndexScan::sqlp_index_chain_iterate(SQLP_FRAME& frame, const Continuation* then) const {
  SqlValue ids;
  // A single uncertain entry sends the whole selection through the tests.
  const bool exact = collect(frame, ids);
  Binding binding(frame, target);
  for (const oid_t object : ids.ids()) {
    binding.bind(object);
    exact ? pass_on(frame, then) : pass_on_tested(frame, then);
    if (frame.leaves_loop(label_)) return;
  }
}

void SqlpIndexScan::pass_on_tested(SQLP_FRAME& frame, const Continuation* then) const {
  run_tests(frame, 0, Continuation(*next, then));
}

// Stacks the tests of the additional indexes behind the node's own.
void SqlpIndexScan::run_tests(SQLP_FRAME& frame, size_t additional,
                              const Continuation& afterwards) const {
  if (additional == additional_.size()) return frame.execute(tests_, &afterwards);
  // The recursion keeps each continuation alive on the stack until the tests have run. With two
  // additional indexes the order is the node's own tests, those of the second, those of the first,
  // then `next`.
  run_tests(frame, additional + 1, Continuation(additional_[additional]->tests_, &afterwards));
}

bool SqlpIndexScan::order(SQLP_FRAME& frame, SqlValue& selection, uint64_t wanted) const {
  const Tree tree = open(frame);
  // An object that lacks a later part of the key has no entry, though it has a value to sort by.
  if (tree.dsc.used().size() != 1) return false;
  const Ids objects = selection.ids();
  MemoryCharge charge;
  charge.add(objects.size_bytes());
  std::vector<oid_t> ordered;
  ordered.reserve(objects.size());
  std::vector<bool> is_placed(objects.size());

  IndexScan scan(tree.id, tree.dsc, {}, {}, forward_, {});
  IndexKeyBytes tie_key;
  size_t tie_start = 0;
  for (size_t entries = 0; ordered.size() < objects.size() && has_next(scan, frame.run);
       ++entries) {
    // Gives up when too few entries belong to the selection: for 10 objects, once more than 320
    // entries have been passed.
    if (entries > objects.size() * kEntriesPerObject) return false;
    const auto found = std::ranges::lower_bound(objects, scan.oid());
    if (found == objects.end() || *found != scan.oid()) continue;
    if (is_placed[found - objects.begin()]) continue;
    // A key that fills the segment may be cut, and cut keys do not show the order of the whole
    // strings.
    if (tree.dsc.is_string_key() && scan.key().size() >= tree.dsc.segments[0].size) return false;

    if (ordered.empty() || index_key_order(tree.dsc, tie_key, as_text(scan.key())) != 0) {
      // Checked only where a new key begins, so that equal keys are not split: with 2 wanted and
      // the keys A, B, B, C, three objects are taken.
      if (ordered.size() >= wanted) break;
      std::sort(ordered.begin() + tie_start, ordered.end());
      tie_start = ordered.size();
      tie_key = as_text(scan.key());
    }
    is_placed[found - objects.begin()] = true;
    ordered.push_back(*found);
  }
  // The last run of equal keys met no further key that would have had it sorted in the loop.
  std::sort(ordered.begin() + tie_start, ordered.end());
  for (size_t i = 0; i < objects.size(); ++i) {
    if (!is_placed[i]) ordered.push_back(objects[i]);
  }
  selection.set_ids(ordered);
  return true;
}

void sqlp_add_index_handlers(SqlpHandlerTable& table) {
  table.add_range<SqlpIndexScan, IndexNode>(RvSQLOpcode::kIndex, RvSQLOpcode::kIndexLikeS);
}

}  // namespace rv
