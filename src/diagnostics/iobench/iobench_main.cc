// rv_iobench: measures how fast this host writes, reads and rewrites a file.

#include <algorithm>

#include "diagnostics/iobench/run.h"
#include "runtime/text.h"
#include "tools/common/front_end.h"

namespace rv {
namespace {

using enum OptionSpec::Argument;

// The two %s stay in the returned text, to be filled with the program and command names, as
// benchmark does through tool_fail. Just the options that differ between the two commands depend
// on in_memory. On disk, -M is accepted as well but not listed here.
std::string usage(bool in_memory) {
  return std::string(
             "Usage: %s [OPTIONS] %s -f <file> -s <buffer_size(KM)> -n <iterations> "
             "-o Write|WriteRead|WriteReadUpdate -e seq|ran ") +
         (in_memory ? "[-C]" : "[-D] [-S]") +
         " [-h]\n"
         "  -f, --file=...  File or Raw device location\n"
         "  -s, --size=...  Size in Kilobytes or Megabytes of the I/O operation\n"
         "  -n, --num=...   Number of I/O operation\n"
         "  -o, --oper=...  Sequence of operations\n"
         "  -e, --exec=...  Execute sequential or random I/O operation\n" +
         (in_memory ? "  -C, --chkpt     Checkpoint the file at the end\n"
                    : "  -D, --iodirect  Enable direct I/O to minimize file system cache effects\n"
                      "  -S, --sync      Enable synchronous I/O\n") +
         "  -h, --help      Display this help and exit\n";
}

uint64_t buffer_kilobytes(std::string_view text) {
  constexpr int kBadSizeStatus = 255;
  const uint32_t kilobytes = tool_parse_size(text);
  // A size must end in something other than a digit: "64" is refused whatever it parses to, while
  // "64K" gets past this half of the test.
  if (kilobytes == 0 || is_ascii_digit(text.back())) {
    tool_write("Bad format for buffer size [KkMm]\n");
    throw ToolExit{kBadSizeStatus};
  }
  return kilobytes;
}

// Serves both commands. The name it was called under decides which options are accepted and,
// through in_memory, how the run treats its file.
void benchmark(const CommandLine& command) {
  const bool in_memory = command.name() == "inmemory";
  std::vector<OptionSpec> specs = {{'f', "file", kRequired},
                                   {'s', "size", kRequired},
                                   {'n', "num", kRequired},
                                   {'o', "oper", kRequired},
                                   {'e', "exec", kRequired}};
  if (in_memory) {
    specs.push_back({'C', "chkpt"});
  } else {
    specs.insert(specs.end(), {{'D', "iodirect"}, {'M', "misalign"}, {'S', "sync"}});
  }
  const GivenOptions given = command.parse(specs, usage(in_memory));
  // With no match, or no -o at all, this is the end of the array, and the index computed from it
  // below names no operation. The check before the run turns that case into the usage text.
  const auto* operation = std::ranges::find(kIoOperations, given.argument('o', ""));
  const IoBenchOptions options = {
      .path = given.argument('f', ""),
      .in_memory = in_memory,
      .buffer_kb = given.has('s') ? buffer_kilobytes(given.argument('s')) : 0,
      .iterations = tool_parse_id(given.argument('n', "0")),
      .operation = static_cast<size_t>(operation - kIoOperations),
      .random = given.argument('e', "") == std::string_view("ran"),
      .synchronous = given.has('S'),
      .direct = given.has('D'),
      .misaligned = given.has('M'),
      .checkpoint = given.has('C'),
      .trace = command.options.verbosity > 0};
  // The value of -e is not checked here: anything but "ran" gives sequential I/O. Zero iterations
  // must stop here, since the run divides by that number for its averages and random offsets.
  if (options.path.empty() || options.buffer_kb == 0 || options.iterations == 0 ||
      operation == std::end(kIoOperations)) {
    tool_fail(usage(in_memory), command.options.program, command.name());
  }
  run_io_benchmark(options);
}

constexpr ToolCommand kCommands[] = {{"ondisk", benchmark}, {"inmemory", benchmark}};

constexpr std::string_view kCommandList = R"(
    ondisk             Execute I/O operations on a datafile on disk
    inmemory           Execute I/O operations on a datafile in memory
)";

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
  using namespace rv;
  return tool_main(
      argc, argv,
      {"I/O Performance Assessment", GlobalOptions::kDiagnostic, kCommands, kCommandList});
}
