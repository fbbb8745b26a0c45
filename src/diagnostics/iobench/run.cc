/*
 * Creates the benchmark's file, then times up to three passes over it: writing, reading, and
 * reading with rewriting. run_io_benchmark takes one IoBenchRun through its constructor, the
 * passes and finish, in that order, since the later passes read what the first has written and
 * finish decides what becomes of the file. The constructor checks that the data fits before the
 * first write. Each iteration is measured singly and added to Times, from which the table of a
 * pass is printed. Failed steps end the run by throwing ToolExit.
 */
#include "diagnostics/iobench/run.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <random>

#include "platform/file.h"
#include "platform/system.h"
#include "runtime/partition.h"
#include "runtime/sysinfo.h"
#include "server/storage/page_format.h"
#include "server/storage/rass.h"
#include "tools/common/front_end.h"

namespace rv {
namespace {

constexpr uint64_t kKilo = 1024;

struct Pass {
  const char* name;
  const char* step;  // in the report of a failure
  const char* start_label;
  const char* end_label;
  bool reads;
  bool writes;
};

// The order counts: operation index n runs the first n + 1 entries, so "WriteRead", index 1, runs
// CREATE and READ.
constexpr Pass kPasses[] = {
    {"CREATE", "Create", "Start Creation:", "Creation done :", false, true},
    {"READ", "Read", "Start Reading:", "Reading done :", true, false},
    {"UPDATE", "Update", "Start Updating:", "Updating done :", true, true},
};

double seconds(rvs_interval interval) {
  return static_cast<double>(interval.total_microseconds()) / kMicrosPerSecond;
}

struct Times {
  // Starts at the largest double so that the first time added replaces it.
  double least = std::numeric_limits<double>::max();
  double most = 0;
  double total = 0;

  void add(double time) {
    least = std::min(least, time);
    most = std::max(most, time);
    total += time;
  }
};

// The first line shows zero elapsed time, as start is compared with itself. The second reads the
// clock when it is printed, so the call belongs right after the work.
void print_start_and_end(const char* start_label, const char* end_label, rvs_timestamp start) {
  const auto print = [&](const char* label, rvs_timestamp time) {
    tool_print("  [TIME] %-34.34s    %.12s    Elapsed %.9s\n", label,
               rvs_time_ascii(time, "%H:%M:%S.%U"),
               rvs_interval_ascii(rvs_time_diff(time, start), "%M:%S.%U"));
  };
  print(start_label, start);
  print(end_label, rvs_localtime_get());
}

void print_configuration(const IoBenchOptions& o) {
  SectorSizes sectors;
  if (sector_sizes(partition_device_path(o.path), sectors))
    tool_write("Unable to get the disk block size\n");
  tool_print("Environment:\n%s\n", SysInfoAll());
  tool_print("Configuration:\n%s, %s I/Os, Iteration %d, Buffer size %dK, Operation %s, %s",
             o.in_memory ? "InMemory" : "OnDisk", o.random ? "random" : "sequential", o.iterations,
             o.buffer_kb, kIoOperations[o.operation], o.trace ? "Trace" : "Notrace");
  if (o.in_memory) return tool_print(", %s\n", o.checkpoint ? "Checkpoint" : "Nocheckpoint");
  tool_print(", %s, %s, %s\nDisk physical sector size %dbytes",
             o.direct ? "Iodirect" : "Noiodirect", o.synchronous ? "Sync" : "Nosync",
             o.misaligned ? "Sector-misaligned buffer pointer" : "Sector-aligned buffer pointer",
             sectors.physical);
  // When both sizes agree the format is just a newline, and the logical size passed along is not
  // printed.
  tool_print(sectors.logical != sectors.physical ? ", logical sector size %dbytes\n" : "\n",
             sectors.logical);
}

class IoBenchRun {
 public:
  // The generator is seeded with the iteration count, so runs with the same count draw the same
  // random offsets. The options are kept by reference and must outlive this object.
  explicit IoBenchRun(const IoBenchOptions& options)
      : options_(options), random_(options.iterations) {
    require(rass_create(file_, options.path,
                        {.direct_io = options.direct, .in_memory = options.in_memory}),
            "Open", "vcreate", "rass_create");
    // Needs the open file to ask for its room, and comes before the buffers are allocated.
    refuse_what_does_not_fit();
    const size_t size = options.buffer_kb * kKilo;
    // The division rounds down. The two extra blocks cover a remainder and the one byte by which a
    // misaligned buffer is shifted.
    const size_t blocks = size / kIoAlignment + 2;
    memory_ = mem_pages_alloc(blocks);
    buffer_ = {memory_.get() + (options.misaligned ? 1 : 0), size};
    if (options.direct && options.misaligned) bounce_ = mem_pages_alloc(blocks);
  }

  void run_pass(const Pass& pass) {
    const rvs_timestamp start = rvs_localtime_get();
    Times cpu;
    Times elapsed;
    uint64_t offset_kb = 0;
    for (uint32_t i = 0; i < options_.iterations; ++i) {
      // The sample brackets the I/O with the copy and the sync that read and write may add. The
      // trace line falls outside it.
      const pstat before = pstat_init();
      if (pass.reads) require(read(offset_kb), pass.step, "vread", "rass_read");
      if (pass.writes) require(write(offset_kb), pass.step, "vwrite", "rass_write");
      rvs_interval cpu_time;
      rvs_interval elapsed_time;
      pstat_time(before, cpu_time, elapsed_time);
      cpu.add(seconds(cpu_time));
      elapsed.add(seconds(elapsed_time));
      if (options_.trace) {
        tool_print("%s (%dK at offset %uK) : CPU %12.3f s, Elapsed %12.3f s\n", pass.name,
                   options_.buffer_kb, offset_kb, seconds(cpu_time), seconds(elapsed_time));
      }
      // Offset of the next iteration; the first is at 0 in either mode. With a 64K buffer and 10
      // iterations, sequential offsets run 0, 64 and so on to 576, and random ones are multiples
      // of 64 in the same range, possibly repeated.
      offset_kb = options_.buffer_kb * (options_.random ? random_() % options_.iterations : i + 1);
    }
    print_table(pass, cpu, elapsed);
    print_start_and_end(pass.start_label, pass.end_label, start);
  }

  void finish() {
    if (bounced_ != 0)
      tool_print("Number of operations on sector-misaligned buffer: %d\n", bounced_);
    if (!options_.in_memory) return require(rass_close(file_), "Close", "vclose", "rass_close");
    // Without a checkpoint the file is dropped without rass_close and its path deleted.
    if (!options_.checkpoint) {
      file_.reset();
      rass_delete(options_.path);
      return;
    }
    tool_write("Checkpointing datafile...\n");
    const rvs_timestamp start = rvs_localtime_get();
    require(rass_close(file_), "Close", "vclose", "rass_close");
    print_rate("Checkpoint file", seconds(rvs_time_diff(rvs_localtime_get(), start)));
    print_start_and_end("Start Checkpointing:", "Checkpointing done :", start);
  }

 private:
  // The passes write at most as far as the iterations times the buffer, and a run that the device
  // cannot hold would fill it for nothing. A file in memory is held whole by this process, which
  // would push others out of memory first.
  void refuse_what_does_not_fit() {
    // Computed in 64 bits, as buffer_kb is: 1024K times 1000 iterations needs 1024000K.
    const uint64_t needed_kb = options_.buffer_kb * options_.iterations;
    const uint64_t room_kb = file_->room() / kKilo;
    if (needed_kb > room_kb) {
      refuse(sts_format("Error: The run would write %luK, and %s has room for %luK only\n",
                        needed_kb, options_.path, room_kb));
    }
    if (!options_.in_memory) return;
    const uint64_t memory_kb = available_memory_bytes() / kKilo;
    if (needed_kb > memory_kb) {
      refuse(sts_format("Error: The run would hold %luK in memory, which has room for %luK only\n",
                        needed_kb, memory_kb));
    }
  }

  // Lets go of the file before deleting it, then ends the run by throwing.
  [[noreturn]] void refuse(const std::string& why) {
    file_.reset();
    // The file is this run's own; a partition stays as it was.
    if (!is_raw_partition(options_.path)) rass_delete(options_.path);
    tool_write_error(why);
    throw ToolExit{EXIT_FAILURE};
  }

  // Direct I/O takes only aligned memory, so a misaligned buffer costs a copy.
  MutableBytes aligned_buffer() {
    if (!bounce_) return buffer_;
    // Counted per transfer, so one iteration of UPDATE adds two.
    ++bounced_;
    return {bounce_.get(), buffer_.size()};
  }

  // Random writes may have left the end of the file unwritten, so a short read is no failure.
  sts_status read(uint64_t offset_kb) {
    const MutableBytes aligned = aligned_buffer();
    size_t length = 0;
    const sts_status status = rass_read(*file_, aligned, offset_kb, length);
    if (bounce_) store_bytes(buffer_, 0, aligned);
    return status;
  }

  sts_status write(uint64_t offset_kb) {
    const MutableBytes aligned = aligned_buffer();
    if (bounce_) store_bytes(aligned, 0, buffer_);
    const sts_status status = rass_write(*file_, aligned, offset_kb);
    // The sync is tried only after a successful write, and its status then stands for the whole
    // operation.
    return succeeded(status) && options_.synchronous ? file_->sync() : status;
  }

  void require(sts_status status, const char* step, const char* on_disk,
               const char* in_memory) const {
    if (succeeded(status)) return;
    tool_print("%s - %s: %s\n", step, options_.in_memory ? in_memory : on_disk,
               sts_msg(status, options_.path));
    throw ToolExit{EXIT_FAILURE};
  }

  void print_rate(std::string_view title, double time) const {
    const uint64_t kilobytes = options_.iterations * options_.buffer_kb;
    uint64_t amount = kilobytes;
    const char* unit = "KMG";
    // Moves to a larger unit while the division leaves no remainder: 1024000K becomes 1000M and
    // stops, as 1000 is no multiple of 1024. After G the string ends. The rate uses the unscaled
    // count.
    for (; unit[1] && amount % kKilo == 0; ++unit) amount /= kKilo;
    tool_print("%s - %d%c @ %12.3fM/s\n", title, amount, *unit,
               time == 0 ? 0 : static_cast<double>(kilobytes) / kKilo / time);
  }

  void print_table(const Pass& pass, const Times& cpu, const Times& elapsed) const {
    print_rate(sts_format("Result of Test %s", pass.name), elapsed.total);
    tool_print("Number of iterations %d, Buffer size %dK\n       \t\t  CPU       \tElapsed\n",
               options_.iterations, options_.buffer_kb);
    constexpr std::string_view kRow = "%-7s\t\t%12.3f s\t%12.3f s\n";
    tool_print(kRow, "MIN", cpu.least, elapsed.least);
    tool_print(kRow, "MAX", cpu.most, elapsed.most);
    tool_print(kRow, "AVG", cpu.total / options_.iterations, elapsed.total / options_.iterations);
    tool_print(kRow, "TOTAL", cpu.total, elapsed.total);
  }

  const IoBenchOptions& options_;
  std::minstd_rand random_;
  PageBuffer memory_;
  PageBuffer bounce_;
  MutableBytes buffer_;
  uint64_t bounced_ = 0;
  // Declared last, so it is destroyed first, while the buffers still exist.
  std::unique_ptr<RASS_FILE> file_;
};

}  // namespace

void run_io_benchmark(const IoBenchOptions& options) {
  print_configuration(options);
  IoBenchRun run(options);
  tool_write("Results:\n");
  for (const Pass& pass : std::span(kPasses).first(options.operation + 1)) run.run_pass(pass);
  run.finish();
}

}  // namespace rv
