#include <algorithm>
#include <array>
#include <optional>

#include "rpc/calls/monitor.h"
#include "rpc/calls/operator.h"
#include "runtime/config.h"
#include "runtime/files.h"
#include "runtime/partition.h"
#include "runtime/sysinfo.h"
#include "runtime/text.h"
#include "tools/common/dozi_client.h"
#include "tools/rv_server/commands.h"

namespace rv {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kUsage =
    "Usage: %s [OPTIONS] %s [-h]\n  -h, --help      Display this help and exit\n";

constexpr auto kPollInterval = 50ms;
constexpr auto kFirstWait = 15s;
constexpr auto kLastWait = 10s;

constexpr ToolEndpoint kMonitor = {kMonitorSurface, kMonitorMessageSize};

// The datafile state of a copy that the server has stopped using.
constexpr uint32_t kNeedRestartState = 10;
constexpr std::string_view kStartLine = " server STARTING (";
constexpr std::string_view kCopyFailure = "Failed to read file at ";
constexpr std::string_view kOpenFailure = "Failed to open file at ";
constexpr std::string_view kUnable = "Unable to ";
constexpr std::string_view kMended = "The page is taken from the other copy";
constexpr std::string_view kLevelledCopy = "The copy at ";
constexpr std::string_view kLevelledPages = " differed from the other copy in ";
constexpr std::string_view kDivergedStatus = "-RUR-F-COPIESDIVERGED";
constexpr std::string_view kDiverged = "-RUR-F-COPIESDIVERGED, Each copy of a datafile";
constexpr std::string_view kGivenUp = "is made empty to salvage the rest of the database";
constexpr std::string_view kCheckLabel = "Check: ";
constexpr std::string_view kCheckError = "Error";
// What the check says where a repair would refuse, and the way out that it then gives alone.
constexpr std::string_view kRepairRefuses = "a repair would refuse to run";
constexpr std::string_view kRestore = "restore the database from a backup";
constexpr std::string_view kSalvage = "rv_server -s fix";
constexpr std::string_view kScanned = "Completed scan on ";
constexpr std::string_view kNoInconsistency = "No inconsistency found";
constexpr std::string_view kLimits = "Max Ltime=";
constexpr std::string_view kBackAtOlder = " back at ";
constexpr std::string_view kRecordLost = ", whose record went with page ";
constexpr std::string_view kTransactionUndone = " is undone, since its record went with page ";
constexpr std::string_view kRecordDropped = "; no version that it wrote is left";
constexpr std::string_view kRepairFailure = "Unable to fix database";
constexpr std::string_view kCheckFailure = "Unable to check database";
constexpr std::string_view kRepairUndone = "The repair could not finish";
constexpr std::string_view kPageLost = "The page is lost: ";
constexpr std::string_view kUnfinishedRestore = " holds a restore that did not finish: ";
constexpr std::string_view kNoCopies = " are no copies of one datafile: ";

// A state of a datafile, or of a transaction, that a start logs, as "<before><location><after>",
// and the warning of it.
struct DatafileNotice {
  std::string_view before;
  std::string_view after;
  std::string_view warning;  // with the database, the location and the log
};

constexpr DatafileNotice kDatafileNotices[] = {
    {"The header in use at ", " is damaged, and its other copy is taken instead",
     "Warning: Database %s found the header in use of the datafile at %s damaged, and took its "
     "other copy: see %s\n"},
    {": the copy at ", " is an older state of the other copy",
     "Warning: Database %s found the copy at %s to be an older state of the other copy, which "
     "ran alone since, and brought it up to date from it: see %s\n"},
    {"The datafile at ", " is put back as it was before a repair that did not finish",
     "Warning: Database %s put the datafile at %s back as it was before a repair that did not "
     "finish: see %s\n"},
    {"The removal of the file at ", " is unfinished",
     "Warning: Database %s could not finish the removal of the file at %s: see %s\n"},
    {" backup of time ", " did not finish before the server ended",
     "Warning: Database %s did not finish its backup of time %s before it last ended: the files "
     "of that backup cannot be restored; see %s\n"},
};

std::string log_path(const tool_options& options) {
  return sts_format("%s/%s.log", cfg_log_directory(), options.database);
}

// The log as it was before this start, whose entries follow. An earlier run's are no report of
// this one, even where this start ended before it logged that it began. A start that took the name
// at the monitor begins a new log, and keeps the old one under another name.
struct LogBefore {
  size_t size = 0;
  std::string first_line;
};
LogBefore log_before_start;

LogBefore log_now(const tool_options& options) {
  std::string log;
  if (failed(ft_readfile(log_path(options), ReadMode::kText, log))) return {};
  return {log.size(), log.substr(0, log.find('\n'))};
}

// The text of this start's log, from the line that says that it began, or all that it logged
// without one.
std::string start_log(const tool_options& options) {
  std::string log;
  if (failed(ft_readfile(log_path(options), ReadMode::kText, log))) return {};
  const LogBefore& before = log_before_start;
  const bool same_log = log.size() >= before.size && log.starts_with(before.first_line);
  const size_t own = same_log ? before.size : 0;
  const size_t start = log.rfind(kStartLine);
  if (start != std::string::npos && start >= own) return log.substr(start);
  // Each entry after a line break, as the readers of the text take them.
  return '\n' + log.substr(own);
}

// The log's entry from `at` to its end, each continuation line indented by two blanks in place of
// the date and time.
std::string entry_from(const std::string& log, size_t at) {
  size_t end = log.find('\n', at);
  while (end != std::string::npos && log.compare(end + 1, 2, "  ") == 0) {
    end = log.find('\n', end + 1);
  }
  std::string text = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
  for (size_t line = 0; (line = text.find('\n', line)) != std::string::npos; ++line) {
    text.replace(line + 1, text.find_first_not_of(' ', line + 1) - line - 1, "  ");
  }
  return text;
}

// A start refused for a page that no copy has whole: the log's entry names the page and the ways
// out, and is shown whole.
bool report_lost_page(const tool_options& options) {
  const std::string log = start_log(options);
  const size_t lost = log.rfind(kPageLost);
  if (lost == std::string::npos) return false;
  const size_t at = log.rfind(kCopyFailure, lost);
  if (at == std::string::npos) return false;
  tool_write_error("Error: " + entry_from(log, at) + '\n');
  return true;
}

// A start refused for a datafile that a restore left unfinished: the log's line says what to do.
bool report_unfinished_restore(const tool_options& options) {
  const std::string log = start_log(options);
  const size_t found = log.find(kUnfinishedRestore);
  if (found == std::string::npos) return false;
  const size_t at = log.rfind("The datafile at ", found);
  if (at == std::string::npos) return false;
  tool_write_error("Error: " + log.substr(at, log.find('\n', at) - at) + '\n');
  return true;
}

// A start refused for two files in the places of a datafile's copies that are not copies of one
// datafile: the log's line names both.
bool report_foreign_copy(const tool_options& options) {
  const std::string log = start_log(options);
  const size_t found = log.find(kNoCopies);
  if (found == std::string::npos) return false;
  const size_t at = log.rfind("The files at ", found);
  if (at == std::string::npos) return false;
  tool_write_error("Error: " + log.substr(at, log.find('\n', at) - at) + '\n');
  return true;
}

// A start refused because each copy of a datafile ran alone waits for the operator to choose one,
// which the log says how to do: the entry is shown whole.
bool report_diverged_copies(const tool_options& options) {
  const std::string log = start_log(options);
  const size_t at = log.find(kDiverged);
  if (at == std::string::npos) return false;
  const size_t begin = log.rfind('\n', at) + 1;
  size_t end = log.find('\n', at);
  while (end != std::string::npos && log.compare(end + 1, 2, "  ") == 0) {
    end = log.find('\n', end + 1);
  }
  const std::string entry = log.substr(begin, end - begin);
  std::string text = "Error: " + entry.substr(entry.find(kDivergedStatus));
  // The continuation lines' indent stands for the date and time.
  for (size_t line = 0; (line = text.find('\n', line)) != std::string::npos; ++line) {
    text.erase(line + 1, text.find_first_not_of(' ', line + 1) - line - 1);
  }
  tool_write_error(text + '\n');
  return true;
}

// A repair or a check that fails says why in its log, in an entry under "Unable to fix database"
// or "Unable to check database", and a repair then whether it put the datafiles back: both are
// shown.
bool report_failed_repair(const tool_options& options, std::string_view failure) {
  const std::string log = start_log(options);
  const size_t at = log.rfind(failure);
  if (at == std::string::npos) return false;
  tool_write_error("Error: " + entry_from(log, at) + '\n');
  const size_t undone = log.find(kRepairUndone, at);
  if (undone != std::string::npos) {
    tool_write_error(log.substr(undone, log.find('\n', undone) - undone) + '\n');
  }
  return true;
}

// Any other start that the server refused says why in the entry of its log under "Unable to ...",
// and where the reason was a datafile's, an entry before it names the file: the one is shown, or
// the other. A reason of the whole database, such as that no datafile could be opened, names no
// file, so the files that could not be opened are shown before it.
void report_refusal(const tool_options& options) {
  const std::string log = start_log(options);
  const size_t at = log.rfind(kUnable);
  if (at == std::string::npos) return;
  const std::string refusal = entry_from(log, at);
  const size_t reason = refusal.find('\n');
  std::string files;
  for (size_t file = log.find(kOpenFailure); file < at; file = log.find(kOpenFailure, file + 1)) {
    const std::string entry = entry_from(log, file);
    if (reason != std::string::npos && entry.ends_with(refusal.substr(reason))) {
      tool_write_error("Error: " + entry + '\n');
      return;
    }
    files += "Error: " + entry + '\n';
  }
  tool_write_error(files + "Error: " + refusal + '\n');
}

void report_repair(const tool_options& options, std::string_view label, bool finished = true);

[[noreturn]] void report_early_end(const tool_options& options, std::string_view action) {
  report_diverged_copies(options);
  report_foreign_copy(options);
  if (action == "fix") {
    report_failed_repair(options, kRepairFailure);
  } else if (action == "check") {
    report_repair(options, kCheckLabel, false);
    report_failed_repair(options, kCheckFailure);
  } else if (!report_lost_page(options) && !report_unfinished_restore(options)) {
    report_refusal(options);
  }
  tool_fail("Error: Database %s %s failed, see %s\n", options.database, action, log_path(options));
}

// Fails when the server refuses this user, since there is then no more to wait for.
bool is_online(const tool_options& options) {
  ConnectionPtr connection;
  auto state = RVS_SERVER_STATE::UNDEFINED;
  sts_status status = tool_try_connect(options, kMonitor, connection);
  if (succeeded(status)) status = rvs_monitor_get_server_state_ctx(connection.get(), &state);
  if (status == sts::rvs::OPDENIED) sts_raise(status);
  return state == RVS_SERVER_STATE::ONLINE;
}

void server_wait_online(tool_options& options, const StartedServer& server,
                        std::string_view action) {
  const auto online_within = [&](std::chrono::seconds limit) {
    for (const Deadline end = deadline_in(limit); std::chrono::steady_clock::now() < end;) {
      if (server.wait_for_end(deadline_in(kPollInterval))) report_early_end(options, action);
      if (is_online(options)) return true;
    }
    return false;
  };
  for (auto waited = 0s; waited < kFirstWait; ++waited) {
    if (online_within(1s)) return;
    if (options.verbosity > 1) tool_write("wait 1 more second ...\n");
  }
  if (options.verbosity > 1) tool_write("wait 10 more seconds ...\n");
  if (online_within(kLastWait)) return;
  // This connect waits for a recovery that is still going on.
  const ToolConnection last_test(options, {kObjectStorageSurface});
}

// How to have both copies again, where a copy of the file makes the other: the start then takes
// the two as alike.
std::string way_back(const tool_options& options, std::string_view in_use, std::string_view lost) {
  if (is_raw_partition(in_use) || is_raw_partition(lost)) return "";
  return sts_format("; to have both again, stop the server, copy %s to %s, and start",
                    cfg_datafile_file(options.database, in_use),
                    cfg_datafile_file(options.database, lost));
}

// Warns of datafile copies that the server runs without. A start makes no missing copy anew: it
// would have to write the whole datafile before it served anyone, and it cannot tell a copy that
// is gone from one that sits on a device not mounted yet.
void report_lost_copies(const tool_options& options) {
  ConnectionPtr server;
  if (failed(tool_try_connect(options, {}, server))) return;
  constexpr size_t kMaxDatafiles = 32;
  std::vector<SILO_INFO_RECORD> room(kMaxDatafiles);
  OutBuffer<SILO_INFO_RECORD> files(room);
  uint32_t count = 0;
  if (failed(rvs_silo_info_enum_ctx(server.get(), files, &count))) return;
  for (const SILO_INFO_RECORD& file : files.filled()) {
    if (file.mirror_path.view().empty()) continue;
    if (file.state == kNeedRestartState) {
      tool_write_error(
          sts_format("Warning: Database %s runs datafile %u on its mirror %s alone: "
                     "the copy at %s is not in use%s\n",
                     options.database, file.number, file.mirror_path.view(), file.path.view(),
                     way_back(options, file.mirror_path.view(), file.path.view())));
    } else if (file.mirror_state == kNeedRestartState) {
      tool_write_error(
          sts_format("Warning: Database %s runs datafile %u at %s without its "
                     "mirror: the copy at %s is not in use%s\n",
                     options.database, file.number, file.path.view(), file.mirror_path.view(),
                     way_back(options, file.path.view(), file.mirror_path.view())));
    }
  }
}

// "Transaction <tid> is kept prepared: nothing here shows whether <replica> committed it; ..."
constexpr std::string_view kKeptBefore = "Transaction ";
constexpr std::string_view kKeptMiddle = " is kept prepared: nothing here shows whether ";
constexpr std::string_view kKeptAfter = " committed it";

// The transaction, and the replica that it waits for.
std::optional<std::pair<std::string, std::string>> kept_in(std::string_view line) {
  const size_t middle = line.find(kKeptMiddle);
  const size_t at = line.rfind(kKeptBefore, middle);
  if (middle == std::string_view::npos || at == std::string_view::npos) return std::nullopt;
  const size_t replica = middle + kKeptMiddle.size();
  const size_t end = line.find(kKeptAfter, replica);
  if (end == std::string_view::npos) return std::nullopt;
  const size_t tid = at + kKeptBefore.size();
  return std::pair{std::string(line.substr(tid, middle - tid)),
                   std::string(line.substr(replica, end - replica))};
}

std::optional<std::pair<const DatafileNotice*, std::string>> notice_in(std::string_view line) {
  for (const DatafileNotice& notice : kDatafileNotices) {
    const size_t at = line.find(notice.before);
    if (at == std::string_view::npos) continue;
    const size_t begin = at + notice.before.size();
    const size_t end = line.find(notice.after, begin);
    if (end != std::string_view::npos) {
      return std::pair{&notice, std::string(line.substr(begin, end - begin))};
    }
  }
  return std::nullopt;
}

// Warns of the damaged datafile headers and pages that this start took from their other copy, of
// the pages of a copy that it rewrote from the other, of a repair that it undid and of a removal
// that it could not finish, and of the transactions that it keeps prepared, as its log tells them.
void report_mended_pages(const tool_options& options) {
  const std::string log = start_log(options);
  if (log.empty()) return;
  std::vector<std::pair<std::string, int>> mended;            // by copy, in the order first met
  std::vector<std::pair<std::string, std::string>> levelled;  // copy and pages
  std::vector<std::pair<const DatafileNotice*, std::string>> notices;  // and the location
  std::vector<std::pair<std::string, std::string>> kept_transactions;
  std::string copy;
  for (size_t line = log.find('\n'); line != std::string::npos; line = log.find('\n', line + 1)) {
    const std::string_view text =
        std::string_view(log).substr(line + 1, log.find('\n', line + 1) - line - 1);
    if (const size_t at = text.find(kLevelledCopy), end = text.find(kLevelledPages);
        at != std::string_view::npos && end != std::string_view::npos && at < end) {
      const std::string_view pages = text.substr(end + kLevelledPages.size());
      levelled.emplace_back(text.substr(at + kLevelledCopy.size(), end - at - kLevelledCopy.size()),
                            pages.substr(0, pages.find(' ')));
    } else if (const auto kept = kept_in(text)) {
      kept_transactions.push_back(*kept);
    } else if (const auto notice = notice_in(text)) {
      notices.push_back(*notice);
    } else if (const size_t at = text.find(kCopyFailure); at != std::string_view::npos) {
      copy = text.substr(at + kCopyFailure.size());
    } else if (text.find(kMended) != std::string_view::npos) {
      const auto known = std::ranges::find(mended, copy, &std::pair<std::string, int>::first);
      if (known == mended.end()) {
        mended.emplace_back(copy, 1);
      } else {
        ++known->second;
      }
    }
  }
  for (const auto& [notice, location] : notices) {
    tool_write_error(sts_format(notice->warning, options.database, location, log_path(options)));
  }
  for (const auto& [tid, replica] : kept_transactions) {
    tool_write_error(sts_format(
        "Warning: Database %s keeps transaction %s prepared, with its locks, as nothing shows "
        "whether %s committed it: see %s\n",
        options.database, tid, replica, log_path(options)));
  }
  for (const auto& [location, pages] : mended) {
    tool_write_error(
        sts_format("Warning: Database %s found %d damaged page(s) in the copy at %s, "
                   "and took them from the other copy: see %s\n",
                   options.database, pages, location, log_path(options)));
  }
  for (const auto& [location, pages] : levelled) {
    tool_write_error(
        sts_format("Warning: Database %s found %s page(s) of the copy at %s missing, damaged or "
                   "out of date, and rewrote them from the other copy: see %s\n",
                   options.database, pages, location, log_path(options)));
  }
}

// Tells what a repair did, as its log tells it: the pages that it gave up, the objects that they
// put back to an older version, and the summary of the repairs. The log names each object.
// A check that did not finish has not found the database consistent, whatever its scan of the
// objects that it could read found.
void report_repair(const tool_options& options, std::string_view label, bool finished) {
  const std::string log = start_log(options);
  if (log.empty()) return;
  int pages_given_up = 0;
  bool repair_refuses = false;
  std::vector<std::string> reverted;
  std::vector<std::string> summary;
  bool in_summary = false;
  for (size_t line = log.find('\n'); line != std::string::npos; line = log.find('\n', line + 1)) {
    const std::string_view text =
        std::string_view(log).substr(line + 1, log.find('\n', line + 1) - line - 1);
    if (text.find(kGivenUp) != std::string_view::npos) ++pages_given_up;
    repair_refuses |= text.find(kRepairRefuses) != std::string_view::npos ||
                      (text.find(kRestore) != std::string_view::npos &&
                       text.find(kSalvage) == std::string_view::npos);
    const size_t at = text.find(label);
    if (at == std::string_view::npos) continue;
    const std::string_view entry = text.substr(at);
    const std::string_view said = entry.substr(label.size());
    if (said.starts_with(kLimits)) {
      in_summary = false;
    } else if (in_summary) {
      if (finished || !said.starts_with(kNoInconsistency)) summary.emplace_back(entry);
    } else if (label == kCheckLabel && said.starts_with(kCheckError)) {
      // What a repair would have to mend.
      reverted.emplace_back(entry);
    } else if (said.starts_with(kScanned)) {
      in_summary = true;
    } else if (std::ranges::any_of(
                   std::array{kBackAtOlder, kRecordLost, kTransactionUndone, kRecordDropped},
                   [&](std::string_view marker) {
                     return entry.find(marker) != std::string_view::npos;
                   })) {
      reverted.emplace_back(entry);
    }
  }
  if (pages_given_up != 0 && label == kCheckLabel && repair_refuses) {
    tool_write_error(
        sts_format("Warning: Database %s has %d damaged page(s): see %s for what is "
                   "known of what they held\n",
                   options.database, pages_given_up, log_path(options)));
  } else if (pages_given_up != 0 && label == kCheckLabel) {
    tool_write_error(
        sts_format("Warning: Database %s has %d damaged page(s), which a repair would give up to "
                   "salvage the rest: see %s for what they held\n",
                   options.database, pages_given_up, log_path(options)));
  } else if (pages_given_up != 0) {
    tool_write_error(
        sts_format("Warning: Database %s gave up %d damaged page(s) to salvage the "
                   "rest: see %s for what they held\n",
                   options.database, pages_given_up, log_path(options)));
  }
  for (const std::string& entry : reverted) {
    tool_write_error(sts_format("Warning: Database %s: %s\n", options.database, entry));
  }
  for (const std::string& entry : summary) tool_print("%s\n", entry);
}

void dozi_start_server(tool_options& options, std::string_view action) {
  require_local_host(options);
  if (options.waits()) tool_prepare_login(options);
  if (server_is_running(options))
    tool_fail("Error: Database %s is already running\n", options.database);

  log_before_start = log_now(options);
  const StartedServer server(options.database, action);
  if (!options.waits()) return;
  if (action != "destroy" && action != "upgrade") {
    server_wait_online(options, server, action);
    report_lost_copies(options);
    report_mended_pages(options);
    if (action == "fix") report_repair(options, "Fix: ");
    return;
  }
  if (server.wait_for_end(kNoDeadline) != 0) report_early_end(options, action);
}

}  // namespace

void require_local_host(const tool_options& options) {
  if (!tool_names_this_host(options)) {
    tool_fail("Error: This command must be run on host %s\n", *options.host);
  }
}

bool server_is_running(const tool_options& options) {
  tool_options anonymous;
  anonymous.database = options.database;
  anonymous.port = options.port;
  ConnectionPtr connection;
  const sts_status status = tool_try_connect(anonymous, kMonitor, connection);
  return succeeded(status) || status == sts::rvs::OPDENIED;
}

void server_start_action(const CommandLine& command, std::string_view action) {
  command.parse({}, kUsage);
  tool_options& options = command.options;
  tool_require_database(options);

  const rvs_timestamp start = rvs_time_get();
  dozi_start_server(options, action);
  if (options.verbosity > 0) tool_print("Database %s %s completed\n", options.database, action);
  if (options.verbosity > 1) {
    tool_print_elapsed(sts_format("Start %s", action), start, start);
    tool_print_elapsed(sts_format("End %s", action), start, rvs_time_get());
  }
}

}  // namespace rv
