#pragma once

// The calls of the object-storage surface that run SQL plans and keep those of methods.

#include <cstdint>

#include "rpc/calls/oos.h"

namespace rv {

inline constexpr uint32_t kMethodsDictionary = 0;

// Where the reading of a list of dependencies stopped. All zero for the first call, and again when
// the last id has been delivered.
struct DependsCursor {
  oid_t list = 0;
  SuccessorCursor successors;
};

// Takes the next piece of a plan (sql/common/plan_format.h), and runs the plan in the first call
// that finds it whole and offers room for a reply. Until then `more` is set. After that, `more`
// says that the reply goes on, and a continuation header fetches its next bytes. `count` is the
// number of result objects before OFFSET and LIMIT. With `lock_results` they are locked for
// writing.
RV_RPC_CALL(rvs_mob_exec_sqlplan, kRead, tid_t tid, ltime time, Bytes piece,
            OutBuffer<uint8_t>& reply, Out<uint32_t> count, Out<uint32_t> more, bool lock_results,
            int32_t wait);
// Stores the next piece of a method's plan; `total_length` comes with the first and is 0 after.
// Without `store` it deletes the plan, if there is one.
RV_RPC_CALL(rvs_mob_write_sqlplan, kUpdate, tid_t tid, oid_t method, uint32_t dictionary,
            bool store, Bytes piece, uint32_t total_length, int32_t wait);
// Records the schema objects that a method's plan depends on. Without ids it deletes the record:
// RVS-E-KEYNOTFOUND when there is none.
RV_RPC_CALL(rvs_mob_set_depends, kUpdate, tid_t tid, oid_t method, Ids ids, int32_t wait);
// The next of the methods that depend on a schema object, or of the objects that a method depends
// on. A key without any is a success without ids.
RV_RPC_CALL(rvs_mob_get_depends, kRead, tid_t tid, ltime time, oid_t key, OutBuffer<oid_t>& ids,
            InOut<DependsCursor> cursor, int32_t wait);
// Meant to list the methods that lack a plan. It answers with no ids and no stream; COMPILE ALL
// finds those methods itself.
RV_RPC_CALL(rvs_mob_get_recompile, kRead, tid_t tid, ltime time, OutBuffer<oid_t>& ids,
            InOut<uint32_t> stream, int32_t wait);

}  // namespace rv
