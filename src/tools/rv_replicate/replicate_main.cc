// rv_replicate: establishes and ends the replication of a running database to another, and shows
// the replication state of a database.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "rpc/calls/base.h"
#include "rpc/calls/replication.h"
#include "runtime/sysinfo.h"
#include "runtime/text.h"
#include "tools/common/front_end.h"

namespace rv {
namespace {

using enum OptionSpec::Argument;

constexpr ToolEndpoint kObjectStorage = {kObjectStorageSurface, kRpcDefaultMessageSize};
constexpr size_t kPartnerRoom = 272;
constexpr std::chrono::seconds kAskLimit(5);

constexpr const char* kStateNames[] = {"Not Connected", "Connecting", "Connected", "Failed"};

const char* state_name(uint32_t flags) {
  const uint32_t state = flags & kReplicationStateMask;
  return state < std::size(kStateNames) ? kStateNames[state] : "Unknown";
}

struct ReplicaChoice {
  std::optional<DatabaseAddress> replica;
  bool no_retry = false;
};

[[noreturn]] void short_usage(const CommandLine& command) {
  tool_print("Usage: %s -r <replicadb@host> [-m {retry | noretry}]\n", command.name());
  throw ToolExit{EXIT_FAILURE};
}

ReplicaChoice read_choice(const CommandLine& command) {
  const GivenOptions given =
      command.parse({{'r', "replica", kRequired}, {'m', "mode", kRequired}},
                    "Usage: %s [OPTIONS] %s -r <replicadb@host> [-m {retry | noretry}] [-h]\n"
                    "  -r, --replica=...  Replica database dbname[@host[:port]]\n"
                    "  -m, --mode=...     Retry connect or no retry upon broken connection error\n"
                    "  -h, --help         Display this help and exit\n");
  ReplicaChoice choice;
  for (const Option& option : given.all) {
    if (option.letter == 'r') {
      DatabaseAddress address;
      tool_check_db_name(address, option.argument);
      // The master finds its replica through the port monitor of the replica's host.
      if (address.port != 0) short_usage(command);
      choice.replica = address;
    } else if (option.letter == 'm') {
      if (equal_ignoring_case(option.argument, "noretry")) {
        choice.no_retry = true;
      } else if (!equal_ignoring_case(option.argument, "retry")) {
        choice.replica.reset();
      }
    }
  }
  return choice;
}

// "database@host", with this host when the name has none.
std::string replica_text(const DatabaseAddress& replica) {
  return replica.database + "@" + replica.host.value_or(SysInfoNodeName());
}

// The database of "database@host".
std::string repl_database_of(std::string_view name) {
  return std::string(name.substr(0, name.find('@')));
}

// The replica of a master, or the master of a replica, as the database keeps it.
std::string partner_of(const ToolConnection& server) {
  char room[kPartnerRoom] = {};
  OutBuffer<char> partner(room);
  uint32_t flags = 0, pending = 0, no_retry = 0;
  tool_require(rvs_mob_replicate_info_ctx(server, partner, &flags, &pending, &no_retry));
  const std::string_view name(room, partner.size());
  return std::string(name.substr(0, name.find('\0')));
}

struct Replication {
  uint32_t flags = 0;
  std::string partner;  // the replica of a master, or the master of a replica
};

sts_status replication_of(rvs_connection* server, Replication& replication) {
  char room[kPartnerRoom] = {};
  OutBuffer<char> partner(room);
  uint32_t pending = 0, no_retry = 0;
  const sts_status status =
      rvs_mob_replicate_info_ctx(server, partner, &replication.flags, &pending, &no_retry);
  const std::string_view name(room, partner.size());
  replication.partner = std::string(name.substr(0, name.find('\0')));
  return status;
}

// Asks a replica what it takes itself for. One that has not answered within kAskLimit is as good
// as away: its link is broken off.
sts_status ask_replica(const tool_options& options, Replication& replication) {
  std::mutex mutex;
  std::condition_variable asked;
  bool done = false;
  rvs_connection* link = nullptr;
  ConnectionPtr connection;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!asked.wait_for(lock, kAskLimit, [&] { return done; }) && link) {
      rvs_connection_break(link);
    }
  });
  sts_status status =
      tool_try_connect(options, kObjectStorage, connection, [&](rvs_connection* opening) {
        std::scoped_lock lock(mutex);
        link = opening;
      });
  if (succeeded(status)) {
    {
      std::scoped_lock lock(mutex);
      link = connection.get();
    }
    status = replication_of(connection.get(), replication);
  }
  {
    std::scoped_lock lock(mutex);
    done = true;
    link = nullptr;
  }
  asked.notify_all();
  watchdog.join();
  return status;
}

// A replica that its master could not tell of the end of the replication, as when it was away,
// still takes itself for one, and refuses its clients' transactions until it is released itself.
void check_released(const CommandLine& command, const std::string& replica) {
  const size_t at = replica.find('@');
  tool_options options = command.options;
  options.database = replica.substr(0, at);
  options.host = at == std::string::npos ? std::nullopt : std::optional(replica.substr(at + 1));
  // The master too finds it through the port monitor of its host.
  options.port = 0;
  Replication replication;
  const sts_status status = ask_replica(options, replication);
  if (succeeded(status)) {
    const bool follows =
        (replication.flags & kReplicationIsReplica) != 0 &&
        equal_ignoring_case(repl_database_of(replication.partner), command.options.database);
    if (!follows) return;
    tool_write_error(sts_format(
        "Warning: Replica database %s still takes itself for the replica of %s, and refuses its "
        "clients' transactions: release it with `rv_replicate -d %s disestablish`\n",
        replica, command.options.database, options.database));
    return;
  }
  tool_write_error(sts_format(
      "Warning: Replica database %s could not be asked whether it still takes itself for the "
      "replica of %s (%s): if `rv_replicate -d %s info` says so, it refuses its clients' "
      "transactions until `rv_replicate -d %s disestablish` releases it\n",
      replica, command.options.database, sts_msg(status), options.database, options.database));
}

void set_replicate(const CommandLine& command, bool establish) {
  const ReplicaChoice choice = read_choice(command);
  if (establish && !choice.replica) short_usage(command);
  const std::string text = choice.replica ? replica_text(*choice.replica) : std::string();
  // The length counts the terminating zero byte.
  const std::string_view sent =
      text.empty() ? std::string_view() : std::string_view(text.c_str(), text.size() + 1);
  const ToolConnection server(command.options, kObjectStorage);
  Replication before;
  const bool ends_a_master = !establish && succeeded(replication_of(server, before)) &&
                             (before.flags & kReplicationIsEstablished) != 0;
  const sts_status status =
      rvs_mob_set_replicate_ctx(server, sent, establish ? 1 : 0, choice.no_retry ? 1 : 0);
  if (establish && status == sts::rvs::REPLICAPREPARED) {
    tool_print_status(status);
    tool_fail(
        "Error: Database %s keeps transactions prepared that wait for replica database %s: "
        "replicate to that database to settle them, and end that replication before replicating "
        "to %s\n",
        command.options.database, partner_of(server), text);
  }
  tool_require(status);
  if (status == sts::rvs::PREPAREDKEPT) {
    tool_write_error(sts_format(
        "Warning: Database %s keeps the transactions that it left prepared, with their locks, as "
        "nothing shows whether replica database %s committed them: the server's log names them. "
        "Replicating to that replica again settles them.\n",
        command.options.database, partner_of(server)));
  }
  if (ends_a_master && !before.partner.empty()) check_released(command, before.partner);
  if (establish) {
    command.confirm("Master database %s connecting with replica %s at host %s\n",
                    choice.replica->database, choice.replica->host.value_or(SysInfoNodeName()));
  }
}

void establish(const CommandLine& command) { set_replicate(command, true); }
void disestablish(const CommandLine& command) { set_replicate(command, false); }

void info(const CommandLine& command) {
  command.parse({},
                "Usage: %s [OPTIONS] %s [-h]\n"
                "  -h, --help      Display this help and exit\n");
  const ToolConnection server(command.options, kObjectStorage);
  ltime now = 0;
  if (const sts_status status = rvs_time_ctx(server, &now); failed(status)) {
    tool_write_error(sts_msg(status) + "\n");
    now = 0;
  }
  char room[kPartnerRoom] = {};
  OutBuffer<char> partner(room);
  uint32_t flags = 0, pending = 0, no_retry = 0;
  tool_require(rvs_mob_replicate_info_ctx(server, partner, &flags, &pending, &no_retry));
  std::string_view name(room, partner.size());
  name = name.substr(0, name.find('\0'));
  const std::string& database = command.options.database;
  if ((flags & (kReplicationIsEstablished | kReplicationIsReplica)) == 0) {
    tool_print("Database %s not replicated\n", database);
    return;
  }
  const bool master = (flags & kReplicationIsEstablished) != 0;
  tool_print("%s database %s at time %u\n", master ? "Master" : "Replica", database, now);
  if (master) {
    tool_write(
        "Replica Database                      :Status        :Mode    :Tran pending cnt:\n");
    tool_print("%-38s:%-13s :%-8s:     %11d:\n", name, state_name(flags),
               no_retry != 0 ? "Noretry" : "Retry", pending);
  } else {
    tool_write("Master Database                       :Status        :\n");
    tool_print("%-38s:%-13s :\n", name, state_name(flags));
  }
}

constexpr ToolCommand kCommands[] = {
    {"establish", establish}, {"disestablish", disestablish}, {"info", info}};

constexpr std::string_view kCommandList = R"(
    establish          Establish replication with a replica database (both
                       databases must be started)
    disestablish       Disestablish replication with a replica database
    info               Display master or replica information
)";

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
  using namespace rv;
  return tool_main(
      argc, argv,
      {"Database Replication Manager", GlobalOptions::kDatabaseAndWait, kCommands, kCommandList});
}
