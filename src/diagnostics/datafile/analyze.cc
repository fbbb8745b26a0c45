/*
 * Reads the pages of one datafile or backup in large chunks, checks them and hands the readable
 * ones to a printer picked on the command line. datafile_cmd_analyze drives the work:
 * parse_analysis turns the options into an Analysis, the file's header supplies the page size and
 * file id, and run_pass passes each whole page it reads to examine. Damage and failed reads do not
 * stop the pass; they gather in PassFaults and become a failing exit status after the printer's
 * summary.
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "diagnostics/datafile/commands.h"
#include "diagnostics/datafile/printer.h"
#include "runtime/text.h"
#include "server/storage/silo_header.h"

namespace rv {
namespace {

using enum OptionSpec::Argument;

constexpr std::string_view kUsage =
    R"(Usage: %s [OPTIONS] %s -f <file> [-B|-O|-T|-D|-P|-S] [-s <n>] [-e <n>] [-l <n>] [-i <n>] [-r] [-w <n>] [-c <n>] [-h]
  -B, --buckets       Print out page headers (default)
  -O, --objects       Print out objects
  -T, --transactions  Print out transactions
  -D, --deleted       Print out deleted objects
  -P, --psmaps        Print out persistent datafile map
  -S, --stats         Print out object distribution
  -s, --start=...     First page number to analyze
  -e, --end=...       Last page number to analyze
  -l, --low=...       Lowest ojbid to analyze
  -i, --high=...      Highest ojbid to analyze
  -r, --replicate     Specifies if datafile is part of a replicated database
  -w, --width=...     Output width (default is 132)
  -c, --column=...    Number of columns (default is 5)
  -f, --file=...      File location
  -h, --help          Display this help and exit
)";

// Two below kMaxSiloPages, so that the exclusive end in run_pass, last + 1, stays under that
// limit.
constexpr uint32_t kLastBucket = kMaxSiloPages - 2;
constexpr int64_t kDefaultWidth = 132;  // as the usage says
constexpr int64_t kDefaultColumns = 5;
constexpr uint32_t kChunkKb = 1024;

// Runs parallel to kPrinters: a letter's position here is the index of its factory there, so 'D'
// at 3 picks make_deletion_printer. Change both together.
constexpr std::string_view kPrinterLetters = "BOTDPS";
constexpr decltype(&make_bucket_printer) kPrinters[] = {
    make_bucket_printer,   make_object_printer, make_transaction_printer,
    make_deletion_printer, make_psmap_printer,  make_statistics_printer};

// parse_analysis fills this by position, so the order of the fields matters.
struct Analysis {
  std::string path;
  // Both page numbers are inclusive.
  uint32_t first;
  uint32_t last;
  bool accepts_foreign_ids;
  PrinterOptions printing;
  decltype(&make_bucket_printer) make_printer;
};

// Relies on tool_fail not returning: nothing after a failed check tests the value again.
Analysis parse_analysis(const CommandLine& command) {
  const GivenOptions given = command.parse({{'B', "buckets"},
                                            {'O', "objects"},
                                            {'T', "transactions"},
                                            {'D', "deleted"},
                                            {'P', "psmaps"},
                                            {'S', "stats"},
                                            {'s', "start", kRequired},
                                            {'e', "end", kRequired},
                                            {'l', "low", kRequired},
                                            {'i', "high", kRequired},
                                            {'r', "replicate"},
                                            {'w', "width", kRequired},
                                            {'c', "column", kRequired},
                                            {'f', "file", kRequired}},
                                           kUsage);
  const auto id = [&](int letter, uint32_t otherwise) {
    return given.has(letter) ? tool_parse_id(given.argument(letter)) : otherwise;
  };
  // Decimal, 0x-hexadecimal or 0-octal, and checked below.
  const auto number = [&](int letter, int64_t otherwise) {
    // Preset, so that an absent option yields its default.
    int64_t value = otherwise;
    if (given.has(letter) && aocstrtoint64(given.argument(letter), value, 0) != ParseResult::kOk) {
      tool_fail("Error: Invalid number '%s'\n", given.argument(letter));
    }
    return value;
  };
  const int64_t first = number('s', 1);
  const int64_t last = number('e', kLastBucket);
  const int64_t columns = number('c', kDefaultColumns);
  const int64_t width = number('w', kDefaultWidth);
  if (!given.has('f')) tool_fail("No datafile specified\n");
  // The ranges are checked while the numbers are still 64 bits wide; 4294967297 would otherwise
  // become page 1 in the cast to uint32_t below.
  if (first < 1 || first > kLastBucket)
    tool_fail("Error: Invalid value for start page number: %d\n", first);
  if (last < 1 || last > kLastBucket)
    tool_fail("Error: Invalid value for end page number: %ld\n", last);
  // The start must lie strictly below the end, so the shortest range is two pages: -s 5 -e 6
  // passes, -s 5 -e 5 is refused.
  if (first >= last) tool_fail("Error: Invalid range specified: start=%d, end=%ld\n", first, last);
  if (columns <= 0 || columns > INT32_MAX)
    tool_fail("Error: Invalid number of columns specified: %d\n", columns);
  if (width <= 0 || width > INT32_MAX) tool_fail("Error: Invalid width specified: %d\n", width);
  if (std::ranges::count(given.all, 'f', &Option::letter) > 1)
    tool_fail("Error: Only one datafile must be specified\n");
  // The printing options lack bucket_size here; datafile_cmd_analyze sets it once the header has
  // been read.
  return {given.argument('f'),
          static_cast<uint32_t>(first),
          static_cast<uint32_t>(last),
          given.has('r'),
          {id('l', 1), id('i', UINT32_MAX - 1), static_cast<size_t>(width),
           static_cast<size_t>(columns)},
          kPrinters[kPrinterLetters.find(static_cast<char>(given.last_of(kPrinterLetters)))]};
}

void print_introduction(const std::string& path, const SM_SILO_HEADER& header) {
  const SM_SILO_STATIC& fixed = header.fixed;
  tool_print("Datafile analysis for %s\n", path);
  tool_print("Version: %d.%d.%d.%d, ID: %d, Capacity: %u, Bucket Size: %d\n", fixed.version[0],
             fixed.version[1], fixed.version[2], fixed.version[3], fixed.file,
             header.dynamic.capacity, fixed.page_kb);
  if (datafile_is_backup(fixed))
    return tool_print("backup file from time %u to %u\n", fixed.backup_start, fixed.backup_end);
  tool_print("regular datafile\ncurrent checkpoint: %d\n", header.dynamic.checkpoint);
}

// Hands a sound bucket to the printer, and says what is wrong with any other. False for a
// damaged bucket.
bool examine(MutableBytes bucket, SM_PAGE_ID expected, bool accepts_foreign_ids,
             DatafilePrinter& printer) {
  // A copy, because the page is changed in place below while the stored flags and used count are
  // still needed.
  const PAGE_HEADER stored = page_header(bucket.data());
  // Returns false so that a caller can either leave with it at once or take it as the verdict and
  // go on.
  const auto complain = [&](std::string_view format, uint32_t value) {
    tool_write_error(sts_format(format, page_id_number(expected), value));
    return false;
  };
  constexpr std::string_view kInvalidSize = "Bucket #%d has an invalid size %d\n";
  // A page that fails this check or the two id checks never reaches the printer, whereas one with
  // a bad checksum is still tried and counted as damaged.
  if (stored.size != bucket.size()) return complain(kInvalidSize, stored.size);
  if (page_id_file(stored.id) == 0) return complain("Bucket #%d has an invalid silo ID %d\n", 0);
  // Past this point the stored id differs from the expected one only if foreign ids are accepted.
  // The checksum is therefore tested with the stored id, while messages and the printer use the
  // page's place in the file.
  if (stored.id != expected && !accepts_foreign_ids) {
    return complain("Bucket #%d contains an invalid bucket ID 0x%08x\n", stored.id);
  }
  // Its slots may still tell something.
  bool sound = page_is_sound(bucket, stored.id) ||
               complain("Bucket #%d has an invalid checksum 0x%08x\n", stored.checksum);

  page_unstamp(bucket.data());
  page_header(bucket.data()).flags = stored.flags;
  try {
    // Walks the whole chain of slots first, so that a broken one throws before the printer has put
    // out part of the page.
    for ([[maybe_unused]] const uint8_t* object : PageObjects(bucket.data())) continue;
    printer.bucket(bucket.data(), expected);
  } catch (const sts_error&) {
    sound = complain("Bucket #%d has a broken chain of slots in its %d used bytes\n", stored.used);
  }
  return sound;
}

// What the pass could not read, or found damaged.
struct PassFaults {
  bool is_incomplete = false;
  uint32_t damaged = 0;
};

// Needs a page_kb from 1 to 1024: zero cannot divide kChunkKb, and a larger value would give
// chunks of no pages. With 8 KB pages a chunk holds 128 of them.
PassFaults run_pass(const Analysis& analysis, RASS_FILE& file, const SM_SILO_HEADER& header,
                    DatafilePrinter& printer) {
  const uint32_t page_kb = header.fixed.page_kb;
  const size_t size = page_kb * size_t{1024};
  const uint32_t per_chunk = kChunkKb / page_kb;
  // The pages of a backup keep the ids that they had. In a datafile, none beyond these is
  // formatted.
  const bool backup = datafile_is_backup(header.fixed);
  // Exclusive. With -e 10 it is 11, but a datafile of 8 pages lowers it to 8; a start at or past
  // it reads nothing.
  const uint32_t end =
      std::min(analysis.last + 1, backup ? kMaxSiloPages : header.extra.file_pages);
  const PageBuffer buffer = page_buf_alloc(per_chunk * size);
  if (!buffer) sts_raise(sts::ss::INSFMEM);

  PassFaults faults;
  for (uint32_t first = analysis.first; first < end; first += per_chunk) {
    // The last chunk is cut to what remains: with 128 pages per chunk and an end of 200, the chunk
    // at 129 asks for 71.
    const MutableBytes chunk(buffer.get(), std::min(per_chunk, end - first) * size);
    size_t length = 0;
    if (const sts_status status = rass_read(file, chunk, uint64_t{first} * page_kb, length);
        failed(status)) {
      tool_write_error(sts_msg(status, analysis.path) + "\n");
      faults.is_incomplete = true;
      // Skips the whole chunk, whose pages are not counted as damaged, and tries the next.
      continue;
    }
    // The division drops a partial page at the end of a short read.
    for (uint32_t i = 0; i < length / size; ++i) {
      if (!examine(chunk.subspan(i * size, size), page_id_make(header.fixed.file, first + i),
                   analysis.accepts_foreign_ids || backup, printer)) {
        ++faults.damaged;
      }
    }
    if (length < chunk.size()) {
      // A backup ends where its last page does; a datafile has all the pages that its header says.
      if (!backup) {
        // The first page that is not wholly there: 10 whole pages read from 129 on give 139.
        datafile_warn_cut(analysis.path, first + static_cast<uint32_t>(length / size),
                          header.extra.file_pages);
        faults.is_incomplete = true;
      }
      break;
    }
  }
  return faults;
}

}  // namespace

// One nonzero time is enough; a regular datafile has zero in both.
bool datafile_is_backup(const SM_SILO_STATIC& fixed) {
  return fixed.backup_start != 0 || fixed.backup_end != 0;
}

// Only warns; the caller decides whether the pass counts as incomplete.
void datafile_warn_cut(const std::string& path, uint32_t end, uint32_t pages) {
  tool_write_error(sts_format(
      "Warning: %s ends before bucket #%d, but its header gives it %u buckets: the file has been "
      "cut\n",
      path, end, pages));
}

void datafile_cmd_analyze(const CommandLine& command) {
  Analysis analysis = parse_analysis(command);
  std::unique_ptr<RASS_FILE> file;
  SM_SILO_HEADER header;
  if (const sts_status status = sm_silo_open_header(analysis.path, file, header); failed(status)) {
    tool_write_error(sts_format("Failed to open datafile %s\n", analysis.path));
    sts_raise(status);
  }
  print_introduction(analysis.path, header);
  // Must come before make_printer, which receives these options.
  analysis.printing.bucket_size = header.fixed.page_kb * 1024;
  const std::unique_ptr<DatafilePrinter> printer = analysis.make_printer(analysis.printing);
  const PassFaults faults = run_pass(analysis, *file, header, *printer);
  printer->summary();
  // A script that analyzes a datafile learns of its damage from the exit status.
  if (faults.damaged != 0) {
    tool_write_error(sts_format("Warning: %s has %u damaged bucket(s), named above\n",
                                analysis.path, faults.damaged));
  }
  // Thrown last, so that the summary and the warning are out before the command fails.
  if (faults.is_incomplete || faults.damaged != 0) throw ToolExit{EXIT_FAILURE};
}

}  // namespace rv
