/*
 * Generates the benchmark's data from a seed, computes the expected answers to the scan and group
 * work, and runs concurrent clients against a stopwatch. Parts and items come from a generator
 * local to each call, so no random state is shared between calls. Expected answers are folded into
 * short strings, which makes comparing two systems a string comparison. The group answer passes
 * through the same row folding that is declared for callers, so row order does not matter.
 */
#include "workload.h"

#include <algorithm>
#include <latch>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>

namespace rv::bench {
namespace {

// A connection leads near its part this often, as in OO1.
constexpr double kLocalShare = 0.9;

int32_t connection_target(std::mt19937_64& random, int32_t from, int32_t connected) {
  // The nearest 1% of the ids: half of it on each side, wrapping around the ends.
  const int32_t reach = std::max(1, connected / 200);
  if (std::uniform_real_distribution<double>(0, 1)(random) < kLocalShare) {
    const int32_t offset = std::uniform_int_distribution<int32_t>(-reach, reach)(random);
    // Ids start at 1, so the sum is done from 0 and shifted back. Adding `connected` keeps the
    // left operand of % from going negative: from 1, offset -3 and connected 20000 give 19997 + 1
    // = 19998. Offset 0 yields `from` itself, which the caller has to reject.
    return (from - 1 + offset + connected) % connected + 1;
  }
  return std::uniform_int_distribution<int32_t>(1, connected)(random);
}

}  // namespace

Outcome CommitPlan::run(const std::function<void(int client)>& client) const {
  // The extra count is for the calling thread, which starts the watch once every client thread
  // exists.
  std::latch ready(clients + 1);
  std::vector<std::string> failures(clients);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      ready.arrive_and_wait();
      try {
        client(c);
      } catch (const std::exception& failure) {
        // An exception that left the thread would end the process. Each client writes only its own
        // slot, so no lock is needed, and the slots are read after the joins.
        failures[c] = failure.what();
      }
    });
  }
  ready.arrive_and_wait();
  const Stopwatch watch;
  for (std::thread& thread : threads) thread.join();
  const double seconds = watch.seconds();
  for (const std::string& failure : failures) {
    if (!failure.empty()) throw std::runtime_error(failure);
  }
  return {seconds, std::to_string(clients * commits_per_client)};
}

std::vector<Part> make_parts(uint64_t seed, int32_t first_id, int32_t count, int32_t connected) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int32_t> coordinate(0, 99999);
  std::uniform_int_distribution<int32_t> kind(0, 9);
  std::vector<Part> parts;
  parts.reserve(count);
  for (int32_t id = first_id; id < first_id + count; ++id) {
    // Braced initializers are evaluated left to right, which fixes the order of the draws.
    Part part{id,
              "part-type" + std::to_string(kind(random)),
              coordinate(random),
              coordinate(random),
              coordinate(random),
              {}};
    // A relationship holds a successor once, so the three are different parts, and none is the
    // part itself.
    for (int n = 0; n < kConnections; ++n) {
      int32_t to;
      do {
        // A part beyond the connected range draws from around its last id: for id 20050 and
        // connected 20000, local targets are 19900 to 20000 and 1 to 100. `connected` must leave
        // three ids besides the part's own, or the loop cannot end.
        to = connection_target(random, std::min(id, connected), connected);
      } while (to == id ||
               std::find(part.to.begin(), part.to.begin() + n, to) != part.to.begin() + n);
      part.to[n] = to;
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

std::vector<Item> make_items(uint64_t seed, int32_t count) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int32_t> value(0, 999999);
  std::uniform_int_distribution<int32_t> tenth(0, 9);
  std::vector<Item> items;
  items.reserve(count);
  // The keys are a shuffled range, so the index is not filled in order.
  std::vector<int32_t> keys(count);
  for (int32_t n = 0; n < count; ++n) keys[n] = n + 1;
  std::shuffle(keys.begin(), keys.end(), random);
  for (int32_t n = 0; n < count; ++n) {
    items.push_back({keys[n], keys[n] % kGroups, value(random), tenth(random)});
  }
  return items;
}

std::string expected_scan(std::span<const Item> items) {
  int64_t count = 0;
  int64_t sum = 0;
  for (const Item& item : items) {
    if (item.f == 0) {
      ++count;
      sum += item.v;
    }
  }
  return std::to_string(count) + ' ' + std::to_string(sum);
}

std::string expected_group(std::span<const Item> items) {
  std::map<int64_t, std::pair<int64_t, int64_t>> groups;
  for (const Item& item : items) {
    // A new group starts with both totals at zero.
    auto& [count, sum] = groups[item.g];
    ++count;
    sum += item.v;
  }
  std::vector<std::array<int64_t, 3>> rows;
  for (const auto& [g, totals] : groups) rows.push_back({g, totals.first, totals.second});
  return fold_rows(std::move(rows));
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

std::string fold_rows(std::vector<std::array<int64_t, 3>> rows) {
  std::sort(rows.begin(), rows.end());
  // FNV-1a over the decimal texts: short, and different for any other set of rows in practice.
  uint64_t hash = 1469598103934665603u;
  for (const auto& row : rows) {
    for (const int64_t cell : row) {
      // The comma keeps cells apart: 1, 23 and 12, 3 would otherwise hash the same digits.
      for (const char c : std::to_string(cell) + ',') hash = (hash ^ uint8_t(c)) * 1099511628211u;
    }
  }
  return std::to_string(rows.size()) + " rows #" + std::to_string(hash);
}

}  // namespace rv::bench
