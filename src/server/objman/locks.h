#pragma once

// Object locks: one writer or any number of readers, held until the transaction ends unless they
// are released before. A conflict is waited out; see lock_wait.h for how a wait can fail.

#include <cstddef>

#include "runtime/ids.h"
#include "runtime/status.h"
#include "server/objman/lock_wait.h"
#include "server/objman/read_locks.h"

namespace rv {

struct rur_om;
struct rur_task;
struct tm_tran;

// The core. `row` is the object's lock row, held on entry and on return but not during a wait.

// After success the object's newest version is committed, or the transaction's own, and is not a
// deletion. rur::OBJNOTFOUND or OBJDELETED otherwise.
sts_status rur_om_lock_read(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid, RowLock& row);

// Makes the transaction the object's writer and waits for other readers to leave. Existence is
// checked before and after every wait: rur::OBJNOTFOUND or OBJDELETED. A failure leaves no lock.
sts_status rur_om_lock_write(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid, RowLock& row);

// rur::LOCKNOTFOUND when it is not held; OBJNOTFOUND or OBJDELETED when the object is gone too.
sts_status rur_om_unlock_read(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid,
                              RowLock& row);

// rur::WLOCKUPDATE when the transaction has written the object; LOCKNOTFOUND when it is not held.
sts_status rur_om_unlock_write(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid,
                               RowLock& row);

// For a transaction that has just written the object. Wakes nobody. The row is held.
bool rur_om_read_lock_drop(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid);

// Releases the read locks at commit or abort, taking each row itself. Wakes nobody.
void rur_om_locks_release_all(rur_om& om, tm_tran& tran);

// The read locks held in all.
size_t rur_locks_count(const rur_om& om);

// The same for the task's transaction, taking the row. rur::NULLTRAN without a transaction.

sts_status rur_obj_lock_read(rur_task& task, ObjectSpace space, oid_t oid);
sts_status rur_obj_lock_write(rur_task& task, ObjectSpace space, oid_t oid);
sts_status rur_obj_unlock_read(rur_task& task, ObjectSpace space, oid_t oid);
sts_status rur_obj_unlock_write(rur_task& task, ObjectSpace space, oid_t oid);

// These two return the client's status for a failure, and raise one that has none.
sts_status rur_obj_lock(rur_task& task, ObjectSpace space, oid_t oid, LockMode mode);
sts_status rur_obj_unlock(rur_task& task, ObjectSpace space, oid_t oid, LockMode mode);

// One of the object's readers, or 0.
tid_t rur_obj_lock_owner(rur_task& task, ObjectSpace space, oid_t oid);
// Its writer, or 0.
tid_t rur_obj_write_owner(rur_task& task, ObjectSpace space, oid_t oid);
// Whether `tid` holds that very lock.
bool rur_obj_lock_test(rur_task& task, ObjectSpace space, tid_t tid, oid_t oid, LockMode mode);

}  // namespace rv
