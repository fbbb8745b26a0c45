#include "server/sqlplan/query/scan_fold.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "server/sqlplan/query/aggregates.h"
#include "server/sqlplan/query/group_fold.h"
#include "server/sqlplan/query/rows.h"
#include "server/sqlplan/selections.h"
#include "server/store/objects/in_place.h"
#include "server/store/objects/support.h"

namespace rv {

// The state of the fold while the main list runs.
class SqlpScanFold {
 public:
  SqlpScanFold(SQLP_FRAME& frame, std::vector<const SqlpGroupAggregate*> nodes)
      : frame_(frame),
        nodes_(std::move(nodes)),
        results_(nodes_.size()),
        layout_(attributes_of(nodes_)),
        changes_(frame.run.changes) {
    for (const SqlpGroupAggregate* node : nodes_) reads_.push_back(node->read_variable());
  }

  SqlpScanFold(const SqlpScanFold&) = delete;

  // False where the object cannot be folded as the GROUP nodes would read it later: the run has
  // changed something, the objects do not come in ascending order, the object's part is not held,
  // or a node would find its value computed and not read it.
  bool add(oid_t object, std::optional<Bytes> part) {
    SqlpRun& run = frame_.run;
    if (run.changes != changes_ || object <= last_ || (!part && !run.attributes.holds(object)) ||
        reads_computed()) {
      return false;
    }
    const ScopedValue<RowState*> outside_rows(frame_.row, nullptr);
    const std::span<const InPlaceAttribute> in_place =
        part ? layout_.read(*part) : std::span<const InPlaceAttribute>();
    std::optional<ErrorPosition> error;
    for (size_t i = 0; i < nodes_.size(); ++i) {
      if (part && nodes_[i]->fold_in_place(in_place[i], results_[i])) continue;
      if (!error) error = run.error;
      nodes_[i]->fold(frame_, object, reads_[i], results_[i], *error);
    }
    last_ = object;
    ++count_;
    return true;
  }

  // Every id of the result was appended to it once, and each append was folded, in ascending
  // order. So a result of as many ids, strictly ascending, holds exactly the objects folded.
  void hand_over() {
    const SqlValue& result = frame_.result;
    const Ids ids = sqlp_ids_of(result);
    if (count_ == 0 || ids.size() != count_ ||
        std::ranges::adjacent_find(ids, std::greater_equal<>()) != ids.end()) {
      return;
    }
    auto groups = std::make_shared<SqlpFoldedGroups>();
    groups->sorted = result;  // shares the ids, which the projection does not change
    groups->starts = {0, static_cast<uint32_t>(count_)};
    groups->changes = changes_;
    const std::shared_ptr<const SqlpFoldedGroups> shared = std::move(groups);
    for (size_t i = 0; i < nodes_.size(); ++i) {
      SqlpGroupFold& fold = nodes_[i]->fold_state(frame_);
      fold = {.groups = shared};
      fold.results.push_back(std::move(results_[i]));
    }
  }

 private:
  bool reads_computed() const {
    return std::ranges::any_of(reads_, [&](Var read) { return frame_.variable(read).computed; });
  }

  SQLP_FRAME& frame_;
  const std::vector<const SqlpGroupAggregate*> nodes_;
  static std::vector<oid_t> attributes_of(std::span<const SqlpGroupAggregate* const> nodes) {
    std::vector<oid_t> attributes;
    for (const SqlpGroupAggregate* node : nodes) attributes.push_back(node->read_attribute());
    return attributes;
  }

  std::vector<Var> reads_;                 // by node
  std::vector<SqlpFoldedResult> results_;  // by node
  PartLayout layout_;                      // of the attributes that the nodes read
  const uint64_t changes_;                 // of the run, when the fold began
  oid_t last_ = 0;                         // the object folded last
  size_t count_ = 0;                       // of the objects folded
};

namespace {

// The GROUP nodes that head the columns of the projection, if it is one row over all the objects
// of the result, which only the set functions compute, in this thread.
std::vector<const SqlpGroupAggregate*> total_aggregates(const SqlpPlan& plan) {
  const auto* rows = dynamic_cast<const SqlpRows*>(plan.projection_list);
  if (!rows || rows->opcode != RvSQLOpcode::kRowsAggr || !rows->is_grouped() ||
      !rows->reads_result() || rows->can_reject_rows()) {
    return {};
  }
  return sqlp_folding_columns(*rows);
}

// Nothing but the main list may put objects into the result or change them before the projection.
bool may_fold(const SQLP_FRAME& frame) {
  const SqlpPlan& plan = frame.plan;
  const SqlpRun& run = frame.run;
  return !frame.caller && !plan.header.is_procedure && !plan.changes_objects &&
         !plan.distinct_list && !plan.post_list && !run.is_worker() && !run.lock_results;
}

}  // namespace

void sqlp_scan_fold_begin(SQLP_FRAME& frame) {
  frame.scan_fold.reset();
  if (!may_fold(frame)) return;
  std::vector<const SqlpGroupAggregate*> nodes = total_aggregates(frame.plan);
  if (nodes.empty()) return;
  for (const SqlpGroupAggregate* node : nodes) node->fold_state(frame) = {};
  frame.scan_fold = std::make_shared<SqlpScanFold>(frame, std::move(nodes));
}

void sqlp_scan_fold_add(SQLP_FRAME& frame, oid_t object, std::optional<Bytes> part) {
  if (!frame.scan_fold->add(object, part)) frame.scan_fold.reset();
}

void sqlp_scan_fold_end(SQLP_FRAME& frame) {
  const std::shared_ptr<SqlpScanFold> fold = std::exchange(frame.scan_fold, nullptr);
  if (fold) fold->hand_over();
}

}  // namespace rv
