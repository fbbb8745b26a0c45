#pragma once

// The replicator of a master: one thread that connects to the replica's server, brings the two
// databases into step and then replays each committed transaction there, in commit order, while
// its committer waits. It is the only user of the connection.
//
// The state in repl_state says where it is: CONNECTING until it is connected and in step, then
// CONNECTED; after a failed call it reconnects (retry mode) or ends in FAILED (no retry, which also
// clears `established`). A synchronisation that fails ends it in FAILED with `established` kept,
// and the master then refuses transactions until replication is disestablished.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/socket.h"
#include "rpc/calls/replication.h"
#include "rpc/connection.h"
#include "runtime/ids.h"
#include "runtime/status.h"
#include "server/runtime/executive.h"

namespace rv {

struct ServerEnvironment;
struct rur_task;
struct tm_tran;

class Replicator {
 public:
  // Installs the hand-over of commits in the environment's replication state.
  explicit Replicator(ServerEnvironment& env);
  ~Replicator();
  Replicator(const Replicator&) = delete;
  Replicator& operator=(const Replicator&) = delete;

  // Marks this database as the master of `replica` ("database@host"), stores the settings and
  // starts the thread. Waits first for the transactions that began before.
  sts_status somenv_repl_start(const std::string& replica);

  // Ends the thread, if there is one. A connect to the replica is broken off at once, wherever it
  // is on its way: the look-up of the replica's server, the connect to it or the handshake. The
  // commits that the thread has queued are replayed first, and a comparison that runs ends as it
  // would, unless `at_once`, which also breaks off a call to the replica; so does a replica that
  // has not let the thread end within kReplicaAnswerLimit. While replication stays established,
  // nothing then shows whether the replica has the commits that were waiting for it, and those that
  // come later could not reach it: they are held, prepared, and `end_holding_commits` ends the
  // process (it does not return), so that the comparison at the next start settles them as after a
  // crash. Without it they are released with no outcome, and commit on the master alone.
  void repl_stop_replicator(bool at_once = false);

  // Called, once, when a stop at once holds a commit; from the thread of the stop or of the commit.
  void on_holding_commits(std::function<void()> end_holding_commits);

  // Before the process ends as at a crash, with the commits that wait for the replica left
  // prepared: logs how many they are, when there are any.
  void log_commits_left_prepared();

  // The settings as they are now become durable in the datafiles' headers.
  void store_settings();

  // What the last comparison of this run showed of the transactions that a crash left prepared:
  // the one that the replica committed, and the replica's transaction id for it, or none (0) when
  // it committed none of them. Nothing when no comparison read the records of the replica that they
  // waited for, or it read them while another link of this master's could still commit there.
  // Disestablishing takes that outcome; the thread must have ended.
  struct PendingOutcome {
    tid_t tid = 0;
    uint32_t outcome = 0;
  };
  std::optional<PendingOutcome> replica_committed();

  // Whether the commit of `tid` waits for the replica's answer: its committer's connection cannot
  // end before that comes.
  bool waits_for_replica(tid_t tid);

  // Logs each transaction that a crash left prepared as kept, naming the replica that it waited
  // for where that is known.
  void log_kept_transactions();

  // The replica ("database@host") whose records settle the transactions that a crash left
  // prepared, as the log names it; empty where that is not known.
  std::string kept_for() const;

 private:
  struct Item {
    tm_tran* tran = nullptr;  // none: a request to stop
    std::promise<uint32_t> outcome;
  };
  enum class Ending { kStopped, kFailed };
  // A replica may still hold the link of this server's previous run, until it sees that link end:
  // it then refuses to take this one, which is no reason to give up. Nor is a link that ends
  // during the comparison.
  enum class Synchronized { kYes, kNo, kReplicaBusy, kLinkLost };

  std::future<uint32_t> repl_queue_commit(tm_tran& tran);
  void commit_recorded(tid_t tid);
  // Waits until the last transaction that the replica committed has its commit record on this
  // database: until then a crash could leave two that the replica has, and the comparison after
  // the restart learns only of the last. False when the link is being broken off.
  bool may_commit_on_replica();
  void repl_replicator_main();
  // The link, which stop() may break off until it is forgotten; none when `status` failed.
  ConnectionPtr connect(sts_status& status);
  void forget(ConnectionPtr& replica);
  Synchronized repl_synchronize(rvs_connection* replica, std::optional<Item>& in_hand);
  bool replica_held_another_link(rvs_connection* replica, sts_status& status);
  void repl_sync_failed();
  // Which transaction left prepared the replica's records show committed, if any.
  PendingOutcome shown_committed(const ReplicaPosition& r);
  void note_replica_committed(std::optional<PendingOutcome> shown);
  Ending serve(rur_task& task, rvs_connection* replica, std::optional<Item>& in_hand,
               sts_status& failure);
  Item next_item();
  void drain(std::optional<Item>& in_hand);
  // Releases the item with no outcome, or holds it; under `mutex_`. True when it is held.
  bool release_or_hold(Item& item);
  void end_if_holding();
  void log_left_prepared(size_t commits) const;
  // False when woken by a request to stop or by the end of replication.
  bool pause(std::chrono::milliseconds time);
  bool should_end();
  void log(std::string_view text) const;

  ServerEnvironment& env_;
  RvxThread thread_;
  uint32_t retries_ = 0;
  uint32_t replayed_outcome_ = 0;  // of the transaction in hand, which the replica has committed
  // Established with transactions left prepared, perhaps for another replica than this one.
  std::atomic<bool> replica_may_be_another_ = false;

  std::mutex mutex_;  // guards all below
  std::condition_variable changed_;
  std::deque<Item> queue_;
  bool running_ = false;    // the thread, until it has answered all that it took
  bool accepting_ = false;  // the thread will answer what is queued
  bool stop_requested_ = false;
  rvs_connection* link_ = nullptr;                   // to break it off
  bool connecting_ = false;                          // the thread is in rvs_connect
  std::unique_ptr<WaitBreaker> connect_breaker_;     // of that connect, while it runs
  ConnectStep connect_step_ = ConnectStep::kLookUp;  // where that connect is
  bool breaking_ = false;                            // the link, at once
  bool holding_ = false;   // commits, after a stop at once while established
  std::deque<Item> held_;  // whose outcome never comes: the process ends first
  std::function<void()> end_holding_commits_;
  tid_t in_hand_tid_ = 0;  // the commit that the thread replays, until its outcome is given
  tid_t unrecorded_ = 0;   // committed on the replica, its commit record not yet written here
  std::optional<PendingOutcome> replica_committed_;
};

// How long a stop waits for a replica that does not answer before it breaks the link off.
inline constexpr std::chrono::seconds kReplicaAnswerLimit(30);
// After which the stop logs what it waits for.
inline constexpr std::chrono::seconds kReplicaNoticeTime(1);

// The pieces of "database@host"; the host is empty when there is no '@'.
struct ReplicaName {
  std::string database;
  std::string host;
};
ReplicaName repl_split_name(std::string_view name);

// Logs each transaction that a crash left prepared and that stays so, because this database cannot
// compare itself with the replica that the transaction waited for: it is not, or no longer, that
// replica's master. The transaction keeps its locks until the comparison settles it. `replica`
// names that replica, where it is known.
void repl_log_kept_transactions(ServerEnvironment& env, std::string_view replica);

// Settles every transaction that a crash left prepared by what `replica`'s records show: commits
// `committed` with the replica's transaction `outcome` (none when 0), drops the others, and logs
// each.
void repl_settle_kept_transactions(ServerEnvironment& env, tid_t committed, uint32_t outcome,
                                   std::string_view replica);

}  // namespace rv
