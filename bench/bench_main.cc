// rv_bench: the same work on Ravonel, PostgreSQL and SQLite, turn by turn in one run.
//
//   rv_bench [--json] [--turns N] [--items N] [--only WORKLOAD,...]
//   rv_bench --scaling [--turns N] [--items N] [--cache PAGES]
//
// Each system gets its own server (or file) in a temporary directory, started and stopped here.
// Every answer is checked against the others before its time counts. The report gives the median
// of the turns and Ravonel's time over each peer's; --json prints only an object of the medians.
// RV_BENCH_SERVER_PREFIX, when set, holds words to run rvs under, such as a profiler. The prefix
// has to become the server, as valgrind does: the wait for it, its memory and its stop go by the
// process id that was started, so a wrapper that starts rvs as its child, as strace does, is never
// seen online.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "peers.h"
#include "platform/child_process.h"
#include "platform/interrupt.h"
#include "platform/options.h"
#include "scaling.h"
#include "servers.h"

namespace rv::bench {
namespace {

constexpr uint64_t kSeed = 20260101;

struct Settings {
  bool json = false;
  bool scaling = false;
  int turns = 0;               // 0 for the default: 5, or 3 with --scaling
  int32_t items = 1000000;     // in the bulk set
  uint32_t cache_pages = 0;    // for --scaling: the page cache of its servers; 0 for the default
  std::set<std::string> only;  // the workloads to run; empty for all

  bool runs(const std::string& workload) const { return only.empty() || only.contains(workload); }
};

// A workload, the most that Ravonel may take over PostgreSQL's time, and how to show it.
struct Workload {
  const char* name;
  double goal;
  int operations = 0;         // for a rate: the operations in one run; 0 to show the time
  bool below_sqlite = false;  // whether Ravonel must also take less time than SQLite
};

const CommitPlan kCommit1{1, 500, 0};
const CommitPlan kCommit8{8, 150, 0};

const Workload kWorkloads[] = {
    {"lookup", 1},
    {"traverse_warm", 0.05},
    {"traverse_cold", 0.33, 0, true},
    {"insert", 0.5},
    {"commit_1", 1, kCommit1.commits()},
    {"commit_8", 1, kCommit8.commits()},
    {"load", 1},
    {"scan", 1},
    {"group", 1},
};

// The values that the commits of a turn store: far from the generated ones and from other turns'.
constexpr int32_t kValuesPerTurn = 1000000;

void progress(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

class Run {
 public:
  Run(const Settings& settings, std::vector<std::unique_ptr<Peer>>& peers)
      : settings_(settings), peers_(peers) {}

  void oo1_turn(int turn) {
    const uint64_t seed = kSeed + 1000 * (turn + 1);
    std::mt19937_64 random(seed);
    std::vector<int32_t> ids(kLookups);
    for (int32_t& id : ids) id = std::uniform_int_distribution<int32_t>(1, kParts)(random);
    const int32_t start = std::uniform_int_distribution<int32_t>(1, kParts)(random);
    const std::vector<Part> inserted =
        make_parts(seed, kParts + 1 + turn * kInsertedParts, kInsertedParts, kParts);

    each(turn, "lookup", [&](Peer& peer) { return peer.lookup(ids); });
    each(turn, "traverse_warm", [&](Peer& peer) { return peer.traverse(start, false); });
    each(turn, "traverse_cold", [&](Peer& peer) { return peer.traverse(start, true); });
    each(turn, "insert", [&](Peer& peer) { return peer.insert(inserted); });
    CommitPlan one = kCommit1;
    one.first_value = kValuesPerTurn * (turn + 1);
    each(turn, "commit_1", [&](Peer& peer) { return peer.commits(one); });
    CommitPlan eight = kCommit8;
    eight.first_value = kValuesPerTurn * (turn + 1) + kValuesPerTurn / 2;
    each(turn, "commit_8", [&](Peer& peer) { return peer.commits(eight); });
    each(
        turn, "checksum",
        [&](Peer& peer) {
          return Outcome{0, peer.checksum()};
        },
        false);
  }

  void bulk_turn(int turn, std::span<const Item> items) {
    const std::string scan = expected_scan(items);
    const std::string group = expected_group(items);
    each(turn, "load", [&](Peer& peer) { return peer.load(turn, items); });
    each(turn, "scan", [&](Peer& peer) { return expect(peer.scan(turn), scan); });
    each(turn, "group", [&](Peer& peer) { return expect(peer.group(turn), group); });
    for (auto& peer : peers_) peer->drop_items(turn);
  }

  double median(const std::string& workload, const std::string& peer) const {
    return bench::median(times_.at(workload).at(peer));
  }

 private:
  static Outcome expect(Outcome outcome, const std::string& answer) {
    if (outcome.answer != answer) {
      throw std::runtime_error("the answer is " + outcome.answer + ", not " + answer);
    }
    return outcome;
  }

  // Runs the work on every peer, in an order that moves on each turn, and checks the answers.
  // The load runs whenever the queries on its objects do.
  template <class Work>
  void each(int turn, const std::string& workload, Work work, bool timed = true) {
    if (timed && workload != "load" && !settings_.runs(workload)) return;
    // The servers are stopped on the way out.
    stop_if_interrupted();
    std::map<std::string, std::string> answers;
    for (size_t n = 0; n < peers_.size(); ++n) {
      Peer& peer = *peers_[(n + turn) % peers_.size()];
      Outcome outcome;
      try {
        outcome = work(peer);
      } catch (const std::exception& failure) {
        throw std::runtime_error(workload + " on " + std::string(peer.name()) + ": " +
                                 failure.what());
      }
      answers[std::string(peer.name())] = outcome.answer;
      if (timed) times_[workload][std::string(peer.name())].push_back(outcome.seconds);
    }
    const std::string& first = answers.begin()->second;
    for (const auto& [name, answer] : answers) {
      if (answer != first) {
        std::string all;
        for (const auto& [other, text] : answers) all += "\n  " + other + ": " + text;
        throw std::runtime_error(workload + ": the answers differ:" + all);
      }
    }
    if (timed && !settings_.json) {
      std::string line = "turn " + std::to_string(turn + 1) + ' ' + workload;
      for (const auto& [name, seconds] : times_[workload]) {
        line += "  " + name + ' ' + std::to_string(seconds.back() * 1000) + " ms";
      }
      progress(line);
    }
  }

  const Settings& settings_;
  std::vector<std::unique_ptr<Peer>>& peers_;
  std::map<std::string, std::map<std::string, std::vector<double>>> times_;
};

std::string shown(const Workload& workload, double seconds) {
  char text[64];
  if (workload.operations) {
    std::snprintf(text, sizeof text, "%.0f/s", workload.operations / seconds);
  } else if (seconds < 1) {
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1000);
  } else {
    std::snprintf(text, sizeof text, "%.3f s", seconds);
  }
  return text;
}

void report(const Run& run, const Settings& settings) {
  std::vector<Workload> shown_workloads;
  for (const Workload& workload : kWorkloads) {
    if (settings.runs(workload.name)) shown_workloads.push_back(workload);
  }
  if (settings.json) {
    std::printf("{");
    const char* separator = "";
    for (const Workload& workload : shown_workloads) {
      std::printf("%s\n  \"%s\": {\"ravonel\": %.6g, \"postgresql\": %.6g, \"sqlite\": %.6g}",
                  separator, workload.name, run.median(workload.name, "ravonel"),
                  run.median(workload.name, "postgresql"), run.median(workload.name, "sqlite"));
      separator = ",";
    }
    std::printf("\n}\n");
    return;
  }
  std::printf("%-14s %12s %12s %12s %9s %9s %6s\n", "workload", "ravonel", "postgresql", "sqlite",
              "rv/pg", "rv/sqlite", "goal");
  for (const Workload& workload : shown_workloads) {
    const double ravonel = run.median(workload.name, "ravonel");
    const double postgres = run.median(workload.name, "postgresql");
    const double sqlite = run.median(workload.name, "sqlite");
    const double ratio = ravonel / postgres;
    const bool met = ratio <= workload.goal && (!workload.below_sqlite || ravonel < sqlite);
    std::printf("%-14s %12s %12s %12s %9.3f %9.3f %6.2f%s %s\n", workload.name,
                shown(workload, ravonel).c_str(), shown(workload, postgres).c_str(),
                shown(workload, sqlite).c_str(), ratio, ravonel / sqlite, workload.goal,
                workload.below_sqlite ? " <sqlite" : "", met ? "met" : "MISSED");
  }
}

int run_peers(const Settings& settings) {
  const std::string programs = program_directory();
  ScratchDirectory scratch;
  progress("rv_bench: servers in " + scratch.path());
  RavonelInstallation installation(programs, scratch / "ravonel");
  RavonelServer ravonel(installation, "bench");
  PostgresCluster postgres(postgres_programs(), scratch.path());
  std::vector<std::unique_ptr<Peer>> peers;
  peers.push_back(make_ravonel_peer(ravonel.database()));
  peers.push_back(make_postgres_peer(postgres.connection_info()));
  peers.push_back(make_sqlite_peer(scratch / "sqlite.db"));

  const std::vector<Part> parts = make_parts(kSeed, 1, kParts, kParts);
  for (auto& peer : peers) {
    progress("rv_bench: " + std::to_string(kParts) + " parts into " + std::string(peer->name()));
    peer->create_parts(parts);
  }
  Run run(settings, peers);
  const auto any_of = [&](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const char* name) { return settings.runs(name); });
  };
  if (any_of({"lookup", "traverse_warm", "traverse_cold", "insert", "commit_1", "commit_8"})) {
    for (int turn = 0; turn < settings.turns; ++turn) run.oo1_turn(turn);
  }
  if (any_of({"load", "scan", "group"})) {
    const std::vector<Item> items = make_items(kSeed, settings.items);
    for (int turn = 0; turn < settings.turns; ++turn) run.bulk_turn(turn, items);
  }
  const Memory memory = process_memory(ravonel.pid());
  progress("rv_bench: rvs resident " + std::to_string(memory.resident >> 20) + " MB, peak " +
           std::to_string(memory.peak >> 20) + " MB");
  peers.clear();
  report(run, settings);
  return 0;
}

void usage() {
  std::fprintf(stderr,
               "usage: rv_bench [--json] [--turns N] [--items N] [--only WORKLOAD,...]\n"
               "       rv_bench --scaling [--turns N] [--items N] [--cache PAGES]\n");
}

// A whole number of at least 1 that fits `value`, and nothing after it.
template <class Number>
bool positive(const char* text, Number& value) {
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, value);
  return error == std::errc() && stop == end && value >= 1;
}

std::optional<Settings> parse(int argc, char** argv) {
  enum { kJson = 256, kTurns, kItems, kScaling, kCache, kOnly };
  OptionReader reader(std::span<char*>(argv, argc),
                      {{kJson, "json"},
                       {kTurns, "turns", OptionSpec::Argument::kRequired},
                       {kItems, "items", OptionSpec::Argument::kRequired},
                       {kScaling, "scaling"},
                       {kCache, "cache", OptionSpec::Argument::kRequired},
                       {kOnly, "only", OptionSpec::Argument::kRequired}});
  Settings settings;
  while (const std::optional<Option> option = reader.next()) {
    switch (option->letter) {
      case kJson:
        settings.json = true;
        break;
      case kScaling:
        settings.scaling = true;
        break;
      case kTurns:
        if (!positive(option->argument, settings.turns)) return std::nullopt;
        break;
      case kItems:
        if (!positive(option->argument, settings.items)) return std::nullopt;
        break;
      case kCache: {
        int32_t pages = 0;
        if (!positive(option->argument, pages)) return std::nullopt;
        settings.cache_pages = static_cast<uint32_t>(pages);
        break;
      }
      case kOnly: {
        std::istringstream names(option->argument);
        for (std::string name; std::getline(names, name, ',');) {
          const auto known = [&](const Workload& workload) { return name == workload.name; };
          if (std::none_of(std::begin(kWorkloads), std::end(kWorkloads), known))
            return std::nullopt;
          settings.only.insert(name);
        }
        break;
      }
      default:
        return std::nullopt;
    }
  }
  // The scaling run measures Ravonel alone, in a table of its own; the page cache is its option.
  const bool peers_only = settings.json || !settings.only.empty();
  if (settings.scaling ? peers_only : settings.cache_pages != 0) return std::nullopt;
  if (settings.turns == 0) settings.turns = settings.scaling ? 3 : 5;
  if (settings.turns < 1 || settings.items < kGroups) return std::nullopt;
  return settings;
}

}  // namespace
}  // namespace rv::bench

int main(int argc, char** argv) {
  using namespace rv::bench;
  const std::optional<Settings> settings = parse(argc, argv);
  if (!settings) {
    usage();
    return 2;
  }
  rv::catch_interrupts();
  try {
    if (settings->scaling)
      return run_scaling(rv::program_directory(), settings->items, settings->turns,
                         settings->cache_pages);
    return run_peers(*settings);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "rv_bench: %s\n", failure.what());
    return 1;
  }
}
