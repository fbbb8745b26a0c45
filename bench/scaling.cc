/*
 * Times a fixed series of steps on servers that hold a tenth of the objects and on servers that
 * hold all of them, then checks the growth of each time and the peak memory against limits.
 * run_scaling calls measure once for each size in each turn and keeps the Figures it returns.
 * measure gives every call a fresh installation, and its source database supplies the export files
 * that both imports read. Times are matched to their names by position alone. A failed tool or a
 * wrong answer throws and ends the run, while a missed limit shows in the table and the exit
 * status.
 */
#include "scaling.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "peers.h"
#include "platform/child_process.h"
#include "servers.h"
#include "workload.h"

namespace rv::bench {
namespace {

constexpr uint64_t kSeed = 20260102;
// The growth that is allowed from a tenth of the objects to all of them.
constexpr double kMostGrowth = 11;
// The server's memory may be its cache, this much an object, and a constant.
constexpr uint64_t kBytesPerObject = 64;
constexpr uint64_t kFixedBytes = 100ull << 20;
// The page cache as configured by default: CACHESIZ pages of PAGESIZ kilobytes.
constexpr uint64_t kDefaultCachePages = 16384;
constexpr uint64_t kPageBytes = 8192;

// The order is that of the push_backs in measure, and run_scaling pairs name and time by index. A
// step added in one place needs its entry at the same position in the other.
const char* const kMeasures[] = {"load",       "scan",       "index build",
                                 "XML import", "CSV import", "restart"};

struct Figures {
  std::vector<double> seconds;  // in the order of kMeasures
  uint64_t objects = 0;         // in the source database
  Memory memory;                // the highest of the servers that held them
};

// Takes the two maxima apart, so resident and peak may come from different servers. The process
// must still run: once it is gone process_memory finds nothing to read and gives zeros, which
// change nothing here.
void note_memory(Memory& highest, uint32_t pid) {
  const Memory memory = process_memory(pid);
  highest.resident = std::max(highest.resident, memory.resident);
  highest.peak = std::max(highest.peak, memory.peak);
}

double timed_tool(const std::string& programs, const std::string& home,
                  const std::vector<std::string>& command) {
  stop_if_interrupted();
  std::vector<std::string> arguments = command;
  arguments[0] = programs + '/' + command[0];
  const std::string output = home + "/tool.out";
  const Stopwatch watch;
  // With exec the tool takes the shell's place, so the status is the tool's own. The time includes
  // starting both.
  const int status = run_shell_script("exec \"$@\"", arguments, output, output);
  const double seconds = watch.seconds();
  if (status != 0) {
    std::string text;
    if (FILE* file = std::fopen(output.c_str(), "r")) {
      char buffer[4096];
      // Only the first 4096 bytes of the output go into the message.
      const size_t n = std::fread(buffer, 1, sizeof buffer, file);
      text.assign(buffer, n);
      std::fclose(file);
    }
    throw std::runtime_error(command[0] + " failed with " + std::to_string(status) + ":\n" + text);
  }
  return seconds;
}

int64_t count_items(const std::string& database) {
  return ravonel_sql(database, {"SELECT COUNT(*) FROM Item0"}).at(0).at(0);
}

// Both import targets get this class before the tool runs, so the unique index on k is there from
// the start, while the index on v exists only in the source.
const std::vector<std::string> kItemSchema = {
    "CREATE CLASS Item0 (k INTEGER NOT NULL, g INTEGER NOT NULL, v INTEGER NOT NULL, f INTEGER NOT "
    "NULL)",
    "CREATE UNIQUE INDEX Item0_k ON Item0 (k)", "COMMIT"};

Figures measure(const std::string& programs, const std::string& home, std::span<const Item> items,
                const std::vector<std::string>& config) {
  // Declared before the servers and so destroyed after them: the port monitor outlives every
  // server that was started under it.
  RavonelInstallation installation(programs, home);
  RavonelServer source(installation, "src", config);
  Figures figures;
  {
    const std::unique_ptr<Peer> peer = make_ravonel_peer("src");
    figures.seconds.push_back(peer->load(0, items).seconds);
    stop_if_interrupted();
    const Outcome scan = peer->scan(0);
    if (scan.answer != expected_scan(items)) throw std::runtime_error("scan: " + scan.answer);
    figures.seconds.push_back(scan.seconds);
  }
  stop_if_interrupted();
  {
    const Stopwatch watch;
    ravonel_sql("src", {"CREATE INDEX Item0_v ON Item0 (v)", "COMMIT"});
    figures.seconds.push_back(watch.seconds());
  }
  figures.objects = items.size();
  // The times of the two exports are dropped, as they are no entry of kMeasures. The exports run
  // only to write the files that the imports below read.
  timed_tool(programs, home, {"rv_xml", "-d", "src", "export", "-f", home + "/items.xml", "-a"});
  timed_tool(programs, home,
             {"rv_dts", "-d", "src", "export", "-f", home + "/Item0.csv", "-c", "Item0"});
  // Read before the restart further down, since the peak belongs to the process and the restarted
  // server is a new one that begins again.
  note_memory(figures.memory, source.pid());

  for (const char* kind : {"xml", "csv"}) {
    const std::string database = std::string(kind) + "in";
    // Lives for one pass, so the XML target has stopped before the CSV target starts. The source
    // stays up beside both.
    RavonelServer target(installation, database, config);
    ravonel_sql(database, kItemSchema);
    figures.seconds.push_back(
        kind == std::string("xml")
            ? timed_tool(programs, home,
                         {"rv_xml", "-d", database, "import", "-f", home + "/items.xml"})
            : timed_tool(programs, home,
                         {"rv_dts", "-d", database, "import", "-f", home + "/Item0.csv"}));
    if (count_items(database) != static_cast<int64_t>(items.size())) {
      throw std::runtime_error(std::string(kind) + " import: not every object arrived");
    }
    note_memory(figures.memory, target.pid());
  }

  stop_if_interrupted();
  // The stop is outside the restart's time. start returns once the log shows the server online,
  // which is checked every 10 ms, so the time is no finer than that.
  source.stop();
  const Stopwatch watch;
  source.start();
  figures.seconds.push_back(watch.seconds());
  if (count_items("src") != static_cast<int64_t>(items.size())) {
    throw std::runtime_error("restart: not every object is there");
  }
  note_memory(figures.memory, source.pid());
  return figures;
}

}  // namespace

int run_scaling(const std::string& programs, int32_t items, int turns, uint32_t cache_pages) {
  std::vector<std::string> config;
  if (cache_pages != 0) config.push_back("CACHESIZ: " + std::to_string(cache_pages));
  // With the default this is 16384 * 8192 bytes, or 128 MB.
  const uint64_t cache_bytes = (cache_pages != 0 ? cache_pages : kDefaultCachePages) * kPageBytes;
  const std::vector<Item> all = make_items(kSeed, items);
  const std::vector<Item> tenth = make_items(kSeed, items / 10);
  ScratchDirectory scratch;
  std::fprintf(stderr, "rv_bench: %d and %d objects in %s, %d turns\n", items / 10, items,
               scratch.path().c_str(), turns);
  // The sizes take turns, so that what else the machine does falls on both alike.
  std::vector<Figures> small, large;
  for (int turn = 0; turn < turns; ++turn) {
    for (const auto& [size, figures] : {std::pair{&tenth, &small}, std::pair{&all, &large}}) {
      const std::string home =
          scratch / ("turn" + std::to_string(turn) + '-' + std::to_string(size->size()));
      figures->push_back(measure(programs, home, *size, config));
      std::fprintf(stderr, "rv_bench: turn %d, %zu objects:", turn + 1, size->size());
      for (const double seconds : figures->back().seconds) std::fprintf(stderr, " %.3f", seconds);
      std::fprintf(stderr, " s\n");
      // measure has returned, so its servers have stopped and no longer use the directory. Should
      // it throw instead, scratch removes the directory.
      std::filesystem::remove_all(home);
    }
  }

  const auto median_of = [](const std::vector<Figures>& turns, size_t measure) {
    std::vector<double> seconds;
    for (const Figures& figures : turns) seconds.push_back(figures.seconds[measure]);
    return median(seconds);
  };
  bool held = true;
  std::printf("%-12s %12s %12s %8s %6s   (medians of %d turns)\n", "measure",
              std::to_string(items / 10).c_str(), std::to_string(items).c_str(), "growth", "limit",
              turns);
  for (size_t m = 0; m < std::size(kMeasures); ++m) {
    const double before = median_of(small, m);
    const double after = median_of(large, m);
    // Time in proportion to the objects gives 10, so the limit leaves a tenth on top: 0.50 s to
    // 5.20 s is 10.4 and met, 0.50 s to 5.60 s is 11.2 and missed.
    const double growth = after / before;
    held = held && growth <= kMostGrowth;
    std::printf("%-12s %10.3f s %10.3f s %8.2f %6.0f %s\n", kMeasures[m], before, after, growth,
                kMostGrowth, growth <= kMostGrowth ? "met" : "MISSED");
  }
  // Memory is judged by the highest peak of all the turns, not by a median. The resident figure is
  // only printed.
  for (const std::vector<Figures>* turns_of_size : {&small, &large}) {
    Memory memory;
    for (const Figures& figures : *turns_of_size) {
      memory.peak = std::max(memory.peak, figures.memory.peak);
      memory.resident = std::max(memory.resident, figures.memory.resident);
    }
    const uint64_t objects = turns_of_size->front().objects;
    // With the default cache and 1000000 objects this is 134217728 + 64000000 + 104857600 bytes,
    // printed as 289 MB.
    const uint64_t limit = cache_bytes + kBytesPerObject * objects + kFixedBytes;
    held = held && memory.peak <= limit;
    std::printf(
        "server memory with %llu objects: peak %llu MB, resident %llu MB, limit %llu MB %s\n",
        static_cast<unsigned long long>(objects),
        static_cast<unsigned long long>(memory.peak >> 20),
        static_cast<unsigned long long>(memory.resident >> 20),
        static_cast<unsigned long long>(limit >> 20), memory.peak <= limit ? "met" : "MISSED");
  }
  return held ? 0 : 3;
}

}  // namespace rv::bench
