// rv_connection: lists, counts and kills the connections of a running database.

#include <cstdlib>
#include <vector>

#include "rpc/calls/operator.h"
#include "tools/common/front_end.h"

namespace rv {
namespace {

using enum OptionSpec::Argument;

// The two %s take the program's name and the command's, in that order. The text serves twice: the
// parser gets it with the options, and kill_connections fails with it when no option narrows the
// selection.
constexpr std::string_view kKillUsage =
    "Usage: %s [OPTIONS] %s [-c <cid>] [-u <uid>] [-n <hostname>] [-p <pid>] [-t <tid>] [-h]\n"
    "  -c, --cid=...   Connection id\n"
    "  -u, --user=...  User name\n"
    "  -n, --node=...  Client application hostname\n"
    "  -p, --pid=...   Client application process id\n"
    "  -t, --tran=...  Transaction id\n"
    "  -h, --help      Display this help and exit\n";

// Transaction id 0 stands for no transaction and prints as an empty cell, so an idle connection
// leaves its column blank.
std::string id_text(tid_t tid) { return tid == 0 ? "" : std::to_string(tid); }

// Record times are in UTC, so they are converted to local time before being formatted.
std::string time_text(rvs_timestamp utc) {
  return rvs_time_ascii(rvs_utc_to_local(utc), "%Y/%m/%D %H:%M:%S");
}

// The column widths here must match the header lines that list writes, for the narrow and the wide
// layout alike. A precision equal to the width, as in %-16.16s, cuts longer text so that the
// colons stay aligned.
void print_connection(const CONN_RECORD& c, bool wide) {
  constexpr uint32_t kKilobyte = 1024;
  const std::string function = rvs_rpc_func_pprint(c.function.view());
  if (!wide) {
    return tool_print("%-6d:%-16.16s:%-14.14s:%-6d:%8d:%8s:%8s:%-16.16s:\n", c.number,
                      c.host.view(), c.user.view(), c.process_id, c.calls, id_text(c.tid),
                      id_text(c.awaited_tid), function);
  }
  // The message size is rounded up to whole kilobytes: 4096 bytes print as 4K and 4097 as 5K.
  tool_print("%-8d:%-24.24s:%-23.23s:%-7d:%10d:%4d:%4dK:%19s:%19s:%10s:%10s:%-20.20s:\n", c.number,
             c.host.view(), c.user.view(), c.process_id, c.calls, c.connect_mode,
             (c.message_size + kKilobyte - 1) / kKilobyte, time_text(c.created),
             time_text(c.last_call), id_text(c.tid), id_text(c.awaited_tid), function);
}

std::vector<CONN_RECORD> read_connections(const ToolConnection& server) {
  // As many as there are now, and some that may arrive meanwhile.
  constexpr uint32_t kSpareRecords = 660;
  // The first call gets a buffer with no room and serves only to learn the count, from which the
  // real buffer is sized. With 40 connections, the second call has room for 700.
  OutBuffer<CONN_RECORD> none;
  uint32_t count = 0;
  tool_require(rvs_conn_enum_ctx(server, none, &count));
  std::vector<CONN_RECORD> room(count + kSpareRecords);
  OutBuffer<CONN_RECORD> connections(room);
  tool_require(rvs_conn_enum_ctx(server, connections, &count));
  // The list may have grown or shrunk between the two calls, so the vector is cut to the records
  // that the second call filled in. Without this, callers would walk over the blank spare ones.
  room.resize(connections.filled().size());
  return room;
}

void list(const CommandLine& command) {
  const bool wide = command
                        .parse({{'w', "wide"}},
                               "Usage: %s [OPTIONS] %s\n"
                               "  -w, --wide  Display for wide screen (120 columns)\n"
                               "  -h, --help\tDisplay this help and exit\n")
                        .has('w');
  // Kept in a variable because the title and the enumeration both use this connection.
  const ToolConnection server(command.options, {kOperatorSurface, kMonitorMessageSize});
  tool_print_list_title(command.options, server, "connections");
  const std::vector<CONN_RECORD> connections = read_connections(server);
  if (command.options.verbosity >= 0) tool_print("Connections: %d\n", connections.size());
  // Written in one piece and without formatting. The literals of each choice join into a single
  // line whose colons line up with those of print_connection.
  tool_write(wide ? "ID      :Hostname                :Username               :Pid    :   # "
                    "calls:Prio: Size:Created            :Called             :Tran ID   "
                    ":BlockedTID:Function            :\n"
                  : "ID    :Hostname        :Username      :Pid   :  #calls:Tran ID "
                    ":BlockTID:Function        :\n");
  for (const CONN_RECORD& connection : connections) print_connection(connection, wide);
}

// Builds the record that serves as a pattern for the server and for conn_selects. An option that
// was not given leaves its field at zero or empty, which selector_text reads as "not selected on".
CONN_RECORD selector_of(const GivenOptions& given) {
  const std::string_view host = given.argument('n', "");
  const std::string_view user = given.argument('u', "");
  // The lengths are checked before the fields are built, so that a name too long for its field
  // ends the command with an error that says which name is at fault.
  if (host.size() > decltype(CONN_RECORD::host)::kMaxLength)
    tool_fail("Error: Invalid node name\n");
  if (user.size() > NameField::kMaxLength) tool_fail("Error: Invalid user name\n");
  return {.number = tool_parse_id(given.argument('c', "0")),
          .host = decltype(CONN_RECORD::host)::of(host),
          .user = NameField::of(user),
          .process_id = tool_parse_id(given.argument('p', "0")),
          .tid = tool_parse_id(given.argument('t', "0"))};
}

// Empty for the selector that matches every connection.
std::string selector_text(const CONN_RECORD& selector) {
  // Each part starts with a space, and the messages print it as "[%s ]": a selector with number 5
  // and user ann becomes "[ cid=5 user=ann ]".
  std::string text;
  if (selector.number != 0) text += sts_format(" cid=%d", selector.number);
  if (!selector.user.view().empty()) text += sts_format(" user=%s", selector.user.view());
  if (!selector.host.view().empty()) text += sts_format(" host=%s", selector.host.view());
  if (selector.process_id != 0) text += sts_format(" pid=%d", selector.process_id);
  if (selector.tid != 0) text += sts_format(" tid=%u", selector.tid);
  return text;
}

void kill_connections(const CommandLine& command) {
  const CONN_RECORD selector = selector_of(command.parse({{'c', "cid", kRequired},
                                                          {'u', "user", kRequired},
                                                          {'n', "node", kRequired},
                                                          {'t', "tran", kRequired},
                                                          {'p', "pid", kRequired}},
                                                         kKillUsage));
  const std::string selected = selector_text(selector);
  // A selection without any criterion would match every connection, so it is turned down before
  // the database is contacted. An explicit "-c 0" counts as no criterion too.
  if (selected.empty()) tool_fail(kKillUsage, command.options.program, command.name());

  // The server kills one at a time, and passes over those that it cannot end yet.
  uint32_t killed = 0;
  // Set when the loop stopped because commits are still waiting, which changes the message, leads
  // to a second look at the connections and makes the exit status a failure.
  bool refused = false;
  std::vector<CONN_RECORD> left;
  {
    // The block closes this connection before the next one is opened to list what is left.
    const ToolConnection server(command.options);
    // The loop runs until a call does not succeed, so this status always holds the reason for
    // stopping. CONNECTNOTFOUND is the normal end: nothing that matches remains. A waiting commit
    // is printed and handled below, and other failures go to tool_require.
    sts_status status;
    while (succeeded(status = rvs_conn_kill_ctx(server, &selector))) ++killed;
    refused = status == sts::rvs::COMMITWAITSREPLICA;
    if (refused) {
      tool_print_status(status);
    } else if (status != sts::rvs::CONNECTNOTFOUND) {
      tool_require(status);
    }
  }
  if (refused) {
    // Enumerating needs the operator surface and the larger message size, as in list, which the
    // connection used for killing did not ask for.
    const ToolConnection server(command.options, {kOperatorSurface, kMonitorMessageSize});
    for (const CONN_RECORD& connection : read_connections(server)) {
      // The selector is applied again on this side, because the enumeration returns the
      // connections of everyone. Those without a transaction are left out, since the message below
      // blames a commit that waits.
      if (connection.tid != 0 && conn_selects(selector, connection)) left.push_back(connection);
    }
  }
  // A selection that is killed only in part is not reported as killed: the count says how much of
  // it was, and the lines after it name the rest.
  if (killed > 0 && !refused) {
    // The confirmation supplies the first %s, the database, itself; only the values after it are
    // passed here. If nothing matched and nothing was refused, no message is printed and the
    // command still succeeds.
    command.confirm("Database %s connection [%s ] killed\n", selected);
  } else if (killed > 0) {
    command.confirm("Database %s: %u of the connections [%s ] killed\n", killed, selected);
  }
  for (const CONN_RECORD& c : left) {
    tool_write_error(sts_format(
        "Error: Connection %d (host %s, user %s, pid %d) was not killed: the commit of its "
        "transaction %u waits for the replica to answer\n",
        c.number, c.host.view(), c.user.view(), c.process_id, c.tid));
  }
  // Thrown last, so that the count and the names of the survivors are out before the tool ends
  // with a failure status. It applies even if the second look found none left.
  if (refused) throw ToolExit{EXIT_FAILURE};
}

void count_connections(const CommandLine& command) {
  const bool full =
      command
          .parse({{'f', "full"}},
                 "Usage: %s [OPTIONS] %s\n  -h, --help      Display this help and exit\n")
          .has('f');
  CONN_COUNTERS counters{};
  uint32_t records;
  tool_require(rvs_conn_info_ctx(ToolConnection(command.options), &counters, &records));
  // One argument list serves both formats. The short one has a single placeholder and takes the
  // first argument, so the open count must stay in front.
  tool_print(full ? "Connections:\n  Active count: %d\n  Login count: %d\n  Logout count: %d\n"
                    "  Token acquired count: %d\n  Token released count: %d\n"
                  : "%d\n",
             counters.open, counters.logins, counters.logouts, counters.tokens_acquired,
             counters.tokens_released);
}

constexpr ToolCommand kCommands[] = {
    {"list", list}, {"kill", kill_connections}, {"count", count_connections}};

constexpr std::string_view kCommandList = R"(
    list               List current connections
    kill               Kill connections
    count              Count current connections
)";

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
  using namespace rv;
  // The table and the help text are separate: a command added to kCommands also needs a line in
  // kCommandList to show up in the help.
  return tool_main(
      argc, argv, {"Connection Manager", GlobalOptions::kDatabaseAndWait, kCommands, kCommandList});
}
