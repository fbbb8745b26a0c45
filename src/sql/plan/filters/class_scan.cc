/*
 * Finds or tests the objects of a class or of a selection. Both instructions work on one register:
 * while it is unbound they run the rest of the list for each object they find, and once it is
 * bound they run it only if its object passes. The planning methods follow the same split between
 * scan and test. Type and version tests cannot produce objects, and version tests do not run on
 * the client at all.
 */
#include "sql/plan/filters/class_scan.h"

#include <fmt/core.h>

#include <algorithm>

#include "client/api/sql/statement.h"
#include "ravonel/ravonel.h"
#include "sql/common/nodes/scans.h"
#include "sql/plan/filters/client_run.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

// One above an index scan, so that an index wins even over an empty class.
constexpr int32_t kCostOfClassScan = kCostOfScan + 1;
constexpr size_t kLargeSelection = 100;

constexpr int32_t kComplexityOfSelectionScan = 10;
constexpr int32_t kComplexityOfClassScan = 11;
constexpr int32_t kComplexityOfMembershipTest = 12;

const char* operation_name(RvSQLOpcode opcode) {
  switch (opcode) {
    case kClass:
      return "CLASS";
    case kType:
      return "IS_OF_TYPE";
    case kNotType:
      return "IS_NOT_OF_TYPE";
    case kDeleted:
      return "DELETED";
    case kInserted:
      return "INSERTED";
    case kUpdatedAfter:
      return "UPDATED_AFTER";
    case kUpdatedBefore:
      return "UPDATED_BEFORE";
    case kCountAllStar:
      return "COUNT_ALL_STAR";
    default:
      return "UnknownOp";
  }
}

// Caps the count before the cast, so that a huge one neither overflows nor looks like an infinite
// cost.
int32_t finite_cost(uint64_t count) {
  return static_cast<int32_t>(std::min<uint64_t>(count, kCostMaxFinite));
}

}  // namespace

RvSQL_IClasse::RvSQL_IClasse(uint32_t variable, oid_t class_id, bool only,
                             uint32_t version_variable, RvSQLOpcode opcode)
    : RvSQLScan(opcode, variable),
      class_id(class_id),
      only(only),
      version_variable(version_variable) {}

RvSQL_IClasse::RvSQL_IClasse(uint32_t variable, RvSQLOpcode opcode, std::span<const oid_t> classes)
    : RvSQLScan(opcode, variable), tested_classes(classes.begin(), classes.end()) {}

bool RvSQL_IClasse::is_type_test() const { return opcode == kType || opcode == kNotType; }

bool RvSQL_IClasse::is_version_test() const {
  // Relies on the order of the enumeration: an opcode placed between these two counts as a version
  // test.
  return opcode >= kDeleted && opcode <= kUpdatedBefore;
}

void RvSQL_IClasse::Serialize(RvSQLPlanWriter& writer) const {
  // A type test lists its own classes, and a class without `only` its subclasses. With `only` the
  // list is empty, as the constructor for a class leaves tested_classes empty.
  const OidList listed = class_id == 0 || only ? tested_classes : writer.Subclasses(class_id);
  ClassNode node;
  node.loop_label = loop_label;
  node.variable = variable;
  node.version_variable = version_variable;
  node.class_count = static_cast<uint32_t>(listed.size());
  node.class_id = class_id;

  const uint32_t at = writer.BeginNode(*this, node);
  // class_id follows the list but is not in class_count: with 3 listed classes the count is 3 and
  // four ids follow. For a type test the extra id is 0.
  if (!listed.empty()) {
    writer.WriteArray(listed);
    writer.Write(class_id);
    writer.Align();
  }
  writer.EndNode(at);
}

void RvSQL_IClasse::Print(std::FILE* out, int indent) const {
  std::string text = fmt::format("RvSQL_IClasse {} var{}", operation_name(opcode), variable);
  if (is_type_test()) {
    text += fmt::format(" classes({}):", tested_classes.size());
    for (const oid_t tested : tested_classes) text += fmt::format(" 0x{:x}", tested);
  } else if (is_version_test()) {
    text += fmt::format(" version=V{}", version_variable);
  } else {
    text += fmt::format(" cls=0x{:x}{}", class_id, only ? " only" : "");
  }
  PrintLine(out, indent, text);
}

void RvSQL_IClasse::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  if (is_version_test()) return context.FailSQL();  // only the server has the other versions
  if (context.is_bound(variable)) {
    if (Accepts(context, context.object(variable))) RvSQLContinue(context, rest);
    return;
  }
  // There is no class to enumerate, so a type test needs an object that an earlier instruction has
  // bound.
  if (is_type_test()) return context.FailSQL();

  const auto open = only ? RvCtx_OpenOwnInstancesStream : RvCtx_OpenInstancesStream;
  RvCtxHandle stream = 0;
  OidList instances;
  if (context.Check(open(context.api(), &stream, class_id, /*fetch_size=*/0)) &&
      context.Check(RvSQLDrainStream(context.api(), stream, instances))) {
    RvSQLForEachObject(context, variable, instances, rest);
  }
}

bool RvSQL_IClasse::Accepts(RvSQLExecContext& context, oid_t object) {
  // The row that a path step gives for a source without successors passes, as on the server.
  if (object == 0) return true;

  // Built for the first object that needs it and kept until FreeRunResults. On a failure it stays
  // unset, so no partial list is used.
  if (!family_) {
    OidList classes = tested_classes;
    if (!is_type_test() && !context.Check(read_class_family(context.api(), class_id, only,
                                                            ClassPlace::kFirst, classes))) {
      return false;
    }
    family_ = std::move(classes);
  }
  oid_t actual = 0;
  if (!context.Check(RvCtxGetObjectClass(context.api(), &actual, object))) return false;
  // Compares the exact class: an object of a subclass passes kType only if that subclass is listed
  // itself. The comparison below reverses the result for kNotType.
  const bool is_listed = std::ranges::find(*family_, actual) != family_->end();
  return is_listed != (opcode == kNotType);
}

int32_t RvSQL_IClasse::ComputeCost(const RvSQLCostScope& scope) {
  if (scope.knows(variable)) return cost = kCostOfTest;
  if (is_type_test() || is_version_test()) return kCostInfinite;
  const int32_t own_cost =
      class_id == 0 ? kCostOfTest : RvSQLAddCosts(kCostOfClassScan, InstanceEstimate(scope));
  return cost = EnumerationCost(scope, own_cost);
}

int32_t RvSQL_IClasse::InstanceEstimate(const RvSQLCostScope& scope) {
  // Returns before the cache is touched, so a later call that does use sizes still asks for the
  // estimate.
  if (IgnoresSizes(scope)) return 1;
  if (!instance_estimate_) {
    const std::optional<uint32_t> count = estimate_instances(scope.context, class_id);
    // Adds 1 in 64 bits, so that the largest 32-bit count cannot wrap: an empty class gives 1 and
    // 250 instances give 251. An unknown count is stored as 0 and not asked for again.
    instance_estimate_ = count ? finite_cost(uint64_t{*count} + 1) : 0;
  }
  return *instance_estimate_;
}

int32_t RvSQL_IClasse::ComputeComplexity(const RvSQLCostScope& scope) {
  return complexity =
             scope.defined.defines(variable) ? kComplexityOfMembershipTest : kComplexityOfClassScan;
}

bool RvSQL_IClasse::IsSame(const RvSQLInstruction& other) const {
  const auto* that = other.As<RvSQL_IClasse>();
  if (!that || that->opcode != opcode || that->variable != variable) return false;
  // The order of the classes does not matter, but repetitions do: A, A, B differs from A, B.
  if (is_type_test()) return std::ranges::is_permutation(tested_classes, that->tested_classes);
  // Class 0 never matches, so two version tests are not taken as the same even if their version
  // variables agree.
  return class_id != 0 && class_id == that->class_id && only == that->only;
}

void RvSQL_IClasse::RegisterVariableUses(RvSQLVariableUses& uses) {
  uses.SetDefiner(variable, *this);
}

bool RvSQL_IClasse::SetSourceFlag(uint8_t label) {
  loop_label = label;
  return true;
}

RvSQL_ISelection::RvSQL_ISelection(uint32_t variable, const RvStatement& selection)
    : RvSQLScan(kSelection, variable),
      name_(selection.name()),
      class_id_(selection.class_oid()),
      objects_(selection.objects().begin(), selection.objects().end()) {}

bool RvSQL_ISelection::IsLarge() const { return objects_.size() >= kLargeSelection; }

void RvSQL_ISelection::Serialize(RvSQLPlanWriter& writer) const {
  SelectionNode node;
  node.variable = variable;
  node.count = static_cast<uint32_t>(objects_.size());
  const uint32_t at = writer.BeginNode(*this, node);
  writer.WriteArray(objects_);
  writer.EndNode(at);
}

void RvSQL_ISelection::Print(std::FILE* out, int indent) const {
  PrintLine(out, indent,
            fmt::format("RvSQL_ISelection SelId={} name='{}'", variable,
                        name_.empty() ? "Unamed" : name_));
}

void RvSQL_ISelection::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  if (!context.is_bound(variable)) return RvSQLForEachObject(context, variable, objects_, rest);
  // The sorted copy serves only the test; scanning and Serialize keep the selection's order. It
  // stays valid because objects_ does not change after construction. An id that occurs twice runs
  // the rest twice in a scan but once in a test.
  if (sorted_.empty()) {
    sorted_ = objects_;
    std::ranges::sort(sorted_);
  }
  if (std::ranges::binary_search(sorted_, context.object(variable))) RvSQLContinue(context, rest);
}

int32_t RvSQL_ISelection::ComputeCost(const RvSQLCostScope& scope) {
  if (scope.knows(variable)) return cost = 1;
  // An empty selection yields no object, so the rest would not run at all. Otherwise the size is
  // the scan's own cost, for example 40 for 40 objects.
  if (objects_.empty()) return cost = kCostFalse;
  return cost = EnumerationCost(scope, finite_cost(objects_.size()));
}

int32_t RvSQL_ISelection::ComputeComplexity(const RvSQLCostScope& scope) {
  return complexity = scope.defined.defines(variable) ? kComplexityOfMembershipTest
                                                      : kComplexityOfSelectionScan;
}

void RvSQL_ISelection::RegisterVariableUses(RvSQLVariableUses& uses) {
  uses.SetDefiner(variable, *this);
}

}  // namespace rv
