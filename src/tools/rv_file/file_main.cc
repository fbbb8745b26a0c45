// rv_file: adds, extends, lists and removes the datafiles of a running database.

#include <algorithm>

#include "rpc/calls/operator.h"
#include "runtime/files.h"
#include "runtime/partition.h"
#include "runtime/text.h"
#include "tools/common/front_end.h"

namespace rv {
namespace {

using enum OptionSpec::Argument;

// Capacity of the buffer that list hands to the server for datafile records.
constexpr size_t kMaxDatafiles = 32;

// Turns a location typed by the user into the path sent to the server, by way of the global
// options. Each command that takes a file goes through here, so error texts and confirmations show
// the converted path.
std::string location_of(const CommandLine& command, const char* text) {
  return tool_server_path(command.options, text);
}

// Ends the command with a short usage line unless each of the given letters was used. The callers
// run it before they read an argument that has no default: add passes "fs", so both the file and
// the size must be there while the mirror stays optional.
void require_options(const CommandLine& command, const GivenOptions& given,
                     std::string_view letters, std::string_view syntax) {
  if (!std::ranges::all_of(letters, [&](char letter) { return given.has(letter); })) {
    tool_fail("Usage: %s ... %s %s\n", command.options.program, command.name(), syntax);
  }
}

// Makes the call and, if the options ask for it, waits for the matching server operation on the
// same connection. The operation must be the one that the call starts. Without the wait, a return
// means only that the call itself succeeded, and the work may still be going on. Failures leave as
// exceptions, which add and extend catch to give more detail.
template <class Call, class... Args>
void start_operation(const CommandLine& command, AdmOperation operation, const Call& call,
                     const Args&... args) {
  const ToolConnection server(command.options);
  tool_require(call(server, args...));
  if (command.options.waits()) tool_require(rvs_wait_for_adm_operation_ctx(server, operation));
}

// The server makes a datafile's own directory, but not the directory that is to hold it.
[[noreturn]] void report_missing_directories(const sts_error& error, const std::string& path,
                                             const std::string& mirror) {
  // The server's own error comes first, so that it is seen whatever the search for directories
  // yields.
  tool_print_error(error);
  std::string places;
  // The status does not tell which of the two files is concerned, so the directories of both are
  // named, joined by " or ". An empty location means no mirror, and a raw partition has no
  // directory to create, so both are passed over.
  for (const std::string& location : {path, mirror}) {
    if (location.empty() || is_raw_partition(location)) continue;
    places += sts_format("%s%s (for %s)", places.empty() ? "" : " or ",
                         aoctrimright(ft_getpathname(location), "/"), location);
  }
  // With only raw partitions there is no advice to add; the error printed above stands alone and
  // the tool ends with a failure.
  if (places.empty()) throw ToolExit{EXIT_FAILURE};
  tool_fail("Error: No directory %s on the database server's host: create it first\n", places);
}

// The server's status says which copy lacks room; its log names the device and the room left.
void report_lack_of_room(const sts_error& error, const std::string& path, const std::string& size) {
  // For a status other than the two about room this function returns without a word, and the
  // caller goes on with its own handling. For those two it does not return.
  const bool mirror = error.status() == sts::rvs::INVMIRRORCAPACITY;
  if (!mirror && error.status() != sts::rvs::INSUFDEVSPACE) return;
  tool_print_error(error);
  tool_fail(
      "Error: The device of %s %s has no room for %s: the database's log names it, with "
      "the room left\n",
      mirror ? "the mirror of datafile" : "datafile", path, size);
}

void add(const CommandLine& command) {
  const GivenOptions given = command.parse(
      {{'f', "file", kRequired}, {'m', "mirror", kRequired}, {'s', "size", kRequired}},
      "Usage: %s [OPTIONS] %s -f <primary file> [-m <mirror file>] -s <n>[GMK] [-h]\n"
      "  -f, --file=...   File location\n"
      "  -m, --mirror=... Mirror file location\n"
      "  -s, --size=...   File size\n"
      "  -h, --help       Display this help and exit\n");
  require_options(command, given, "fs", "-f <file> [-m <mirror file>] -s <size>");
  const std::string path = location_of(command, given.argument('f'));
  // The mirror is optional. All the tests below rely on an empty text to mean that there is none.
  const std::string mirror = location_of(command, given.argument('m', ""));
  try {
    start_operation(command, AdmOperation::kSiloCreate, rvs_silo_make_ctx, path, mirror,
                    tool_parse_size(given.argument('s')));
  } catch (const sts_error& error) {
    // The server's status does not carry the file that it is about.
    if (error.status() == sts::rvs::FILEEXISTS || error.status() == sts::rvs::FILECREATERR) {
      // Raised again with the file as its detail. With a mirror both names are given, as the
      // status does not single one out.
      sts_raise(error.status(), mirror.empty() ? path : path + " or " + mirror);
    }
    report_lack_of_room(error, path, given.argument('s'));
    // What is neither about room nor about a missing device is passed on unchanged; only the
    // latter leads to the hint about directories.
    if (error.status() != sts::rvs::DEVNOTFOUND) throw;
    report_missing_directories(error, path, mirror);
  }
  // The mirror's line is put together with its own line break and passed as one argument, so that
  // without a mirror no empty line is left behind. The size is shown as it was typed.
  command.confirm("Database %s datafile added:\n  primary file: %s\n%s  initial size: %s\n", path,
                  mirror.empty() ? "" : sts_format("  mirror file: %s\n", mirror),
                  given.argument('s'));
}

void extend(const CommandLine& command) {
  const GivenOptions given = command.parse({{'f', "file", kRequired}, {'s', "size", kRequired}},
                                           "Usage: %s [OPTIONS] %s -f <file> -s <size>[GMK] [-h]\n"
                                           "  -f, --file=...  File location\n"
                                           "  -s, --size=...  File size\n"
                                           "  -h, --help      Display this help and exit\n");
  require_options(command, given, "fs", "-f <file> -s <size>");
  const std::string path = location_of(command, given.argument('f'));
  try {
    start_operation(command, AdmOperation::kSiloModify, rvs_silo_modify_size_ctx, path,
                    tool_parse_size(given.argument('s')));
  } catch (const sts_error& error) {
    // This returns unless the device is full, and the original error is then thrown on as it is.
    report_lack_of_room(error, path, given.argument('s'));
    throw;
  }
  command.confirm("Database %s datafile extended:\n  file: %s\n  new size: %s\n", path,
                  given.argument('s'));
}

void remove_datafile(const CommandLine& command) {
  const GivenOptions given = command.parse({{'f', "file", kRequired}},
                                           "Usage: %s [OPTIONS] %s -f <file> [-h]\n"
                                           "  -f, --file=...  File location\n"
                                           "  -h, --help      Display this help and exit\n");
  require_options(command, given, "f", "-f <file>");
  const std::string path = location_of(command, given.argument('f'));
  // No error is caught here: a refusal by the server goes up to the caller of the command as it
  // came.
  start_operation(command, AdmOperation::kSiloDestroy, rvs_silo_unmake_ctx, path);
  command.confirm("Database %s datafile removed:\n  file: %s\n", path);
}

void autoextend(const CommandLine& command) {
  const GivenOptions given = command.parse({{'e', "enable"}, {'d', "disable"}},
                                           "Usage: %s [OPTIONS] %s {-e|-d}\n"
                                           "  -e, --enable    Enable autoextend (default)\n"
                                           "  -d, --disable   Disable autoextend\n"
                                           "  -h, --help      Display this help and exit\n");
  // If both options are given, the last one counts. The usage text calls enabling the default, and
  // its letter stands first in the list passed here.
  const bool enable = given.last_of("ed") == 'e';
  tool_require(
      rvs_set_silo_option_ctx(ToolConnection(command.options),
                              enable ? SiloOption::kAutoExtendOn : SiloOption::kAutoExtendOff, 0));
  // Reported only at a raised verbosity, whereas list prints its count at the normal level too.
  if (command.options.verbosity > 0) {
    tool_print("Autoextend %s on %s\n", enable ? "enabled" : "disabled", command.options.database);
  }
}

void set_extend_size(const CommandLine& command) {
  const GivenOptions given =
      command.parse({{'s', "size", kRequired}},
                    "Usage: %s [OPTIONS] %s -s <size>\n"
                    "  -s, --size=...  Minimum file extension size in Mega bytes\n"
                    "  -h, --help      Display this help and exit\n");
  const int32_t megabytes = tool_parse_number(given.argument('s', "0"));
  // Zero stands for an option that was left out, so "-s 0" also ends here with the usage line and
  // the server's setting stays as it was.
  if (megabytes == 0) tool_fail("Usage: %s -s <size>\n", command.name());
  tool_require(rvs_set_silo_option_ctx(ToolConnection(command.options),
                                       SiloOption::kExtendMegabytes, megabytes));
}

// How list prints its table, settled once from the options and the records, then shared by the
// header and all rows so that their columns agree.
struct ListLayout {
  char unit;  // 'G', 'M', 'K' or '%'
  bool wide;
  // Adds the two columns on page collection. It is set only for the wide layout and when at least
  // one datafile is being collected.
  bool collection;
  bool graph;
};

// One printed line: a datafile, a mirror or the total. Sizes stay in kilobytes until print_row
// converts them.
struct ListRow {
  // 'P' for a datafile that has a mirror, 'M' for the mirror itself, and a space for a datafile
  // without one and for the total.
  char marker = ' ';
  uint32_t number = 0;
  // Refers to text owned elsewhere, in the records passed to rows_of or a literal, which must
  // outlive the row.
  std::string_view location;
  const char* state = "";
  double size_kb = 0;
  double high_water_kb = 0;
  double used_kb = 0;
  uint32_t collect_level = 0;
  double scan_percent = 0;
};

void print_header(const ListLayout& layout) {
  const char unit = layout.unit;
  tool_print(
      layout.wide
          ? " ID:Location                                   :    Status:  Size (%c):HiWmark(%c):  "
            "Used (%c):  Free (%c):"
          : " ID:Location                           : Size (%c):  Hwm (%c): Used (%c): Free (%c):",
      unit, unit, unit, unit);
  // This part ends the line in either case. It is written without formatting because of the bare
  // percent sign in the heading.
  tool_write(layout.collection ? "VC Lvl:VC Scan(%):\n" : "\n");
}

// The filled part is rounded up: a position is filled when the scaled fraction exceeds its index.
// 0.5 gives 12 of 24 marks, 0.51 gives 13, and even a tiny fraction gives one. At 0 there are only
// dots, and from 1 upwards the bar is full.
std::string bar_graph(double fraction) {
  constexpr int kWidth = 24;
  std::string bar;
  for (int position = 0; position < kWidth; ++position)
    bar += fraction * kWidth > position ? '=' : '.';
  return bar + ':';
}

void print_row(const ListLayout& layout, const ListRow& row) {
  // Percentages refer to the size of the row itself, so the size column then shows 100. A size of
  // zero also yields 100 instead of a division by zero. Otherwise the divisor follows the unit:
  // 2097152 kilobytes are 2 in 'G' and 2048 in 'M'.
  const auto in_unit = [&](double kilobytes) {
    if (layout.unit == '%') return row.size_kb == 0 ? 100 : 100 * kilobytes / row.size_kb;
    return kilobytes / (layout.unit == 'G' ? 1 << 20 : layout.unit == 'M' ? 1 << 10 : 1);
  };
  if (layout.wide) {
    tool_print("%c%2d:%-43.43s:%10.10s:", row.marker, row.number, row.location, row.state);
  } else {
    tool_print("%c%2d:%-35.35s:", row.marker, row.number, row.location);
  }
  // The free space is not stored but derived here as size minus use. The order must follow the
  // headings in print_header.
  for (const double kilobytes :
       {row.size_kb, row.high_water_kb, row.used_kb, row.size_kb - row.used_kb}) {
    tool_print(layout.wide ? "%10.0f:" : "%9.0f:", in_unit(kilobytes));
  }
  if (layout.collection) tool_print("%6d:%10.0f:", row.collect_level, row.scan_percent);
  // A row of size zero is drawn as full, in line with the 100 percent above.
  tool_print("%s\n",
             layout.graph ? bar_graph(row.size_kb == 0 ? 1 : row.used_kb / row.size_kb) : "");
}

// One for each datafile and one for each mirror.
std::vector<ListRow> rows_of(std::span<const SILO_INFO_RECORD> files) {
  std::vector<ListRow> rows;
  for (const SILO_INFO_RECORD& file : files) {
    const std::string_view mirror = file.mirror_path.view();
    // The scan share is computed in floating point, since the constant 100.0 comes first: 50 pages
    // of 200 give 25. No pages to scan means 0.
    ListRow row = {mirror.empty() ? ' ' : 'P',
                   file.number,
                   file.path.view(),
                   tool_datafile_state_name(file.collecting, file.state),
                   static_cast<double>(file.size_kb),
                   static_cast<double>(file.high_water_kb),
                   static_cast<double>(file.used_kb),
                   file.collect_level,
                   file.pages_to_scan == 0 ? 0 : 100.0 * file.pages_scanned / file.pages_to_scan};
    // A copy is stored, so the same variable can then be turned into the mirror's row. The mirror
    // keeps the number, sizes and scan values and changes only marker, location and state.
    rows.push_back(row);
    if (mirror.empty()) continue;
    row.marker = 'M';
    row.location = mirror;
    row.state = tool_datafile_state_name(file.collecting, file.mirror_state);
    rows.push_back(row);
  }
  return rows;
}

void list(const CommandLine& command) {
  const GivenOptions given =
      command.parse({{'g', "giga"},
                     {'m', "mega"},
                     {'k', "kilo"},
                     {'%', "percent"},
                     {'p', "graph"},
                     {'w', "wide"}},
                    "Usage: %s [OPTIONS] %s [-gmk%%ph]\n"
                    "  -g, --giga      Display sizes in Giga bytes\n"
                    "  -m, --mega      Display sizes in Mega bytes (default)\n"
                    "  -k, --kilo      Display sizes in Kilo bytes\n"
                    "  -%%, --percent   Display sizes in Percent\n"
                    "  -p, --graph     Display a bar graph\n"
                    "  -w, --wide      Display for wide screen (120 columns)\n"
                    "  -h, --help      Display this help and exit\n");
  const ToolConnection server(command.options);
  tool_print_list_title(command.options, server, "data files");
  // The rows made below refer to the text in these records, so this vector has to live until the
  // total is printed.
  std::vector<SILO_INFO_RECORD> room(kMaxDatafiles);
  OutBuffer<SILO_INFO_RECORD> files(room);
  uint32_t count = 0;
  tool_require(rvs_silo_info_enum_ctx(server, files, &count));
  // This counts datafiles, while the number on the total line counts rows, mirrors included.
  if (command.options.verbosity >= 0) tool_print("Data files: %d\n", count);

  const bool collecting = std::ranges::any_of(files.filled(), &SILO_INFO_RECORD::collecting);
  // The last unit given wins, and the usage text names megabytes, the first letter here, as the
  // default. Upper case suits both the headings and the tests in print_row; the percent sign is
  // not changed by it.
  const ListLayout layout = {static_cast<char>(ascii_upper(given.last_of("mgk%"))), given.has('w'),
                             given.has('w') && collecting, given.has('p')};
  print_header(layout);
  const std::vector<ListRow> rows = rows_of(files.filled());
  // The number of rows must be set before the loop, which divides by it. Without rows the loop
  // does not run, so nothing is divided by zero.
  ListRow total = {.number = static_cast<uint32_t>(rows.size()), .location = "Total"};
  for (const ListRow& row : rows) {
    print_row(layout, row);
    total.collect_level = row.collect_level;
    // Adds up to the mean over all rows, mirrors included, and so comes before they are skipped. A
    // datafile at 40 percent with its mirror adds 20 twice and gives 40.
    total.scan_percent += row.scan_percent / total.number;
    // A mirror holds the same pages again, and adds nothing to the database's room.
    if (row.marker == 'M') continue;
    total.size_kb += row.size_kb;
    total.high_water_kb += row.high_water_kb;
    total.used_kb += row.used_kb;
  }
  tool_write("\n");
  print_row(layout, total);
}

// Several names lead to the same function: "make" to add, "delete" and "unmake" to removal. These
// extra names are accepted but not shown in kCommandList.
constexpr ToolCommand kCommands[] = {
    {"extend", extend},
    {"add", add},
    {"make", add},
    {"list", list},
    {"remove", remove_datafile},
    {"delete", remove_datafile},
    {"unmake", remove_datafile},
    {"autoextend", autoextend},
    {"setextendsize", set_extend_size},
};

constexpr std::string_view kCommandList = R"(
    add                Add a new file
    extend             Extend file capacity
    list               List file information
    remove             Remove a file
    autoextend         Enable or disable the automatic extension of files
    setextendsize      Set the minimum file extension size
)";

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
  using namespace rv;
  return tool_main(argc, argv,
                   {"Datafiles Manager", GlobalOptions::kDatabaseAndWait, kCommands, kCommandList});
}
