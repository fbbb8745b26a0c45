/*
 * Serves the calls that start, end and describe replication on this database, and those that a
 * master's replicator makes on its replica. The role is kept in the shared repl_state:
 * `established` marks a master, `replica` a replica, and `state` tells how the link stands. On the
 * replica's side repl_master_connect comes first and marks the connection; rvs_mob_repl_set and
 * rvs_mob_repl_unset refuse one without that mark, and repl_master_disconnect takes it away. The
 * replicating itself runs on the Replicator's thread, which these functions start and stop.
 */
#include "server/services/replication/replication_calls.h"

#include "rpc/calls/replication.h"
#include "runtime/msglog.h"
#include "runtime/text.h"
#include "server/services/environment/server.h"
#include "server/services/replication/replicator.h"

namespace rv {
namespace {

// Indexed by the numeric value of ReplLink, so the order here has to follow the enum, and a new
// state needs its name added.
constexpr const char* kStateNames[] = {"NOT CONNECTED", "CONNECTING", "CONNECTED", "FAILED"};

const char* state_name(ReplLink state) { return kStateNames[static_cast<uint32_t>(state)]; }

// Up to the terminating zero byte, if there is one.
std::string_view name_of(std::string_view text) { return text.substr(0, text.find('\0')); }

ServerEnvironment& server_env(const RPC_CALL_CONTEXT& call) { return call.server->env; }

void log(const RPC_CALL_CONTEXT& call, std::string_view text) {
  msglog_putmsg(call.env().log, text);
}

// The caller gets only the status; the state that caused the refusal goes to the log. `format`
// takes exactly one string.
sts_status refuse(const RPC_CALL_CONTEXT& call, std::string_view format, const char* state) {
  log(call, sts_format(format, state));
  return sts::rvs::INVREPLSTATE;
}

// A database that left transactions prepared as a master waits for its own replica's records to
// settle them: another master's transactions would be replayed past them, and their locks would
// stop those. It follows no master until they are settled.
bool keeps_prepared(const RPC_CALL_CONTEXT& call) {
  return !tm_pending_tids(call.env().tm).empty();
}

std::string kept_tids(const RPC_CALL_CONTEXT& call) {
  std::string tids;
  for (const tid_t tid : tm_pending_tids(call.env().tm)) {
    tids += (tids.empty() ? "" : ", ") + std::to_string(tid);
  }
  return tids;
}

sts_status refuse_to_follow(RPC_CALL_CONTEXT& call) {
  const std::string tids = kept_tids(call);
  log(call, sts_format("Replication from a master database at host %s refused: this database keeps "
                       "transactions prepared (%s) that only its own replica can settle: replicate "
                       "this database to that replica again, or make it anew from a backup of its "
                       "new master",
                       aoctolower(call.connection.port.host), tids));
  return sts::rvs::REPLICAPREPARED;
}

// `replica` has the form database@host. "db@" is refused because the '@' at 2 is the last of its 3
// characters, which leaves no host.
sts_status establish(RPC_CALL_CONTEXT& call, std::string_view replica) {
  repl_state& replication = call.env().replication;
  const size_t at = replica.find('@');
  if (at == std::string_view::npos || at + 1 == replica.size()) {
    return sts::rvs::INVDATABASENAME;
  }
  // Asking again for the current partner succeeds without starting a second replicator. The caller
  // has stored the new no_retry by then, so such a call can still change that setting.
  if (replication.established && equal_ignoring_case(replication.partner(), replica)) {
    return sts::OK;
  }
  // FAILED without being established is what a failure in no-retry mode leaves.
  const ReplLink state = replication.state;
  // The replica flag outlasts the link, so a replica whose master is away is refused here although
  // its state is kNotConnected.
  if (!replication.replica && !replication.established &&
      (state == ReplLink::kNotConnected || state == ReplLink::kFailed)) {
    // Only the records of the replica that they were sent to show what became of the transactions
    // that a crash left prepared; another replica's would settle them by a history not theirs.
    const std::string kept_for = replication.partner();
    // With no partner on record the start goes ahead; the replicator then notes that the named
    // database may not be the one that the transactions wait for.
    if (keeps_prepared(call) && !kept_for.empty() && !equal_ignoring_case(kept_for, replica)) {
      log(call, sts_format("Replication with replica database %s refused: this database keeps "
                           "transactions prepared (%s) that wait for replica database %s: "
                           "replicate to that database to settle them, and end that replication "
                           "before replicating to another",
                           replica, kept_tids(call), kept_for));
      return sts::rvs::REPLICAPREPARED;
    }
    // Returns once the earlier transactions are over and the thread is made. The connection
    // follows on that thread, so success here does not mean that the replica was reached.
    return server_env(call).replicator->somenv_repl_start(std::string(replica));
  }
  return refuse(call, "Invalid state %s for establishing replication",
                replication.replica ? "REPLICA DATABASE" : state_name(state));
}

// What a crash left prepared waits for the replica's outcome, which only a comparison with it
// shows. Without one, nothing could tell whether to commit or to drop it: it stays prepared, with
// its locks, until replication to that replica settles it.
sts_status settle_left_prepared(RPC_CALL_CONTEXT& call) {
  ServerEnvironment& env = server_env(call);
  if (tm_pending_tids(env.tm).empty()) return sts::OK;
  const std::optional<Replicator::PendingOutcome> shown = env.replicator->replica_committed();
  if (!shown) {
    env.replicator->log_kept_transactions();
    return sts::rvs::PREPAREDKEPT;
  }
  // With transactions 7 and 9 kept and 7 shown as committed, 7 is committed and 9 dropped. A shown
  // id of 0 means that the replica committed none of them, and all are dropped.
  repl_settle_kept_transactions(env, shown->tid, shown->outcome, env.replication.partner());
  return sts::OK;
}

sts_status disestablish(RPC_CALL_CONTEXT& call) {
  ServerEnvironment& env = server_env(call);
  repl_state& replication = env.replication;
  const ReplLink state = replication.state;
  // Refused when there is nothing to end, and on a replica while its master is connected. A failed
  // link passes even with both flags clear, which is how a FAILED state is reset.
  if ((!replication.established && !replication.replica && state != ReplLink::kFailed) ||
      (replication.replica && state == ReplLink::kConnected)) {
    return refuse(call, "Invalid state %s for disestablishing replication", state_name(state));
  }
  const bool was_established = replication.established;
  // Has to be cleared before the stop: the replicator's thread reads it when it takes the stop
  // request, and tells the replica to give up its role only if it is false.
  replication.established = false;
  replication.replica = false;
  // A comparison that runs settles what it can before the replicator ends; what it could not is
  // then settled here, from what it showed.
  env.replicator->repl_stop_replicator();
  // Stopping leaves kFailed as it is, and does nothing when no thread was started, so the state is
  // reset here.
  replication.state = ReplLink::kNotConnected;
  const sts_status settled = settle_left_prepared(call);
  replication.resolve_pending = false;
  env.replicator->store_settings();
  log(call, was_established
                ? "Replication disestablished with replica database " + replication.partner()
                : std::string("Replication disestablished"));
  // PREPAREDKEPT reports that transactions still hold their locks; replication has ended all the
  // same.
  return settled;
}

// The size check counts a terminating zero if the caller sent one. `replica` plays no further part
// when replication is being ended.
sts_status rvs_mob_set_replicate(RPC_CALL_CONTEXT& call, std::string_view replica,
                                 uint32_t establishing, uint32_t no_retry) {
  if (replica.size() >= kReplicaNameSize) return sts::rvs::INVREPLNAME;
  call.env().replication.no_retry = no_retry != 0;
  return establishing != 0 ? establish(call, name_of(replica)) : disestablish(call);
}

sts_status rvs_mob_replicate_info(RPC_CALL_CONTEXT& call, OutBuffer<char>& partner,
                                  Out<uint32_t> state, Out<uint32_t> open_transactions,
                                  Out<uint32_t> no_retry) {
  const repl_state& replication = call.env().replication;
  const std::string name = replication.partner();
  // The name is given only if it fits with its zero byte: a capacity of 8 takes up to 7
  // characters. Otherwise the buffer is left alone and the call still succeeds.
  if (!partner.is_null() && !name.empty() && name.size() < partner.capacity()) {
    std::ranges::copy(name, partner.room().begin());
    partner.room()[name.size()] = '\0';
    partner.resize(name.size() + 1);
  }
  // The link state shares one word with the two role flags; a master's replicator masks them apart
  // to tell a busy replica from one that is itself a master.
  state.set(static_cast<uint32_t>(replication.state.load()) |
            (replication.established ? kReplicationIsEstablished : 0) |
            (replication.replica ? kReplicationIsReplica : 0));
  open_transactions.set(tm_active_count(call.env().tm));
  no_retry.set(replication.no_retry ? 1 : 0);
  return sts::OK;
}

sts_status rvs_mob_repl_info(RPC_CALL_CONTEXT& call, Out<tid_t> last_committed_tid,
                             Out<uint32_t> last_committed_outcome, Out<uint32_t> last_outcome,
                             Out<oid_t> last_object_id, Out<uint32_t> secured) {
  ServerEnvironment& env = server_env(call);
  // The comparison with a master that this database would not follow.
  if (call.connection.port.connect_mode == kReplicatorConnectMode &&
      !call.connection.is_replication_master && keeps_prepared(call)) {
    return sts::rvs::REPLICAPREPARED;
  }
  {
    // One lock for all three, so that they describe the same commit: the master compares them with
    // one another as well as with its own.
    std::scoped_lock clock(env.tm.clock);
    last_committed_tid.set(env.tm.last_committed_tid);
    last_committed_outcome.set(env.tm.last_committed_outcome);
    last_outcome.set(env.tm.last_outcome);
  }
  last_object_id.set(env.ids.last_oid(ObjectSpace::kAttributes));
  secured.set(env.access_control ? 1 : 0);
  return sts::OK;
}

// A master's replicator that gets INVREPLSTATE from this call goes on to ask
// rvs_mob_replicate_info whether another link was in the way.
sts_status rvs_mob_repl_set(RPC_CALL_CONTEXT& call, std::string_view master) {
  if (!call.connection.is_replication_master) return sts::rvs::INVREPLSTATE;
  const std::string_view name = name_of(master);
  const std::string host = aoctolower(call.connection.port.host);
  // The two ones are the '@' and the terminating zero: a name of 5 and a host of 4 characters need
  // 11. The host is taken from the connection, not from the caller.
  if (name.size() + 1 + host.size() + 1 > kReplicaNameSize) return sts::rvs::INVREPLNAME;
  repl_state& replication = call.env().replication;
  replication.set_partner(std::string(name) + "@" + host);
  replication.replica = true;
  server_env(call).replicator->store_settings();
  return sts::OK;
}

// The partner's name stays on record; only the role is given up. The link remains connected until
// repl_master_disconnect.
sts_status rvs_mob_repl_unset(RPC_CALL_CONTEXT& call, std::string_view) {
  if (!call.connection.is_replication_master) return sts::rvs::INVREPLSTATE;
  call.env().replication.replica = false;
  server_env(call).replicator->store_settings();
  return sts::OK;
}

}  // namespace

void repl_register_functions(RPC_SURFACE& surface) {
  rpc_register_function(surface, rvs_mob_repl_info_ctx, rvs_mob_repl_info);
  rpc_register_function(surface, rvs_mob_repl_set_ctx, rvs_mob_repl_set);
  rpc_register_function(surface, rvs_mob_repl_unset_ctx, rvs_mob_repl_unset);
  rpc_register_function(surface, rvs_mob_set_replicate_ctx, rvs_mob_set_replicate);
  rpc_register_function(surface, rvs_mob_replicate_info_ctx, rvs_mob_replicate_info);
}

sts_status repl_master_connect(RPC_CALL_CONTEXT& call) {
  repl_state& replication = call.env().replication;
  if (keeps_prepared(call)) return refuse_to_follow(call);
  ReplLink state = ReplLink::kNotConnected;
  // The exchange lets one of two masters that arrive together win. When it fails it loads the
  // actual state into `state`, which the message then names.
  if (replication.established ||
      !replication.state.compare_exchange_strong(state, ReplLink::kConnected)) {
    log(call, sts_format("Invalid replica state %s for master connection from host %s",
                         replication.established ? "MASTER DATABASE" : state_name(state),
                         aoctolower(call.connection.port.host)));
    return sts::rvs::INVREPLSTATE;
  }
  replication.replica = true;
  call.connection.is_replication_master = true;
  const std::string partner = replication.partner();
  log(call,
      "Replication connected from master database " + (partner.empty() ? "<unset>" : partner));
  return sts::OK;
}

void repl_master_disconnect(RPC_CALL_CONTEXT& call) {
  // A refused connection stops here, so its end cannot reset the state of the link that was
  // accepted.
  if (!call.connection.is_replication_master) return;
  repl_state& replication = call.env().replication;
  const std::string partner = replication.partner();
  log(call, "Replication disconnected from master database " + (partner.empty() ? "???" : partner));
  if (replication.state == ReplLink::kConnected) replication.state = ReplLink::kNotConnected;
  // An empty partner means that no master got as far as rvs_mob_repl_set, so the role taken at the
  // connect is dropped. With a name on record this stays a replica between links.
  if (partner.empty()) replication.replica = false;
  call.connection.is_replication_master = false;
}

}  // namespace rv
