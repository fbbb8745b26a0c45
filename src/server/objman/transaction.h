// The transaction manager: begins, commits and aborts update transactions, and remembers when each
// committed for as long as a stored version names it.

#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "runtime/status.h"
#include "server/objman/clock.h"
#include "server/objman/lock_wait.h"
#include "server/objman/read_locks.h"
#include "server/storage/object_table.h"

namespace rv {

class msglog;
struct rur_om;
struct rur_task;
struct tm_turn;
struct vc_manager;

// The value of a transaction object. A transaction is committed exactly when one in the state
// kCommitted or kReplicated is on disk.
struct tm_tran_object {
  enum class State : uint32_t {
    kAborted = 1,  // was prepared
    kCommitted = 2,
    kPrepared = 3,  // a master is waiting for its replica
    kReplicated = 4,
  };

  State state;
  ltime start_time;
  ltime commit_time;
  uint32_t written;  // the last sub-version given out; 0 when it changed nothing
  uint32_t outcome;  // the replica's
  uint32_t writes;
  uint32_t creates;
  uint32_t deletes;
};
static_assert(sizeof(tm_tran_object) == 32);

struct tm_commit_record {
  tid_t tid;
  tm_tran_object object;
};

// The priority of the server's own transactions and of the replicator's.
inline constexpr int32_t kInternalPriority = 999;
inline constexpr int32_t kWaitForever = -1;

struct tm_client {
  uint32_t connection = 0;
  uint32_t process_id = 0;
  std::string user;
  std::string host;
};

// A running transaction. It is used by the one task that has it attached; others may read what is
// constant or atomic while they hold the manager's lock. A commit or an abort frees it.
struct tm_tran {
  tid_t tid = 0;
  ltime start_time = 0;
  int32_t priority = 0;
  tm_client client;

  std::atomic<int32_t> wait_time{kWaitForever};  // for a lock, in milliseconds
  std::atomic<rur_task*> owner{nullptr};         // set and cleared by the task layer

  std::atomic<uint32_t> reads{0};
  std::atomic<uint32_t> writes{0};
  std::atomic<uint32_t> creates{0};
  std::atomic<uint32_t> deletes{0};
  uint32_t work() const { return writes + creates + deletes; }

  rur_held_locks held_locks;  // its read locks
  sot_writer write_locks;

  // What a master will send to its replica. Unless whole, they miss a change: the transaction
  // began before replication was established, or a call failed after it had written.
  ByteVector repl_records;
  bool repl_records_whole = false;
  uint32_t written_before_call = 0;  // `written` when the present call attached it

  std::vector<std::function<void()>> on_commit;  // run once it is durable and visible

  // Kept by the object manager.
  uint32_t written = 0;        // the last sub-version given out
  uint32_t slots = 0;          // how many of the slots in `pages` are its versions
  uint64_t created_bytes = 0;  // what the slots of its new objects take
  std::vector<PageHandle> pages;
  PageHandle held_page = kNoPage;  // where its next small slot goes
};

enum class TranStatus : uint32_t {
  kLive = 0,     // running, or pending since a restart
  kUnknown = 1,  // aborted, or forgotten because no stored version names it
  kFinished = 2,
  kDeferred = 3,  // committed, but not durable yet
};

struct tm_tran_entry {
  TranStatus status = TranStatus::kUnknown;
  ltime commit_time = 0;
  uint32_t unstamped_slots = 0;  // of a committed or pending transaction, on any page

  // Of a committed one, for operators: its stored object cannot be found by id.
  ltime start_time = 0;
  uint32_t writes = 0;
  uint32_t creates = 0;
  uint32_t deletes = 0;

  static tm_tran_entry committed(TranStatus status, const tm_tran_object& object, uint32_t slots) {
    return {status,        object.commit_time, slots,         object.start_time,
            object.writes, object.creates,     object.deletes};
  }
};

// A prepared transaction that a restart found without an outcome. It keeps its write locks.
struct tm_pending_tran {
  tm_tran_object object{};
  sot_writer write_locks;
};

struct tm_manager {
  tm_manager(msglog* log, rur_ltime& clock, rur_surrogate& ids, repl_state& replication, SOT& sot);

  msglog* const log;
  rur_ltime& clock;
  rur_surrogate& ids;
  repl_state& replication;
  SOT& sot;
  BM_CACHE& bm;
  SM_CTX& sm;
  rur_om* om = nullptr;  // these two are set once they are made
  vc_manager* vc = nullptr;

  tm_wait_graph waits;

  std::atomic<bool> disabled{false};
  std::atomic<bool> bulk_load{false};
  std::atomic<uint32_t> started{0};
  std::atomic<uint32_t> committed{0};
  std::atomic<uint32_t> aborted{0};
  std::atomic<ltime> last_commit_time{0};

  // Under the clock lock.
  uint32_t last_outcome = 0;  // the last replication outcome that was not 0
  tid_t last_outcome_tid = 0;
  ltime last_outcome_time = 0;
  uint32_t last_committed_outcome = 0;
  tid_t last_committed_tid = 0;

  // The manager's lock: guards all from here to the next lock.
  std::mutex mutex;
  std::map<tid_t, std::unique_ptr<tm_tran>> active;
  ltime next_commit_time = 1;
  uint32_t reserved_times = 0;  // commit times that commits under way are sure to get
  std::map<tid_t, tm_pending_tran> pending;
  std::unordered_map<tid_t, uint32_t> prepared_copies;  // objects in that state, on any page
  std::vector<tm_commit_record> deferred;               // in commit order
  std::vector<SM_PAGE_ID> deferred_pages;               // enough to store those

  // Each commit shares the gate. It first passes the turnstile, where whoever wants the gate alone
  // holds newcomers back.
  std::mutex commit_turnstile;
  std::shared_mutex commit_gate;

  std::mutex flush_mutex;        // one flush of deferred commits at a time
  std::mutex write_order_mutex;  // a commit's time and the write of its record

  std::mutex order_mutex;           // commits become visible in the order of their times
  std::map<ltime, tm_turn*> turns;  // of those that wait for an earlier one

  // The transaction table, by tid. Nothing is locked inside a shard.
  struct alignas(64) Shard {
    std::mutex mutex;
    std::unordered_map<tid_t, tm_tran_entry> entries;
  };
  std::array<Shard, 16> table;
  Shard& shard(tid_t tid) { return table[tid % table.size()]; }
};

// Raises rur::TMTRANDISABLE. The client is that of the calling thread's connection.
tm_tran& tm_tran_begin(tm_manager& tm, int32_t priority);

// Returns the commit time, or the clock when nothing was written. `outcome` is a replica's;
// `lock_version` takes a snapshot's use count on the commit time. Whether it returns or raises
// (rur::TRANABORTED, rur::OUTOFFILESPACE, rur::EXCMAXTRANTM), the transaction is over and `task`,
// if given, no longer has it. On a replication master a transaction whose records are not whole
// and that wrote something is aborted: rur::TRANABORTED.
ltime tm_tran_commit(rur_task* task, tm_manager& tm, tm_tran& tran, uint32_t outcome = 0,
                     bool lock_version = false);

// Aborts, unless a task other than the caller's has the transaction attached: that one is then
// asked to, and the result is false. The caller keeps others from attaching or detaching it.
bool tm_tran_abort(tm_manager& tm, tm_tran& tran);

// For a shutdown, when no task runs. Returns how many there were.
uint32_t tm_abort_all(tm_manager& tm);

// --- The table.

tm_tran_entry tm_tran_state(tm_manager& tm, tid_t tid);
// While the restart loads the table: whether a record of the transaction, of any outcome, was read.
bool tm_tran_recorded(tm_manager& tm, tid_t tid);
inline TranStatus tm_tran_status(tm_manager& tm, tid_t tid) {
  return tm_tran_state(tm, tid).status;
}
// Known for as long as the caller has one of the transaction's unstamped versions pinned.
inline ltime tm_tran_ltime(tm_manager& tm, tid_t tid) { return tm_tran_state(tm, tid).commit_time; }

// A failed call that wrote something leaves changes that no record tells of.
inline void tm_note_failed_call(tm_tran& tran) {
  if (tran.written != tran.written_before_call) tran.repl_records_whole = false;
}

// Keeps track of the latest commit and the latest outcome. Needs the clock lock.
void tm_note_outcome(tm_manager& tm, const tm_commit_record& record);

uint32_t tm_active_count(tm_manager& tm);

struct tm_tran_figures {
  tm_client client;  // with the host in lower case
  int32_t priority = 0;
  ltime start_time = 0;
  uint32_t reads = 0;
  uint32_t writes = 0;
  uint32_t creates = 0;
  uint32_t deletes = 0;
};
// Nothing unless running.
std::optional<tm_tran_figures> tm_tran_info(tm_manager& tm, tid_t tid);

// --- The operator's switches.

sts_status tm_disable(tm_manager& tm);  // rur::TMACTIVETRANS
sts_status tm_enable(tm_manager& tm);   // rur::TRANNOTDISABLED
sts_status tm_set_deadlock_logging(tm_manager& tm, bool on);
// Only while disabled (rur::TRANNOTDISABLED), and only forward (rur::SETTIMEBACKWARD).
sts_status tm_set_time(tm_manager& tm, ltime time);

// In bulk load mode, as in an in-memory database, a commit is durable only after the next flush.
sts_status tm_bulk_load_on(tm_manager& tm);  // both: rur::TMACTIVETRANS
sts_status tm_bulk_load_off(tm_manager& tm);
void tm_bulk_load_flush(tm_manager& tm);

// Calls `action` while no commit is under way and all earlier ones are durable.
void tm_between_commits(tm_manager& tm, const std::function<void()>& action);

// --- Restart.

// Takes in a stored transaction object. Threads may do so side by side, in any order.
void tm_tran_load(tm_manager& tm, tid_t tid, const tm_tran_object& object);
// After the last of them.
void tm_tran_load_complete(tm_manager& tm);

// Counts an unstamped slot of `writer`, and tells what became of that transaction.
tm_tran_entry tm_count_slot(tm_manager& tm, tid_t writer);

// Commits the pending transaction `tid` if the outcome is not 0, and aborts every other pending
// one. True when `tid` was pending.
bool tm_resolve_pending(tm_manager& tm, tid_t tid, uint32_t outcome);
// Whether `tid` is one of those, left prepared by the previous run.
bool tm_is_pending(tm_manager& tm, tid_t tid);
// The transactions that a restart found prepared and that have no outcome yet, in order.
std::vector<tid_t> tm_pending_tids(tm_manager& tm);
// The smallest of them above `tid`; 0 when there is none.
tid_t tm_pending_after(tm_manager& tm, tid_t tid);
// What its stored object says of one of them; nothing when `tid` is not one.
std::optional<tm_tran_object> tm_pending_object(tm_manager& tm, tid_t tid);

// --- Collection.

// What the counts of the transaction manager and of the object table need to know of a slot.
struct tm_slot {
  explicit tm_slot(const uint8_t* object);

  OBJ_HEADER header;
  bool prepared;  // a transaction object in that state
};

// Takes a slot off those counts, once its page is gone for good.
void tm_forget_slot(tm_manager& tm, const tm_slot& slot);

// Whether a restart would still need this stored transaction object.
bool tm_tran_object_needed(tm_manager& tm, const uint8_t* object);

// Forgets the finished transactions, committed before `time`, that no slot names any more.
void tm_tran_table_purge(tm_manager& tm, ltime time);

}  // namespace rv
