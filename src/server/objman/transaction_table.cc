// The transaction table, its rebuilding at a restart, and the operator's switches.

#include "runtime/msglog.h"
#include "runtime/text.h"
#include "server/objman/transaction.h"

namespace rv {
namespace {

using State = tm_tran_object::State;

// Takes one off the count that tm_tran_load adds to. The key goes with the last copy, because
// tm_tran_object_needed takes its mere presence to mean that a prepared object is left. A tid
// without a count makes at() throw.
void forget_prepared_copy(tm_manager& tm, tid_t tid) {
  std::scoped_lock lock(tm.mutex);
  if (--tm.prepared_copies.at(tid) == 0) tm.prepared_copies.erase(tid);
}

// Undoes one tm_count_slot. A writer without an entry has no count, so it is passed over.
void forget_unstamped_slot(tm_manager& tm, tid_t writer) {
  tm_manager::Shard& shard = tm.shard(writer);
  std::scoped_lock lock(shard.mutex);
  const auto entry = shard.entries.find(writer);
  if (entry != shard.entries.end()) --entry->second.unstamped_slots;
}

// Needs the manager's lock, and no commit under way.
void restart_clock_at(tm_manager& tm, ltime time) {
  rur_ltime_raise(tm.clock, time);
  tm.last_commit_time = time;
  tm.next_commit_time = time + 1;
}

}  // namespace

// bm and sm are reached through the member sot, so the class has to declare sot before bm, and bm
// before sm.
tm_manager::tm_manager(msglog* server_log, rur_ltime& database_clock, rur_surrogate& counters,
                       repl_state& role, SOT& objects)
    : log(server_log),
      clock(database_clock),
      ids(counters),
      replication(role),
      sot(objects),
      bm(sot.bm),
      sm(bm.sm) {}

// Gives a copy made under the shard's lock, which may be out of date once the lock is gone. A
// transaction without an entry reads as a default one, whose status is unknown.
tm_tran_entry tm_tran_state(tm_manager& tm, tid_t tid) {
  tm_manager::Shard& shard = tm.shard(tid);
  std::scoped_lock lock(shard.mutex);
  const auto entry = shard.entries.find(tid);
  return entry == shard.entries.end() ? tm_tran_entry{} : entry->second;
}

bool tm_tran_recorded(tm_manager& tm, tid_t tid) {
  {
    // The block ends the shard's lock before the manager's is taken. Pending transactions are
    // looked up as well, since a prepared one gets no entry while the table is being loaded.
    tm_manager::Shard& shard = tm.shard(tid);
    std::scoped_lock lock(shard.mutex);
    if (shard.entries.contains(tid)) return true;
  }
  std::scoped_lock lock(tm.mutex);
  return tm.pending.contains(tid);
}

uint32_t tm_active_count(tm_manager& tm) {
  std::scoped_lock lock(tm.mutex);
  return static_cast<uint32_t>(tm.active.size());
}

// The figures are copied under the manager's lock, so they outlive the transaction. Only the copy
// gets the host in lower case.
std::optional<tm_tran_figures> tm_tran_info(tm_manager& tm, tid_t tid) {
  std::scoped_lock lock(tm.mutex);
  const auto found = tm.active.find(tid);
  if (found == tm.active.end()) return std::nullopt;
  const tm_tran& tran = *found->second;
  tm_tran_figures figures{tran.client, tran.priority, tran.start_time, tran.reads,
                          tran.writes, tran.creates,  tran.deletes};
  figures.client.host = aoctolower(figures.client.host);
  return figures;
}

// Works for records in any order of time, as a restart may load them. After a commit at time 5
// with outcome 7 and one at time 6 with outcome 0, the last commit is the one at 6, while the last
// outcome is still the 7 from time 5.
void tm_note_outcome(tm_manager& tm, const tm_commit_record& record) {
  const tm_tran_object& object = record.object;
  if (object.commit_time >= tm.last_commit_time) {
    tm.last_commit_time = object.commit_time;
    tm.last_committed_tid = record.tid;
    tm.last_committed_outcome = object.outcome;
  }
  if (object.outcome != 0 && object.commit_time >= tm.last_outcome_time) {
    tm.last_outcome_time = object.commit_time;
    tm.last_outcome_tid = record.tid;
    tm.last_outcome = object.outcome;
  }
}

sts_status tm_disable(tm_manager& tm) {
  std::scoped_lock lock(tm.mutex);
  if (!tm.active.empty()) return sts::rur::TMACTIVETRANS;
  tm.disabled = true;
  return sts::OK;
}

sts_status tm_enable(tm_manager& tm) {
  std::scoped_lock lock(tm.mutex);
  // The exchange tells whether there was anything to enable, so a second call in a row is refused.
  return tm.disabled.exchange(false) ? sts::OK : sts::rur::TRANNOTDISABLED;
}

sts_status tm_set_deadlock_logging(tm_manager& tm, bool on) {
  tm.waits.log_deadlocks = on;
  msglog_putsts(tm.log, sts::rur::TMDDLKLOG, on ? "enabled" : "disabled");
  return sts::OK;
}

// Works only while transactions are disabled. The present time itself is accepted, and the commit
// after it gets time + 1.
sts_status tm_set_time(tm_manager& tm, ltime time) {
  std::scoped_lock lock(tm.mutex);
  if (!tm.disabled) return sts::rur::TRANNOTDISABLED;
  if (time < rur_ltime_get(tm.clock)) return sts::rur::SETTIMEBACKWARD;
  if (time > kLargestId) return sts::rur::EXCMAXTRANTM;
  restart_clock_at(tm, time);
  return sts::OK;
}

// Also lifts tm_disable, so the operator who disabled transactions to get here need not enable
// them.
sts_status tm_bulk_load_on(tm_manager& tm) {
  std::scoped_lock lock(tm.mutex);
  if (!tm.active.empty()) return sts::rur::TMACTIVETRANS;
  if (!tm.bulk_load.exchange(true)) msglog_putmsg(tm.log, "Bulk load mode ON");
  tm.disabled = false;
  return sts::OK;
}

sts_status tm_bulk_load_off(tm_manager& tm) {
  // A durable commit must not overtake a deferred one on which it may depend, so the mode ends only
  // when nothing is left to flush.
  for (;; tm_bulk_load_flush(tm)) {
    std::scoped_lock flush(tm.flush_mutex);
    std::scoped_lock lock(tm.mutex);
    if (!tm.active.empty()) return sts::rur::TMACTIVETRANS;
    // Leaving the block releases both mutexes before the loop's step calls the flush. The
    // conditions are then tested afresh, as a transaction may have begun meanwhile.
    if (tm.bulk_load && !tm.deferred.empty()) continue;
    if (tm.bulk_load.exchange(false)) msglog_putmsg(tm.log, "Bulk load mode OFF");
    tm.disabled = false;
    return sts::OK;
  }
}

// Takes the stored transaction objects in any order. A prepared one only becomes pending here, and
// tm_tran_load_complete decides whether an outcome overrules it.
void tm_tran_load(tm_manager& tm, tid_t tid, const tm_tran_object& object) {
  if (object.state == State::kPrepared) {
    std::scoped_lock lock(tm.mutex);
    tm.pending[tid] = {object, {tid}};
    // Several copies of one prepared object may lie on disk. Two copies for tid 9 leave one
    // pending transaction and a count of 2, which tm_forget_slot takes down again.
    ++tm.prepared_copies[tid];
    return;
  }

  // An aborted one has an entry, as unknown, until the loading is complete.
  tm_tran_entry entry;
  if (object.state == State::kCommitted || object.state == State::kReplicated) {
    entry = tm_tran_entry::committed(TranStatus::kFinished, object, 0);
    std::scoped_lock clock(tm.clock);
    rur_ltime_raise(tm.clock, object.commit_time);
    tm_note_outcome(tm, {tid, object});
  }
  std::scoped_lock lock(tm.shard(tid).mutex);
  tm.shard(tid).entries[tid] = entry;
}

// Needs every object to have been loaded. It takes no shard's lock, so nothing else may use the
// table meanwhile.
void tm_tran_load_complete(tm_manager& tm) {
  std::scoped_lock lock(tm.mutex);
  std::erase_if(tm.pending, [&](const auto& prepared) {
    const tid_t tid = prepared.first;
    // The insertion fails when an outcome was loaded, be it a commit or an abort, and the prepared
    // transaction is dropped. Where it succeeds, the transaction is live again and stays pending.
    const bool has_outcome =
        !tm.shard(tid).entries.try_emplace(tid, tm_tran_entry{TranStatus::kLive}).second;
    return has_outcome;
  });
  // Has to follow the step above: without their unknown entries, aborted transactions with a
  // prepared copy would have come back as live.
  for (tm_manager::Shard& shard : tm.table) {
    std::erase_if(shard.entries, [](auto& e) { return e.second.status == TranStatus::kUnknown; });
  }
  // The loading has raised the clock to the latest commit found. If that is 40, the next commit
  // gets 41.
  restart_clock_at(tm, rur_ltime_get(tm.clock));
}

// Counts and reads under one lock, so tm_tran_table_purge cannot drop the entry in between. While
// the count is above zero, the purge keeps the entry.
tm_tran_entry tm_count_slot(tm_manager& tm, tid_t writer) {
  tm_manager::Shard& shard = tm.shard(writer);
  std::scoped_lock lock(shard.mutex);
  const auto entry = shard.entries.find(writer);
  if (entry == shard.entries.end()) return {};
  ++entry->second.unstamped_slots;
  return entry->second;
}

// The class is tested first, since only a transaction's data begins with a State.
tm_slot::tm_slot(const uint8_t* object)
    : header(obj_header(object)),
      prepared(header.class_id == slot_class::kTransaction &&
               load<State>(obj_data(object)) == State::kPrepared) {}

// Takes back what the slot was counted for: a prepared copy, or an unstamped slot of its writer
// and its place in the object table.
void tm_forget_slot(tm_manager& tm, const tm_slot& slot) {
  const OBJ_HEADER& header = slot.header;
  if (header.version == 0) return;
  const ObjectSpace space = rur_obj_space_of(header.class_id);
  if (space == ObjectSpace::kTransactions) {
    if (slot.prepared) forget_prepared_copy(tm, header.oid);
    return;
  }
  if (!header.is_stamped()) forget_unstamped_slot(tm, header.version);
  const RowLock row = tm.sot.rows.lock(space, header.oid);
  sot_forget_slot(tm.sot, space, header.oid);
}

// A prepared object is needed until its transaction is resolved. An outcome is needed while the
// table has an entry, and beyond that while a prepared copy is left.
bool tm_tran_object_needed(tm_manager& tm, const uint8_t* object) {
  const tm_slot slot(object);
  const TranStatus status = tm_tran_status(tm, slot.header.oid);
  if (slot.prepared) return status == TranStatus::kLive;
  if (status != TranStatus::kUnknown) return true;
  // Without the outcome, a prepared object would make the transaction pending again.
  std::scoped_lock lock(tm.mutex);
  return tm.prepared_copies.contains(slot.header.oid);
}

void tm_tran_table_purge(tm_manager& tm, ltime time) {
  // A replica tells its master where it stands by these two, also after a restart.
  std::unique_lock clock(tm.clock);
  const tid_t last_outcome = tm.last_outcome_tid;
  const tid_t last_committed = tm.last_committed_tid;
  clock.unlock();

  for (tm_manager::Shard& shard : tm.table) {
    std::scoped_lock lock(shard.mutex);
    std::erase_if(shard.entries, [&](const auto& item) {
      const auto& [tid, entry] = item;
      // An unstamped slot still needs the entry to learn its commit time. The bound is exclusive:
      // with time 49, an entry of 48 may go and one of 49 stays.
      return entry.status == TranStatus::kFinished && entry.unstamped_slots == 0 &&
             entry.commit_time < time && tid != last_outcome && tid != last_committed;
    });
  }
}

}  // namespace rv
