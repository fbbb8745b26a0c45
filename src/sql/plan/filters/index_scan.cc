/*
 * Scans an index over a range of keys, with one range for each criterion. Planning builds the
 * ranges: CanAddCriterion tells whether a test would narrow one, AddCriterion puts it in, and
 * AddPattern derives bounds from a pattern. MakeNode then turns lower and upper bounds into the
 * start and end of the scan, for the server's plan and the client's stream alike. On the client
 * the range may be wider than the tests ask, so each object found still goes through the
 * associated tests. Cost and complexity are estimated from the shape of the same ranges.
 */
#include "sql/plan/filters/index_scan.h"

#include <fmt/core.h>

#include <algorithm>

#include "client/api/plan_calls.h"
#include "client/objects/session/error_record.h"
#include "sql/common/compare.h"
#include "sql/plan/filters/client_run.h"
#include "sql/plan/filters/connective.h"
#include "sql/plan/filters/like_pattern.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

using enum RvSQLOpcode;
using Bound = RvSQL_IIndex::Bound;
using Range = RvSQL_IIndex::Range;

// What a criterion is taken to leave of the entries, and what it adds to the complexity for each
// place that it stands from the front of the key.
struct CriterionWeight {
  uint64_t divisor;
  int32_t complexity;
};
constexpr CriterionWeight kPoint = {1000, 15};
constexpr CriterionWeight kBounded = {100, 18};
constexpr CriterionWeight kSkipped = {1, 38};  // open, with a bounded one behind it
constexpr CriterionWeight kUnused = {1, 23};
constexpr int32_t kComplexityOfClassFilter = 12;

// In tenths: the server looks at each key of a pattern scan.
constexpr uint64_t kPlainEffort = 10;
// A tenth more than a plain scan for this kind, two tenths more for the full match below.
constexpr uint64_t kLengthTestEffort = 11;
constexpr uint64_t kMatchEffort = 12;

// Whether the criterion is used is asked first: an open range behind the last bounded one weighs
// 23, an open one in front of it 38.
CriterionWeight weight_of(const Range& range, bool is_used) {
  if (!is_used) return kUnused;
  if (range.is_open()) return kSkipped;
  return range.is_point() ? kPoint : kBounded;
}

// What the test "criterion <comparison> value" asks for.
Range range_of(RvSQLOpcode comparison, uint32_t value) {
  // kLess gives an exclusive upper bound and leaves the lower end open; kGreaterOrEqual gives an
  // inclusive lower bound and leaves the upper end open. An opcode that is none of the four
  // orderings closes both ends on the value.
  const Bound bound = {value, comparison != kLess && comparison != kGreater};
  const bool is_upper = comparison == kLess || comparison == kLessOrEqual;
  const bool is_lower = comparison == kGreater || comparison == kGreaterOrEqual;
  return {.lower = is_upper ? Bound{} : bound, .upper = is_lower ? Bound{} : bound};
}

// `inward` is the sign of the direction in which the bound leaves out more.
bool is_tighter(const Bound& bound, const Bound& present, int inward,
                const RvSQLValueChain& values) {
  if (present.is_open()) return true;
  const RvSQLVariable& a = values[bound.variable];
  const RvSQLVariable& b = values[present.variable];
  // A value that is not constant is unknown while planning, so the two bounds cannot be ranked and
  // the present one stays.
  if (!a.is_constant || !b.is_constant) return false;
  const std::optional<int> order = sql_order(a.value(), b.value());
  // With `inward` +1 for lower bounds, > 5 is tighter than > 3; with -1 for upper bounds, < 7 is
  // tighter than < 9. At equal values an exclusive bound wins, so > 5 may replace >= 5 but not the
  // reverse. Values without an order leave the present bound in place.
  return order == inward || (order == 0 && !bound.inclusive);
}

BoundKind kind_of(const Bound& bound, BoundKind inclusive, BoundKind exclusive) {
  if (bound.is_open()) return BoundKind::kNone;
  return bound.inclusive ? inclusive : exclusive;
}

// One end of a scan as the stream calls take it.
class ApiBound {
 public:
  // A bound that the criterion cannot hold exactly stays open.
  void Set(RvSQLExecContext& context, size_t position, const RvCriterion& criterion,
           uint32_t variable, BoundKind kind) {
    // The position keeps its null key and kAny, which is how an open end is passed on.
    if (kind == BoundKind::kNone) return;
    RvSQLVariable& value = context.variable(variable);
    const TypeCode type = criterion.element_type();
    RvSQLApiValue converted;
    // Giving up a bound only widens the scan, and the associated tests drop the surplus. A bound
    // that had been altered on the way could lose entries instead, and no later test would bring
    // them back.
    if (!HoldsExactly(criterion, value) ||
        failed(value.GetApiValue(context.app(), type, converted)) || !converted.data) {
      return;
    }
    const auto* bytes = static_cast<const uint8_t*>(converted.data);
    // The bytes are copied because `converted` ends with this call while the keys are needed until
    // the stream is opened.
    contents_[position].assign(bytes, bytes + converted.size);
    // Taken after the assignment, which may move the buffer.
    keys_[position] = contents_[position].data();
    operators_[position] = static_cast<uint8_t>(kind);
  }

  void* const* keys() const { return keys_.data(); }
  const uint8_t* operators() const { return operators_.data(); }

 private:
  static constexpr uint8_t kAny = static_cast<uint8_t>(BoundKind::kNone);

  static bool HoldsExactly(const RvCriterion& criterion, const RvSQLVariable& value) {
    const TypeCode type = criterion.element_type();
    if (type == TypeCode::kChar) return false;
    // A value of another type would have to be converted, and that can shift the bound: if x < 2.5
    // became x < 2 for an integer key, the entry 2 would be left out.
    if (value.type() == TypeCode::kDouble || value.type() != RvSQLVariable::HeldType(type)) {
      return false;
    }
    // A string bound is handed over as bytes, so it has to be in the encoding of the key.
    return !value.value().is_string() ||
           criterion.utf16 == (value.encoding() == SqlEncoding::kUtf16);
  }

  std::array<ByteVector, kMaxKeySegments> contents_;
  // These point into contents_ of the same object; a copied ApiBound would still point into the
  // one it was copied from.
  std::array<void*, kMaxKeySegments> keys_ = {};
  // Written out for each segment, because elements missing from the list would be zero-initialized
  // instead of taking kAny.
  std::array<uint8_t, kMaxKeySegments> operators_ = {kAny, kAny, kAny, kAny};
};

}  // namespace

RvSQL_IIndex::RvSQL_IIndex(uint32_t variable, RvSQLIndexInfo index, oid_t class_id, bool only,
                           bool reverse)
    : RvSQLScan(kIndex, variable),
      index_(std::move(index)),
      class_id_(class_id),
      only_(only),
      reverse_(reverse) {}

// -- The key range

bool RvSQL_IIndex::CanAddCriterion(RvSQLOpcode comparison, size_t criterion, uint32_t value,
                                   const RvSQLValueChain& values) const {
  const Range& present = ranges_[criterion];
  const Range asked = range_of(comparison, value);
  // A point cannot be narrowed, so a second test on the same criterion has to be checked apart
  // from the range.
  if (present.is_point()) return false;
  // An equality is accepted over any range, and AddCriterion then replaces both ends.
  if (asked.is_point()) return true;
  // What is left has one open end, and only the closed one is compared with its counterpart.
  return asked.upper.is_open() ? is_tighter(asked.lower, present.lower, +1, values)
                               : is_tighter(asked.upper, present.upper, -1, values);
}

// Overwrites without looking at what is there, so CanAddCriterion has to be asked first. Ends that
// the test leaves open are kept: >= V3 followed by < V7 gives the range from V3 up to but without
// V7.
void RvSQL_IIndex::AddCriterion(RvSQLOpcode comparison, size_t criterion, uint32_t value) {
  const Range asked = range_of(comparison, value);
  if (!asked.lower.is_open()) ranges_[criterion].lower = asked.lower;
  if (!asked.upper.is_open()) ranges_[criterion].upper = asked.upper;
}

// Only an equal bound counts. Once > V3 has given way to > V5, the test against V3 is no longer
// reported as enforced, even if the new bound implies it.
bool RvSQL_IIndex::Enforces(RvSQLOpcode comparison, size_t criterion, uint32_t value) const {
  const Range& present = ranges_[criterion];
  const Range asked = range_of(comparison, value);
  return (asked.lower.is_open() || asked.lower == present.lower) &&
         (asked.upper.is_open() || asked.upper == present.upper);
}

bool RvSQL_IIndex::AddPattern(size_t criterion, uint32_t pattern, RvSQLValueChain& values) {
  pattern_variable_ = pattern;
  const std::string_view text = values[pattern].value().text();
  const SqlEncoding encoding = values[pattern].encoding();
  const std::optional<RvSQLOpcode> kind = RvSQLLikeIndexKind(text, encoding);
  // A pattern without an index kind is looked up as a plain key: both ends close on the pattern
  // variable itself.
  if (!kind) {
    AddCriterion(kEqual, criterion, pattern);
    return true;
  }

  // The derived keys are new constants in the value chain, and the range refers to them by number
  // as it does to any other variable.
  const auto add_key = [&](RvSQLOpcode comparison, const std::optional<std::string>& key) {
    if (!key) return false;
    AddCriterion(comparison, criterion,
                 values.AppendConstant(RvSQLVariable::String(*key, encoding)));
    return true;
  };
  // With the keys ab and ac, for instance, the range takes in ab and all that sorts before ac. The
  // high key is excluded because it lies just past the wanted strings.
  const bool has_low_key = add_key(kGreaterOrEqual, RvSQLLikeLowKey(text, encoding));
  const bool has_high_key = add_key(kLess, RvSQLLikeHighKey(text, encoding));
  // The two cheaper kinds rely on the range to keep out other prefixes.
  opcode = has_high_key ? *kind : kIndexLike;
  // True when both keys were found or neither was. With only one of them the result is false, yet
  // its bound and the pattern variable have already been set in the scan.
  return has_low_key == has_high_key;
}

// Drops only the open ranges at the end of the key. With a point, an open range, a bounded one and
// another open one, the count is 3, as the gap in the middle still has to be passed to the index.
size_t RvSQL_IIndex::CountCriteria() const {
  size_t used = ranges_.size();
  while (used > 0 && ranges_[used - 1].is_open()) --used;
  return used;
}

bool RvSQL_IIndex::IsUniqueEquality() const {
  // One open or bounded criterion is enough to admit several entries, even in a unique index. Only
  // the places that the index has are checked, since the ranges beyond its criteria stay open.
  return index_.unique && !is_like() &&
         std::ranges::all_of(std::span(ranges_).first(index_.criteria.size()), &Range::is_point);
}

void RvSQL_IIndex::AddAdditionalIndex(const RvSQLInstructionPtr& scan) {
  // Finds the same instruction, not an equal one: two separate scans with equal ranges would both
  // be kept.
  if (std::ranges::find(additional_indexes, scan) == additional_indexes.end()) {
    additional_indexes.push_back(scan);
  }
}

// A descending criterion is stored from high to low, so the scan enters at the upper bound. There
// x < V5 becomes a start at V5 with an open end, while on an ascending criterion V5 is the end.
const Bound& RvSQL_IIndex::start(size_t criterion) const {
  const Range& range = ranges_[criterion];
  return index_.criteria[criterion].ascending ? range.lower : range.upper;
}

const Bound& RvSQL_IIndex::end(size_t criterion) const {
  const Range& range = ranges_[criterion];
  return index_.criteria[criterion].ascending ? range.upper : range.lower;
}

// An object has an entry for each element of a list.
bool RvSQL_IIndex::YieldsDistinctObjects() const {
  return std::ranges::all_of(index_.criteria, [](const RvCriterion& criterion) {
    return criterion.element_type() == criterion.type;
  });
}

// -- Writing and tracing

IndexNode RvSQL_IIndex::MakeNode() const {
  using enum BoundKind;
  IndexNode node;
  // The loop below reaches only the criteria that the index has; the places behind them must
  // already read as having no bound.
  node.start_kinds.fill(BoundKind::kNone);
  node.end_kinds.fill(BoundKind::kNone);
  node.start_variables.fill(IndexNode::kNoBound);
  node.end_variables.fill(IndexNode::kNoBound);
  for (size_t i = 0; i < index_.criteria.size(); ++i) {
    const RvCriterion& criterion = index_.criteria[i];
    node.start_kinds[i] = kind_of(start(i), kStartInclusive, kStartExclusive);
    node.end_kinds[i] = kind_of(end(i), kEndInclusive, kEndExclusive);
    node.start_variables[i] = start(i).variable;
    node.end_variables[i] = end(i).variable;
    node.types[i] = static_cast<uint8_t>(criterion.type);
    node.precisions[i] = static_cast<uint8_t>(criterion.precision);
    node.scales[i] = static_cast<uint8_t>(criterion.scale);
  }
  node.variable = variable;
  node.direction = reverse_ ? IndexNode::kReverse : IndexNode::kDirect;
  node.high_key_variable = high_key_variable;
  node.pattern_variable = pattern_variable_;
  node.loop_label = loop_label;
  node.index = index_.index;
  node.class_id = class_id_;
  return node;
}

void RvSQL_IIndex::Serialize(RvSQLPlanWriter& writer) const {
  RvSQLExecContext& context = writer.context();
  OidList classes;
  // `only_` keeps the subclasses out of the list that the entries are filtered by.
  context.Check(read_class_family(context.api(), class_id_, only_, ClassPlace::kFirst, classes));
  IndexNode node = MakeNode();
  node.class_count = static_cast<uint32_t>(classes.size());

  const uint32_t at = writer.BeginNode(*this, node);
  writer.WriteArray(classes);
  writer.Write(index_.key);
  writer.Align();
  writer.EndNode(at);

  writer.WriteRest();
  writer.Align();
  writer.WriteList({});
  // A list's offset is known only after it is written, so the node is patched through `at`. The
  // field for the additional indexes is left as the node was begun when there are none.
  writer.Patch(at + offsetof(IndexNode, associated_list), writer.WriteList(associated));
  writer.Align();
  if (!additional_indexes.empty()) {
    writer.Patch(at + offsetof(IndexNode, additional_list), writer.WriteList(additional_indexes));
  }
}

const char* RvSQL_IIndex::KindName() const {
  if (!is_like()) return "INDEX";
  // A pattern scan with the plain opcode: the key range alone stands for the pattern.
  if (opcode == kIndex) return "INDEX(for LIKE)";
  return opcode == kIndexLike ? "INDEX(LIKE)" : "INDEX(LIKE Single)";
}

void RvSQL_IIndex::Print(std::FILE* out, int indent) const {
  std::string text =
      fmt::format("RvSQL_IIndex {} var{} idx=0x{:x} {}cls=0x{:x} pkey={:d} direction={}",
                  KindName(), variable, index_.index, only_ ? "only " : "", class_id_,
                  index_.unique, reverse_ ? "REVERSE" : "DIRECT");
  if (is_like()) text += fmt::format(" pattern=V{}", pattern_variable_);
  std::string starts;
  std::string ends;
  for (size_t i = 0; i < CountCriteria(); ++i) {
    starts += fmt::format("V{} ", static_cast<int32_t>(start(i).variable));
    ends += fmt::format("V{} ", static_cast<int32_t>(end(i).variable));
  }
  text +=
      fmt::format(" nbCriteria={} startVars=[ {}] endVars=[ {}]", CountCriteria(), starts, ends);
  PrintLine(out, indent, text);

  const auto print_list = [&](const char* heading, const RvSQLList& list) {
    if (list.empty()) return;
    RvSQLPrintIndented(out, indent + 2, heading);
    RvSQLListPrint(list, out, indent + 2);
  };
  print_list("assocInsts:", associated);
  print_list("additionalIndexes:", additional_indexes);
}

// -- Running on the client. The index only proposes objects; the associated tests decide.

void RvSQL_IIndex::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  const RvSQLRest further_tests = rest.After(additional_indexes);
  // After puts a list in front of what it is called on, so the associated tests run first, then
  // the additional indexes and last the caller's rest.
  const RvSQLRest tests = further_tests.After(associated);
  // For an object that is already bound the index is not read at all. Conditions expressed by the
  // key range therefore have to be among the associated tests as well, or they would go unchecked
  // here.
  if (context.is_bound(variable)) return RvSQLContinue(context, tests);

  OidList candidates;
  if (context.Check(ReadCandidates(context, candidates))) {
    RvSQLForEachObject(context, variable, candidates, tests);
  }
}

sts_status RvSQL_IIndex::ReadCandidates(RvSQLExecContext& context, OidList& objects) const {
  // The client takes its bounds from the same node as the server's plan, so that both agree on
  // start, end and descending criteria.
  const IndexNode node = MakeNode();
  const auto used = static_cast<uint32_t>(CountCriteria());
  // Both have to outlive the opening of the stream, which is given pointers into them.
  ApiBound first;
  ApiBound last;
  for (size_t i = 0; i < used; ++i) {
    first.Set(context, i, index_.criteria[i], node.start_variables[i], node.start_kinds[i]);
    last.Set(context, i, index_.criteria[i], node.end_variables[i], node.end_kinds[i]);
  }
  RvCtxHandle stream = 0;
  // No pattern is passed: a pattern scan reads its key range here and leaves the match to the
  // associated tests. `used` covers both ends, so an end that is open within it goes in as kAny.
  RV_TRY(RvCtx_OpenClassIndexObjectsStream(context.api(), &stream, index_.index, class_id_,
                                           reverse_ ? RVREVERSE : RVDIRECT, used, first.keys(),
                                           first.operators(), last.keys(), last.operators(),
                                           /*fetch_size=*/0));
  return RvSQLDrainStream(context.api(), stream, objects);
}

void RvSQL_IIndex::FreeRunResults(RvSQLExecContext& context) {
  RvSQLListFreeRunResults(associated, context);
  RvSQLListFreeRunResults(additional_indexes, context);
}

// -- Planning

int32_t RvSQL_IIndex::CostOfEntries(uint64_t entries) const {
  // The divisors add up: of 1000000 entries a point leaves 1000, and a bounded second criterion
  // leaves 10 of those. Open ranges divide by 1.
  for (const Range& range : ranges_) entries /= weight_of(range, /*is_used=*/true).divisor;
  const uint64_t effort = opcode == kIndexLike    ? kMatchEffort
                          : opcode == kIndexLikeS ? kLengthTestEffort
                                                  : kPlainEffort;
  // Multiplying before dividing keeps the tenths in whole numbers: a sum of 50 costs 55 at an
  // effort of 11 and 60 at 12.
  const uint64_t total = (entries + kCostOfScan) * effort / kPlainEffort;
  // Capped while still 64 bits wide, so that a huge index neither overflows the result nor looks
  // like an impossible plan.
  return static_cast<int32_t>(std::min<uint64_t>(total, kCostMaxFinite));
}

int32_t RvSQL_IIndex::KeyCost(RvSQLExecContext& context) {
  if (!entry_estimate_) {
    const std::optional<uint32_t> count = estimate_entries(context, index_.index);
    // The extra 1 sets an empty index, stored as 1, apart from a failed estimate, stored as 0.
    // Either way the optional is filled, so this scan asks only once however often it is costed.
    entry_estimate_ = count ? uint64_t{*count} + 1 : 0;
  }
  return CostOfEntries(*entry_estimate_);
}

int32_t RvSQL_IIndex::FilterComplexity() const {
  return (class_id_ != 0 ? kComplexityOfClassFilter : 0) + (is_like() ? 1 : 0);
}

int32_t RvSQL_IIndex::KeyComplexity() const {
  // At most one entry can match, so the weights by place do not apply; an index of two criteria
  // gives 2.
  if (IsUniqueEquality()) return static_cast<int32_t>(index_.criteria.size());
  const size_t used = CountCriteria();
  int32_t total = FilterComplexity();
  for (size_t i = 0; i < ranges_.size(); ++i) {
    // With four places, a point first, nothing on the second, a bounded third and an unused fourth
    // give 15 + 38 * 2 + 18 * 3 + 23 * 4 = 237. Conditions at the front of the key thus count as
    // simpler than those further back.
    total += weight_of(ranges_[i], i < used).complexity * static_cast<int32_t>(i + 1);
  }
  return total;
}

int32_t RvSQL_IIndex::ComputeCost(const RvSQLCostScope& scope) {
  if (scope.knows(variable)) return cost = kCostOfTest;
  // When sizes are ignored, one entry is assumed and no estimate is requested.
  const int32_t own_cost = IgnoresSizes(scope) ? CostOfEntries(1) : KeyCost(scope.context);
  return cost = EnumerationCost(scope, own_cost);
}

int32_t RvSQL_IIndex::ComputeComplexity(const RvSQLCostScope& scope) {
  if (IgnoresSizes(scope)) return complexity = 1;
  if (IsUniqueEquality() || !scope.defined.defines(variable)) return complexity = KeyComplexity();
  // For a defined object the associated tests do the work, as in the client run, so their
  // complexity counts instead of the key's.
  return complexity = RvSQLAddCosts(RvSQLListComplexity(associated, scope), FilterComplexity());
}

bool RvSQL_IIndex::IsSame(const RvSQLInstruction& other) const {
  const auto* that = other.As<RvSQL_IIndex>();
  const auto is_same = [](const auto& a, const auto& b) { return a->IsSame(*b); };
  // Additional indexes are compared by content and in order, so the same ones in another order
  // make the scans differ.
  return that && opcode == that->opcode && variable == that->variable &&
         index_.index == that->index_.index && class_id_ == that->class_id_ &&
         only_ == that->only_ && ranges_ == that->ranges_ &&
         pattern_variable_ == that->pattern_variable_ &&
         std::ranges::equal(additional_indexes, that->additional_indexes, is_same);
}

// The attached lists name object registers too, and have to come down together with the scan's own
// or they would refer to other registers.
void RvSQL_IIndex::UnshiftVariables(uint32_t by) {
  RvSQLScan::UnshiftVariables(by);
  RvSQLUnshiftListVariables(associated, by);
  RvSQLUnshiftListVariables(additional_indexes, by);
}

bool RvSQL_IIndex::SetSourceFlag(uint8_t label) {
  // MakeNode writes the label into the plan, so it has to be set before the scan is serialized.
  loop_label = label;
  return true;
}

}  // namespace rv
