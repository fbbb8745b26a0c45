// rv_partition: prepares raw partitions for use as datafiles.

#include <cstdlib>

#include "runtime/msglog.h"
#include "runtime/partition.h"
#include "tools/common/front_end.h"

namespace rv {
namespace {

constexpr OptionSpec kFile = {'f', "file", OptionSpec::Argument::kRequired};

// Gives the partition's owner. This tool prints a failure on standard output.
std::string operate(const char* device, PartitionOperation operation, std::string owner = "") {
  if (const sts_status status = cfg_silo_ioctl(device, operation, owner); failed(status)) {
    msglog_putsts(nullptr, status);
    throw ToolExit{EXIT_FAILURE};
  }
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

void release(const CommandLine& command) {
  const char* device = required_device(command,
                                       "Usage: %s [OPTIONS] %s [-h] -f <rawdevice>\n"
                                       "  -f, --file=...  Row device name\n"
                                       "  -h, --help      Display this help and exit\n");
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
