// rv_version: lists, declares and removes the named snapshots of a running database.

#include <cstdlib>

#include "rpc/calls/base.h"
#include "tools/common/front_end.h"

namespace rv {
namespace {

using enum OptionSpec::Argument;

constexpr int32_t kNoTimeLimit = -1;

struct Snapshot {
  std::string name;
  ltime time;
};

// Those older than `before`; all for 0.
std::vector<Snapshot> read_snapshots(rvs_connection* server, ltime before) {
  // The stream stays open on the server between calls. Its end is an expected status, so the loop
  // tests for it before tool_require sees the result; otherwise a normal finish would count as a
  // failure.
  uint32_t stream = 0;
  tool_require(rvs_stime_enum_start_ctx(server, before, &stream));
  std::vector<Snapshot> snapshots;
  char room[256];
  OutBuffer<char> name(room);
  ltime time = 0;
  for (sts_status status;
       (status = rvs_stime_enum_ctx(server, stream, name, &time)) != sts::rvs::ENDOFSTREAM;) {
    tool_require(status);
    // `room` is reused for each row, so the name is copied out, by the length that the call
    // reported, before the next fetch overwrites it.
    snapshots.push_back({std::string(room, name.size()), time});
  }
  rvs_stime_enum_end_ctx(server, stream);
  return snapshots;
}

// Throws instead of calling exit, so that the destructors of the callers' locals still run. The
// complaint has to bring its own newline.
[[noreturn]] void refuse(std::string_view complaint) {
  tool_write(complaint);
  throw ToolExit{EXIT_FAILURE};
}

void list(const CommandLine& command) {
  const GivenOptions given =
      command.parse({{'s', "start-time", kRequired}},
                    "Usage: %s [OPTIONS] %s [-s <ltime>]\n"
                    "  -s, --start-time=...  List version older than this logical time\n"
                    "  -h, --help            Display this help and exit\n");
  // Without -s the text "0" is parsed, and read_snapshots takes 0 as no limit.
  const ltime before = tool_parse_id(given.argument('s', "0"));
  const ToolConnection server(command.options);
  ltime now = 0;
  tool_require(rvs_time_ctx(server, &now));
  tool_print("List of snapshots for database %s at time %u\n", command.options.database, now);
  const std::vector<Snapshot> snapshots = read_snapshots(server, before);
  tool_write(snapshots.empty() ? "Snapshots: None\n"
                               : "Label                          :     LTime:\n");
  // The widths 31 and 10 match the header above: "Label" padded to 31 columns, then "LTime"
  // right-aligned in 10.
  for (const Snapshot& snapshot : snapshots)
    tool_print("%-31s:%10u:\n", snapshot.name, snapshot.time);
}

void declare(const CommandLine& command) {
  const char* name = command
                         .parse({{'n', "name", kRequired}},
                                "Usage: %s [OPTIONS] %s -n <name> [-h]\n"
                                "  -n, --name=...  Tag name\n"
                                "  -h, --help      Display this help and exit\n")
                         .argument('n');
  if (!name) refuse("Error: Not tag name specified\n");
  ltime time = 0;
  // The connection is a temporary that lives until the end of this statement, so it is gone before
  // the confirmation is printed.
  tool_require(
      rvs_stime_declare_ctx(ToolConnection(command.options), name, &time, kNoTimeLimit, nullptr));
  command.confirm("Database %s snapshot %s created for time %u\n", name, time);
}

void drop(const CommandLine& command) {
  const GivenOptions given = command.parse({{'n', "name", kRequired}, {'a', "all"}},
                                           "Usage: %s [OPTIONS] %s -n <name> | -a [-h]\n"
                                           "  -n, --name=...  Tag name\n"
                                           "  -a, --all       All named versions\n"
                                           "  -h, --help      Display this help and exit\n");
  // Checked before connecting, so a command line without an operation opens no connection.
  if (given.all.empty()) refuse("Error: No drop operation specified\n");
  const ToolConnection server(command.options);
  // When both -n and -a are given, the later one decides: "-n x -a" removes all, "-a -n x" only x.
  // A single name becomes a one-element list with time 0, which the loop does not read.
  const std::vector<Snapshot> snapshots = given.last_of("na") == 'a'
                                              ? read_snapshots(server, 0)
                                              : std::vector<Snapshot>{{given.argument('n')}};
  // The list is complete and its stream ended before the first removal. A failure stops the loop,
  // and the snapshots already removed stay removed.
  for (const Snapshot& snapshot : snapshots) {
    tool_require(rvs_stime_undeclare_ctx(server, snapshot.name, kNoTimeLimit, nullptr));
    command.confirm("Database %s snapshot %s removed\n", snapshot.name);
  }
}

// Synonyms share one function. The names are repeated by hand in kCommandList, so a new command
// needs an entry in both.
constexpr ToolCommand kCommands[] = {
    {"list", list}, {"undeclare", drop}, {"drop", drop}, {"declare", declare}, {"tag", declare}};

constexpr std::string_view kCommandList = R"(
    list               List named logical time
    declare|tag        Tag the current logical time
    undeclare|drop     Remove a named logical time
)";

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
  using namespace rv;
  return tool_main(
      argc, argv,
      {"Database Snapshot Manager", GlobalOptions::kDatabaseAndWait, kCommands, kCommandList});
}
