// The loop of every hostile run: inputs by seed number until the run's budget is spent, each under
// a watchdog, and the seed of the input at hand printed when the process dies on it.
//
// In CI a run tries its fixed small count. On demand the program takes
//   --count N      N inputs a run
//   --seconds S    as many inputs as S seconds allow, a run
//   --first SEED   the first seed number (the default 1), to replay a printed failure
// before the usual --gtest_filter.

#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace rv::test {

struct HostileBudget {
  uint64_t count = 0;  // 0: the run's own count
  double seconds = 0;  // 0: no time limit
  uint64_t first = 1;
};

// Takes the options above out of argv.
void parse_hostile_options(int& argc, char** argv);
const HostileBudget& hostile_budget();

// Calls `try_one` with the seed of each input. An input that takes longer than three minutes is a
// hang: the process prints its seed and aborts. Prints and returns the number of inputs tried.
uint64_t for_each_input(const std::string& kind, uint64_t ci_count,
                        const std::function<void(uint64_t seed)>& try_one);

}  // namespace rv::test
