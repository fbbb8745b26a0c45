/*
 * Controls the recording of a database's activity on its server and exports the recorded samples
 * as tab-separated text. The command reduces its options to one action and a time range, then
 * starts or stops the recorder, shows its state, or writes the file. For an export the samples are
 * fetched in batches over the monitor endpoint and held in memory. Their counters are running
 * totals, so each line of the file is made from a sample and the one before it. The log header
 * that comes with them supplies the start and the interval from which the times are worked out.
 */
#include "rpc/calls/monitor.h"
#include "runtime/files.h"
#include "tools/rv_server/commands.h"

namespace rv {
namespace {

constexpr std::string_view kUsage =
    R"(Usage: %s [OPTIONS] %s -s | -e | -i | -w -f <csv file> -r h6|h12|d1|d7|d30 [-h]
  -s, --start     Start the recording of the database activity
  -e, --end       End the recording of the database activity session
  -i, --info      Provide information about the database recording activity
  -w, --write     Write the database activity into a CSV file
  -f, --file=...  Specify the CSV file
  -r, --range=... Time range elected from the database activity session (default h6)
  -h, --help      Display this help and exit
)";

// The names stand in the order in which csv_line writes its eleven fields; a column added or moved
// here has to change there too.
constexpr std::string_view kColumns =
    "timestamp\tnode_cpu_usage\tprocess_cpu_usage\thit_ratio\tcache_fetch_counter\t"
    "cache_fetch_read_counter\tconn_count\tcalls_counter\twrite_rate\tread_rate\tvc_active\n";

struct TimeRange {
  std::string_view word;
  uint32_t hours;
  const char* text;
};

// The first entry is the default range. The texts begin with a space because the message that
// takes them has none before its %s.
constexpr TimeRange kRanges[] = {{"h6", 6, " 6 hours"},
                                 {"h12", 12, " 12 hours"},
                                 {"d1", 24, " 1 day"},
                                 {"d7", 168, " 7 days"},
                                 {"d30", 720, " 30 days"}};

// Works out the time from the position: with a start at 10:00 and an interval of 5 minutes, index
// 3 is 10:15. The minutes are added in UTC and converted afterwards, so samples on both sides of a
// clock change get the right local time.
std::string time_of_sample(const MON_ACTIVITY_LOG& log, size_t index) {
  rvs_timestamp time = log.start;
  time.minutes += index * log.sampling_minutes;
  const rvs_time_fields local = rvs_time_split(rvs_utc_to_local(time));
  return sts_format("%04d-%02d-%02d %02d:%02d:%02d", local.year, local.month, local.day, local.hour,
                    local.minute, local.second);
}

void print_start_and_interval(const MON_ACTIVITY_LOG& log) {
  tool_print("  Starting date:     %s\n  Sampling interval: %d minute(s)\n", time_of_sample(log, 0),
             log.sampling_minutes);
}

void print_state(const CommandLine& command) {
  uint32_t running = 0;
  uint32_t available = 0;
  MON_ACTIVITY_LOG log{};
  // The connection is a temporary that ends with this statement, before anything is printed.
  tool_require(rvs_monitor_activity_state_ctx(ToolConnection(command.options, kMonitorEndpoint),
                                              &running, &log, &available));
  tool_print("Database %s log activity recording is %s\nActivity recording:\n",
             command.options.database, running ? "running" : "not running");
  // Without records, the start and the interval are left out.
  if (!available) return tool_write("  No records available\n");
  print_start_and_interval(log);
  tool_print("  Available records: %d\n", log.available);
}

// Fills log as well as returning the samples; write_csv needs it to date them.
std::vector<MON_ACTIVITY> read_samples(rvs_connection* server, uint32_t hours,
                                       MON_ACTIVITY_LOG& log) {
  constexpr size_t kSamplesPerCall = 2500;
  uint32_t enumeration = 0;
  uint32_t available = 0;
  tool_require(rvs_monitor_activity_enum_start_ctx(server, hours, &enumeration, &log, &available));

  std::vector<MON_ACTIVITY> samples;
  std::vector<MON_ACTIVITY> room(kSamplesPerCall);
  // The batch writes into room, which has to keep its size and outlive it. Each call uses the same
  // space again, so the samples are copied out before the next one.
  OutBuffer<MON_ACTIVITY> batch(room);
  sts_status status;
  while (succeeded(status = rvs_monitor_activity_enum_ctx(server, enumeration, batch))) {
    samples.insert(samples.end(), batch.filled().begin(), batch.filled().end());
  }
  // The loop ends on any status that is not a success. The end of the stream is the expected one;
  // another is reported as an error, so that a partial result is not taken for a whole one.
  if (status != sts::rvsmon::ENDOFSTREAM) tool_require(status);
  tool_require(rvs_monitor_activity_enum_end_ctx(server, enumeration));
  return samples;
}

// Takes the difference of two totals: fetches from 1000 to 1500 and reads from 100 to 150 give
// 500, 50 and a hit ratio of 0.90. Without fetches the ratio is 0, which avoids a division by
// zero. The two rates are megabytes per sampling interval, not per second.
std::string csv_line(const std::string& time, const MON_ACTIVITY& before, const MON_ACTIVITY& now) {
  const uint64_t fetches = now.fetches - before.fetches;
  const uint64_t reads = now.fetch_reads - before.fetch_reads;
  const double hit_ratio = fetches == 0 ? 0 : 1 - static_cast<double>(reads) / fetches;
  // The totals fall when a datafile is removed.
  const auto megabytes = [&](uint32_t pages) {
    // The unsigned difference wraps when a total falls, and the cast makes it negative again: from
    // 1000 down to 400 gives -600, written as 0. A rise of 640 pages of 16 KB gives 10.00.
    return std::max(static_cast<int32_t>(pages), 0) * (now.page_kb / 1024.0);
  };
  return sts_format("%s\t%d\t%d\t%.2f\t%d\t%d\t%d\t%d\t%.2f\t%.2f\t%d\n", time, now.node_cpu,
                    now.process_cpu, hit_ratio, fetches, reads, now.connections,
                    now.calls - before.calls, megabytes(now.pages_written - before.pages_written),
                    megabytes(now.pages_read - before.pages_read), now.collecting);
}

void write_csv(const CommandLine& command, const TimeRange& range, const char* path) {
  // Tested before the connection is made, so a missing file name costs no work on the server.
  if (!path) tool_fail("Error: Missing argument\n");
  MON_ACTIVITY_LOG log{};
  const std::vector<MON_ACTIVITY> samples =
      read_samples(ToolConnection(command.options, kMonitorEndpoint), range.hours, log);

  std::string csv(kColumns);
  for (size_t i = 0; i < samples.size(); ++i) {
    // The first sample has none before it and is compared with itself, so its differences are 0.
    csv += csv_line(time_of_sample(log, i), samples[i == 0 ? 0 : i - 1], samples[i]);
  }
  if (const sts_status status = ft_replacefile(path, csv, kPrivateFile); failed(status)) {
    sts_raise(status, path);
  }

  if (command.options.verbosity <= 0) return;
  // The database name for the first %s is not among the arguments here; confirm supplies it.
  command.confirm("Database %s log activity for the most recent%s range:\n", range.text);
  print_start_and_interval(log);
  tool_print("  Expected records:  %d\n  Collected records: %d\n", log.expected, samples.size());
  if (command.options.verbosity > 1) tool_print("  Available records: %d\n", log.available);
}

void switch_recorder(const CommandLine& command, RecorderMode mode) {
  tool_require(
      rvs_monitor_activity_record_ctx(ToolConnection(command.options, kMonitorEndpoint), mode));
  command.confirm("Database %s log activity %s\n",
                  mode == RecorderMode::kStart ? "started" : "stopped");
}

}  // namespace

void server_cmd_logactivity(const CommandLine& command) {
  const GivenOptions given = command.parse({{'s', "start"},
                                            {'e', "end"},
                                            {'i', "info"},
                                            {'w', "write"},
                                            {'f', "file", OptionSpec::Argument::kRequired},
                                            {'r', "range", OptionSpec::Argument::kRequired}},
                                           kUsage);
  int action = 0;
  const TimeRange* range = kRanges;
  // Options are taken in the order given, and the last action wins. A range implies writing, and
  // -w goes back to the default range: -w -r d7 covers seven days, but -r d7 -w six hours. An
  // unknown range word changes neither action nor range. The file name is no action and is looked
  // up at the end.
  for (const Option& option : given.all) {
    if (option.letter == 'r') {
      const auto named = std::ranges::find(kRanges, option.argument, &TimeRange::word);
      if (named == std::end(kRanges)) continue;
      range = named;
      action = 'w';
    } else if (option.letter != 'f') {
      action = option.letter;
      if (action == 'w') range = kRanges;
    }
  }

  switch (action) {
    case 's':
      return switch_recorder(command, RecorderMode::kStart);
    case 'e':
      return switch_recorder(command, RecorderMode::kStop);
    case 'i':
      return print_state(command);
    case 'w':
      return write_csv(command, *range, given.argument('f'));
    default:
      tool_fail("Error: Missing argument\n");
  }
}

}  // namespace rv
