/*
 * Calls a test function with consecutive seeds until a count, a time limit or a test failure ends
 * the run. The loop stores the seed and restarts an alarm before each call, and the handlers for
 * fatal signals, sanitizer reports and the alarm read that state to name the input. It is global
 * because such handlers are passed no context. parse_hostile_options has to run before the first
 * loop, which reads the budget it fills.
 */
#include "hostile/runs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

// Weak, so a build without a sanitizer still links; the address is then null and install_reporters
// skips the call.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace rv::test {
namespace {

constexpr auto kHang = std::chrono::seconds(180);

HostileBudget budget;

// What the dying process reports: fixed storage, written before each input.
char current_kind[64];
std::atomic<uint64_t> current_seed{0};
// True just while try_one runs, so a death between inputs is not blamed on a seed.
std::atomic<bool> in_input{false};

void say_where_it_died() {
  if (!in_input) return;
  // Large enough for the longest report: 32 fixed characters, 63 of the kind and 20 digits make
  // 115.
  char line[128];
  const int length =
      std::snprintf(line, sizeof line, "\nhostile: died on %s input, seed %llu\n", current_kind,
                    static_cast<unsigned long long>(current_seed.load()));
  if (length > 0) std::fwrite(line, 1, static_cast<size_t>(length), stderr);
}

extern "C" void on_fatal_signal(int number) {
  say_where_it_died();
  // With the default action back, raising the signal again ends the process by that same signal,
  // which its parent can see.
  std::signal(number, SIG_DFL);
  std::raise(number);
}

void install_reporters() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(say_where_it_died);
  for (const int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    std::signal(number, on_fatal_signal);
  }
}

extern "C" void on_hang(int) {
  char line[128];
  const int length =
      std::snprintf(line, sizeof line, "\nhostile: hang on %s input, seed %llu\n", current_kind,
                    static_cast<unsigned long long>(current_seed.load()));
  if (length > 0) std::fwrite(line, 1, static_cast<size_t>(length), stderr);
  // Keeps on_fatal_signal out of the abort, which would print a second report for the same input.
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

// Aborts the process when one input runs past kHang. An alarm rather than a thread, since some runs
// fork, and a child may not inherit a lock that another thread held.
class Watchdog {
 public:
  Watchdog() { std::signal(SIGALRM, on_hang); }
  ~Watchdog() {
    // Cancelled first, since the default action of a late SIGALRM would end the process.
    alarm(0);
    std::signal(SIGALRM, SIG_DFL);
  }
  // A new alarm replaces the pending one, so each input gets the full time.
  void started_input() { alarm(static_cast<unsigned>(kHang.count())); }
};

}  // namespace

// Compacts argv in place: `prog --count 50 --gtest_filter=X` becomes `prog --gtest_filter=X` with
// argc 2. An option that comes last without its value is kept.
void parse_hostile_options(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool has_value = i + 1 < argc;
    if (option == "--count" && has_value) {
      budget.count = std::strtoull(argv[++i], nullptr, 10);
    } else if (option == "--seconds" && has_value) {
      budget.seconds = std::strtod(argv[++i], nullptr);
    } else if (option == "--first" && has_value) {
      budget.first = std::strtoull(argv[++i], nullptr, 10);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
}

const HostileBudget& hostile_budget() { return budget; }

uint64_t for_each_input(const std::string& kind, uint64_t ci_count,
                        const std::function<void(uint64_t seed)>& try_one) {
  install_reporters();
  std::snprintf(current_kind, sizeof current_kind, "%s", kind.c_str());
  // A given count wins over ci_count; with a time limit alone the count is in effect unbounded.
  // With both given, whichever is reached first ends the run.
  const uint64_t count = budget.count ? budget.count : budget.seconds > 0 ? UINT64_MAX : ci_count;
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(budget.seconds));
  Watchdog watchdog;
  uint64_t tried = 0;
  for (uint64_t seed = budget.first; tried < count; ++seed, ++tried) {
    if (budget.seconds > 0 && std::chrono::steady_clock::now() >= end) break;
    if (testing::Test::HasFailure()) break;  // the seed of the first is printed
    current_seed = seed;
    watchdog.started_input();
    in_input = true;
    try_one(seed);
    in_input = false;
  }
  std::printf("hostile: %s: %llu inputs tried from seed %llu\n", kind.c_str(),
              static_cast<unsigned long long>(tried),
              static_cast<unsigned long long>(budget.first));
  std::fflush(stdout);
  return tried;
}

}  // namespace rv::test
