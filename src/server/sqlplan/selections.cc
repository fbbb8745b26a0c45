/*
 * Collects the objects of a statement's result and brings selections into their final form. Pushes
 * drop only an object that repeats the last one; other duplicates go when the result is compacted
 * or normalised. The frame's ids_sorted and compacted_count decide when that happens.
 */
#include "server/sqlplan/selections.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "server/sqlplan/query/scan_fold.h"
#include "sql/common/collections.h"

namespace rv {
namespace {

// A result that may hold duplicates is rid of them whenever it has doubled, from this size on.
constexpr size_t kFirstCompaction = 16384;

}  // namespace

uint32_t sqlp_window_count(SQLP_FRAME& frame, const SqlValue& number, RvSQLOpcode opcode) {
  if (!number.is(TypeCode::kLong)) return 0;
  const int64_t count = number.integer();
  if (count < 0) {
    frame.run.error.opcode = opcode;
    sts_raise(sts::rvs::SQLOUTOFBOUNDS);
  }
  // Larger counts are capped, so 5000000000 becomes 4294967295 instead of wrapping.
  return static_cast<uint32_t>(std::min<int64_t>(count, std::numeric_limits<uint32_t>::max()));
}

void sqlp_apply_window(SqlValue& selection, Window window) {
  const bool sorted = selection.marks().sorted;
  const size_t count = selection.count();
  const auto end = static_cast<size_t>(std::min<uint64_t>(window.end(), count));
  // The tail goes first, while `end` still counts from the old start: of 10 ids, offset 3 and end
  // 8 erase 2 at the back, then 3 in front, and leave 5. An offset beyond the end leaves none.
  if (end < count) sql_list_erase(selection, end, count - end);
  if (const size_t skipped = std::min<size_t>(window.offset, end); skipped != 0) {
    sql_list_erase(selection, 0, skipped);
  }
  selection.marks().sorted = sorted;
}

void sqlp_result_push(SQLP_FRAME& frame, oid_t object, std::optional<Bytes> part) {
  SqlValue& result = frame.result;
  const Ids ids = result.ids();
  // Returning here also keeps the object from being folded twice.
  if (!ids.empty() && ids.back() == object) return;
  try {
    // Waiting for the size to double keeps the cost of compacting in proportion: if 10000 ids are
    // left, the next time is at 20000.
    if (!frame.ids_sorted && ids.size() >= std::max(kFirstCompaction, 2 * frame.compacted_count)) {
      sql_selection_normalise(result);
      frame.compacted_count = result.count();
    }
    result.append_id(object);
  } catch (const sts_error& error) {
    if (error.status() == sts::rvs::QUOTAEXCEEDED) sts_raise(sts::rvs::SQLSTACKOVF);
    throw;
  }
  if (frame.scan_fold) sqlp_scan_fold_add(frame, object, part);
}

void sqlp_result_push_all(SQLP_FRAME& frame, Ids objects) {
  SqlValue& result = frame.result;
  std::vector<oid_t> run;  // the objects to append before the result is next compacted
  run.reserve(objects.size());
  const auto append_run = [&] {
    try {
      result.append_ids(run);
    } catch (const sts_error& error) {
      if (error.status() == sts::rvs::QUOTAEXCEEDED) sts_raise(sts::rvs::SQLSTACKOVF);
      throw;
    }
    run.clear();
  };
  for (const oid_t object : objects) {
    const Ids ids = result.ids();
    // The last object is in `run` unless that is empty, and then it is the result's.
    const bool repeats = run.empty() ? !ids.empty() && ids.back() == object : run.back() == object;
    if (repeats) continue;
    const size_t count = ids.size() + run.size();
    if (!frame.ids_sorted && count >= std::max(kFirstCompaction, 2 * frame.compacted_count)) {
      // The pending objects must be in the result before it is compacted, or their duplicates
      // would be missed.
      append_run();
      sql_selection_normalise(result);
      frame.compacted_count = result.count();
    }
    run.push_back(object);
  }
  append_run();
}

void sqlp_result_normalise(SQLP_FRAME& frame) {
  SqlValue& result = frame.result;
  if (frame.ids_sorted && !std::ranges::is_sorted(result.ids())) {
    // The plan only claims that each object comes once.
    SqlValue ascending = result;
    sql_selection_normalise(ascending);
    // An equal count proves that there are no duplicates, so 5, 3, 9 keeps its order. 5, 3, 5
    // shrinks to two, stays unmarked and ends as 3, 5.
    if (ascending.count() == result.count()) result.marks().sorted = true;
  }
  sql_selection_normalise(result);
}

void sqlp_selection_as_result(SQLP_FRAME& frame, const SqlValue& selection) {
  frame.result = selection;
  sql_selection_normalise(frame.result);
}

}  // namespace rv
