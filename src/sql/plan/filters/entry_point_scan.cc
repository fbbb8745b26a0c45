/*
 * Looks up the objects filed under a key in an entry-point dictionary. With its object register
 * still unbound it enumerates them; with the register bound it tests whether that object is among
 * them, or is not when negated. Cost, complexity and the client run each make this distinction,
 * and a negated scan serves only as a test. For the server, the node carries the attribute, the
 * key variable and the class with its subclasses.
 */
#include "sql/plan/filters/entry_point_scan.h"

#include <fmt/core.h>

#include <algorithm>

#include "ravonel/ravonel.h"
#include "sql/common/nodes/scans.h"
#include "sql/plan/filters/client_run.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

constexpr int32_t kCostOfLookup = 1;
constexpr int32_t kComplexityOfTest = 18;
constexpr int32_t kComplexityOfLookup = 19;

const char* operation_name(RvSQLOpcode opcode) {
  switch (opcode) {
    case kEp:
      return "EP";
    case kNotEp:
      return "NOT_EP";
    case kEpLike:
      return "EP_LIKE";
    case kNotEpLike:
      return "NOT_EP_LIKE";
    default:
      return "UnknownOp";
  }
}

// Object registers are flagged kVariableShift above the value variables, so a known key or other
// value does not count here.
bool has_bound_register(const RvSQLVarFlags& defined) {
  for (uint32_t number = 0; number < kMaxPlanVariables; ++number) {
    if (defined.defines(number + kVariableShift)) return true;
  }
  return false;
}

}  // namespace

RvSQL_IPe::RvSQL_IPe(RvSQLOpcode opcode, uint32_t variable, uint32_t key_variable, oid_t attribute,
                     oid_t class_id, bool case_sensitive, SqlEncoding key_encoding)
    : RvSQLScan(opcode, variable),
      key_variable(key_variable),
      attribute(attribute),
      class_id(class_id),
      case_sensitive(case_sensitive),
      key_encoding(key_encoding) {}

bool RvSQL_IPe::is_negated() const { return opcode == kNotEp || opcode == kNotEpLike; }

void RvSQL_IPe::Serialize(RvSQLPlanWriter& writer) const {
  RvSQLExecContext& context = writer.context();
  OidList classes;
  context.Check(
      read_class_family(context.api(), class_id, /*only=*/false, ClassPlace::kFirst, classes));

  EntryPointNode node;
  node.loop_label = loop_label;
  node.key_encoding = key_encoding;
  node.case_sensitive = case_sensitive;
  node.variable = variable;
  node.key_variable = key_variable;
  // The class list follows the node directly, and this count is what tells its length.
  node.class_count = static_cast<uint32_t>(classes.size());
  node.dictionary = attribute;
  node.class_id = class_id;

  const uint32_t at = writer.BeginNode(*this, node);
  writer.WriteArray(classes);
  writer.EndNode(at);
}

void RvSQL_IPe::Print(std::FILE* out, int indent) const {
  PrintLine(out, indent,
            fmt::format("RvSQL_IPe {} var{} epdict=0x{:x} V{} labelId={}", operation_name(opcode),
                        variable, attribute, key_variable, loop_label));
}

// The client has no lookup by pattern: it takes a pattern as a plain key.
void RvSQL_IPe::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  // Without an attribute nothing passes, not even a negated test.
  if (attribute == 0) return;
  const SqlValue& key = context.variable(key_variable).value();
  const bool is_test = context.is_bound(variable);
  // Unbound, a negated scan would have to list every object that is not filed under the key, so it
  // fails instead.
  if (!key.is_string() || (is_negated() && !is_test)) return context.FailSQL();

  const RvContext api = context.api();
  // The text is copied because one zero has to be appended to it; c_str() supplies the second.
  const std::string terminated = std::string(key.text()) + '\0';  // two zeros end UTF-16
  oid_t dictionary = 0;
  RvCtxHandle stream = 0;
  OidList filed;
  // Each step needs the one before: the attribute gives the dictionary, the dictionary opens the
  // stream, the stream fills the list. The first failure ends the run without calling the rest.
  if (!context.Check(read_dictionary(api, attribute, dictionary)) ||
      !context.Check(RvCtx_OpenEntryPointStream(api, &stream, terminated.c_str(), dictionary,
                                                class_id, /*fetch_size=*/0)) ||
      !context.Check(RvSQLDrainStream(api, stream, filed))) {
    return;
  }
  if (!is_test) return RvSQLForEachObject(context, variable, filed, rest);

  const bool is_filed = std::ranges::find(filed, context.object(variable)) != filed.end();
  // Passes a filed object for a plain scan and an unfiled one for a negated scan. The full set has
  // been read by then, even to test one object.
  if (is_filed != is_negated()) RvSQLContinue(context, rest);
}

int32_t RvSQL_IPe::ComputeCost(const RvSQLCostScope& scope) {
  // The order of these checks matters: without a key nothing can be done, a bound object needs one
  // lookup, and only then does it count that a negated scan cannot enumerate.
  if (!scope.knows(key_variable)) return cost = kCostInfinite;
  if (scope.knows(variable)) return cost = kCostOfLookup;
  if (is_negated()) return cost = kCostInfinite;
  // Inside another scan it would pair every object with every other: a path step is to go first.
  return cost = EnumerationCost(scope,
                                has_bound_register(scope.defined) ? kCostOfScan : kCostOfLookup);
}

int32_t RvSQL_IPe::ComputeComplexity(const RvSQLCostScope& scope) {
  return complexity = scope.defined.defines(variable) ? kComplexityOfTest : kComplexityOfLookup;
}

void RvSQL_IPe::RegisterVariableUses(RvSQLVariableUses& uses) { uses.AddUser(key_variable, *this); }

void RvSQL_IPe::NoteSourceOrder(uint32_t number, bool& seen) {
  // Only the lookup of a single key goes on to the scan's handling; the other opcodes leave `seen`
  // as it was.
  if (opcode == kEp) RvSQLScan::NoteSourceOrder(number, seen);
}

bool RvSQL_IPe::SetSourceFlag(uint8_t label) {
  loop_label = label;
  return true;
}

}  // namespace rv
