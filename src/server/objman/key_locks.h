#pragma once

// Locks on single keys of an index, so that a look-up of one key need not keep the whole leaf that
// answered it. A key lock is a read lock in the transaction space of the lock table: transaction
// objects are never locked, so the space is free for them. A look-up takes the lock of the key it
// looked for, found or not; an insertion or a deletion of that key waits until every other holder
// has ended. Keys are known by a hash, so two keys may share a lock: that costs a wait, never a
// wrong answer.
//
// Readers do not wait here for writers: a writer changes the leaf under its write lock, which it
// holds from before it looks at the key locks until its transaction ends, and a reader that reaches
// the leaf waits for that.

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "server/objman/lock_cache.h"

namespace rv {

struct rur_task;

// Names the key of the tree whose root node is `root`. Never 0.
oid_t rur_key_lock_id(oid_t root, Bytes key);

// Takes the task's transaction's lock on the key, until it ends; never waits. Nothing without
// locks.
void rur_key_lock_read(rur_task& task, oid_t key);

// Whether another transaction holds the key's lock.
bool rur_key_lock_shared(rur_task& task, oid_t key);

// Waits until no other transaction holds the key's lock. Before a wait it gives up the cached node
// locks, as a cached node lock does, and then returns kRestart. Raises a failure of the wait.
[[nodiscard]] NodeLock rur_key_lock_await(rur_task& task, oid_t key);

// Takes the key's lock as rur_key_lock_read() does, once no other transaction holds it: a read for
// update of one key, so that two that look for one key and then insert or delete it wait for each
// other at the look-up, not for each other's key locks later. Plain look-ups still take the lock
// without waiting. Gives up the cached node locks before a wait, and returns kRestart after one.
// Raises a failure of the wait; `raised` is the argument of the raise. Nothing without locks.
[[nodiscard]] NodeLock rur_key_lock_own(rur_task& task, oid_t key, oid_t raised);

// A writing statement's turn to scan a class, held until its transaction ends: a scan whose results
// are locked for writing waits while another transaction holds it. Readers never take it. Two
// writers that each read the whole extent and then lock what qualifies would otherwise each wait
// for the other's read locks; this way the second waits for the first to end. Raises a failure of
// the wait.
void rur_writing_scan_lock(rur_task& task, oid_t class_id);

}  // namespace rv
