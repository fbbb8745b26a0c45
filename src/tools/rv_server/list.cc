/*
 * Lists the databases of this machine, either those registered with a port monitor or those that
 * have a settings file and no running server. The running list asks each local monitor for its
 * databases and merges the answers into a table with one column per monitor. The stopped list
 * starts from the settings files instead, reads each one and leaves out databases that are running
 * or have no datafiles. Both take just the verbosity from the command line and report their
 * progress through the same step timer.
 */
#include <algorithm>
#include <set>

#include "platform/file.h"
#include "platform/system.h"
#include "runtime/config.h"
#include "runtime/files.h"
#include "tools/common/portmon_client.h"
#include "tools/rv_server/commands.h"

namespace rv {
namespace {

constexpr std::string_view kUsage =
    "Usage: %s [OPTIONS] %s [-h]\n"
    "  -r, --running   List all running databases (default)\n"
    "  -s, --stopped   List all stopped databases \n"
    "  -h, --help      Display this help and exit\n";

constexpr uint64_t kKilo = 1024;

// Tells the time of each step of a listing, when the tool is very verbose.
class StepTimes {
 public:
  // Keeps the pointer and not a copy, so the text has to outlive the object; the callers pass
  // literals. The call to next() reports step #1 at once.
  StepTimes(const char* listing, int verbosity) : listing_(listing), enabled_(verbosity > 3) {
    next();
  }

  void next() {
    if (!enabled_) return;
    // The time is cut to 12 characters below: "12:34:56." takes nine of them, which leaves three
    // for the fraction.
    const std::string time = rvs_time_ascii(rvs_localtime_get(), "%H:%M:%S.%U");
    tool_write_error(sts_format("   [TIME] %-20s \t %.12s\n",
                                sts_format("list %s step #%d", listing_, ++step_), time));
  }

 private:
  const char* listing_;
  bool enabled_;
  int step_ = 0;
};

struct RunningDatabase {
  std::string name;
  std::set<std::string> monitors;
};

void server_list_running(int verbosity) {
  StepTimes steps("running", verbosity);
  std::vector<sts_error> refusals;
  const std::vector<std::string> monitors = pmadm_local_monitors(&refusals);
  // A monitor that refuses is reported, and the listing goes on with those that answered.
  for (const sts_error& refusal : refusals) tool_print_error(refusal);
  if (monitors.empty()) return tool_write("No transport available\n");
  steps.next();

  std::vector<RunningDatabase> rows;
  for (const std::string& monitor : monitors) {
    for (const std::string& name : pmadm_list_registered(monitor).databases) {
      // A database known to two monitors gets one row with two marks. Rows stay in the order in
      // which the names are first met. Inserting at the end can move the vector's storage, so row
      // is taken anew from insert() before it is used.
      auto row = std::ranges::find(rows, name, &RunningDatabase::name);
      if (row == rows.end()) row = rows.insert(row, {name});
      row->monitors.insert(monitor);
    }
  }
  steps.next();

  // The empty column of 32 characters puts the monitor names above their marks; the widths here
  // and in the rows have to stay the same.
  tool_print("%d transport(s), %d server(s) running\n%-32s", monitors.size(), rows.size(), "");
  for (const std::string& monitor : monitors) tool_print("%-10s", monitor);
  tool_write("\n");
  steps.next();
  for (const RunningDatabase& row : rows) {
    tool_print("%-32s", row.name);
    for (const std::string& monitor : monitors)
      tool_print("%-10s", row.monitors.contains(monitor) ? "X" : "");
    tool_write("\n");
  }
  steps.next();
}

// In the largest unit in which it is whole.
std::string capacity_text(const cfg_table& config) {
  // Two datafiles of 1048576 KB make 2048 MB, which is whole in the next unit and gives "2G",
  // while 1536 MB stays "1536M". What is left below 1 MB is dropped first.
  uint64_t amount = 0;
  for (const cfg_silo& silo : config.silos) amount += silo.size_kb;
  amount /= kKilo;
  const char* unit = "MGT";
  // The test of unit[1] stops the loop at 'T', the last letter.
  for (; unit[1] && amount >= kKilo && amount % kKilo == 0; ++unit) amount /= kKilo;
  return sts_format("%9d%c", amount, *unit);
}

std::string stopped_row(const std::string& name, const cfg_table& config) {
  const auto value = [&](const char* key) { return cfg_get_config_ivalue(config, key); };
  return sts_format("%-32s%-9s%-9s%9d%c%s\n", name, value("SECURITY") ? "On" : "Off",
                    value("DATINMEMORY") ? "Yes" : "No",
                    value("PAGESIZ") * value("CACHESIZ") / kKilo, 'M', capacity_text(config));
}

void server_list_stopped(int verbosity) {
  StepTimes steps("stopped", verbosity);
  const std::string directory = cfg_config_directory();
  if (directory.empty()) tool_fail("Error: RAVONEL_CFG and RAVONEL_HOME are not defined\n");
  std::vector<std::string> paths;
  // A directory that does not exist gives an empty list and not an error.
  if (ft_filexists(directory)) tool_require(ft_search_pattern(directory, "^.*\\.cfg$", paths));
  steps.next();

  std::set<std::string> rows;  // sorted by the name that they begin with
  int unreadable = 0;          // for this account
  for (const std::string& path : paths) {
    const std::string_view file = ft_getfilename(path);
    // Starts from default options and sets just the name, so the test for a running server below
    // does not depend on the options of this command.
    tool_options local;
    // Cuts at the last dot, so "a.b.cfg" names the database "a.b".
    local.database = file.substr(0, file.rfind('.'));
    cfg_table config;
    if (failed(cfg_read_config_file(config, local.database))) {
      // The file is opened again just to learn why the reading failed. Denied access is counted
      // for the warning; a file that fails for another reason is passed over without a word.
      if (File settings; settings.open(path).is_access_denied()) ++unreadable;
      continue;
    }
    // The server is looked for last, and not at all when the settings name no datafiles.
    if (!config.silos.empty() && !server_is_running(local)) {
      rows.insert(stopped_row(local.database, config));
    }
  }
  steps.next();
  // Whatever they are, such databases are not in the list, and the caller has to know.
  if (unreadable > 0) {
    tool_write_error(sts_format(
        "Warning: The settings of %d database(s) in %s could not be read by user %s, and they are "
        "not listed\n",
        unreadable, directory, current_user_name()));
  }

  tool_print("%d server(s) offline\n", rows.size());
  tool_print("%-32s%-9s%-9s%10s%10s\n", "", "Security", "InMemory", "CacheSize", "Capacity");
  steps.next();
  for (const std::string& row : rows) tool_write(row);
  steps.next();
}

}  // namespace

void server_cmd_list(const CommandLine& command) {
  // With both options given the last one wins: -r -s lists the stopped databases.
  const bool stopped =
      command.parse({{'r', "running"}, {'s', "stopped"}}, kUsage).last_of("rs") == 's';
  (stopped ? server_list_stopped : server_list_running)(command.options.verbosity);
}

}  // namespace rv
