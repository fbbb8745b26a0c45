// rv_backup: backs a running database up, lists its backups, and restores them.

#include <algorithm>
#include <utility>

#include "rpc/calls/operator.h"
#include "runtime/files.h"
#include "runtime/text.h"
#include "tools/common/front_end.h"

namespace rv {
namespace {

using enum OptionSpec::Argument;

// Does not return: tool_fail throws ToolExit with status 1, so callers can go on as if the option
// were there.
[[noreturn]] void lacks(const CommandLine& command, std::string_view option) {
  tool_fail("Error: Missing argument: %s ... %s %s\n", command.options.program, command.name(),
            option);
}

// Called before a connection is made, so a missing -f or a refused relative path fails without
// reaching the server.
std::string file_of(const CommandLine& command, const GivenOptions& given) {
  if (!given.has('f')) lacks(command, "-f <file>");
  return tool_server_path(command.options, given.argument('f'));
}

// An unspecified mode counts as synchronous here, whereas tool_options::waits() is true only for
// an explicit wait.
bool is_synchronous(const tool_options& options) { return options.wait_mode != WaitMode::kNoWait; }

void start(const CommandLine& command) {
  const GivenOptions given = command.parse({{'f', "full"}, {'i', "incremental"}},
                                           "Usage: %s [OPTIONS] %s {-f|-i} [-h]\n"
                                           "  -f, --full         Start a full backup\n"
                                           "  -i, --incremental  Start an incremental backup\n"
                                           "  -h, --help         Display this help and exit\n");
  // last_of falls back to the first of its letters, so without this test a command with no mode
  // would start a full backup.
  if (given.all.empty()) tool_fail("Error: Backup mode not specified\n");
  // The later option wins: `-f -i` starts an incremental backup, `-i -f` a full one.
  const bool full = given.last_of("fi") == 'f';
  const ToolConnection server(command.options);
  uint64_t kb = 0;
  tool_require(
      rvs_backup_start_ctx(server, full ? BackupKind::kFull : BackupKind::kIncremental, &kb));
  // Has no line end because the size printed next finishes the line. At verbosity 0 the size
  // stands alone.
  command.confirm("Database %s %s backup started ", full ? "full" : "incremental");
  if (command.options.verbosity >= 0) tool_print("%ld Kbytes to Backup\n", kb);
}

void write(const CommandLine& command) {
  const GivenOptions given =
      command.parse({{'f', "file", kRequired}, {'s', "max-size", kRequired}},
                    "Usage: %s [OPTIONS] %s -f <device|file> -s <max size> [-h]\n"
                    "  -f, --file=...     Output device or file path on database server host\n"
                    "  -s, --max-size=... Maximum Device capacity\n"
                    "  -h, --help         Display this help and exit\n");
  const std::string path = file_of(command, given);
  const uint32_t max_kb = tool_parse_size(given.argument('s', ""));
  // tool_parse_size gives 0 for text that it cannot take, so a malformed size or one that does not
  // fit also ends here. `-s 64M` gives 65536.
  if (max_kb == 0) lacks(command, "-s <max size>");

  const ToolConnection server(command.options);
  uint64_t left_kb = 0;
  const sts_status status =
      rvs_backup_ctx(server, path, max_kb, &left_kb, is_synchronous(command.options));
  // The server's status does not carry the place that it is about.
  if (status == sts::rvs::DEVNOTFOUND) {
    // Printed here because the ToolExit that tool_fail throws carries only an exit status, and the
    // server's own message would be lost.
    tool_print_error(sts_error(status));
    tool_fail("Error: No directory %s (for %s) on the database server's host: create it first\n",
              aoctrimright(ft_getpathname(path), "/"), path);
  }
  tool_require(status);
  // Both outcomes return normally, so the printed line is what tells them apart: "continue 500
  // Kbytes" means that another write has to take the remaining 500 KB.
  if (command.options.verbosity < 0) return;
  tool_write(left_kb == 0 ? "done\n" : sts_format("continue %d Kbytes\n", left_kb));
}

void end(const CommandLine& command) {
  const bool cancel = command
                          .parse({{'c', "cancel"}},
                                 "Usage: %s [OPTIONS] %s [-c] [-h]\n"
                                 "  -c, --cancel    Force to cancel the active backup\n"
                                 "  -h, --help      Display this help and exit\n")
                          .has('c');
  {
    // The inner block ends the connection before the confirmation is printed.
    const ToolConnection server(command.options);
    const sts_status status = rvs_backup_end_ctx(server, cancel);
    // Handled ahead of tool_require, which would raise the status without the advice on how to go
    // on.
    if (status == sts::rvs::BACKUPACTIVE) {
      // As after a write that failed.
      tool_print_status(status);
      tool_fail("The backup has data left to write: write it, or cancel the backup with end -c\n");
    }
    tool_require(status);
    if (command.options.wait_mode != WaitMode::kUnspecified) {
      tool_require(rvs_wait_for_adm_operation_ctx(server, AdmOperation::kBackup));
    }
  }
  command.confirm("Database %s active backup %s\n", cancel ? "canceled" : "completed");
}

struct JournalEntry {
  std::string text;
  uint32_t kb = 0;
  ltime first = 0;
  ltime last = 0;
  rvs_timestamp date;

  // An entry with any other text stands for one file of the backup, and list() prints that text as
  // its path.
  bool closes_backup() const {
    return text == kFullBackupEntry || text == kIncrementalBackupEntry ||
           text == kCancelledBackupEntry;
  }
};

std::vector<JournalEntry> read_journal(rvs_connection* server, uint32_t version) {
  uint32_t stream = 0;
  tool_require(rvs_backup_silo_enum_start_ctx(server, &stream));
  std::vector<JournalEntry> entries;
  char room[sizeof(PathField)];
  OutBuffer<char> text(room);
  // The loop's increment appends `entry`, so the call that reports ENDOFSTREAM adds nothing. The
  // same object is filled again each round, and the vector keeps copies.
  for (JournalEntry entry;; entries.push_back(entry)) {
    const sts_status status = rvs_backup_silo_enum_ctx(server, stream, version, text, &entry.kb,
                                                       &entry.first, &entry.last, &entry.date);
    if (status == sts::rvs::ENDOFSTREAM) break;
    tool_require(status);
    entry.text.assign(room, text.size());
  }
  rvs_backup_silo_enum_end_ctx(server, stream);
  return entries;
}

void list(const CommandLine& command) {
  const GivenOptions given =
      command.parse({{'l', "log", kRequired}},
                    "Usage: %s [OPTIONS] %s [-l [<n>]] [-h]\n"
                    "  -l, --log=...   Backup log version (0 current, 1 most recent, ...)\n"
                    "  -h, --help      Display this help and exit\n");
  // A negative version is taken as 0, the current log. Version 0 shows as `<database>.bjl`,
  // version 2 as `<database>.bjl_2`.
  const int32_t version = std::max(tool_parse_number(given.argument('l', "0")), 0);
  const ToolConnection server(command.options);
  tool_print("Backups from log file: %s.bjl%s\n", command.options.database,
             version > 0 ? sts_format("_%d", version) : "");
  tool_write(" Id:Date               :Start time:  End time:   Size(K):Path\n");

  uint32_t files = 0;
  uint64_t total_kb = 0;
  for (const JournalEntry& entry : read_journal(server, version)) {
    const auto print = [&](char kind, uint32_t number, uint64_t kb, std::string_view path) {
      tool_print("%c%2d:%s:%10d:%10d:%10d:%s\n", kind, number,
                 rvs_time_ascii(rvs_utc_to_local(entry.date), "%Y/%m/%D %H:%M:%S"), entry.first,
                 entry.last, kb, path);
    };
    if (entry.closes_backup()) {
      // Files of 100 and 50 KB print as S 1 and S 2; the closing entry then prints the first
      // letter of its text with 2 and 150. std::exchange sets both sums back to zero for the next
      // backup. Files that no closing entry follows get no line of totals.
      print(entry.text.front(), std::exchange(files, 0), std::exchange(total_kb, 0), "");
    } else {
      total_kb += entry.kb;
      print('S', ++files, entry.kb, entry.text);
    }
  }
}

void restore(const CommandLine& command) {
  const GivenOptions given =
      command.parse({{'f', "file", kRequired}, {'s', "shutdown"}},
                    "Usage: %s [OPTIONS] %s -f <device|file> [-s] [-h]\n"
                    "  -f, --file=...  Input device or file path on database server host\n"
                    "  -s, --shutdown  Shutdown the server after restore\n"
                    "  -h, --help      Display this help and exit\n");
  const std::string path = file_of(command, given);
  const bool synchronous = is_synchronous(command.options);
  ToolConnection server(command.options);
  tool_require(rvs_restore_ctx(server, path, synchronous, given.has('s')));
  tool_print("\nRestore %s from device '%s'\n", synchronous ? "completed" : "started", path);
  // With -s the server shuts down after the restore, so its connection is dropped as one that the
  // server has closed. This is why `server` is not const here, unlike in the other commands.
  if (given.has('s')) server.abandon();
}

// A new command needs a line here and one in kCommandList, which is only text for the usage.
constexpr ToolCommand kCommands[] = {
    {"start", start}, {"write", write}, {"end", end}, {"list", list}, {"restore", restore}};

constexpr std::string_view kCommandList = R"(
    start              Start a backup session
    write              Write backup data
    end                End a backup session
    list               List backup information
    restore            Restore a database from a backup file or device
)";

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
  using namespace rv;
  // The wait options are asked for because write, end and restore read `wait_mode`.
  return tool_main(argc, argv,
                   {"Backup Manager", GlobalOptions::kDatabaseAndWait, kCommands, kCommandList});
}
