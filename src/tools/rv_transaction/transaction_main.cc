// rv_transaction: shows and controls the transactions of a running database.

#include <string>
#include <utility>
#include <vector>

#include "rpc/calls/base.h"
#include "rpc/calls/monitor.h"
#include "rpc/calls/operator.h"
#include "runtime/text.h"
#include "tools/common/front_end.h"
#include "tools/common/refresh.h"

namespace rv {
namespace {

// One transaction as the server describes it. For one that is kept prepared, `user` and `host`
// name the replica's database and host instead of a client.
struct TransactionInfo {
  TranInfoName host, user;
  uint32_t process_id, connection, priority;
  ltime start_time, commit_time;
  uint32_t reads, writes, creates, deletes;
};

// The status says more than success or failure: PREPAREDKEPT comes with `t` filled in and tells
// the caller to explain the state with kept_prepared, while INVTRANID means that there is no such
// transaction.
sts_status read_info(rvs_connection* server, tid_t tid, TransactionInfo& t) {
  return rvs_tran_info_ctx(server, tid, &t.host, &t.user, &t.process_id, &t.connection, &t.priority,
                           &t.start_time, &t.commit_time, &t.reads, &t.writes, &t.creates,
                           &t.deletes);
}

// A transaction that a crash left prepared, which the server keeps until its replica's records
// show whether the replica committed it. It keeps its locks meanwhile, holding back whatever needs
// them. No client has it: the server names the replica in its user (the database) and host, where
// it knows it.
std::string kept_prepared(const TransactionInfo& t) {
  const std::string_view database = t.user.view();
  const std::string_view host = t.host.view();
  // With user "shop" and host "east" this gives "replica database shop@east", and without a host
  // "replica database shop". Without a database the host is not mentioned either, and the general
  // phrase stands in.
  const std::string replica = database.empty() ? std::string("the replica that it waited for")
                                               : sts_format("replica database %s%s%s", database,
                                                            host.empty() ? "" : "@", host);
  return sts_format("prepared, kept with its locks until replicating to %s again settles it",
                    replica);
}

tid_t required_tid(const CommandLine& command) {
  const GivenOptions given = command.parse({{'t', "tid", OptionSpec::Argument::kRequired}},
                                           "Usage: %s [OPTIONS] %s -t <tid> [-h]\n"
                                           "  -t, --tid=...   Transaction id\n"
                                           "  -h, --help      Display this help and exit\n");
  // A number that is no number, or too large for 64 bits, is none; above that the low word counts.
  int64_t number = 0;
  if (aocstrtoint64(given.argument('t', "0"), number, 0) != ParseResult::kOk) number = 0;
  const auto tid = static_cast<tid_t>(number);
  // Tested after the cast, so a missing option, text that is no number, a plain 0 and a number
  // whose low word is zero are all refused here. Zero cannot be a transaction id, since the
  // enumeration in `list` uses it for its start and its end.
  if (tid == 0) tool_fail("Error: Argument missing: -t <tid>\n");
  return tid;
}

void list(const CommandLine& command) {
  const bool wide = command
                        .parse({{'w', "wide"}},
                               "Usage: %s [OPTIONS] %s [-wh]\n"
                               "  -w, --wide      Display for wide screen (120 columns)\n"
                               "  -h, --help      Display this help and exit\n")
                        .has('w');
  const ToolConnection server(command.options);
  tool_print_list_title(command.options, server, "active transactions");
  bool any = false;
  // Collected during the loop and printed after the table, so the longer sentences do not break up
  // its rows.
  std::vector<std::pair<tid_t, std::string>> kept;
  // The call takes the previous id and replaces it with the next one; 0 starts the enumeration and
  // also ends it. The comma operator checks the call's status before the id is tested, on every
  // round.
  for (tid_t tid = 0; tool_require(rvs_tran_enum_active_ctx(server, &tid)), tid != 0;) {
    TransactionInfo t{};
    const sts_status status = read_info(server, tid, t);
    if (status == sts::rvs::INVTRANID) continue;  // it has ended meanwhile
    // PREPAREDKEPT passes this check as a success, which is why it can still be tested on the next
    // line.
    tool_require(status);
    if (status == sts::rvs::PREPAREDKEPT) kept.emplace_back(tid, kept_prepared(t));
    // The heading waits for the first transaction that could be read. If all of them end between
    // being enumerated and being read, only the "None" line appears.
    if (!any) {
      tool_write(wide ? "Tran ID   :Conn ID:Hostname                    :Username          :Pid    "
                        " :Prio:Start Time:Read      :Update    :Create    :Delete    :\n"
                      : "Tran ID   :Conn ID:Hostname             :Username        :Pid   "
                        ":Prio:Start Time:\n");
    }
    any = true;
    // Both formats take the same arguments. The narrow one has conversions for the first seven
    // only, so the four counters must stay last.
    tool_print(wide ? "%-10d:%-7d:%-28s:%-18s:%-8d:%4d:%10d:%10d:%10d:%10d:%10d:\n"
                    : "%-10d:%-7d:%-21s:%-16s:%-6d:%4d:%10d:\n",
               tid, t.connection, t.host.view(), t.user.view(), t.process_id, t.priority,
               t.start_time, t.reads, t.writes, t.creates, t.deletes);
  }
  if (!any) tool_write("Active Tranactions: None\n");
  for (const auto& [tid, state] : kept) tool_print("Transaction %u is %s\n", tid, state);
}

void describe(const CommandLine& command) {
  constexpr std::string_view kReport = R"(
       Database: %s
 Transaction Id: %u
   Current time: %u
Client hostname: %s
       username: %s
            pid: %d (0x%08x)
  Connection id: %d
       Priority: %d
     Start time: %u
    Commit time: %u
           Read: %d
          Write: %d
         Create: %d
         Delete: %d
)";
  // The id is checked before connecting, so a wrong command line is reported without reaching the
  // server.
  const tid_t tid = required_tid(command);
  const ToolConnection server(command.options);
  ltime now = 0;
  TransactionInfo t{};
  tool_require(rvs_time_ctx(server, &now));
  const sts_status status = read_info(server, tid, t);
  tool_require(status);
  // The process id is passed twice, for its decimal and its hexadecimal form: 4660 is shown as
  // "4660 (0x00001234)". The arguments must keep the order of the lines in kReport.
  tool_print(kReport, command.options.database, tid, now, t.host.view(), t.user.view(),
             t.process_id, t.process_id, t.connection, t.priority, t.start_time, t.commit_time,
             t.reads, t.writes, t.creates, t.deletes);
  if (status == sts::rvs::PREPAREDKEPT) tool_print("          State: %s\n", kept_prepared(t));
}

void abort_transaction(const CommandLine& command) {
  const tid_t tid = required_tid(command);
  const ToolConnection server(command.options);
  const sts_status status = rvs_tran_abort_ctx(server, tid);
  // This refusal gets its own explanation: the server's status is printed first, and then the
  // transaction is read again to name the replica that it waits for.
  if (status == sts::rvs::REPLICAPREPARED) {
    tool_print_status(status);
    // Starts out empty, so if the read fills in no names, kept_prepared falls back to its general
    // phrase. The read's own status is not needed, as the tool fails in either case.
    TransactionInfo t{};
    read_info(server, tid, t);
    tool_fail("Error: Transaction %u was not aborted: it is %s\n", tid, kept_prepared(t));
  }
  tool_require(status);
  // The format has one more %s than the arguments given here. The first one, for the database, is
  // left to `confirm`, and the other commands rely on this too.
  command.confirm("Database %s transaction #%u aborted\n", tid);
}

void enable_or_disable(const CommandLine& command) {
  command.parse({}, "Usage: %s [OPTIONS] %s [-h]\n  -h, --help      Display this help and exit\n");
  // Both commands run this function, and the name typed is all that tells them apart. Any name but
  // "enable" disables, which matters if another name is added to kCommands.
  const bool enable = command.name() == "enable";
  // The temporary connection lasts until the end of this statement, so it is closed again before
  // the confirmation is printed.
  tool_require(rvs_tran_enable_ctx(ToolConnection(command.options), enable));
  command.confirm("Database %s transaction manager %s\n", enable ? "enabled" : "disabled");
}

void log_deadlocks(const CommandLine& command) {
  const GivenOptions given = command.parse({{'e', "enable"}, {'d', "disable"}},
                                           "Usage: %s [OPTIONS] %s [-h]\n"
                                           "  -e, --enable    Enable logging\n"
                                           "  -d, --disable   Disable logging (default)\n"
                                           "  -h, --help      Display this help and exit\n");
  // 'd' stands first as the default, so `log` without an option turns the logging off.
  const bool enable = given.last_of("de") == 'e';
  tool_require(rvs_tran_logging_ctx(ToolConnection(command.options), enable));
  command.confirm("Database %s transaction logging %s\n", enable ? "enabled" : "disabled");
}

void print_narrow(std::span<const MON_TRAN> transactions) {
  tool_write("Tid     : Blk Tid:Wait Tid: Blk Oid:Prio:Wait:Hostname:Username:Pid   :St Ltime:\n");
  for (const MON_TRAN& t : transactions) {
    // The precision in %-8.8s cuts a longer host or user name to 8 characters, which keeps the
    // columns aligned: "accounting" is shown as "accounti".
    tool_print("%8d:%8d:%8d:%8d:%4d:%4d:%-8.8s:%-8.8s:%6d:%8d:\n", t.tid, t.block_tid, t.wait_tid,
               t.block_oid, t.priority, t.wait_time, t.host.view(), t.user.view(), t.process_id,
               t.start_time);
  }
}

void print_wide(std::span<const MON_TRAN> transactions) {
  tool_write(
      "Tid       : Block Tid:  Wait Tid:ReleaseTid: Block Oid:Prio:Waitime:BlkTyp:DdlkWt:Block Cnt:"
      "Hostname        :Username    :Pid     :Read      :Write     :Create    :Delete    :"
      "StartLtime:\n");
  for (const MON_TRAN& t : transactions) {
    // The row is printed in two calls, and only the second ends the line. Together they must
    // follow the order of the heading above.
    tool_print("%10d:%10d:%10d:%10d:%10d:%4d:%7d:%6s:%6s:%9d:", t.tid, t.block_tid, t.wait_tid,
               t.release_tid, t.block_oid, t.priority, t.wait_time,
               t.block_type == MON_TRAN::kWantsWriteLock ? "Write" : "Read",
               t.is_victim ? "True" : "False", t.waiters);
    tool_print("%-16.16s:%-12.12s:%8d:%10d:%10d:%10d:%10d:%10d:\n", t.host.view(), t.user.view(),
               t.process_id, t.reads, t.writes, t.creates, t.deletes, t.start_time);
  }
}

void print_overview(rvs_connection* server, bool wide) {
  constexpr std::string_view kSummary = R"(Active Transaction:    %d
Active version access: %d
Logical time:          %u
Blocked:               %d
Read locks:            %d
TM state:              %s
Commited:              %d
Aborted:               %d
Deadlocked:            %d

)";
  constexpr size_t kMaxShown = 256;
  // The room limits the list to 256 transactions. The counts in the summary come from `all`
  // instead, so "Active Transaction" can be higher than the number of rows.
  std::vector<MON_TRAN> room(kMaxShown);
  OutBuffer<MON_TRAN> transactions(room);
  MON_TRAN_SUMMARY all{};
  tool_require(rvs_monitor_tran_overview_ctx(server, &all, nullptr, transactions));
  tool_print(kSummary, all.active, all.version_accesses, all.last_commit_time, all.blocked,
             all.read_locks, all.disabled ? "disabled" : "enabled", all.committed, all.aborted,
             all.deadlocks);
  (wide ? print_wide : print_narrow)(transactions.filled());
}

void monitor(const CommandLine& command) {
  const RefreshOptions refresh = parse_refresh_options(command);
  const ToolConnection server(command.options, kMonitorEndpoint);
  // The connection is opened once, before the first refresh, and every round uses it again.
  refresh.repeat([&](uint32_t number) {
    auto state = RVS_SERVER_STATE::UNDEFINED;
    tool_require(rvs_monitor_get_server_state_ctx(server, &state));
    tool_print("#%d\nDatabase State:        %s\nRefreshed time:        %s\n", number,
               rvs_server_state_name(state), rvs_time_ascii(rvs_localtime_get(), "%H:%M:%S"));
    // In any other state only the state and the time are shown, and the transaction overview is
    // not requested.
    if (state == RVS_SERVER_STATE::ONLINE) print_overview(server, refresh.given.has('w'));
  });
}

// `enable` and `disable` share a handler, which looks at the command's name.
constexpr ToolCommand kCommands[] = {
    {"list", list},
    {"describe", describe},
    {"abort", abort_transaction},
    {"enable", enable_or_disable},
    {"disable", enable_or_disable},
    {"log", log_deadlocks},
    {"monitor", monitor},
};

constexpr std::string_view kCommandList = R"(
    list               List Transactions
    describe           Show transaction detailed information
    abort              Abort a transaction
    monitor            Monitor the active transactions activity
    enable             Enable transactions
    disable            Disable transactions
    log                Log transaction deadlock information
)";

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
  using namespace rv;
  return tool_main(argc, argv,
                   {"Transaction Manager", GlobalOptions::kDatabase, kCommands, kCommandList});
}
