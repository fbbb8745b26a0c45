/*
 * Decides whether a test on an attribute can become a range on one criterion of an index. Match
 * has to succeed first: it collects the attribute read, the scan and the value behind the test,
 * and CriterionIn and IsExactOn build on them. Patterns and plain values then go separate ways,
 * since a pattern is judged by its bytes and a value by its type.
 */
#include "sql/plan/filters/optimizer/index_candidate.h"

#include <algorithm>

#include "sql/common/compare.h"
#include "sql/common/like.h"
#include "sql/plan/filters/class_scan.h"
#include "sql/plan/instructions/binding.h"
#include "sql/plan/variable.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

template <class Instruction>
std::shared_ptr<Instruction> find_definer(const RvSQLList& list, RvSQLOpcode opcode,
                                          uint32_t variable) {
  const auto found = std::ranges::find_if(list, [&](const RvSQLInstructionPtr& instruction) {
    return instruction->opcode == opcode && instruction->DefinesVariable(variable);
  });
  return found == list.end() ? nullptr : std::dynamic_pointer_cast<Instruction>(*found);
}

std::shared_ptr<RvSQLScan> find_source(const RvSQLList& filter, uint32_t variable,
                                       bool class_only) {
  for (const RvSQLInstructionPtr& instruction : filter) {
    if (!instruction->ScansVariable(variable)) continue;
    const RvSQLOpcode opcode = instruction->opcode;
    const bool is_other_source = opcode == kSelection || opcode == kEp || opcode == kEpLike;
    // Other instructions that scan the variable are passed over and the search goes on. With
    // `class_only` that includes selections, so the size check below does not apply to a LIKE.
    if (opcode != kClass && (class_only || !is_other_source)) continue;
    // A selection that is not large ends the search at once, even if a class scan of the same
    // variable follows, and the test then gets no index.
    if (opcode == kSelection && !instruction->As<RvSQL_ISelection>()->IsLarge()) return nullptr;
    return std::dynamic_pointer_cast<RvSQLScan>(instruction);
  }
  return nullptr;
}

// Not a list, and not the operand of IS NULL and its kin.
bool is_single_value(TypeCode type) { return !RvSQLIsListType(type) && type < TypeCode::kIsNull; }

bool is_list(const RvCriterion& criterion) { return criterion.element_type() != criterion.type; }

SqlEncoding encoding_of(const RvCriterion& criterion) {
  return criterion.utf16 ? SqlEncoding::kUtf16 : SqlEncoding::kAscii;
}

}  // namespace

bool RvSQLIndexCandidate::Match(RvSQLInstruction& matched_test, uint32_t attribute_variable,
                                RvSQLOpcode operation, uint32_t value_variable,
                                const RvSQLList& filter, const RvSQLValueChain& values) {
  // The members are filled as the checks proceed, so after a false result `read` may already be
  // set while the rest is not.
  read = find_definer<RvSQL_IAttribute>(filter, kAttribute, attribute_variable);
  if (!read || read->source != ObjectSource::kRegister) return false;
  // The value is looked up in the prologue and not in `filter`: a value bound there does not
  // change from object to object.
  const auto binding = find_definer<RvSQL_ILierVar>(*prologue_, kBindVal, value_variable);
  if (!binding || !is_single_value(values[value_variable].declared_type())) return false;

  test = matched_test.shared_from_this();
  // Has to be set before the search for the source, because is_like() reads it.
  comparison = operation;
  value = value_variable;
  // A named binding counts as a variable even when its value is constant now, so only its type may
  // be relied on.
  is_constant = values[value].is_constant && !binding->is_named;
  source = find_source(filter, read->object, /*class_only=*/is_like());
  return source != nullptr;
}

std::optional<size_t> RvSQLIndexCandidate::CriterionIn(const RvSQLIndexInfo& index,
                                                       const RvSQLValueChain& values) const {
  // The position may be behind other criteria: in an index on (a, b) a test on b gives 1, whether
  // or not a has a range.
  const auto found = std::ranges::find(index.criteria, read->attribute, &RvCriterion::attribute);
  if (found == index.criteria.end()) return std::nullopt;
  const auto position = static_cast<size_t>(found - index.criteria.begin());
  const bool fits = is_like() ? FitsPattern(*found, position, values) : FitsValue(*found, values);
  return fits ? std::optional(position) : std::nullopt;
}

bool RvSQLIndexCandidate::FitsValue(const RvCriterion& criterion,
                                    const RvSQLValueChain& values) const {
  // A list criterion has a key for an element, not for the whole list, so it serves only
  // kListContain, and a plain criterion serves everything but that.
  if (is_list(criterion) != (comparison == kListContain)) return false;
  // Negative intervals are stored behind the positive ones.
  if (criterion.type == TypeCode::kInterval && comparison != kEqual) return false;
  if (!is_constant) return true;
  // The sample stands for any key of the criterion. If it has no order relative to the constant,
  // no bound can be placed among the keys.
  const auto sample = RvSQLVariable::OfType(criterion.element_type(), encoding_of(criterion));
  return sql_order(sample.value(), values[value].value()).has_value();
}

bool RvSQLIndexCandidate::FitsPattern(const RvCriterion& criterion, size_t position,
                                      const RvSQLValueChain& values) const {
  const SqlValue& pattern = values[value].value();
  // The prefix has to be known while planning, hence the constant. The string check must come
  // before the calls that read the encoding and the bytes, and the character widths must agree
  // because keys and pattern are compared as bytes.
  if (!is_constant || criterion.type != TypeCode::kString || !pattern.is_string() ||
      character_size(pattern.encoding()) != character_size(encoding_of(criterion)) ||
      pattern.bytes().size() > kMaxKeyLength) {
    return false;
  }
  // The server finds the segment to match by its bounds, and without any takes the first.
  const size_t prefix = sql_like_prefix(pattern.bytes(), pattern.encoding()).size();
  // With a segment of 4 bytes, "abcde%" in one-byte characters has a prefix of 5 and is refused.
  // "%x" has a prefix of 0 and fits only the first criterion.
  return prefix <= criterion.segment_size() && (prefix > 0 || position == 0);
}

// Floating-point equality is wider than that of keys, and NaN is a key but passes no test. An empty
// list is filed under the smallest value of its type.
bool RvSQLIndexCandidate::IsExactOn(const RvCriterion& criterion,
                                    const RvSQLValueChain& values) const {
  // Both sides are checked, since an integer criterion compared with a floating-point value is
  // just as inexact as the reverse.
  return !is_list(criterion) && RvSQLPromotedType(criterion.type) != TypeCode::kDouble &&
         RvSQLPromotedType(values[value].declared_type()) != TypeCode::kDouble;
}

}  // namespace rv
