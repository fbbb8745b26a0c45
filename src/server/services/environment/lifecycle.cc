#include "server/services/environment/lifecycle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/daemon.h"
#include "rpc/transport/portmon_protocol.h"
#include "runtime/environment.h"
#include "runtime/files.h"
#include "runtime/msglog.h"
#include "runtime/sysinfo.h"
#include "runtime/text.h"
#include "server/objman/classes.h"
#include "server/objman/task.h"
#include "server/services/backup/backup.h"
#include "server/services/backup/journal.h"
#include "server/services/base/base_surface.h"
#include "server/services/check/consistency_check.h"
#include "server/services/environment/internal_transaction.h"
#include "server/services/environment/server.h"
#include "server/services/monitor/monitor_surface.h"
#include "server/services/oos/surface.h"
#include "server/services/operator/operator_surface.h"
#include "server/storage/held_writes.h"
#include "server/storage/object_space.h"
#include "server/store/objects/mob_format.h"
#include "server/store/trees/dictionary.h"
#include "server/store/trees/headers.h"

namespace rv {

struct ServerAction {
  std::string_view word;
  RVS_SERVER_STATE state;  // while it runs
  const char* verb;        // for the log
  void (*run)(RVS_SERVER& server, const std::string& administrator);
  bool serves_clients;
};

namespace {

using State = RVS_SERVER_STATE;

void require(sts_status status) {
  if (failed(status)) sts_raise(status);
}

void run_schema_hooks(RVS_SERVER& server, rur_task& task, SchemaMode mode) {
  for (const auto& surface : server.surfaces) require(surface->schema_init(task, mode));
}

void destroy(RVS_SERVER& server, const std::string&) { require(somenv_delete_files(server.env)); }

void replace_datafiles(ServerEnvironment& env) {
  require(somenv_delete_files(env));
  require(somenv_create_files(env));
}

void preinitialize(RVS_SERVER& server, const std::string&) {
  replace_datafiles(server.env);
  require(tm_disable(server.env.tm));
  const rur_internal_task task(server.env);
  run_schema_hooks(server, *task, SchemaMode::kPreinitialize);
}

void initialize(RVS_SERVER& server, const std::string& administrator) {
  ServerEnvironment& env = server.env;
  replace_datafiles(env);
  if (failed(bjl_recycle(env.name, env.backup_journal_files))) {
    msglog_putmsg(env.log, "Unable to create new backup journal file for database " + env.name);
  }
  const rur_internal_task task(env);
  {
    InternalTransaction transaction(*task, kInternalPriority);
    require(rur_system_objects_create(*task));
    transaction.commit();
  }
  {
    InternalTransaction transaction(*task, kInternalPriority);
    run_schema_hooks(server, *task, SchemaMode::kInitialize);
    somenv_users_create(env, *task, administrator);
    transaction.commit();
  }
  somenv_test_ltime_setup(env);
  somenv_init_surrogates(env);
}

// A check changes no file, the backup journal included.
void load_database(RVS_SERVER& server, const std::string& administrator, bool writes) {
  bkp_settle_interrupted(server.env, writes);
  require(somenv_load(server.env));
  const rur_internal_task task(server.env);
  require(rur_system_objects_load(*task));
  {
    const rur_stable_view view(*task);
    run_schema_hooks(server, *task, SchemaMode::kRestart);
  }
  require(somenv_users_load(server.env, *task, administrator));
}

void restart(RVS_SERVER& server, const std::string& administrator) {
  load_database(server, administrator, true);
}

// A restart adds the internal classes that an older server did not know; what remains is to record
// the new version.
void upgrade(RVS_SERVER& server, const std::string& administrator) {
  restart(server, administrator);
  if (server.env.database_version == server.env.server_version) return;
  const rur_internal_task task(server.env);
  InternalTransaction transaction(*task, kInternalPriority);
  rur_root_bind_version(*task);
  transaction.commit();
}

// An index or a dictionary that lost its header, a node or a value list would answer short. The
// repair makes the indexes and entry-point dictionaries anew; the parts of any other tree are named
// here, as are pages whose slots cannot all be read, which may have held anything.
bool is_tree_part(oid_t class_id) {
  return slot_class::is_tree_node(class_id) || class_id == kIndexHeaderClass ||
         class_id == kOosEpClass || class_id == static_cast<oid_t>(DictionaryKind::kSystem) ||
         class_id == static_cast<oid_t>(DictionaryKind::kBase) ||
         class_id == static_cast<oid_t>(DictionaryKind::kStringIndex);
}

std::vector<oid_t> lost_tree_parts(const SM_CTX& sm) {
  std::vector<oid_t> parts;
  for (const SM_CTX::SalvagedSlot& slot : sm.salvaged_slots) {
    if (is_tree_part(slot.class_id)) parts.push_back(slot.oid);
  }
  return parts;
}

void refuse_unreadable_loss(const SM_CTX& sm) {
  if (sm.salvaged_unreadable_slots) {
    throw std::runtime_error(
        "A lost page held slots that cannot be read, so what it held is not known: restore the "
        "database from a backup");
  }
}

// Why a repair would refuse for a part of a tree that it has not made anew; empty when none is
// left.
std::string unmended_loss(const SM_CTX& sm, const std::vector<oid_t>& unmended) {
  for (const SM_CTX::SalvagedSlot& slot : sm.salvaged_slots) {
    if (std::ranges::find(unmended, slot.oid) == unmended.end() || !is_tree_part(slot.class_id)) {
      continue;
    }
    return sts_format(
        "Page %08X held part 0x%x of a tree that is not an index or an entry-point dictionary of "
        "the database's classes, which the repair cannot rebuild",
        slot.page, slot.oid);
  }
  return {};
}

// A check of a database with damaged pages reads it as a repair would leave it, with every write
// held back, and tells what the repair would do; the server cannot go on with the pages missing.
// Where the check found that the repair would refuse, restoring is the only way out.
void refuse_salvaged_check(const SM_CTX& sm, uint32_t refusals) {
  if (sm.salvaged_pages.empty()) return;
  const std::string named =
      sm.salvaged_slots.empty()
          ? ""
          : ", which the lines above name with what they held, and what a repair would remove or "
            "put back with them";
  const std::string way_out =
      refusals != 0
          ? "A repair would refuse to run, for the reasons that the lines above give: restore the "
            "database from a backup"
          : "rv_server -s fix salvages the rest of the database without them; otherwise restore "
            "the database from a backup";
  throw std::runtime_error(
      sts_format("The datafiles have %zu damaged page(s)%s: the check has "
                 "changed no file. %s",
                 sm.salvaged_pages.size(), named, way_out));
}

// The database's own structures (its root objects, classes and schema) are read before anything
// can be repaired. A salvage that gave up a page which held some of them fails there for want of
// an object, with a status that names neither the page nor the way out; the page is the cause.
void restart_salvaged(RVS_SERVER& server, const std::string& administrator, bool writes) {
  try {
    load_database(server, administrator, writes);
  } catch (const std::exception&) {
    const std::vector<SM_PAGE_ID>& pages = server.env.sm.salvaged_pages;
    if (pages.empty()) throw;
    // A datafile cut short loses every page beyond the cut: the log names them all.
    constexpr size_t kNamed = 8;
    std::string cause;
    for (size_t i = 0; i < std::min(pages.size(), kNamed); ++i) {
      cause += sts_msg(sts::rur::INVPAGE, pages[i]) + "\n";
    }
    if (pages.size() > kNamed) {
      cause +=
          sts_format("and %zu more damaged pages, which the log names\n", pages.size() - kNamed);
    }
    throw std::runtime_error(
        cause + (pages.size() == 1 ? "The damaged page" : "A damaged page") +
        " held the database's own structures, which the repair cannot rebuild: restore the "
        "database from a backup");
  }
}

template <CheckMode kMode>
void check(RVS_SERVER& server, const std::string& administrator) {
  const SM_CTX& sm = server.env.sm;
  try {
    restart_salvaged(server, administrator, kMode == CheckMode::kRepair);
  } catch (const std::exception& error) {
    if (kMode == CheckMode::kRepair || sm.salvaged_pages.empty()) throw;
    throw std::runtime_error(std::string(error.what()) + "; the check has changed no file");
  }
  std::vector<oid_t> lost = lost_tree_parts(sm);
  if (kMode == CheckMode::kRepair) {
    refuse_unreadable_loss(sm);
  } else if (sm.salvaged_unreadable_slots) {
    msglog_putmsg(server.env.log,
                  "Check: Error, a lost page held slots that cannot be read, so what it held is "
                  "not known: a repair would refuse to run");
  }
  const auto [faults, refusals, shared_keys] =
      ooschk_run(server.env, kMode, server.env.check_degree, lost);
  const std::string unmended = unmended_loss(sm, lost);
  if (kMode == CheckMode::kCheck) {
    if (!unmended.empty()) {
      msglog_putmsg(server.env.log, "Check: Error, " + unmended + ": a repair would refuse to run");
    }
    return refuse_salvaged_check(
        sm, refusals + (sm.salvaged_unreadable_slots ? 1 : 0) + (unmended.empty() ? 0 : 1));
  }
  // What a repair cannot mend, a schema or a class that cannot be read, leaves a database that
  // would serve wrong answers.
  if (kMode == CheckMode::kRepair && faults != 0 && faults == shared_keys) {
    throw std::runtime_error(sts_format(
        "The repair cannot mend %u fault(s), which the lines above name: give the objects that "
        "share a key of a unique dictionary values of their own, and run the repair again",
        faults));
  }
  if (kMode == CheckMode::kRepair && faults != 0) {
    throw std::runtime_error(sts_format(
        "The repair cannot mend %u fault(s), which the lines above name: restore the database "
        "from a backup",
        faults));
  }
  if (!unmended.empty()) {
    throw std::runtime_error(unmended + ": restore the database from a backup");
  }
}

// Every restart builds the object table from the datafiles, so a "full" one is no different.
constexpr ServerAction kActions[] = {
    {"start", State::RESTARTING, "restart", restart, true},
    {"restart", State::RESTARTING, "restart", restart, true},
    {"full", State::RESTARTING, "restart", restart, true},
    {"initialize", State::INITIALIZING, "initialize", initialize, true},
    {"init", State::INITIALIZING, "initialize", initialize, true},
    {"preinitialize", State::PREINITIALIZING, "preinitialize", preinitialize, true},
    {"preinit", State::PREINITIALIZING, "preinitialize", preinitialize, true},
    {"prerestore", State::PREINITIALIZING, "preinitialize", preinitialize, true},
    {"check", State::RESTARTING, "check", check<CheckMode::kCheck>, true},
    {"fix", State::RESTARTING, "fix", check<CheckMode::kRepair>, true},
    {"upgrade", State::UPGRADING, "upgrade", upgrade, false},
    {"destroy", State::DESTROYING, "destroy", destroy, false},
};

static_assert(std::ranges::equal(kActions, kServerActionWords, {}, &ServerAction::word));

TaskServerSettings network_settings(const cfg_table& config, msglog& log) {
  const std::optional<uint16_t> portmon_port = pm_configured_port();
  if (!portmon_port) sts_raise(sts::rvs::NOPMADDR);
  const cfg_range ports = cfg_get_config_rgvalue(config, "PORTS");
  return {.database = cfg_get_config_svalue(config, "NAME"),
          .portmon_port = *portmon_port,
          .first_port = static_cast<uint16_t>(ports.first),
          .last_port = static_cast<uint16_t>(ports.last),
          .keepalive = cfg_get_config_ivalue(config, "TCPKEEPALIVE") != 0,
          .identify_peers = cfg_get_config_ivalue(config, "SECURITY") != 0,
          .log = &log};
}

const char* shutdown_message(ShutdownMode mode) {
  switch (mode) {
    case ShutdownMode::kForce:
      return "Shutdown: Force Requested";
    case ShutdownMode::kKill:
      return "Shutdown: Kill Requested";
    default:
      return "Shutdown: Graceful Requested";
  }
}

class ServerProcess {
 public:
  ServerProcess(const ServerArguments& arguments, ShutdownRequest& shutdown)
      : arguments_(arguments), action_(*arguments.action), shutdown_(shutdown) {
    rvx_set_failure_log(&log_);
  }
  ~ServerProcess() {
    shutdown_.completed.trigger();
    rvx_set_failure_log(nullptr);
  }

  bool run();

 private:
  bool attempt(const std::string& what, const std::function<void()>& step);
  void note(std::string_view what);

  void open_log();
  void read_configuration();
  void claim_database();
  void build_server();
  void undo_repair();
  void go_online();
  void await_shutdown();
  // Without closing the database, which then recovers as from a crash.
  [[noreturn]] void end_at_once();
  void run_action();
  void release_database(bool close_cleanly);

  const ServerArguments& arguments_;
  const ServerAction& action_;
  ShutdownRequest& shutdown_;

  msglog log_;
  bool log_is_file_ = false;
  bool log_has_earlier_run_ = false;
  cfg_table config_;
  std::optional<RPC_TASK_SERVER> task_server_;
  std::unique_ptr<BeforeImageFiles> before_images_;  // while a repair runs
  std::unique_ptr<HeldWrites> held_writes_;          // while a check runs
  std::unique_ptr<ServerEnvironment> env_;
  std::optional<RVS_SERVER> server_;
};

bool ServerProcess::run() {
  const bool done = attempt("open the server log", [&] { open_log(); }) &&
                    attempt("read the configuration", [&] { read_configuration(); }) &&
                    attempt("register with the port monitor", [&] { claim_database(); }) &&
                    attempt("start the server", [&] { build_server(); }) &&
                    attempt(sts_format("%s database", action_.verb), [&] {
                      run_action();
                      if (held_writes_) require(held_writes_->keep());
                    });
  if (!done) {
    if (server_) server_->state = State::FAILED;
    release_database(false);
    undo_repair();
    note("FAILED");
    return false;
  }
  if (action_.serves_clients) {
    go_online();
    await_shutdown();
  }
  const bool closed = attempt("shut the database down", [&] { release_database(true); });
  if (closed) note("SHUTDOWN COMPLETED on " + SysInfoNodeName());
  return closed;
}

// A repair whose journal could not keep what it would write over wrote nothing more: that is why it
// ends, whatever it met afterwards.
void ServerProcess::run_action() {
  const auto journal_failure = [&] {
    const std::string failure = before_images_ ? before_images_->failure() : std::string();
    if (!failure.empty()) throw std::runtime_error(failure);
  };
  try {
    action_.run(*server_, arguments_.administrator);
  } catch (...) {
    journal_failure();
    throw;
  }
  journal_failure();
  if (before_images_) require(before_images_->keep());
}

bool ServerProcess::attempt(const std::string& what, const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const std::exception& error) {
    const std::string heading = "Unable to " + what;
    msglog_putstss(&log_, {heading, error.what()});
    if (log_is_file_) std::fprintf(stderr, "%s\n%s\n", heading.c_str(), error.what());
    return false;
  }
}

void ServerProcess::note(std::string_view what) {
  log_.put(sts_format("Database %s server %s", arguments_.database, what));
}

void ServerProcess::open_log() {
  if (rvs_getenv_registry("RVS_NOLOG")) return;
  const std::string path = cfg_log_directory() + "/" + arguments_.database + ".log";
  log_has_earlier_run_ = ft_filexists(path);
  rvs_create_directory(cfg_log_directory());
  if (const sts_status status = log_.open(path); failed(status)) sts_raise(status, path);
  log_is_file_ = true;
}

void ServerProcess::read_configuration() {
  std::string faults;
  const sts_status status = cfg_read_config_file(
      config_, arguments_.database, [&](const std::string& fault) { faults += fault + "\n"; });
  if (failed(status)) {
    throw std::runtime_error(faults.empty() ? sts_msg(status, arguments_.database)
                                            : std::string(aoctrimright(faults)));
  }
  const std::string name = cfg_get_config_svalue(config_, "NAME");
  if (!equal_ignoring_case(name, arguments_.database)) {
    sts_raise(sts::cfg::MISMATCHQUA, arguments_.database, name);
  }
}

// Until the monitor has taken the name another server may be running, whose log and datafiles are
// not this one's to touch.
void ServerProcess::claim_database() {
  task_server_.emplace(network_settings(config_, log_));
  require(task_server_->announce());
  if (log_has_earlier_run_) {
    log_.recycle(static_cast<int>(cfg_get_config_ivalue(config_, "MAXSRVLOGFILES")));
  }
}

void ServerProcess::build_server() {
  note(sts_format("STARTING (%s) on %s, process %u, port %u", action_.word, SysInfoNodeName(),
                  process_id(), task_server_->port()));
  require(somenv_undo_unfinished_repair(config_, &log_));
  // The repair is also the way to bring a database with lost pages back; until it has finished,
  // it keeps what it writes over. A check reads such a database too, and writes nothing until it
  // has found all pages whole.
  RassFileSystem* salvage = nullptr;
  if (std::string_view(action_.word) == "fix") {
    before_images_ = std::make_unique<BeforeImageFiles>();
    salvage = before_images_.get();
  } else if (std::string_view(action_.word) == "check") {
    held_writes_ = std::make_unique<HeldWrites>();
    salvage = held_writes_.get();
  }
  env_ = somenv_create(config_, &log_, salvage);
  // Commits that a stop at once leaves waiting for the replica end the process as a kill does: the
  // database is not closed, and its next start recovers it as from a crash.
  env_->replicator->on_holding_commits([this] { end_at_once(); });
  RVS_SERVER& server = server_.emplace(*env_, *task_server_, shutdown_);
  server.state = action_.state;
  server.preinitialized = action_.state == State::PREINITIALIZING;
  server.administrator = arguments_.administrator;
  server.surfaces.push_back(base_surface_make(server));
  server.surfaces.push_back(oper_surface_make(server));
  server.surfaces.push_back(monitor_surface_make(server));
  server.surfaces.push_back(oos_surface_make(server));
  for (const auto& surface : server.surfaces) task_server_->add_surface(*surface);
  require(task_server_->start());
}

void ServerProcess::go_online() {
  env_->events.users_ready = !server_->preinitialized;
  env_->events[ServerEvent::kServerOnline].trigger();
  server_->state = State::ONLINE;
  note("ONLINE");
  rur_task_synch_release(*env_);
  // A master goes on where it stopped, and first settles what a crash left prepared.
  if (env_->replication.established) {
    if (const sts_status status = env_->replicator->somenv_repl_start(env_->replication.partner());
        failed(status)) {
      msglog_putsts(&log_, status);
    }
  }
}

void ServerProcess::await_shutdown() {
  const auto [mode, client_waits] = shutdown_.await();
  server_->state = State::SHUTDOWN;
  note("SHUTTING DOWN");
  log_.put(shutdown_message(mode));
  if (client_waits) log_.put("Shutdown: Wait Requested");
  if (mode != ShutdownMode::kKill) return;

  end_at_once();
}

void ServerProcess::end_at_once() {
  msglog_putsts(&log_, sts::rur::ENVSHUTINIT);
  msglog_putsts(&log_, sts::rur::ENVSHUTCOMPL);
  task_server_->withdraw();
  note("SHUTDOWN COMPLETED on " + SysInfoNodeName());
  exit_at_once(EXIT_SUCCESS);
}

void ServerProcess::undo_repair() {
  if (!before_images_) return;
  const bool journal_failed = !before_images_->failure().empty();
  const sts_status status = before_images_->undo();
  if (failed(status)) {
    msglog_putstss(&log_, {"Unable to put the datafiles back as they were before the repair",
                           sts_msg(status)});
  } else if (journal_failed) {
    log_.put(
        "The repair could not finish, and has left the datafiles as they were: make room for what "
        "it keeps, and run it again");
  } else {
    log_.put(
        "The repair could not finish, and has left the datafiles as they were: restore the "
        "database from a backup");
  }
  before_images_.reset();
}

// The name goes last: whoever finds it free may start the next server at once.
void ServerProcess::release_database(bool close_cleanly) {
  if (server_) {
    // Clients that wait for the database to open learn that it will not.
    if (!server_->is_open()) rur_task_synch_release(*env_);
    // Commits that wait for the replica are let go, so that their connections can end.
    env_->replicator->repl_stop_replicator(true);
    task_server_->end_connections();
    server_.reset();
  }
  if (close_cleanly) {
    msglog_putsts(&log_, sts::rur::ENVSHUTINIT);
    somenv_shutdown(*env_);
    msglog_putsts(&log_, sts::rur::ENVSHUTCOMPL);
  }
  env_.reset();
  if (task_server_) task_server_->withdraw();
}

}  // namespace

const ServerAction* rvs_find_action(std::string_view word) {
  for (const ServerAction& action : kActions) {
    if (equal_ignoring_case(action.word, word)) return &action;
  }
  return nullptr;
}

std::string rvs_action_words() {
  std::string words;
  for (const ServerAction& action : kActions)
    words.append(words.empty() ? "" : ", ").append(action.word);
  return words;
}

int rvs_run(const ServerArguments& arguments, ShutdownRequest& shutdown) {
  return ServerProcess(arguments, shutdown).run() ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace rv
