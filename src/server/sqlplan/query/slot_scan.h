// Class scans that test the integers of their objects in the stored bytes. Where a scan reads a
// version in batches (SqlpLocatedReads), the attribute reads and comparisons with which its list
// begins are made from the attribute part as it lies in its page: an integer attribute against a
// variable that holds a LONG. An object that fails a test goes no further, as the comparison would
// have stopped it; one that passes every test goes into the result, when that is what the list does
// next, or through the list as before. Any object whose bytes do not tell (a NULL, another type, a
// value that the batch did not find, a part that spans pages) goes through the list as before.
//
// The variables that the reads would have set are set as they would have been, from the objects
// that reached them last, before the list runs for any object and when the scan ends.

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "server/sqlplan/frame.h"
#include "server/store/objects/in_place.h"

namespace rv {

// A comparison of two variables (predicates.cc).
struct SqlpComparison {
  RvSQLOpcode opcode;
  Var left;
  Var right;
};
std::optional<SqlpComparison> sqlp_comparison_of(const SqlpNode& node);

// Whether `node` is a PUSHRESOBJ of register `object` (selection_nodes.cc).
bool sqlp_pushes_result(const SqlpNode& node, Reg object);

// What a scan into one register can do without the nodes of its list. Immutable, as the node that
// holds it.
class SqlpSlotFilter {
 public:
  // The tests of one object are read in one walk over its part.
  static constexpr size_t kMostTests = 8;

  // The tests at the head of `list`, which follows a scan into `object`. None where there is
  // nothing to spare: no test, and no push of the object into the result.
  static std::optional<SqlpSlotFilter> of(const SqlpNode& list, Reg object);

  // Whether `frame` can run its scan by this: it reads a version in located batches, and takes no
  // locks.
  static bool applies(const SQLP_FRAME& frame);

  // What one scan keeps from one batch to the next.
  struct State {
    explicit State(std::span<const oid_t> attributes)
        : pending(attributes.size()), layout(attributes) {}

    // The objects that reached each read last without it being made: the read still owes them its
    // variable. 0 for none.
    std::vector<oid_t> pending;
    size_t since_check = 0;  // objects since the run was last asked whether it is cancelled
    PartLayout layout;       // of the tests' attributes
  };
  State begin() const { return State(attributes_); }

  // As sqlp_for_each over `ids`, the batch that `located` holds; false when a jump ends the loop.
  // finish() settles what the reads owe after the last batch, and before the list runs without
  // this.
  bool run(SQLP_FRAME& frame, Ids ids, rur_located_objects& located, LoopLabel label,
           const Continuation* then, State& state) const;
  void finish(SQLP_FRAME& frame, State& state) const;

 private:
  struct Test {
    const SqlpNode* read;  // an ATTRIBUTE node of the scanned object
    oid_t attribute;
    Var value;          // that it reads into
    RvSQLOpcode order;  // value against constant
    Var constant;
  };
  enum class Outcome { kRejected, kPassed, kUnknown };
  // The constants of the tests as they stand, while no node runs.
  struct Constants {
    bool usable = false;  // the reads and comparisons would find the variables as the tests do
    std::array<int64_t, kMostTests> values;
  };

  SqlpSlotFilter(Reg object, std::vector<Test> tests, const SqlpNode& list, bool pushes);

  Constants constants(SQLP_FRAME& frame) const;
  // `failed` is the test that stopped the object.
  Outcome test(const Constants& constants, Bytes part, PartLayout& layout, size_t& failed) const;

  Reg object_;
  std::vector<Test> tests_;
  std::vector<oid_t> attributes_;  // of the tests, in their order
  const SqlpNode* list_;           // the scan's, from the first test on
  bool pushes_;                    // after the tests, the list only pushes the object
};

}  // namespace rv
