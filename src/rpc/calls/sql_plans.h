#pragma once

// The calls of the object-storage surface that keep the plans of SQL methods.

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

// Stores the next piece of a method's plan; `total_length` comes with the first and is 0 after.
// Without `store` it deletes the plan: RVS-E-KEYNOTFOUND when there is none.
RV_RPC_CALL(rvs_mob_write_sqlplan, kUpdate, tid_t tid, oid_t method, uint32_t dictionary,
            bool store, Bytes piece, uint32_t total_length, int32_t wait);
// The next of the methods that depend on a schema object, or of the objects that a method depends
// on. A key without any is a success without ids.
RV_RPC_CALL(rvs_mob_get_depends, kRead, tid_t tid, ltime time, oid_t key, OutBuffer<oid_t>& ids,
            InOut<DependsCursor> cursor, int32_t wait);

}  // namespace rv
