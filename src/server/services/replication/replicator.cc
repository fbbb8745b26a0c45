#include "server/services/replication/replicator.h"

#include <algorithm>

#include "rpc/calls/base.h"
#include "rpc/calls/replication.h"
#include "runtime/msglog.h"
#include "runtime/text.h"
#include "server/objman/lock_wait.h"
#include "server/objman/task.h"
#include "server/objman/transaction.h"
#include "server/services/environment/server_environment.h"
#include "server/services/replication/replay.h"

namespace rv {
namespace {

using namespace std::chrono_literals;

// The transactions before this one make the database, which a master does without its replica.
constexpr tid_t kFirstReplicatedTid = 4;
constexpr tid_t kLastInitialTid = kFirstReplicatedTid - 1;

constexpr uint32_t kReplicatorConnectFlags = 0x400;
constexpr auto kConnectRetryPause = 10s;
// A replica sees the end of a link within moments of it.
constexpr auto kBusyReplicaPause = 1s;
constexpr auto kActiveTransactionPoll = 1000ms;
constexpr uint32_t kMaxRetries = 16;
constexpr uint32_t kReplicatorPriority = 3;

std::future<uint32_t> no_outcome() {
  std::promise<uint32_t> outcome;
  outcome.set_value(0);
  return outcome.get_future();
}

ReplicaPosition master_position(ServerEnvironment& env) {
  tm_manager& tm = env.tm;
  std::scoped_lock clock(tm.clock);
  return {tm.last_committed_tid, tm.last_committed_outcome, tm.last_outcome,
          env.ids.last_oid(ObjectSpace::kAttributes), env.access_control ? 1u : 0u};
}

// Whether the two have committed the same transactions: both as they were made, or each the
// other's last. A transaction that the master aborted may have drawn ids, but the replica must not
// hold one that the master has not handed out.
bool in_step(const ReplicaPosition& m, const ReplicaPosition& r) {
  const bool as_made = m.last_committed_tid == r.last_committed_tid &&
                       m.last_committed_outcome == r.last_committed_outcome &&
                       m.last_outcome == r.last_outcome && r.last_object_id <= m.last_object_id;
  const bool replicated =
      m.last_committed_outcome == m.last_outcome && r.last_committed_outcome == r.last_outcome &&
      m.last_committed_tid == r.last_outcome && m.last_outcome == r.last_committed_tid;
  return as_made || replicated;
}

// Those that wait, at the end of a chain of lock waits, for a transaction that a crash left
// prepared. None of them can end before the comparison with the replica settles that one.
uint32_t held_back_by_kept(tm_manager& tm) {
  std::vector<tid_t> active;
  {
    std::scoped_lock lock(tm.mutex);
    if (tm.pending.empty()) return 0;
    for (const auto& [tid, tran] : tm.active) active.push_back(tid);
  }
  uint32_t held = 0;
  for (const tid_t tid : active) {
    tid_t holder = tm_awaited_tid(tm, tid);
    for (size_t step = 0; holder != 0 && step < active.size(); ++step) {
      if (tm_is_pending(tm, holder)) {
        ++held;
        break;
      }
      holder = tm_awaited_tid(tm, holder);
    }
  }
  return held;
}

}  // namespace

ReplicaName repl_split_name(std::string_view name) {
  const size_t at = name.find('@');
  if (at == std::string_view::npos) return {std::string(name), {}};
  return {std::string(name.substr(0, at)), std::string(name.substr(at + 1))};
}

void repl_log_kept_transactions(ServerEnvironment& env, std::string_view replica) {
  for (const tid_t tid : tm_pending_tids(env.tm)) {
    msglog_putmsg(env.log, !replica.empty()
                               ? sts_format("Transaction %u is kept prepared: nothing here shows "
                                            "whether replica database %s committed it; "
                                            "replicating to that database again settles it",
                                            tid, replica)
                               : sts_format("Transaction %u is kept prepared: nothing here shows "
                                            "whether the replica that it waited for committed "
                                            "it; replicating to that replica again settles it",
                                            tid));
  }
}

void repl_settle_kept_transactions(ServerEnvironment& env, tid_t committed, uint32_t outcome,
                                   std::string_view replica) {
  const std::vector<tid_t> kept = tm_pending_tids(env.tm);
  tm_resolve_pending(env.tm, committed, outcome);
  for (const tid_t tid : kept) {
    msglog_putmsg(
        env.log, sts_format(tid == committed
                                ? "Transaction %u is committed, as replica database %s committed it"
                                : "Transaction %u is dropped, as replica database %s did not "
                                  "commit it",
                            tid, replica));
  }
}

Replicator::Replicator(ServerEnvironment& env) : env_(env) {
  env_.replication.queue_commit = [this](tm_tran& tran, ltime) { return repl_queue_commit(tran); };
  env_.replication.commit_recorded = [this](tid_t tid) { commit_recorded(tid); };
}

Replicator::~Replicator() {
  repl_stop_replicator(true);
  env_.replication.queue_commit = nullptr;
  env_.replication.commit_recorded = nullptr;
}

sts_status Replicator::somenv_repl_start(const std::string& replica) {
  repl_state& replication = env_.replication;
  log("Establishing replication with replica database " + replica);
  if (thread_.joinable()) thread_.join();  // one that has ended by itself
  {
    std::scoped_lock lock(mutex_);
    running_ = true;
    accepting_ = true;
    holding_ = false;
    replica_committed_.reset();
  }
  // What a crash left prepared is settled by the comparison with the replica: one that is the
  // replica's copy at the time, commit for commit, is as good as the replica itself. A database
  // made since is not: it shows nothing of what the replica did.
  const bool left_prepared = !tm_pending_tids(env_.tm).empty();
  if (left_prepared) replication.resolve_pending = true;
  replica_may_be_another_ = left_prepared && !equal_ignoring_case(replication.partner(), replica);
  replication.state = ReplLink::kConnecting;
  replication.established = true;
  if (replication.partner() != replica) replication.set_partner(replica);

  // A transaction that began before has records of only some of its changes; it is aborted at its
  // commit, and has to be over before the databases are compared. One that waits for the locks of
  // a transaction left prepared cannot be: it commits nothing before the comparison, and is
  // aborted at its commit too.
  for (bool logged = false;; logged = true) {
    const uint32_t all = tm_active_count(env_.tm);
    const uint32_t active = all - std::min(all, held_back_by_kept(env_.tm));
    size_t queued = 0;
    {
      std::scoped_lock lock(mutex_);
      queued = queue_.size();
    }
    if (active <= queued) break;
    if (!logged) log(sts_format("Waiting for %d active transactions", active - queued));
    rvx_thread_sleep(kActiveTransactionPoll);
  }
  store_settings();
  return rvx_thread_make(thread_, "replicator_thr", kReplicatorPriority,
                         [this] { repl_replicator_main(); });
}

void Replicator::repl_stop_replicator(bool at_once) {
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  queue_.push_back({});
  stop_requested_ = true;
  changed_.notify_all();
  const auto ended = [&] { return !running_; };
  const std::string replica = env_.replication.partner();
  if (connecting_) {
    log(sts_format(connect_step_ == ConnectStep::kLookUp
                       ? "The look-up of replica database %s at the port monitor of its host is "
                         "broken off"
                   : connect_step_ == ConnectStep::kConnect
                       ? "The connect to replica database %s is broken off before its server took "
                         "the connection"
                       : "The connect to replica database %s is broken off before its server "
                         "answered",
                   replica));
    connect_breaker_->break_off();
    if (link_) rvs_connection_break(link_);
  } else if (!at_once && !changed_.wait_for(lock, kReplicaNoticeTime, ended)) {
    log(sts_format("Waiting for replica database %s to answer, for %d seconds at most", replica,
                   kReplicaAnswerLimit.count()));
    if (!changed_.wait_for(lock, kReplicaAnswerLimit - kReplicaNoticeTime, ended)) {
      log(sts_format(
          "Replica database %s has not answered for %d seconds: the link to it is broken off",
          replica, kReplicaAnswerLimit.count()));
      at_once = true;
    }
  }
  if (at_once) {
    breaking_ = true;
    holding_ = env_.replication.established && end_holding_commits_;
    if (link_) rvs_connection_break(link_);
    changed_.notify_all();
  }
  if (!changed_.wait_for(lock, kReplicaNoticeTime, ended)) {
    log(sts_format("Waiting for the replicator of replica database %s to end", replica));
  }
  lock.unlock();
  thread_.join();
  lock.lock();
  breaking_ = false;
  // The request itself, when the thread had ended by then.
  for (Item& item : queue_) release_or_hold(item);
  queue_.clear();
  stop_requested_ = false;
  if (env_.replication.state != ReplLink::kFailed) env_.replication.state = ReplLink::kNotConnected;
  end_if_holding();
}

void Replicator::on_holding_commits(std::function<void()> end_holding_commits) {
  std::scoped_lock lock(mutex_);
  end_holding_commits_ = std::move(end_holding_commits);
}

bool Replicator::release_or_hold(Item& item) {
  if (holding_ && item.tran) {
    held_.push_back(std::move(item));
    return true;
  }
  item.outcome.set_value(0);
  return false;
}

// The process ends with the mutex held: nothing may change what the held commits left.
void Replicator::end_if_holding() {
  if (held_.empty() || !end_holding_commits_) return;
  log_left_prepared(held_.size());
  std::exchange(end_holding_commits_, {})();
}

void Replicator::log_commits_left_prepared() {
  std::scoped_lock lock(mutex_);
  const size_t commits =
      held_.size() + (in_hand_tid_ != 0 ? 1 : 0) +
      std::ranges::count_if(queue_, [](const Item& item) { return item.tran != nullptr; });
  if (commits != 0) log_left_prepared(commits);
}

void Replicator::log_left_prepared(size_t commits) const {
  log(sts_format(
      "The commits that waited for replica database %s are left prepared, as at a crash (%d): "
      "the next start settles them by comparing this database with the replica",
      env_.replication.partner(), commits));
}

void Replicator::store_settings() { sm_commit_repl(env_.sm); }

std::future<uint32_t> Replicator::repl_queue_commit(tm_tran& tran) {
  const repl_state& replication = env_.replication;
  if (!replication.established || tran.tid < kFirstReplicatedTid) return no_outcome();
  std::scoped_lock lock(mutex_);
  // Prepared after a stop at once, which the replica can no longer get.
  if (holding_) {
    Item& item = held_.emplace_back(Item{&tran, {}});
    std::future<uint32_t> never = item.outcome.get_future();
    end_if_holding();
    return never;
  }
  const ReplLink state = replication.state;
  if (!accepting_ || (state != ReplLink::kConnecting && state != ReplLink::kConnected)) {
    return no_outcome();
  }
  Item& item = queue_.emplace_back(Item{&tran, {}});
  std::future<uint32_t> outcome = item.outcome.get_future();
  changed_.notify_all();
  return outcome;
}

void Replicator::commit_recorded(tid_t tid) {
  {
    std::scoped_lock lock(mutex_);
    if (unrecorded_ != tid) return;
    unrecorded_ = 0;
  }
  changed_.notify_all();
}

bool Replicator::may_commit_on_replica() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return unrecorded_ == 0 || breaking_; });
  return unrecorded_ == 0;
}

void Replicator::repl_replicator_main() {
  rur_task& task = rur_task_create_internal(env_);
  sm_server_event_wait(env_.events, ServerEvent::kServerOnline);
  repl_state& replication = env_.replication;
  log("Connecting to replica database " + replication.partner());
  std::optional<Item> in_hand;
  bool told_busy = false;
  while (!should_end()) {
    sts_status refusal = sts::OK;
    ConnectionPtr replica = connect(refusal);
    // A replica that will not have this server's account would refuse it for ever.
    if (refusal == sts::rvs::OPDENIED) {
      msglog_putsts(env_.log, refusal);
      repl_sync_failed();
      break;
    }
    if (!replica) {
      if (should_end()) break;
      if (replication.no_retry) {
        repl_sync_failed();
        replication.established = false;
        store_settings();
        log_kept_transactions();
      } else {
        pause(kConnectRetryPause);
      }
      continue;
    }
    const Synchronized synchronized = repl_synchronize(replica.get(), in_hand);
    if (synchronized == Synchronized::kReplicaBusy && !replication.no_retry) {
      forget(replica);
      if (!told_busy) {
        log("The replica database " + replication.partner() +
            " still holds the link of an earlier connection: trying again");
        told_busy = true;
      }
      pause(kBusyReplicaPause);
      continue;
    }
    // A link lost on the way says nothing of the two databases: as after any failed call.
    if (synchronized == Synchronized::kLinkLost && !replication.no_retry) {
      forget(replica);
      log("Reconnecting to replica database " + replication.partner());
      retries_ = std::min(retries_ + 1, kMaxRetries);
      pause(retries_ * 1s);
      continue;
    }
    if (synchronized != Synchronized::kYes) {
      repl_sync_failed();
      forget(replica);
      break;
    }
    told_busy = false;
    rvs_install_process_handler_ctx(replica.get());
    replication.state = ReplLink::kConnected;
    log("Connected to replica database " + replication.partner());

    sts_status failure = sts::OK;
    const Ending ending = serve(task, replica.get(), in_hand, failure);
    forget(replica);
    if (ending == Ending::kStopped) break;
    if (should_end()) break;
    msglog_putsts(env_.log, failure);
    if (replication.no_retry) {
      replication.state = ReplLink::kFailed;
      replication.established = false;
      store_settings();
      log("Replication failed with replica database " + replication.partner());
      break;
    }
    log("Reconnecting to replica database " + replication.partner());
    retries_ = std::min(retries_ + 1, kMaxRetries);
    pause(retries_ * 1s);
    replication.state = ReplLink::kConnecting;
  }
  drain(in_hand);
  rur_task_free(task);
  {
    std::scoped_lock lock(mutex_);
    running_ = false;
  }
  changed_.notify_all();
}

ConnectionPtr Replicator::connect(sts_status& status) {
  const ReplicaName name = repl_split_name(env_.replication.partner());
  // The server's own account logs in, as a system user; with access control it has to be an
  // administrator of the replica.
  // A connect carries nothing that a stop would wait for: a stop breaks it off, at once, wherever
  // it is.
  ConnectRequest request{.host = name.host,
                         .database = name.database,
                         .surface = kObjectStorageSurface,
                         .message_size = kRpcDefaultMessageSize,
                         .mode = kReplicatorConnectMode,
                         .flags = kReplicatorConnectFlags,
                         .step =
                             [this](ConnectStep step) {
                               std::scoped_lock lock(mutex_);
                               connect_step_ = step;
                             },
                         .opening =
                             [this](rvs_connection* opening) {
                               std::scoped_lock lock(mutex_);
                               link_ = opening;
                               if (opening && stop_requested_) rvs_connection_break(opening);
                             }};
  {
    std::scoped_lock lock(mutex_);
    connecting_ = true;
    connect_step_ = ConnectStep::kLookUp;
    connect_breaker_ = std::make_unique<WaitBreaker>();
    if (stop_requested_) connect_breaker_->break_off();
    request.breaker = connect_breaker_.get();
  }
  ConnectionPtr replica;
  status = rvs_connect(request, replica);
  std::scoped_lock lock(mutex_);
  connecting_ = false;
  connect_breaker_.reset();
  if (failed(status)) return {};
  link_ = replica.get();
  return replica;
}

void Replicator::forget(ConnectionPtr& replica) {
  {
    std::scoped_lock lock(mutex_);
    link_ = nullptr;
  }
  replica.reset();
}

// Whether the replica refused to take this link because it held another one when this one came,
// rather than because it is, or was, a master itself. That other link may have ended since: this
// one is still not the master's, and the next one will be. `status` is set when the question
// fails.
bool Replicator::replica_held_another_link(rvs_connection* replica, sts_status& status) {
  char room[kReplicaNameSize] = {};
  OutBuffer<char> partner(room);
  uint32_t flags = 0, open_transactions = 0, no_retry = 0;
  if (const sts_status asked =
          rvs_mob_replicate_info_ctx(replica, partner, &flags, &open_transactions, &no_retry);
      failed(asked)) {
    status = asked;
    return false;
  }
  const auto state = static_cast<ReplLink>(flags & kReplicationStateMask);
  return (flags & kReplicationIsEstablished) == 0 &&
         (state == ReplLink::kConnected || state == ReplLink::kNotConnected);
}

Replicator::Synchronized Replicator::repl_synchronize(rvs_connection* replica,
                                                      std::optional<Item>& in_hand) {
  repl_state& replication = env_.replication;
  ReplicaPosition r;
  const sts_status status =
      rvs_mob_repl_info_ctx(replica, &r.last_committed_tid, &r.last_committed_outcome,
                            &r.last_outcome, &r.last_object_id, &r.secured);
  if (failed(status)) {
    msglog_putsts(env_.log, status);
    return status == sts::rvs::DISCONNECT ? Synchronized::kLinkLost : Synchronized::kNo;
  }
  const ReplicaPosition m = master_position(env_);
  if (r.secured != m.secured) {
    log("Master and replica security are not compatible");
    return Synchronized::kNo;
  }

  // What the two hold is settled here, but nothing is done about it before the replica has taken
  // this link as its master's: until then a link of this server's previous run may still commit
  // there, and what was read may be out of date. What a crash left prepared is settled by the
  // comparison with the replica as it is, unless it is one made since, which shows nothing of it.
  const bool fresh = m.last_committed_tid == kLastInitialTid &&
                     r.last_committed_tid == kFirstReplicatedTid && m.last_outcome == 0 &&
                     r.last_outcome == 0;
  const bool settles_pending = replication.resolve_pending && !(fresh && replica_may_be_another_);
  const PendingOutcome shown = settles_pending ? shown_committed(r) : PendingOutcome{};
  bool skip_next = false;
  uint32_t replayed = 0;
  PendingOutcome settled;  // the transaction left prepared that the replica committed, if any
  if (fresh) {
    skip_next = true;
  } else if (!in_step(m, r)) {
    // The replica committed the transaction in hand, but its answer was lost with the link.
    const tm_tran* tran = in_hand ? in_hand->tran : nullptr;
    if (tran && r.last_outcome == tran->tid && r.last_committed_outcome == r.last_outcome) {
      replayed = r.last_committed_tid;
    } else if (shown.tid != 0 && r.last_committed_outcome == r.last_outcome) {
      // The replica's last commit is a transaction that this one left prepared; one that it made
      // on its own since says that it went its own way.
      settled = shown;
    } else {
      // They went different ways, which no other link can change; what this replica's records
      // show is then what disestablishing takes, when they waited for it.
      if (settles_pending && !replica_may_be_another_) note_replica_committed(shown);
      return Synchronized::kNo;
    }
  }

  const std::string master = env_.name + '\0';
  if (const sts_status set = rvs_mob_repl_set_ctx(replica, master); failed(set)) {
    sts_status asked = set;
    if (set == sts::rvs::INVREPLSTATE && replica_held_another_link(replica, asked)) {
      return Synchronized::kReplicaBusy;
    }
    msglog_putsts(env_.log, asked);
    return asked == sts::rvs::DISCONNECT ? Synchronized::kLinkLost : Synchronized::kNo;
  }
  if (skip_next) replication.skip_next = true;
  replayed_outcome_ = replayed;
  if (settles_pending) {
    repl_settle_kept_transactions(env_, settled.tid, settled.outcome, replication.partner());
    note_replica_committed(PendingOutcome{});
  } else if (replication.resolve_pending) {
    log_kept_transactions();
  }
  replication.resolve_pending = false;
  return Synchronized::kYes;
}

// The replica's last outcome is the transaction of this database's that it last committed: when
// this one left it prepared, the replica has it, whatever it did since. The replica's transaction
// of that commit stands in for its outcome, unless it has made others of its own since: the last of
// those then does, a transaction of the replica's all the same.
Replicator::PendingOutcome Replicator::shown_committed(const ReplicaPosition& r) {
  if (r.last_outcome == 0 || !tm_is_pending(env_.tm, r.last_outcome)) return {};
  return {r.last_outcome, r.last_committed_tid};
}

void Replicator::note_replica_committed(std::optional<PendingOutcome> shown) {
  std::scoped_lock lock(mutex_);
  replica_committed_ = shown;
}

std::optional<Replicator::PendingOutcome> Replicator::replica_committed() {
  std::scoped_lock lock(mutex_);
  return replica_committed_;
}

void Replicator::log_kept_transactions() { repl_log_kept_transactions(env_, kept_for()); }

std::string Replicator::kept_for() const {
  return replica_may_be_another_ ? std::string() : env_.replication.partner();
}

void Replicator::repl_sync_failed() {
  log("Replication synchronize failed with replica database " + env_.replication.partner());
  env_.replication.state = ReplLink::kFailed;
  env_.replication.resolve_pending = false;
}

Replicator::Ending Replicator::serve(rur_task& task, rvs_connection* replica,
                                     std::optional<Item>& in_hand, sts_status& failure) {
  repl_state& replication = env_.replication;
  for (;;) {
    if (!in_hand) in_hand = next_item();
    Item& item = *in_hand;
    if (!item.tran) {
      // The replica is to be a database of its own again.
      if (!replication.established) rvs_mob_repl_unset_ctx(replica, std::string_view());
      return Ending::kStopped;
    }
    uint32_t outcome = std::exchange(replayed_outcome_, 0);
    const ByteVector& records = item.tran->repl_records;
    if (outcome == 0 && !records.empty()) {
      if (replication.skip_next && repl_makes_schema_roots(records)) {
        replication.skip_next = false;
      } else if (failure = repl_replay(task, *item.tran, replica, outcome,
                                       [this] { return may_commit_on_replica(); });
                 failed(failure)) {
        return Ending::kFailed;
      }
    }
    retries_ = 0;
    {
      std::scoped_lock lock(mutex_);
      if (outcome != 0) unrecorded_ = item.tran->tid;
      in_hand_tid_ = 0;
    }
    item.outcome.set_value(outcome);
    in_hand.reset();
  }
}

Replicator::Item Replicator::next_item() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !queue_.empty(); });
  Item item = std::move(queue_.front());
  queue_.pop_front();
  in_hand_tid_ = item.tran ? item.tran->tid : 0;
  return item;
}

bool Replicator::waits_for_replica(tid_t tid) {
  std::scoped_lock lock(mutex_);
  return tid != 0 && (tid == in_hand_tid_ || std::ranges::any_of(queue_, [&](const Item& item) {
                        return item.tran && item.tran->tid == tid;
                      }));
}

// Every committer that waits goes on, and commits on the master alone; unless a stop at once holds
// it.
void Replicator::drain(std::optional<Item>& in_hand) {
  std::scoped_lock lock(mutex_);
  accepting_ = false;
  if (in_hand) release_or_hold(*in_hand);
  in_hand.reset();
  in_hand_tid_ = 0;
  for (Item& item : queue_) release_or_hold(item);
  queue_.clear();
}

bool Replicator::pause(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, time,
                            [&] { return stop_requested_ || !env_.replication.established; });
}

bool Replicator::should_end() {
  std::scoped_lock lock(mutex_);
  return stop_requested_ || !env_.replication.established;
}

void Replicator::log(std::string_view text) const { msglog_putmsg(env_.log, text); }

}  // namespace rv
