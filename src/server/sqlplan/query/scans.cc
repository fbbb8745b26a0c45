// Scans of classes and of lists of objects, and the tests of an object's class and version.

#include "sql/common/nodes/scans.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "server/objman/key_locks.h"
#include "server/services/base/base_services.h"
#include "server/services/oos/extents.h"
#include "server/sqlplan/handlers.h"
#include "server/sqlplan/objects.h"
#include "server/sqlplan/query/slot_scan.h"
#include "server/store/objects/support.h"
#include "sql/common/convert.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

std::vector<oid_t> read_classes(const ClassNode& node, NodeDecoder& in) {
  if (node.class_count == 0) return {node.class_id};
  const bool is_type_test = node.head.opcode == kType || node.head.opcode == kNotType;
  return distinct_classes(in.read_array(uint64_t{node.class_count} + (is_type_test ? 0 : 1)));
}

// A class without an extent has no instances.
bool has_extent(sts_status lookup) {
  if (lookup != sts::rvs::NOSUCHCLASS) raise_on_failure(lookup);
  return succeeded(lookup);
}

// Located batches of a scan that a read of the extent gives at once.
constexpr size_t kBatchesPerExtentRead = 4;

class ClassScan final : public SqlpNode {
 public:
  ClassScan(const ClassNode& node, NodeDecoder& in)
      : SqlpNode(in),
        register_(in.reg(node.variable)),
        label_(node.loop_label),
        classes_(read_classes(node, in)),
        filter_(SqlpSlotFilter::of(*next, register_)) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    const SqlpRegister& target = frame[register_];
    if (!target.bound) return scan(frame, then);
    // Object 0 stands for the successor that a step did not find.
    if (target.object == 0 ||
        sqlp_object_class_in(frame.run, target.object, classes_) != (opcode == kNotType)) {
      pass_on(frame, then);
    }
  }

 private:
  // Apart, so that a test does not have the scan's batch on its stack.
  [[gnu::noinline]] void scan(SQLP_FRAME& frame, const Continuation* then) const {
    // Without locks, the batch changes nothing that the reads see.
    if (!SqlpLocatedReads::applies(frame.run)) return scan_each(frame, then);
    const SqlpSlotFilter* const filter =
        filter_ && SqlpSlotFilter::applies(frame) ? &*filter_ : nullptr;
    std::optional<SqlpSlotFilter::State> state;
    if (filter) state.emplace(filter->begin());
    scan_located(frame, then, filter, state);
    if (filter) filter->finish(frame, *state);
  }

  void scan_each(SQLP_FRAME& frame, const Continuation* then) const {
    rur_task& task = frame.run.task;
    ExtentReader extent;
    for (const oid_t class_id : classes_) {
      if (frame.run.lock_results) rur_writing_scan_lock(task, class_id);
      if (!has_extent(extent.open(task, frame.run.schema, class_id))) continue;
      for (Ids batch = extent.next(task); !batch.empty(); batch = extent.next(task)) {
        if (!sqlp_for_each(frame, register_, batch, label_, *next, then)) return;
      }
    }
  }

  // The extent is read a few batches at a time, each read of it going down its tree again, and
  // a read ahead of the batch under way: the pages of what it gives are asked for when it is read,
  // and the batches after the one under way are located ahead.
  void scan_located(SQLP_FRAME& frame, const Continuation* then, const SqlpSlotFilter* filter,
                    std::optional<SqlpSlotFilter::State>& state) const {
    rur_task& task = frame.run.task;
    constexpr size_t kBatch = SqlpLocatedReads::kBatch;
    ExtentReader extent;
    SqlpLocatedReads located(frame.run);
    SqlpLocatedAhead ahead(frame.run);
    std::deque<std::vector<oid_t>> batches;  // read from the extent, not yet run
    size_t asked = 0;                        // of those, asked for ahead
    for (const oid_t class_id : classes_) {
      const size_t read_size = kBatchesPerExtentRead * kBatch;
      if (!has_extent(extent.open(task, frame.run.schema, class_id, read_size, true))) continue;
      bool is_measured = false;  // whether the class is known to pass through the cache or not
      located.set_passing(false);
      ahead.set_passing(false);
      for (bool is_read = false; !is_read || !batches.empty();) {
        while (!is_read && batches.size() <= kBatchesPerExtentRead) {
          const Ids read = extent.next(task);
          is_read = read.empty();
          for (size_t first = 0; first < read.size(); first += kBatch) {
            const Ids batch = read.subspan(first, std::min(kBatch, read.size() - first));
            batches.emplace_back(batch.begin(), batch.end());
          }
        }
        if (batches.empty()) break;
        const std::vector<oid_t> batch = std::move(batches.front());
        batches.pop_front();
        asked -= asked != 0;
        located.locate(batch, &ahead);
        for (; asked < batches.size() && ahead.has_room(); ++asked) ahead.ask(batches[asked]);
        rur_located_objects* const objects = filter ? located.batch() : nullptr;
        // What the filter owes the variables is settled before the list runs without it.
        if (filter && !objects) filter->finish(frame, *state);
        const bool goes_on = objects ? filter->run(frame, batch, *objects, label_, then, *state)
                                     : sqlp_for_each(frame, register_, batch, label_, *next, then);
        if (!goes_on) return;
        rur_located_objects* const done = located.batch();
        if (is_measured || !done) continue;
        is_measured = true;
        if (sqlp_scan_passes_cache(frame.run, extent.estimated_count(task), *done)) {
          extent.set_passing();
          located.set_passing(true);
          ahead.set_passing(true);
        }
      }
    }
  }

  const Reg register_;
  const LoopLabel label_;
  const std::vector<oid_t> classes_;
  const std::optional<SqlpSlotFilter> filter_;  // of the tests with which the list begins
};

class ClassCount final : public SqlpNode {
 public:
  ClassCount(const ClassNode& node, NodeDecoder& in)
      : SqlpNode(in), classes_(read_classes(node, in)) {}

  void run(SQLP_FRAME& frame, const Continuation*) const override {
    rur_task& task = frame.run.task;
    int64_t total = 0;
    for (const oid_t class_id : classes_) {
      oid_t bag = 0;
      if (!has_extent(oos_class_extent_lookup(task, frame.run.schema, class_id, bag))) continue;
      uint32_t count = 0;
      raise_on_failure(base_bag_count(task, bag, count, false));
      total += count;
    }
    frame.class_count = total;
  }

 private:
  const std::vector<oid_t> classes_;
};

// Compares an object in the version that is read with the same in another.
class VersionTest final : public SqlpNode {
 public:
  VersionTest(const ClassNode& node, NodeDecoder& in)
      : SqlpNode(in), register_(in.reg(node.variable)), time_(in.variable(node.version_variable)) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    rur_task& task = frame.run.task;
    const oid_t object = frame.object(register_);
    const ltime read = task.takes_locks() ? task.tran->start_time : task.version();
    auto other = static_cast<ltime>(sql_to_integer(frame[time_]).value_or(0));
    if (other == kCurrentTime) other = rur_ltime_get(task.env.clock);
    if (holds(task, object, read, other)) pass_on(frame, then);
  }

 private:
  static constexpr ltime kCurrentTime = 1;

  bool holds(rur_task& task, oid_t object, ltime read, ltime other) const {
    if (opcode == kUpdatedAfter) return changed(task, object, other, other, read);
    if (opcode == kUpdatedBefore) return changed(task, object, other, read, other);
    if (opcode == kInserted ? other > read : read > other) sts_raise(sts::rvs::NOSUCHSTIME);
    return !rur_obj_probe_version(task, ObjectSpace::kAttributes, object, other);
  }

  // Whether a part that the object has at `present` was written after `from` and by `to`.
  static bool changed(rur_task& task, oid_t object, ltime present, ltime from, ltime to) {
    for (const ObjectSpace part : {ObjectSpace::kAttributes, ObjectSpace::kRelationships}) {
      ltime written = 0;
      if (rur_obj_probe_version(task, part, object, present) &&
          rur_obj_probe_version(task, part, object, to, &written) && written > from) {
        return true;
      }
    }
    return false;
  }

  const Reg register_;
  const Var time_;
};

class ListScan final : public SqlpNode {
 public:
  ListScan(const SelectionNode& node, NodeDecoder& in)
      : SqlpNode(in),
        register_(in.reg(node.variable)),
        ids_(in.read_array(node.count)),
        ascending_(in.state<std::vector<oid_t>>()) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    const SqlpRegister& target = frame[register_];
    if (!target.bound) {
      sqlp_for_each(frame, register_, ids_, 0, *next, then);
      return;
    }
    std::vector<oid_t>& ascending = frame.state(ascending_);
    if (ascending.empty()) std::ranges::sort(ascending = ids_);
    for (size_t times = std::ranges::equal_range(ascending, target.object).size(); times > 0;
         --times) {
      pass_on(frame, then);
      if (frame.leaves_loop()) return;
    }
  }

 private:
  const Reg register_;
  const std::vector<oid_t> ids_;
  const StateSlot<std::vector<oid_t>> ascending_;
};

}  // namespace

void sqlp_add_scan_handlers(SqlpHandlerTable& table) {
  table.add<ClassScan, ClassNode>({kClass, kType, kNotType});
  table.add<ClassCount, ClassNode>({kCountAllStar});
  table.add_range<VersionTest, ClassNode>(kDeleted, kUpdatedBefore);
  table.add<ListScan, SelectionNode>({kList, kSelection});
}

}  // namespace rv
