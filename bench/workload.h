// The work that the benchmark gives each system, and what a system answers.
//
// Every system receives the same data, generated here from a fixed seed, and has to give the same
// answer to each piece of work; the harness compares the answers before it trusts a time.

#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rv::bench {

// The OO1 database: parts with an indexed id, each connected to three others.
inline constexpr int32_t kParts = 20000;
inline constexpr int kConnections = 3;
inline constexpr int kTraversalDepth = 7;  // 3,280 visits from one part
inline constexpr int kLookups = 1000;
inline constexpr int kInsertedParts = 100;

struct Part {
  int32_t id;
  std::string type;  // at most 10 characters
  int32_t x;
  int32_t y;
  int32_t build;
  std::array<int32_t, kConnections> to;  // ids of three other parts, none twice
};

// The bulk set: four values an object, a unique key among them.
struct Item {
  int32_t k;  // unique, indexed
  int32_t g;  // one of 1,000 groups
  int32_t v;  // the value that is summed
  int32_t f;  // 0 for one object in ten
};

inline constexpr int32_t kGroups = 1000;

class Stopwatch {
 public:
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct Outcome {
  double seconds;
  std::string answer;  // the same from every system, or the run is void
};

// The durable one-object updates: each client changes parts of its own.
struct CommitPlan {
  int clients;
  int commits_per_client;
  int32_t first_value;  // the new x values are first_value, first_value + 1, ...

  // Each client has a range of parts of its own, which its commits go round.
  static constexpr int32_t kPartsPerClient = 1000;

  // The id of the part that a client changes at its nth commit.
  static int32_t part_of(int client, int n) {
    return 1 + client * kPartsPerClient + n % kPartsPerClient;
  }

  // Runs `client` for each client number in a thread of its own, all set off together. The answer
  // counts the commits; the first failure of any client is thrown.
  Outcome run(const std::function<void(int client)>& client) const;
};

// One system under test. Every call that is timed returns the seconds that its work took; the
// preparation around it is not counted. A failure throws std::runtime_error.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual std::string_view name() const = 0;

  // Creates and fills the OO1 database. Not timed.
  virtual void create_parts(std::span<const Part> parts) = 0;

  // Reads x, y and type of each part, found by its id, with the objects already cached.
  virtual Outcome lookup(std::span<const int32_t> ids) = 0;
  // Visits the parts connected to `start` depth first, to kTraversalDepth hops, navigating from the
  // client: at each part it reads x and the connections. Answers the sums of the ids and of x. Cold
  // starts from an empty client cache.
  virtual Outcome traverse(int32_t start, bool cold) = 0;
  // Stores new parts and their connections in one transaction.
  virtual Outcome insert(std::span<const Part> parts) = 0;
  // Each client in a thread of its own, on a connection of its own.
  virtual Outcome commits(const CommitPlan& plan) = 0;
  // The count of the parts and the sum of their x, then the ConnectionSums of their connections:
  // what the inserts and updates left. Not timed.
  virtual std::string checksum() = 0;

  // The bulk set of a turn goes into a class or table of its own, which `drop_items` removes.
  virtual Outcome load(int turn, std::span<const Item> items) = 0;
  virtual Outcome scan(int turn) = 0;
  virtual Outcome group(int turn) = 0;
  virtual void drop_items(int turn) = 0;
};

std::vector<Part> make_parts(uint64_t seed, int32_t first_id, int32_t count, int32_t connected);
std::vector<Item> make_items(uint64_t seed, int32_t count);

// What every system must answer for the scan and group queries, from the data itself.
std::string expected_scan(std::span<const Item> items);
std::string expected_group(std::span<const Item> items);

// The middle of the times, or the mean of the two in the middle.
double median(std::vector<double> times);

// An answer for a list of rows, in any order: rows are sorted before they are folded.
std::string fold_rows(std::vector<std::array<int64_t, 3>> rows);

// The answer of a traversal.
struct TraversalSums {
  int64_t ids = 0;
  int64_t x = 0;

  void add(int64_t id, int64_t part_x) {
    ids += id;
    x += part_x;
  }
  std::string text() const { return std::to_string(ids) + ' ' + std::to_string(x); }
};

// What the connections of the parts sum to: their count, their targets' ids, and the products of
// source and target ids, which tell a connection from its reverse.
struct ConnectionSums {
  int64_t count = 0;
  int64_t targets = 0;
  int64_t products = 0;

  void add(int64_t from, int64_t to) {
    ++count;
    targets += to;
    products += from * to;
  }
  std::string text() const {
    return std::to_string(count) + ' ' + std::to_string(targets) + ' ' + std::to_string(products);
  }
};

}  // namespace rv::bench
