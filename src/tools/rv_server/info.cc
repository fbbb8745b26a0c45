/*
 * Prints what a running database server tells about itself, either as a full report or as bare
 * values, one to a line. The command parses its options, opens one connection and fetches one
 * record, which the print functions then read. The full report goes through the database, the
 * configuration and the current state in that order. Of the single values, some come from the
 * record already fetched and others are asked of the server afresh, so the connection has to stay
 * open until the printing is done.
 */
#include <algorithm>

#include "rpc/calls/base.h"
#include "rpc/calls/operator.h"
#include "tools/common/server_texts.h"
#include "tools/rv_server/commands.h"

namespace rv {
namespace {

constexpr std::string_view kUsage = R"(Usage: %s [OPTIONS] %s [-Vlbcpsth]
  -a, --all           List all information (default)
  -V, --version       Server version
  -l, --ltime         Current logical time
  -b, --backup-ltime  Last backup logical time
  -c, --collect-ltime Highest collected logical time
  -p, --page-cache    Page cache size (in Mbytes)
  -s, --surrogate     Max surrogate
  -t, --tran-mgr      Transaction manager state
  -h, --help          Display this help and exit
)";

constexpr const char* kNotAvailable = "not available";

const char* yes_no(uint32_t flag) { return flag ? "yes" : "no"; }
const char* enabled(uint32_t flag) { return flag ? "enabled" : "disabled"; }
const char* automatic(uint32_t flag) { return flag ? "automatic" : "manual"; }

std::string version_text(const std::array<uint8_t, 4>& v) {
  return sts_format("%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
}

// Widens the page size first, so that the product is formed in 64 bits: 16 KB times 25600 pages
// gives 409600 KB, shown as 400 MB. The division comes last and rounds down, so a cache below 1 MB
// shows as 0.
uint64_t cache_megabytes(const SERVER_INFO_RECORD& info) {
  return uint64_t{info.page_kb} * info.cache_pages / 1024;
}

void print_status(const std::string& database, const SERVER_INFO_RECORD& info) {
  tool_write("Database:\n");
  tool_print("  Name: %s\n", database);
  tool_print("  Server version: %s\n", version_text(info.server_version));
  tool_print("  Datafile version: %s\n", version_text(info.datafile_version));
  tool_write("Status:\n");
  tool_print("  Start date: %s\n", server_date_text(info.start_time));
  tool_print("  Server uptime: %s\n", server_uptime_text(info.start_time));
  tool_print("  Backup date: %s\n", server_date_text(info.last_backup_date));
  tool_print("  Version collection date: %s\n", server_date_text(info.collection_date));
  // A count of zero leaves the line out.
  if (info.collection_count != 0)
    tool_print("  Version collection count: %d\n", info.collection_count);
}

void print_configuration(const SERVER_INFO_RECORD& info) {
  tool_write("Configuration:\n");
  tool_print("  Page size: %d Kbytes\n", info.page_kb);
  tool_print("  Page cache size: %d Mbytes\n", cache_megabytes(info));
  tool_write("  Object table cache size: ");
  // A limit of 0 stands for no limit. The number is passed in either case, though the second text
  // has no place for it.
  tool_print(info.object_table_mb != 0 ? "%d Mbytes\n" : "no upper limit\n", info.object_table_mb);
  tool_print("  Server failover: %s\n", enabled(info.is_replica));
  tool_print("  Datafile in-memory: %s\n", yes_no(info.in_memory));
  tool_print("  Datafile direct-io: %s\n", yes_no(info.direct_io));
  tool_print("  Datafile full init: %s\n", yes_no(info.full_init));
  // This size is shown when the datafile is not fully initialised, and the extension size below
  // when it extends by itself, so the number of lines in the report varies with the settings.
  if (!info.full_init) tool_print("  Datafile init size: %d Mbytes\n", info.initial_mb);
  tool_print("  Datafile extension: %s\n", automatic(info.auto_extend));
  if (info.auto_extend) tool_print("  Datafile auto-extend size: %d Mbytes\n", info.extend_mb);
  tool_print("  Access control: %s\n", enabled(info.access_control));
  tool_print("  Version collection: %s\n", automatic(info.auto_collect));
  tool_print("  Auto collection run frequency: %d secs\n", info.collect_seconds);
  tool_print("  Auto clear object table run frequency: %d secs\n", info.clearing_seconds);
  // Level 0 prints no line; the command that sets the level describes 0 as automatic.
  if (info.clearing_level != 0) {
    const auto& sizes = info.clearing_megabytes;
    tool_print("  Auto clear object table run level: %d %% [%d MB, %d MB, %d MB]\n",
               info.clearing_level, sizes[0], sizes[1], sizes[2]);
  }
}

void print_state(const SERVER_INFO_RECORD& info) {
  tool_write("Current State:\n");
  tool_print("  Transaction manager: %s\n", enabled(info.transactions_enabled));
  tool_print("  Current logical time: %u\n", info.current_time);
  tool_print("  Version collection active: %s\n", yes_no(info.collection_active));
  tool_print("  Highest collected logical time: %u\n", info.collected_time);
  // Zero means that there is no backup time to show. The constant text becomes a std::string here,
  // because both branches need one type.
  tool_print("  Last backup logical time: %s\n",
             info.last_backup_time != 0 ? std::to_string(info.last_backup_time) : kNotAvailable);
  // The labels depend on the order of the array.
  const auto& ids = info.surrogates;
  tool_print("Surrogate:\n  Internal: %u\n  Attribute: %u\n  Relationship: %u\n  Transaction: %u\n",
             ids[0], ids[1], ids[2], ids[3]);
}

// Writes values without labels, in the fixed order of the tests below and not in that of the
// command line: -c -V prints the version first.
void print_selected(const GivenOptions& given, rvs_connection* server,
                    const SERVER_INFO_RECORD& info) {
  // Asks the server at the moment of printing, so this answer can be newer than the record in
  // info.
  const auto print_answer = [&](const auto& call) {
    uint32_t answer = 0;
    tool_require(call(server, &answer));
    tool_print("%u\n", answer);
  };
  if (given.has('V')) tool_print("%s\n", version_text(info.server_version));
  if (given.has('l')) print_answer(rvs_time_ctx);
  if (given.has('p')) tool_print("%d\n", cache_megabytes(info));
  // Prints a plain 0 where the full report says "not available".
  if (given.has('b')) tool_print("%u\n", info.last_backup_time);
  // Surrogates of 10, 400, 25 and 7 print 400.
  if (given.has('s')) tool_print("%u\n", std::ranges::max(info.surrogates));
  if (given.has('t')) print_answer(rvs_tran_enabled_ctx);
  if (given.has('c')) print_answer(rvs_max_collect_time_ctx);
}

}  // namespace

void server_cmd_info(const CommandLine& command) {
  const GivenOptions given = command.parse({{'a', "all"},
                                            {'V', "version"},
                                            {'l', "ltime"},
                                            {'b', "backup-ltime"},
                                            {'c', "collect-ltime"},
                                            {'p', "page-cache"},
                                            {'s', "surrogate"},
                                            {'t', "tran-mgr"}},
                                           kUsage);
  const ToolConnection server(command.options);
  SERVER_INFO_RECORD info{};
  tool_require(rvs_get_server_info_ctx(server, &info, nullptr));
  // The last of these letters decides: -V -a gives the full report, and -a -V the version alone,
  // as print_selected does not look at 'a'.
  if (given.last_of("aVlbcpst") != 'a') return print_selected(given, server, info);
  print_status(command.options.database, info);
  print_configuration(info);
  print_state(info);
}

}  // namespace rv
