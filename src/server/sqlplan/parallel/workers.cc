#include "server/sqlplan/parallel/workers.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <span>
#include <vector>

#include "server/runtime/executive.h"
#include "server/sqlplan/context.h"
#include "server/sqlplan/query/group_fold.h"
#include "server/sqlplan/selections.h"
#include "server/store/objects/support.h"

namespace rv {
namespace {

constexpr uint32_t kWorkerPriority = 3;

// Its thread alone writes it, apart from `stop`, and the coordinator reads it after the join.
struct Worker {
  Ids objects;
  std::atomic<bool> stop = false;

  ResultTable table;  // after a failure, the rows before it

  std::exception_ptr failure;
  ErrorPosition position;
  UserExceptionRecord user_exception;
  std::string user_exception_text;
  bool method_failed = false;
};

// Cuts the source into at most `count` runs of whole groups, of the first `needed` groups. Without
// grouping each object is a group.
std::vector<Ids> partition(const SqlpRows& rows, SQLP_FRAME& frame, const SqlValue& source,
                           uint64_t needed, uint32_t count) {
  const Ids objects = sqlp_ids_of(source);
  std::vector<uint32_t> group_ends;
  if (rows.is_grouped()) {
    GroupWalk walk(rows.group_keys(), source);
    while (group_ends.size() < needed && !walk.sqlp_group_next(frame).empty()) {
      frame.run.check_cancelled();
      group_ends.push_back(static_cast<uint32_t>(walk.position()));
    }
  }
  const size_t total = rows.is_grouped() ? group_ends.size() : std::min(objects.size(), needed);
  const size_t chunk = (total + count - 1) / count;

  std::vector<Ids> partitions;
  for (size_t done = 0, start = 0; done < total;) {
    done = std::min(done + chunk, total);
    const size_t end = rows.is_grouped() ? group_ends[done - 1] : done;
    partitions.push_back(objects.subspan(start, end - start));
    start = end;
  }
  return partitions;
}

// What the columns may read of the coordinator's frame, which stands still meanwhile.
void sqlp_worker_frame_make(const SQLP_FRAME& coordinator, SQLP_FRAME& frame) {
  frame.variables = coordinator.variables;
  frame.registers = coordinator.registers;
  frame.instruction_flags = coordinator.instruction_flags;
  frame.receiver = coordinator.receiver;
  frame.sorted_name_path = coordinator.sorted_name_path;
}

void sqlp_worker_main(const SqlpRows& rows, const SQLP_FRAME& coordinator, Window window,
                      Worker& worker) {
  const rur_internal_task task(coordinator.run.task.env);
  rur_task_version_begin(*task, coordinator.run.task.version());
  SqlpRun run(coordinator.run, *task, worker.stop);
  run.error.opcode = rows.opcode;
  SQLP_FRAME frame(run, coordinator.plan, coordinator.caller);
  sqlp_worker_frame_make(coordinator, frame);
  try {
    SqlValue source;
    source.set_ids(worker.objects);
    rows.sqlp_rows(frame, source, window);
  } catch (const sts_error&) {
    worker.failure = std::current_exception();
    worker.position = run.error;
    worker.user_exception = run.user_exception;
    worker.user_exception_text = run.user_exception_text;
    worker.method_failed = frame.method_failed;
  }
  std::vector<ColumnVariables> columns;
  for (const SqlpRows::Column& column : rows.columns()) columns.push_back(column.variables);
  worker.table = sqlp_table_of(frame, columns);
}

void stop_all(std::span<Worker> workers) {
  for (Worker& worker : workers) worker.stop = true;
}

// A worker that fails or fills the window stops those after it, whose rows one loop would not have
// got to. Those before it go on, since it may not have got to this one's.
void sqlp_workers_run(const SqlpRows& rows, const SQLP_FRAME& frame, Window window,
                      std::span<Worker> workers) {
  // Nobody knows how many rows the workers before will skip.
  const bool is_limited = window.end() <= std::numeric_limits<uint32_t>::max();
  const Window own{.limit = is_limited ? static_cast<uint32_t>(window.end()) : 0};

  std::vector<RvxThread> threads(workers.size());  // joined on every way out
  for (size_t i = 0; i < workers.size(); ++i) {
    const auto work = [&rows, &frame, own, &worker = workers[i], later = workers.subspan(i + 1)] {
      try {
        sqlp_worker_main(rows, frame, own, worker);
      } catch (...) {
        worker.failure = std::current_exception();
      }
      if (worker.failure || worker.table.row_count >= own.end()) stop_all(later);
    };
    const sts_status status =
        rvx_thread_make(threads[i], fmt::format("sqlp_thread_{}", i), kWorkerPriority, work);
    if (failed(status)) {
      stop_all(workers);
      sts_raise(status);
    }
  }
  for (RvxThread& thread : threads) thread.join();
}

void sqlp_list_append_range(SqlValue& list, const SqlValue& from, size_t first, size_t count) {
  if (from.is(TypeCode::kBytes)) return list.append(slice(from.bytes(), first, count));
  if (!from.is_list()) return;
  const size_t start = from.element_offset(first);
  list.append(slice(from.bytes(), start, from.element_offset(first + count) - start));
  if (from.encoding() == SqlEncoding::kUtf16) list.set_encoding(from.encoding());
}

void append_rows(const SqlpRows& rows, SQLP_FRAME& frame, const ResultTable& table, size_t first,
                 size_t count) {
  for (size_t i = 0; i < rows.columns().size(); ++i) {
    const ColumnVariables column = rows.columns()[i].variables;
    sqlp_list_append_range(frame[column.values], table.values[i], first, count);
    sqlp_list_append_range(frame[column.row_flags], table.row_flags[i], first, count);
  }
  frame.row_count += static_cast<uint32_t>(count);
}

[[noreturn]] void raise_failure_of(const Worker& worker, SQLP_FRAME& frame) {
  frame.run.error = worker.position;
  frame.run.user_exception = worker.user_exception;
  frame.run.user_exception_text = worker.user_exception_text;
  frame.method_failed = worker.method_failed;
  std::rethrow_exception(worker.failure);
}

void merge(const SqlpRows& rows, SQLP_FRAME& frame, Window window, std::span<Worker> workers) {
  uint64_t produced = 0;
  for (Worker& worker : workers) {
    const uint64_t first = std::max<uint64_t>(produced, window.offset);
    const uint64_t end = std::min(produced + worker.table.row_count, window.end());
    if (first < end) append_rows(rows, frame, worker.table, first - produced, end - first);
    produced += worker.table.row_count;
    if (produced >= window.end()) return;
    if (worker.failure) raise_failure_of(worker, frame);
    worker.table = {};
  }
}

}  // namespace

void sqlp_rows_parallel(const SqlpRows& rows, SQLP_FRAME& frame, const SqlValue& source,
                        Window window) {
  const SqlpRun& run = frame.run;
  // Workers read a version, without the locks or the changes of a transaction, so a transaction's
  // loops run in its own thread.
  const bool may_share = !run.is_worker() && !run.task.tran && !rows.columns().empty() &&
                         !sqlp_rows_folded(rows, frame);
  // A negative degree asks for as many as there are.
  SQLP_PARALLEL::Reservation reserved(
      run.context.parallel, may_share ? static_cast<uint32_t>(rows.parallel_degree(frame)) : 0);
  if (reserved.count() < 2 || window.end() == 0) {
    reserved.keep(0);
    return rows.sqlp_rows(frame, source, window);
  }

  const uint64_t needed = rows.can_reject_rows() ? UINT64_MAX : window.end();
  const std::vector<Ids> partitions = partition(rows, frame, source, needed, reserved.count());
  reserved.keep(static_cast<uint32_t>(partitions.size()));
  std::vector<Worker> workers(partitions.size());
  for (size_t i = 0; i < workers.size(); ++i) workers[i].objects = partitions[i];

  rows.clear_columns(frame);
  // This thread waits for the workers.
  frame.run.attributes.release();
  sqlp_workers_run(rows, frame, window, workers);
  reserved.keep(0);
  merge(rows, frame, window, workers);
}

}  // namespace rv
