#include "server/sqlplan/query/slot_scan.h"

#include <algorithm>
#include <array>

#include "server/sqlplan/objects.h"
#include "server/sqlplan/query/group_fold.h"
#include "server/sqlplan/selections.h"
#include "server/store/objects/in_place.h"
#include "server/store/objects/support.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

// A cancellation is noticed within this many objects that run no node.
constexpr size_t kObjectsBetweenChecks = 256;

// The comparison of `a` and `b` as that of `b` and `a`.
RvSQLOpcode mirrored(RvSQLOpcode comparison) {
  switch (comparison) {
    case kLess:
      return kGreater;
    case kLessOrEqual:
      return kGreaterOrEqual;
    case kGreater:
      return kLess;
    case kGreaterOrEqual:
      return kLessOrEqual;
    default:
      return comparison;
  }
}

// As sql_compare of two LONGs.
bool holds(RvSQLOpcode comparison, int64_t a, int64_t b) {
  switch (comparison) {
    case kEqual:
      return a == b;
    case kNotEqual:
      return a != b;
    case kLess:
      return a < b;
    case kLessOrEqual:
      return a <= b;
    case kGreater:
      return a > b;
    default:
      return a >= b;
  }
}

}  // namespace

SqlpSlotFilter::SqlpSlotFilter(Reg object, std::vector<Test> tests, const SqlpNode& list,
                               bool pushes)
    : object_(object), tests_(std::move(tests)), list_(&list), pushes_(pushes) {
  for (const Test& test : tests_) attributes_.push_back(test.attribute);
}

std::optional<SqlpSlotFilter> SqlpSlotFilter::of(const SqlpNode& list, Reg object) {
  std::vector<Test> tests;
  const SqlpNode* node = &list;
  // A read into a variable that an earlier read has computed does not read, and a comparison with
  // a variable that a read computes compares two attributes: those end the tests.
  const auto is_read = [&](Var variable) {
    return std::ranges::any_of(tests, [&](const Test& test) { return test.value == variable; });
  };
  const auto is_compared = [&](Var variable) {
    return std::ranges::any_of(tests, [&](const Test& test) { return test.constant == variable; });
  };
  while (node->next && node->next->next && tests.size() < kMostTests) {
    const std::optional<Var> value = sqlp_attribute_read_of(*node, object);
    const std::optional<SqlpComparison> comparison = sqlp_comparison_of(*node->next);
    if (!value || node->is_projection || !comparison || is_read(*value) || is_compared(*value)) {
      break;
    }
    const bool on_left = comparison->left == *value;
    const Var constant = on_left ? comparison->right : comparison->left;
    if ((!on_left && comparison->right != *value) || constant == *value || is_read(constant)) {
      break;
    }
    tests.push_back({.read = node,
                     .attribute = sqlp_attribute_read_attribute(*node),
                     .value = *value,
                     .order = on_left ? comparison->opcode : mirrored(comparison->opcode),
                     .constant = constant});
    node = node->next->next;
  }
  const bool pushes = sqlp_pushes_result(*node, object);
  if (tests.empty() && !pushes) return std::nullopt;
  return SqlpSlotFilter(object, std::move(tests), list, pushes);
}

bool SqlpSlotFilter::applies(const SQLP_FRAME& frame) {
  return SqlpLocatedReads::applies(frame.run);
}

SqlpSlotFilter::Constants SqlpSlotFilter::constants(SQLP_FRAME& frame) const {
  Constants constants;
  for (size_t i = 0; i < tests_.size(); ++i) {
    const Test& test = tests_[i];
    const SqlpVariable& constant = frame.variable(test.constant);
    // A read would not read into a computed variable, and a comparison fails over one that is not.
    if (!constant.computed || !constant.value.is(TypeCode::kLong) ||
        frame.variable(test.value).computed) {
      return constants;
    }
    constants.values[i] = constant.value.integer();
  }
  constants.usable = true;
  return constants;
}

SqlpSlotFilter::Outcome SqlpSlotFilter::test(const Constants& constants, Bytes part,
                                             PartLayout& layout, size_t& failed) const {
  const auto each = [&](auto value_of) {
    for (size_t i = 0; i < tests_.size(); ++i) {
      const InPlaceAttribute found = value_of(i);
      if (found.form != InPlaceAttribute::Form::kInteger) return Outcome::kUnknown;
      if (!holds(tests_[i].order, found.integer, constants.values[i])) {
        failed = i;
        return Outcome::kRejected;
      }
    }
    return Outcome::kPassed;
  };
  // Mostly the part lies as the last did, and only the attributes up to the first failed test are
  // read.
  if (layout.has_layout_of(part)) return each([&](size_t i) { return layout.at(i, part); });
  const std::span<const InPlaceAttribute> found = layout.read(part);
  return each([&](size_t i) { return found[i]; });
}

bool SqlpSlotFilter::run(SQLP_FRAME& frame, Ids ids, rur_located_objects& located, LoopLabel label,
                         const Continuation* then, State& state) const {
  SqlpRun& run = frame.run;
  if (tests_.empty() && pushes_ && !frame.scan_fold) {
    // The list would only push each object, and nothing reads it.
    const ScopedValue opcode(run.error.opcode, kPushResObj);
    sqlp_result_push_all(frame, ids);
    run.check_cancelled();
    return true;
  }
  // The fold of the scan takes each part as the reads would have held it.
  const bool reads_parts = !tests_.empty() || frame.scan_fold;
  Constants constants = this->constants(frame);
  Binding binding(frame, object_);
  for (size_t position = 0; position < ids.size(); ++position) {
    const oid_t id = ids[position];
    const std::optional<Bytes> part =
        reads_parts ? mob_located_part(located, position, run.task.tran) : std::nullopt;
    size_t failed = 0;
    const Outcome outcome = (reads_parts && !part) || !constants.usable ? Outcome::kUnknown
                            : tests_.empty()                            ? Outcome::kPassed
                                             : test(constants, *part, state.layout, failed);
    if (outcome == Outcome::kRejected || (outcome == Outcome::kPassed && pushes_)) {
      const size_t reached = outcome == Outcome::kRejected ? failed + 1 : tests_.size();
      std::fill_n(state.pending.begin(), reached, id);
      if (outcome == Outcome::kPassed) {
        binding.bind(id).pushed = true;
        const ScopedValue opcode(run.error.opcode, kPushResObj);
        try {
          sqlp_result_push(frame, id, part);
        } catch (const sts_error&) {
          // A handler may go on, and find the variables as the object left them.
          finish(frame, state);
          throw;
        }
      }
      if (++state.since_check == kObjectsBetweenChecks) {
        state.since_check = 0;
        run.check_cancelled();
      }
      continue;
    }
    finish(frame, state);
    binding.bind(id);
    frame.execute(*list_, then);
    if (frame.leaves_loop(label)) return false;
    // The list may have changed the variables.
    constants = this->constants(frame);
  }
  return true;
}

void SqlpSlotFilter::finish(SQLP_FRAME& frame, State& state) const {
  for (size_t i = 0; i < tests_.size(); ++i) {
    if (const oid_t object = std::exchange(state.pending[i], 0); object != 0) {
      sqlp_attribute_read(*tests_[i].read, frame, object);
    }
  }
}

}  // namespace rv
