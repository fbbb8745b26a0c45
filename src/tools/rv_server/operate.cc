// The commands that change something in a running server.

#include "rpc/calls/operator.h"
#include "rpc/calls/replication.h"
#include "runtime/config.h"
#include "runtime/files.h"
#include "tools/rv_server/commands.h"

namespace rv {
namespace {

using enum OptionSpec::Argument;

// What the server logs when a stop leaves commits that waited for the replica prepared.
constexpr std::string_view kLeftPrepared = "The commits that waited for replica database ";
// The text around the two values that report_left_prepared cuts out: the name of the replica
// stands between the two constants, and the count between the second one and the next ')'. Both
// have to match the server's log line exactly, or the warning is silently left out.
constexpr std::string_view kLeftPreparedEnd = " are left prepared, as at a crash (";

std::string log_path(const tool_options& options) {
  return sts_format("%s/%s.log", cfg_log_directory(), options.database);
}

// Measures the text as it is read and not the file, because the result is used as an offset into
// text read in the same mode. A log that cannot be read counts as 0, and then the later search
// covers the whole of it.
size_t log_size(const tool_options& options) {
  std::string log;
  return succeeded(ft_readfile(log_path(options), ReadMode::kText, log)) ? log.size() : 0;
}

// A stop that cannot tell whether the replica has the commits that wait for it leaves them as a
// crash would, and the operator is to know: their clients were not told that they committed.
void report_left_prepared(const tool_options& options, size_t log_before) {
  std::string log;
  if (failed(ft_readfile(log_path(options), ReadMode::kText, log))) return;
  // Looks just at what was logged since the size was taken, so that a line from an earlier stop is
  // not reported again. A log that is now shorter cannot be the one that was measured, so it is
  // searched from its beginning.
  const size_t at = log.find(kLeftPrepared, log.size() >= log_before ? log_before : 0);
  if (at == std::string::npos) return;
  const size_t name = at + kLeftPrepared.size();
  // For a line that names sales and ends in "crash (3)", name points at "sales", name_end just
  // behind it, and count at the "3".
  const size_t name_end = log.find(kLeftPreparedEnd, name);
  if (name_end == std::string::npos) return;
  const size_t count = name_end + kLeftPreparedEnd.size();
  tool_write_error(sts_format(
      "Warning: Database %s left the commits that waited for replica database %s prepared, as at a "
      "crash (%s): their clients were not told that they committed, and the next start settles "
      "them with the replica: see %s\n",
      options.database, log.substr(name, name_end - name),
      log.substr(count, log.find(')', count) - count), log_path(options)));
}

// The replica that the database replicates to, when it is a master.
std::optional<std::string> replica_of(const tool_options& options) {
  ConnectionPtr connection;
  if (failed(tool_try_connect(options, {kObjectStorageSurface}, connection))) return std::nullopt;
  char room[kReplicaNameSize] = {};
  OutBuffer<char> partner(room);
  uint32_t flags = 0, pending = 0, no_retry = 0;
  if (failed(rvs_mob_replicate_info_ctx(connection.get(), partner, &flags, &pending, &no_retry)) ||
      (flags & kReplicationIsEstablished) == 0) {
    return std::nullopt;
  }
  // Cuts the name at the first zero byte, whether or not the reported size includes one. Without a
  // zero byte, find() gives npos and the whole name is kept.
  const std::string_view name(room, partner.size());
  return std::string(name.substr(0, name.find('\0')));
}

// A graceful stop waits for no client: each one is to end first, or the stop is to be forced. A
// commit that waits for the replica keeps its connection until the replica answers.
[[noreturn]] void refuse_busy_stop(const tool_options& options, sts_status status) {
  // The status is printed before the server is asked about its replica, so the reason for the
  // refusal comes out first.
  tool_print_status(status);
  const std::optional<std::string> replica = replica_of(options);
  tool_fail(
      "Error: Database %s was not stopped: other clients are connected to it (rv_connection list "
      "shows them).\nEnd them, or stop it with -f, which ends their connections%s\n",
      options.database,
      replica ? sts_format(": a commit that waits for replica database %s is then left prepared, "
                           "as at a crash, and the next start settles it with the replica",
                           *replica)
              : std::string());
}

// Opens a connection for this one call, and a failure ends the command before its caller confirms
// anything.
void set_collect_option(const CommandLine& command, CollectOption option, int32_t value) {
  tool_require(rvs_set_collect_option_ctx(ToolConnection(command.options), option, value));
}

}  // namespace

void server_cmd_stop(const CommandLine& command) {
  const auto given = command.parse(
      {{'f', "force"}, {'g', "graceful"}, {'k', "kill"}},
      "Usage: %s [OPTIONS] %s [-gfkh]\n"
      "  -g, --graceful  Graceful shutdown of a server with no connected clients (default)\n"
      "  -f, --force     Force shutdown even if clients are still connected\n"
      "  -k, --kill      Force shutdown without checkpointing data\n"
      "  -h, --help      Display this help and exit\n");
  const int letter = given.last_of("gfk");
  // Of several options the last one wins, and anything but f or k is a graceful stop.
  const auto [mode, name] = letter == 'f'   ? std::pair(ShutdownMode::kForce, "force")
                            : letter == 'k' ? std::pair(ShutdownMode::kKill, "kill")
                                            : std::pair(ShutdownMode::kGraceful, "graceful");

  const rvs_timestamp start = rvs_time_get();
  ToolConnection server(command.options);
  // Has to be taken before the shutdown request, or the lines that the stop itself writes would
  // fall outside the search made afterwards.
  const size_t log_before = log_size(command.options);
  // The mode and the wait flag travel in one number. The answers that need advice of their own are
  // dealt with first, and the general check comes after them.
  const sts_status status = rvs_shutdown_ctx(
      server, static_cast<uint32_t>(mode) | (command.options.waits() ? kShutdownWaitBit : 0));
  if (status == sts::rvs::SHUTDOWNFULL) {
    // The final checkpoint needs pages that no datafile has left; the server goes on running.
    tool_print_status(status);
    tool_fail(
        "Error: Database %s was not stopped: every datafile is full.\n"
        "Add space with rv_file (extend, add or autoextend), or stop it with -k, which skips the "
        "final checkpoint\n",
        command.options.database);
  }
  // Does not return, so the code below is reached just when the stop was not refused for this
  // reason.
  if (status == sts::rvs::NONEXCLUSIVE) refuse_busy_stop(command.options, status);
  // A server may be gone before its answer has left.
  if (status != sts::rvs::NOSUCHSERVER && status != sts::rvs::DISCONNECT) tool_require(status);
  // Comes after the checks, because a refused stop leaves a server that goes on running.
  server.abandon();

  command.confirm("Database %s stopped with the %s option\n", name);
  report_left_prepared(command.options, log_before);
  if (command.options.verbosity > 1) {
    // Passing the start twice gives the first line an elapsed time of zero, the point from which
    // the second one counts.
    tool_print_elapsed("Start shutdown", start, start);
    tool_print_elapsed("End shutdown", start, rvs_time_get());
  }
}

void server_cmd_checkpoint(const CommandLine& command) {
  command.parse({}, "Usage: %s [OPTIONS] %s [-h]\n  -h, --help\tDisplay this help and exit\n");
  {
    // The inner block ends the connection before the message is printed.
    const ToolConnection server(command.options);
    tool_require(rvs_silo_checkpoint_ctx(server));
    // The request and the waiting are two calls. Without waiting, the command goes on as soon as
    // the request is accepted.
    if (command.options.waits()) {
      tool_require(rvs_wait_for_adm_operation_ctx(server, AdmOperation::kCheckpoint));
    }
  }
  command.confirm("Database %s checkpoint completed\n");
}

void server_cmd_rotate(const CommandLine& command) {
  const auto given = command.parse({{'s', "server"}, {'b', "backup"}},
                                   "Usage: %s [OPTIONS] %s [-s|-b] [-h]\n"
                                   "  -s, --server      Server log (default)\n"
                                   "  -b, --backup      Backup journal log\n"
                                   "  -h, --help        Display this help and exit\n");
  // -s -b recycles the journal, -b -s the server log.
  const bool journal = given.last_of("sb") == 'b';
  tool_require(rvs_new_log_file_ctx(ToolConnection(command.options),
                                    journal ? LogKind::kBackupJournal : LogKind::kServer));
  command.confirm("Database %s %s log recycled\n", journal ? "backup journal" : "server");
}

void server_cmd_collect(const CommandLine& command) {
  const auto given =
      command.parse({{'l', "level", kRequired}, {'t', "timeout", kRequired}},
                    "Usage: %s [OPTIONS] %s [-l {0|1|2}] [-t <time>] [-h]\n"
                    "  -l, --level=...    Version collect level 0, 1 or 2 (default 0)\n"
                    "  -t, --timeout=...  Max collect duration in minutes (0 unlimited)\n"
                    "  -h, --help         Display this help and exit\n");
  // Kept unsigned, so that one comparison refuses both ends: -1 becomes 4294967295 and fails like
  // 3 would if the highest level is 2.
  const uint32_t level = tool_parse_number(given.argument('l', "0"));
  if (level > kMaxCollectLevel) tool_fail("Error: Invalid level value\n");
  // A negative time is raised to 0, which the usage gives as unlimited.
  const int32_t minutes = std::max(0, tool_parse_number(given.argument('t', "0")));

  const bool waits = command.options.waits();
  const rvs_timestamp start = rvs_time_get();
  // Stays equal to start unless another collection had to be waited for.
  rvs_timestamp own_start = start;
  {
    const ToolConnection server(command.options);
    sts_status status;
    // When a collection is already active, waits for it and asks again. It is a loop because yet
    // another one may have begun in the meantime. Without waiting, the loop ends at once and the
    // status is reported as an error below.
    while ((status = rvs_collect_versions_ctx(server, level, minutes)) == sts::rvs::VCACTIVE &&
           waits) {
      tool_require(rvs_wait_for_adm_operation_ctx(server, AdmOperation::kCollect));
      own_start = rvs_time_get();
    }
    tool_require(status);
    // The loop waits for collections that others began; this waits for the one requested here.
    if (waits) tool_require(rvs_wait_for_adm_operation_ctx(server, AdmOperation::kCollect));
  }

  command.confirm("Database %s version collection level %d%s completed\n", level,
                  minutes > 0 ? sts_format(" with maximum run of %d minute(s)", minutes) : "");
  if (command.options.verbosity > 1) {
    tool_print_elapsed("Start collection", start, start);
    // The time spent on collections that were already active. It is zero when the first request
    // was accepted.
    tool_print_elapsed("End active collect", start, own_start);
    tool_print_elapsed("End collection", start, rvs_time_get());
  }
}

void server_cmd_autocollect(const CommandLine& command) {
  const auto given = command.parse({{'e', "enable"}, {'d', "disable"}},
                                   "Usage: %s [OPTIONS] %s {-e|-d}\n"
                                   "  -e, --enable    Enable autocollect (default)\n"
                                   "  -d, --disable   Disable autocollect\n"
                                   "  -h, --help      Display this help and exit\n");
  // With both options given, the last one decides: -e -d disables.
  const bool enable = given.last_of("ed") == 'e';
  set_collect_option(command, enable ? CollectOption::kAutomaticOn : CollectOption::kAutomaticOff,
                     0);
  command.confirm("Database %s autocollect %s\n", enable ? "enabled" : "disabled");
}

void server_cmd_setrunfrequency(const CommandLine& command) {
  const auto given = command.parse({{'a', "autovc"}, {'c', "clearot"}, {'f', "freq", kRequired}},
                                   "Usage: %s [OPTIONS] %s [-a|-c] -f <freq>\n"
                                   "  -a, --autovc    Set auto-collect run frequency (default)\n"
                                   "  -c, --clearot   Set clear object table run frequency\n"
                                   "  -f, --freq=...  run frequency in seconds\n"
                                   "  -h, --help      Display this help and exit\n");
  const int32_t seconds = tool_parse_number(given.argument('f', "0"));
  // A missing -f reads as 0, so it ends here in the same way as a written 0, before a connection
  // is made.
  if (seconds == 0) tool_fail("Usage: %s -f <freq>\n", command.name());
  // The last of -a and -c chooses which of the two frequencies is set.
  const bool clearing = given.last_of("ac") == 'c';
  set_collect_option(command,
                     clearing ? CollectOption::kClearingFrequency : CollectOption::kRunFrequency,
                     seconds);
  command.confirm("Database %s %s run frequency updated to %d second(s)\n",
                  clearing ? "Clear object table" : "Auto-collect", seconds);
}

void server_cmd_setrunlevel(const CommandLine& command) {
  const auto given =
      command.parse({{'c', "clearot"}, {'l', "level", kRequired}},
                    "Usage: %s [OPTIONS] %s [-c] -l <level>\n"
                    "  -c, --clearot   Set clear object table run level\n"
                    "  -l, --level=... run level in percentage from 10 to 90 (0 for automatic)\n"
                    "  -h, --help      Display this help and exit\n");
  // Without -l the level is 0, which sets the automatic mode. The number is passed on as parsed,
  // and a refusal by the server comes back through set_collect_option.
  const int32_t percent = tool_parse_number(given.argument('l', "0"));
  set_collect_option(command, CollectOption::kClearingLevel, percent);
  // The line break is part of the inserted text in both cases. The doubled %% becomes one % when
  // that text is formatted, so a level of 50 ends the message with " 50 %".
  command.confirm("Database %s Clear object table run level updated to%s",
                  percent == 0 ? " automatic\n" : sts_format(" %d %%\n", percent));
}

void server_cmd_extendcache(const CommandLine& command) {
  const auto given =
      command.parse({{'p', "page"}, {'o', "object"}, {'s', "size", kRequired}},
                    "Usage: %s [OPTIONS] %s [-p|-o] -s <size>[GMK] [-h]\n"
                    "  -p, --page      Page cache size (default)\n"
                    "  -o, --object    Object table cache size (set size to 0 for unlimited)\n"
                    "  -s, --size=...  New cache size (K is default)\n"
                    "  -h, --help      Display this help and exit\n");
  // The last of -p and -o decides which cache is meant.
  const bool object_table = given.last_of("po") == 'o';
  // The text is kept beside the parsed number: the test below has to tell a written 0 from other
  // text that comes to 0, and the message repeats the size as it was typed.
  const std::string_view text = given.argument('s', "");
  const uint32_t kilobytes = tool_parse_size(text);
  // The object table is sized in whole MB, and 0 lifts its limit: only a written 0 may mean that.
  const uint32_t smallest = object_table ? 1024 : 1;
  // With -o, a size of 512 means 512 KB, which is below 1024 and refused; 2048 passes. For the
  // page cache 1 KB is enough to pass this test.
  if (text != "0" && kilobytes < smallest) tool_fail("Usage: %s -s <size>\n", command.name());

  tool_require(rvs_extend_cache_ctx(ToolConnection(command.options),
                                    object_table ? CacheKind::kObjectTable : CacheKind::kPages,
                                    kilobytes));
  command.confirm("Database %s server %s cache size extended to %s\n",
                  object_table ? "object table" : "page", kilobytes == 0 ? "unlimited" : text);
}

}  // namespace rv
