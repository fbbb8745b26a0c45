// rv_partition: prepares raw partitions for use as datafiles.

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/config.h"
#include "runtime/config/syntax.h"
#include "runtime/files.h"
#include "runtime/msglog.h"
#include "runtime/partition.h"
#include "runtime/text.h"
#include "tools/common/front_end.h"

namespace rv {
namespace {

constexpr OptionSpec kFile = {'f', "file", OptionSpec::Argument::kRequired};

// This tool prints a failure on standard output.
void require(sts_status status) {
  if (failed(status)) {
    msglog_putsts(nullptr, status);
    throw ToolExit{EXIT_FAILURE};
  }
}

// Gives the partition's owner.
std::string operate(const char* device, PartitionOperation operation, std::string owner = "") {
  require(cfg_silo_ioctl(device, operation, owner));
  return owner;
}

const char* required_device(const CommandLine& command, std::string_view usage) {
  const char* device = command.parse({kFile}, usage).argument('f');
  if (!device) {
    tool_fail("Error: Missing raw device name: %s ... %s -f <rawdevice>\n", command.options.program,
              command.name());
  }
  return device;
}

bool is_same_partition(std::string_view device, std::string_view location) {
  if (!is_raw_partition(location)) return false;
  if (partition_drive(location) == partition_drive(device)) return true;
  const std::string place = partition_device_path(location);
  return !place.empty() && place == partition_device_path(device);
}

// The configuration file of a database of this node that has a datafile, or its mirror, on the
// partition; empty when none has. Read as text, so that a file that is otherwise wrong still
// counts.
std::string database_on(std::string_view device, std::string& database) {
  const std::string directory = cfg_config_directory();
  std::vector<std::string> paths;
  if (directory.empty() || !ft_filexists(directory) ||
      failed(ft_search_pattern(directory, "^.*\\.cfg$", paths))) {
    return {};
  }
  for (const std::string& path : paths) {
    const std::string_view file = ft_getfilename(path);
    const std::string name(file.substr(0, file.rfind('.')));
    std::string text;
    if (failed(read_config_text(name, text))) continue;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const auto entry = split_config_line(line);
      if (!entry || !equal_ignoring_case(entry->key, kDatafileKey)) continue;
      const auto datafile = split_datafile_line(entry->value);
      if (datafile && (is_same_partition(device, datafile->path) ||
                       is_same_partition(device, datafile->mirror_path))) {
        database = name;
        return path;
      }
    }
  }
  return {};
}

// Freeing the partition of a stopped database would leave that database without its datafile.
void refuse_if_a_database_has(const char* device) {
  std::string database;
  const std::string config = database_on(device, database);
  if (config.empty()) return;
  tool_fail(
      "Error: Datafile partition %s holds a datafile of database %s, which %s names. Remove the "
      "datafile from the database first (rv_file remove), or the database's configuration file "
      "if the database is to go\n",
      device, database, config);
}

void release(const CommandLine& command) {
  const char* device = required_device(command,
                                       "Usage: %s [OPTIONS] %s [-h] -f <rawdevice>\n"
                                       "  -f, --file=...  Row device name\n"
                                       "  -h, --help      Display this help and exit\n");
  require(cfg_partition_unused(device));
  refuse_if_a_database_has(device);
  operate(device, PartitionOperation::kRelease);
  if (!operate(device, PartitionOperation::kGetOwner).empty()) {
    msglog_putmsg(nullptr, "Unexpected error");
    throw ToolExit{EXIT_FAILURE};
  }
  tool_print("Datafile partition %s deallocated\n", device);
}

void allocate(const CommandLine& command) {
  const GivenOptions given =
      command.parse({kFile, {'d', "database", OptionSpec::Argument::kRequired}},
                    "Usage: %s [OPTIONS] %s [-h] -f <rawdevice> -d <database>\n"
                    "  -f, --file=...     Raw device name\n"
                    "  -d, --database=... Database name\n"
                    "  -h, --help         Display this help and exit\n");
  if (!given.has('f') || !given.has('d')) {
    tool_fail("Error: Missing argument: Use %s ... %s -f <rawdevice> -d <database>\n",
              command.options.program, command.name());
  }
  operate(given.argument('f'), PartitionOperation::kSetOwner, given.argument('d'));
}

void info(const CommandLine& command) {
  const char* device = required_device(command,
                                       "Usage: %s [OPTIONS] %s [-h] -f <rawdevice>\n"
                                       "  -f, --file=...  Raw device name\n"
                                       "  -h, --help      Display this help and exit\n");
  const std::string owner = operate(device, PartitionOperation::kGetOwner);
  tool_print("Datafile partition %s partition", device);
  tool_print(owner.empty() ? " is free\n" : " is reserved by %s\n", owner);
}

constexpr ToolCommand kCommands[] = {
    {"initialize", release}, {"init", release},    {"allocate", allocate}, {"alloc", allocate},
    {"deallocate", release}, {"dealloc", release}, {"describe", info},     {"info", info},
};

constexpr std::string_view kCommandList = R"(
    initialize|init    Format a partition
    allocate|alloc     Assign a partition to a database
    deallocate|dealloc Unassign a partition
    info               Partition info
)";

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
  using namespace rv;
  return tool_main(argc, argv,
                   {"Disk Partition Manager", GlobalOptions::kNone, kCommands, kCommandList});
}
