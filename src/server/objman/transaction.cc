// Beginning, committing and aborting.

#include "server/objman/transaction.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "server/objman/locks.h"
#include "server/objman/task.h"
#include "server/objman/version_collection.h"
#include "server/runtime/rpc_task.h"

namespace rv {

// A commit that is ready to become visible, on the stack of its thread. Its thread leaves once the
// clock has reached its time, so whoever publishes it reads it only before that.
struct tm_turn {
  const tm_commit_record& record;
  bool lock_version = false;
  std::function<void()> just_before = {};  // may run on another committer's thread
};

namespace {

using State = tm_tran_object::State;

constexpr ltime kTimeLimit = 0xFFFFFFFF;

// The transactions before this one create the database, which a master does without its replica.
constexpr tid_t kFirstReplicatedTid = 4;
constexpr auto kConnectPoll = std::chrono::milliseconds(50);

size_t records_per_page(const tm_manager& tm) {
  return (tm.sm.page_size - sizeof(PAGE_HEADER)) / page_slot_size(sizeof(tm_tran_object));
}

void append_record(uint8_t* page, const tm_commit_record& record) {
  uint8_t* object = page_obj_append(page, record.tid, slot_class::kTransaction, record.tid,
                                    record.object.written + 1, sizeof(tm_tran_object));
  store(obj_data(object), 0, record.object);
}

// Writes transaction objects in a page of their own. Only the collector will read it, so it
// bypasses the cache; that also leaves nothing here that could fail. The page is registered once
// it is durable.
ByteVector write_records(tm_manager& tm, std::span<const tm_commit_record> records,
                         SM_PAGE_ID place) noexcept {
  ByteVector page(tm.sm.page_size);
  page_init(page.data(), place, tm.sm.page_size);
  for (const tm_commit_record& record : records) append_record(page.data(), record);

  const uint8_t* image = page.data();
  page_header(page.data()).time = sm_write_pages(tm.sm, {&place, 1}, {&image, 1});
  return page;
}

// Stores transaction objects durably, in a page of their own.
void store_records(tm_manager& tm, std::span<const tm_commit_record> records,
                   SM_PAGE_ID place) noexcept {
  const ByteVector page = write_records(tm, records, place);
  sm_sync(tm.sm);
  bm_register_page(tm.bm, page_header(page.data()));
}

// Pages allocated ahead of the point of no return. Those left over go back.
class Places {
 public:
  explicit Places(SM_CTX& sm) : sm_(sm) {}
  Places(const Places&) = delete;
  ~Places() {
    for (const SM_PAGE_ID id : ids_) sm_return_page(sm_, id);
  }

  void reserve(size_t count, SpaceUse use) { ids_ = sm_allocate_pages(sm_, count, use); }
  SM_PAGE_ID take() {
    const SM_PAGE_ID id = ids_.back();
    ids_.pop_back();
    return id;
  }

 private:
  SM_CTX& sm_;
  std::vector<SM_PAGE_ID> ids_;
};

std::shared_lock<std::shared_mutex> enter_commit(tm_manager& tm) {
  std::scoped_lock turnstile(tm.commit_turnstile);
  return std::shared_lock(tm.commit_gate);
}

// Needs the manager's lock. A reserved time is one that a commit past its point of no return is
// sure to get.
void reserve_commit_time(tm_manager& tm) {
  if (uint64_t{tm.next_commit_time} + tm.reserved_times >= kTimeLimit) {
    sts_raise(sts::rur::EXCMAXTRANTM);
  }
  ++tm.reserved_times;
}

// Needs the manager's lock and a reservation. Whoever takes a time has to publish it: later
// commits wait for that.
ltime take_reserved_time(tm_manager& tm) {
  --tm.reserved_times;
  return tm.next_commit_time++;
}

// Needs the manager's lock.
ltime take_commit_time(tm_manager& tm) {
  reserve_commit_time(tm);
  return take_reserved_time(tm);
}

void set_entry(tm_manager& tm, tid_t tid, const tm_tran_entry& entry) {
  std::scoped_lock lock(tm.shard(tid).mutex);
  tm.shard(tid).entries[tid] = entry;
}

void remove_entry(tm_manager& tm, tid_t tid) {
  std::scoped_lock lock(tm.shard(tid).mutex);
  tm.shard(tid).entries.erase(tid);
}

// Needs the order lock. The turn's thread may leave as soon as the time is noted.
void move_clock(tm_manager& tm, const tm_turn& turn) {
  if (turn.just_before) turn.just_before();
  const tm_commit_record record = turn.record;
  const ltime time = record.object.commit_time;
  std::scoped_lock clock(tm.clock);
  rur_ltime_raise(tm.clock, time);
  if (turn.lock_version) vc_lock_version(*tm.vc, time, VersionUse::kSnapshot);
  tm_note_outcome(tm, record);
}

// Returns once the clock has reached the commit, which it does after every earlier one. The
// versions have their time already, or a reader at the new time could see half of them.
//
// Whoever fills a gap publishes those that waited behind it too. If each had to wake for its own
// turn, the commits that shared a sync would leave it one context switch at a time; they wait on
// the time itself, so that one wake-up lets all that it covers go, without a lock to take.
void publish(tm_manager& tm, tm_turn turn) {
  const ltime time = turn.record.object.commit_time;
  bool moved = false;
  {
    std::scoped_lock order(tm.order_mutex);
    tm.turns.emplace(time, &turn);
    while (const auto next = tm.turns.extract(tm.last_commit_time + 1)) {
      move_clock(tm, *next.mapped());
      moved = true;
    }
  }
  if (moved) tm.last_commit_time.notify_all();
  for (ltime seen = tm.last_commit_time; seen < time; seen = tm.last_commit_time) {
    tm.last_commit_time.wait(seen);
  }
}

void leave_task(rur_task* task, tm_tran& tran) {
  if (!task) return;
  if (task->tran == &tran) task->tran = nullptr;
  tm_tran* request = &tran;
  task->abort_request.compare_exchange_strong(request, nullptr);
}

// Also takes back the versions that have no commit time.
void release_locks(tm_manager& tm, tm_tran& tran) {
  sot_release_writer(tm.sot, tran.write_locks);
  rur_om_locks_release_all(*tm.om, tran);
  tm_tran_wake_all(tm, tran.tid);
}

void free_tran(tm_manager& tm, tm_tran& tran, rur_task* task) {
  std::unique_lock lock(tm.mutex);
  const auto record = tm.active.extract(tran.tid);
  leave_task(task, tran);
  lock.unlock();

  if (sot_check_clear_level(tm.sot) != SotPressure::kNone) {
    vc_request_collect(*tm.vc, CollectLevel::kNormal, CollectReason::kObjectTable);
  }
}

// Unwritten pages go at once. The others are garbage for the collector.
void drop_pages(tm_manager& tm, const tm_tran& tran) {
  for (const PageHandle page : tran.pages) {
    const PagePin unwritten = bm_page_pin_new(tm.bm, page);
    if (!unwritten) {
      bm_disown_pages(tm.bm, {&page, 1});
      continue;
    }
    for (const uint8_t* object : PageObjects(unwritten.image())) {
      tm_forget_slot(tm, tm_slot(object));
    }
    bm_page_discard(tm.bm, page);
  }
}

void roll_back(tm_manager& tm, tm_tran& tran, rur_task* task) {
  release_locks(tm, tran);
  remove_entry(tm, tran.tid);
  drop_pages(tm, tran);
  ++tm.aborted;
  free_tran(tm, tran, task);
}

// The commit of a transaction that has written something.
class Commit {
 public:
  Commit(tm_manager& tm, tm_tran& tran, uint32_t outcome)
      : tm_(tm),
        tran_(tran),
        deferred_(tm.bulk_load || tm.sm.options.in_memory),
        master_(tm.replication.established),
        time_at_write_(!deferred_ && !master_),
        record_{
            tran.tid,
            {.state = master_ || tm.replication.replica ? State::kReplicated : State::kCommitted,
             .start_time = tran.start_time,
             .written = tran.written,
             .outcome = master_ ? 0 : outcome,
             .writes = tran.writes,
             .creates = tran.creates,
             .deletes = tran.deletes}},
        places_(tm.sm) {}

  // All that can fail.
  void prepare() {
    const bool two_phase = master_ && !deferred_;
    if (!master_ && !deferred_) find_room_beside_data();
    if (!shared_page_) bm_flush_dirty_list(tm_.bm, tran_.pages);
    places_.reserve(two_phase ? 2 : 1, SpaceUse::kOrdinary);
    // A commit record must never reach the disk ahead of the data.
    if (!shared_page_ && !deferred_) sm_sync(tm_.sm);
    if (two_phase) store_prepared();

    std::scoped_lock lock(tm_.mutex);
    if (time_at_write_) return reserve_commit_time(tm_);
    record_.object.commit_time = take_commit_time(tm_);
    if (master_ && tm_.replication.queue_commit) {
      replica_outcome_ = tm_.replication.queue_commit(tran_, record_.object.commit_time);
      queued_ = true;
    }
  }

  ltime complete(bool lock_version) noexcept {
    if (replica_outcome_.valid()) record_.object.outcome = replica_outcome_.get();
    if (!deferred_) store_record();
    const ltime time = record_.object.commit_time;
    if (queued_ && tm_.replication.commit_recorded) tm_.replication.commit_recorded(tran_.tid);

    const TranStatus status = deferred_ ? TranStatus::kDeferred : TranStatus::kFinished;
    set_entry(tm_, tran_.tid, tm_tran_entry::committed(status, record_.object, tran_.slots));
    sot_commit_versions(tm_.sot, tran_.write_locks, time);
    publish(tm_, {record_, lock_version, [this] {
                    if (deferred_) defer_record();
                  }});
    // Only now, so that whoever gets one of the locks next also finds the commit on the clock.
    release_locks(tm_, tran_);
    bm_disown_pages(tm_.bm, tran_.pages);
    // All but the new objects is either unused or stands in for about as much that is obsolete.
    tm_.vc->garbage_bytes += tran_.pages.size() * tm_.sm.page_size - tran_.created_bytes;
    vc_collect_early(*tm_.vc);
    return time;
  }

 private:
  // When data and record fit in one page, its checksum makes them atomic and one sync is enough.
  void find_room_beside_data() {
    if (tran_.pages.size() != 1) return;
    PagePin page = bm_page_pin_new(tm_.bm, tran_.pages.front());
    if (page && page_has_room(page.image(), sizeof(tm_tran_object))) shared_page_ = std::move(page);
  }

  void store_prepared() {
    tm_commit_record prepared = record_;
    prepared.object.state = State::kPrepared;
    {
      std::scoped_lock lock(tm_.mutex);
      ++tm_.prepared_copies[tran_.tid];
    }
    store_records(tm_, {&prepared, 1}, places_.take());
  }

  // Commit times follow the writes of the records, and so do the syncs that wait for them, so that
  // no commit has to wait for a later sync before it can publish: the time is taken, the record
  // written and its ticket for a sync taken under one lock.
  void store_record() {
    ByteVector own_page;
    uint32_t ticket = 0;
    {
      std::scoped_lock order(tm_.write_order_mutex);
      if (time_at_write_) {
        std::scoped_lock lock(tm_.mutex);
        record_.object.commit_time = take_reserved_time(tm_);
      }
      if (shared_page_) {
        append_record(shared_page_.image(), record_);
        bm_write_page_at(tm_.bm, shared_page_.page(), places_.take());
      } else {
        own_page = write_records(tm_, {&record_, 1}, places_.take());
      }
      ticket = sm_sync_ticket(tm_.sm);
    }
    shared_page_ = {};
    sm_sync_to(tm_.sm, ticket);
    if (!own_page.empty()) bm_register_page(tm_.bm, page_header(own_page.data()));
  }

  void defer_record() {
    std::scoped_lock lock(tm_.mutex);
    if (tm_.deferred.size() % records_per_page(tm_) == 0) {
      tm_.deferred_pages.push_back(places_.take());
    }
    tm_.deferred.push_back(record_);
  }

  tm_manager& tm_;
  tm_tran& tran_;
  const bool deferred_;
  const bool master_;
  // A master sends its replica the commit time before the record is written.
  const bool time_at_write_;
  tm_commit_record record_;
  Places places_;
  PagePin shared_page_;
  std::future<uint32_t> replica_outcome_;
  bool queued_ = false;
};

ltime commit_changes(tm_manager& tm, tm_tran& tran, rur_task* task, uint32_t outcome,
                     bool lock_version) {
  const auto gate = enter_commit(tm);
  Commit commit(tm, tran, outcome);
  try {
    commit.prepare();
  } catch (...) {
    roll_back(tm, tran, task);
    throw;
  }
  return commit.complete(lock_version);
}

ltime commit_read_only(tm_manager& tm, tm_tran& tran) {
  release_locks(tm, tran);
  remove_entry(tm, tran.tid);
  return rur_ltime_get(tm.clock);
}

bool refuses_transactions(const tm_manager& tm, int32_t priority) {
  const repl_state& replication = tm.replication;
  return tm.disabled || (replication.replica && priority != kInternalPriority) ||
         (replication.established && replication.state == ReplLink::kFailed);
}

void wait_for_replica(const tm_manager& tm, tid_t tid) {
  while (tid >= kFirstReplicatedTid && tm.replication.established &&
         tm.replication.state == ReplLink::kConnecting) {
    if (tm.sm.events.shutdown) sts_raise(sts::rur::TMTRANDISABLE);
    rvx_thread_sleep(kConnectPoll);
  }
}

void tm_tran_resolve(tm_manager& tm, tid_t tid, const tm_pending_tran& pending, uint32_t outcome,
                     SM_PAGE_ID place) {
  const auto gate = enter_commit(tm);
  tm_commit_record record{tid, pending.object};
  record.object.outcome = outcome;
  record.object.state = outcome != 0 ? State::kReplicated : State::kAborted;
  record.object.commit_time = 0;
  if (outcome != 0) {
    std::scoped_lock lock(tm.mutex);
    record.object.start_time = record.object.commit_time = take_commit_time(tm);
  }
  store_records(tm, {&record, 1}, place);

  if (const ltime time = record.object.commit_time; time != 0) {
    sot_commit_versions(tm.sot, pending.write_locks, time);
    set_entry(tm, tid,
              tm_tran_entry::committed(TranStatus::kFinished, record.object,
                                       tm_tran_state(tm, tid).unstamped_slots));
    publish(tm, {record});
  }
  sot_release_writer(tm.sot, pending.write_locks);
  if (outcome == 0) remove_entry(tm, tid);
  tm_tran_wake_all(tm, tid);
}

}  // namespace

tm_tran& tm_tran_begin(tm_manager& tm, int32_t priority) {
  if (refuses_transactions(tm, priority)) sts_raise(sts::rur::TMTRANDISABLE);
  auto tran = std::make_unique<tm_tran>();
  if (const sts_status status = rur_sid_next(tm.ids, tran->tid); failed(status)) sts_raise(status);
  wait_for_replica(tm, tran->tid);

  tran->write_locks.tid = tran->tid;
  tran->repl_records_whole = tm.replication.established;
  tran->start_time = rur_ltime_get(tm.clock);
  tran->priority = priority;
  if (const RPC_TASK* connection = rpc_task_self()) {
    const RPC_SERVER_PORT& port = connection->port;
    tran->client = {connection->number, port.pid, port.user, port.host};
  }

  std::scoped_lock lock(tm.mutex);
  if (refuses_transactions(tm, priority)) sts_raise(sts::rur::TMTRANDISABLE);
  const tid_t tid = tran->tid;
  if (tm_tran_status(tm, tid) != TranStatus::kUnknown) sts_raise(sts::rur::DUPTRAN);
  set_entry(tm, tid, {TranStatus::kLive});
  ++tm.started;
  return *(tm.active[tid] = std::move(tran));
}

ltime tm_tran_commit(rur_task* task, tm_manager& tm, tm_tran& tran, uint32_t outcome,
                     bool lock_version) {
  const bool unreplicable = tm.replication.established && !tran.repl_records_whole &&
                            !tran.pages.empty() && tran.tid >= kFirstReplicatedTid;
  if ((task && task->abort_request == &tran) || unreplicable) {
    roll_back(tm, tran, task);
    sts_raise(sts::rur::TRANABORTED);
  }
  const ltime time = tran.pages.empty() ? commit_read_only(tm, tran)
                                        : commit_changes(tm, tran, task, outcome, lock_version);
  const auto actions = std::move(tran.on_commit);
  ++tm.committed;
  free_tran(tm, tran, task);
  for (const auto& action : actions) action();
  return time;
}

bool tm_tran_abort(tm_manager& tm, tm_tran& tran) {
  rur_task* self = rur_task_self();
  if (rur_task* owner = tran.owner; owner && owner != self) {
    owner->abort_request = &tran;
    return false;
  }
  roll_back(tm, tran, self);
  return true;
}

uint32_t tm_abort_all(tm_manager& tm) {
  for (uint32_t count = 0;; ++count) {
    std::unique_lock lock(tm.mutex);
    if (tm.active.empty()) return count;
    tm_tran& tran = *tm.active.begin()->second;
    lock.unlock();
    roll_back(tm, tran, tran.owner);
  }
}

void tm_bulk_load_flush(tm_manager& tm) {
  std::scoped_lock flush(tm.flush_mutex);
  std::unique_lock lock(tm.mutex);
  const std::vector<tm_commit_record> records = std::exchange(tm.deferred, {});
  const std::vector<SM_PAGE_ID> places = std::exchange(tm.deferred_pages, {});
  lock.unlock();
  if (records.empty()) return;

  // The data, and then a page of records at a time: a later commit may depend on an earlier one.
  sm_sync(tm.sm);
  std::span<const tm_commit_record> rest = records;
  for (const SM_PAGE_ID place : places) {
    const auto page = rest.first(std::min(rest.size(), records_per_page(tm)));
    store_records(tm, page, place);
    for (const tm_commit_record& record : page) {
      std::scoped_lock entry(tm.shard(record.tid).mutex);
      tm.shard(record.tid).entries.at(record.tid).status = TranStatus::kFinished;
    }
    rest = rest.subspan(page.size());
  }
}

void tm_between_commits(tm_manager& tm, const std::function<void()>& action) {
  std::scoped_lock turnstile(tm.commit_turnstile);
  std::scoped_lock gate(tm.commit_gate);
  tm_bulk_load_flush(tm);
  action();
}

bool tm_is_pending(tm_manager& tm, tid_t tid) {
  std::scoped_lock lock(tm.mutex);
  return tm.pending.contains(tid);
}

std::vector<tid_t> tm_pending_tids(tm_manager& tm) {
  std::scoped_lock lock(tm.mutex);
  std::vector<tid_t> tids;
  for (const auto& [tid, pending] : tm.pending) tids.push_back(tid);
  return tids;
}

tid_t tm_pending_after(tm_manager& tm, tid_t tid) {
  std::scoped_lock lock(tm.mutex);
  const auto next = tm.pending.upper_bound(tid);
  return next == tm.pending.end() ? 0 : next->first;
}

std::optional<tm_tran_object> tm_pending_object(tm_manager& tm, tid_t tid) {
  std::scoped_lock lock(tm.mutex);
  const auto found = tm.pending.find(tid);
  if (found == tm.pending.end()) return std::nullopt;
  return found->second.object;
}

bool tm_resolve_pending(tm_manager& tm, tid_t tid, uint32_t outcome) {
  for (bool found = false;;) {
    {
      std::scoped_lock lock(tm.mutex);
      if (tm.pending.empty()) return found;
    }
    Places places(tm.sm);
    places.reserve(1, SpaceUse::kReserve);

    std::unique_lock lock(tm.mutex);
    if (tm.pending.empty()) return found;
    const auto next = tm.pending.extract(tm.pending.begin());
    lock.unlock();
    found |= next.key() == tid;
    tm_tran_resolve(tm, next.key(), next.mapped(), next.key() == tid ? outcome : 0, places.take());
  }
}

}  // namespace rv
