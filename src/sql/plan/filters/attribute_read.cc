/*
 * Plans, writes and runs an instruction that reads one value of an object into a result variable.
 * On the client, ExecuteOnClient takes the object from a register or a value, lets Read fill the
 * variable, and runs the rest of the list while that variable is set. Relationship reads go
 * through Successors, which counts or picks successors, filtered by the class passed to it.
 * Serialize writes the same read as a node for the server. Throughout, position_or_size is a
 * variable number for kSuccessor and for no other opcode.
 */
#include "sql/plan/filters/attribute_read.h"

#include <fmt/core.h>

#include "client/api/plan_calls.h"
#include "client/objects/session/user_appli.h"
#include "client/objects/values/caller_memory.h"
#include "sql/common/convert.h"
#include "sql/plan/filters/client_run.h"
#include "sql/plan/filters/scan.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

constexpr int32_t kComplexityOfRead = 13;

const char* operation_name(RvSQLOpcode opcode) {
  switch (opcode) {
    case kAttribute:
      return "ATTRIBUTE";
    case kClassOid:
      return "CLASS_OID";
    case kClassName:
      return "CLASS_NAME";
    case kFullClassName:
      return "FULL_CLASS_NAME";
    case kFullName:
      return "FULL_NAME";
    case kRelationship:
      return "RELATIONSHIP";
    case kRshpCardinality:
      return "RSHPCARDINALITY";
    case kSuccessor:
      return "SUCCESSOR";
    case kOid:
      return "OID (att)";
    default:
      return "Unknown";
  }
}

bool reads_relationship(RvSQLOpcode opcode) {
  return opcode == kRelationship || opcode == kRshpCardinality || opcode == kSuccessor;
}

sts_status read_full_name(RvContext api, oid_t object, RvSQLVariable& value) {
  char* name = nullptr;
  RV_TRY(RvCtxMGetObjectFullName(api, &name, object));
  const CallerMemory owner(name);
  value.SetString(name ? name : "");
  return sts::SUCCESS;
}

sts_status read_class(RvSQLExecContext& context, RvSQLOpcode opcode, oid_t object,
                      RvSQLVariable& value) {
  oid_t class_id = 0;
  RV_TRY(RvCtxGetObjectClass(context.api(), &class_id, object));
  // The class is an object too, so its name is read with the same calls as any object's. Any
  // opcode but the two name ones gives the id as text.
  if (opcode == kFullClassName) return read_full_name(context.api(), class_id, value);
  if (opcode == kClassName) {
    return value.LoadAttribute(context.app(), class_id,
                               context.app().predefined(Predefined::kName));
  }
  value.SetOidText(class_id);
  return sts::SUCCESS;
}

// The successors that count for a read. They are copied only when some have to be left out.
class Successors {
 public:
  Successors(RvContext api, oid_t object, oid_t relationship)
      : api_(api), object_(object), relationship_(relationship) {}

  sts_status Open(oid_t class_id, bool only) {
    // Without a class the count is enough: chosen_ stays empty and At asks for one successor by
    // its index. A pseudo relationship takes the copying path below even then.
    if (class_id == 0 && !is_pseudo_relationship(relationship_)) {
      return RvCtx_GetSuccessors(api_, &count_, nullptr, object_, relationship_);
    }
    OidList all;
    RV_TRY(read_successors(api_, object_, relationship_, all));
    for (const oid_t successor : all) {
      bool passes = true;
      if (class_id != 0) RV_TRY(IsInstance(successor, class_id, only, passes));
      if (passes) chosen_.push_back(successor);
    }
    count_ = static_cast<uint32_t>(chosen_.size());
    return sts::SUCCESS;
  }

  uint32_t count() const { return count_; }

  // `index` is below count().
  sts_status At(uint32_t index, oid_t& successor) const {
    // Empty means that Open took the short path. A filter that rejects every successor leaves the
    // list empty too, but count() is then 0 and no index is valid.
    if (chosen_.empty()) {
      return RvCtx_GetSuccessorAt(api_, &successor, index, object_, relationship_);
    }
    successor = chosen_[index];
    return sts::SUCCESS;
  }

 private:
  sts_status IsInstance(oid_t object, oid_t class_id, bool only, bool& is_instance) const {
    oid_t own_class = 0;
    RvBoolean is_kind = 0;
    RV_TRY(only ? RvCtxGetObjectClass(api_, &own_class, object)
                : RvCtx_IsInstanceOf(api_, &is_kind, object, class_id));
    // Only one of the two calls was made, and the other's variable is still 0. Open calls this
    // with a nonzero class_id, so that 0 cannot match.
    is_instance = own_class == class_id || is_kind != 0;
    return sts::SUCCESS;
  }

  RvContext api_;
  oid_t object_;
  oid_t relationship_;
  uint32_t count_ = 0;
  OidList chosen_;
};

}  // namespace

RvSQL_IAttribute::RvSQL_IAttribute(RvSQLOpcode opcode, uint32_t object, ObjectSource source,
                                   uint32_t result, oid_t attribute, oid_t class_id, bool only)
    : RvSQLInstruction(opcode),
      object(object),
      source(source),
      result(result),
      attribute(attribute),
      class_id(class_id),
      only(only) {}

void RvSQL_IAttribute::SetTypeInfo(uint8_t new_precision, uint8_t new_scale,
                                   uint32_t new_position_or_size) {
  precision = new_precision;
  scale = new_scale;
  position_or_size = new_position_or_size;
}

bool RvSQL_IAttribute::is_full_name() const {
  return opcode == kFullClassName || opcode == kFullName;
}

// -- Writing and tracing

void RvSQL_IAttribute::Serialize(RvSQLPlanWriter& writer) const {
  RvSQLExecContext& context = writer.context();
  OidList classes;
  // The node gets neither class_id nor only; both are resolved here into the list of classes whose
  // instances count.
  context.Check(read_class_family(context.api(), class_id, only, ClassPlace::kLast, classes));

  AttributeNode node;
  node.object = object;
  node.result = result;
  if (opcode == kAttribute) node.default_variable = writer.DefaultVariable(attribute);
  node.class_count = static_cast<uint32_t>(classes.size());
  node.position_or_size = position_or_size;
  node.dependent_count = writer.DependentCount(*this);
  node.attribute = attribute;
  node.precision = precision;
  node.scale = scale;
  node.source = source;

  // The parts follow in this order: node, dependents, classes, namespace relationships. The node
  // holds the number of classes, while the two relationships have no count and depend on the
  // opcode alone.
  const uint32_t at = writer.BeginNode(*this, node);
  writer.ReserveDependents(*this);
  writer.WriteArray(classes);
  if (is_full_name()) writer.WriteArray(namespace_relationships);
  writer.EndNode(at);
}

void RvSQL_IAttribute::Print(std::FILE* out, int indent) const {
  std::string text = fmt::format("RvSQL_IAttribute {} {}{}", operation_name(opcode),
                                 source == ObjectSource::kRegister ? "var" : "V", object);
  if (opcode == kSuccessor) text += fmt::format(" pos=V{}", position_or_size);
  text +=
      fmt::format(" {}=0x{:x} V{}", reads_relationship(opcode) ? "rshp" : "att", attribute, result);
  if (class_id != 0) text += fmt::format(" {}cls=0x{:x}", only ? "only " : "", class_id);
  if (is_full_name()) {
    text += fmt::format(" nsrshp1=0x{:x} nsrshp2=0x{:x}", namespace_relationships[0],
                        namespace_relationships[1]);
  }
  PrintLine(out, indent, text);
  PrintDependents(out, indent + 2);
}

// -- Running on the client

void RvSQL_IAttribute::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  const bool from_register = source == ObjectSource::kRegister;
  const bool is_inserting = context.running_post_list && context.kind == kInsert;
  // An unbound register is an error except in a projection or in the post-instructions of an
  // INSERT, where it is read as it stands.
  if (from_register && !context.is_bound(object) && !context.is_projecting() && !is_inserting) {
    return context.FailSQL();
  }
  // An instruction further out is already running its rest with this value set, so it must not be
  // overwritten here.
  if (context.is_set(result)) return RvSQLContinue(context, rest);

  const oid_t oid =
      from_register ? context.object(object) : RvSQLObjectOf(context.variable(object).value());
  // A value that names no object ends this branch without a row, whereas a register holding 0 goes
  // on with a null result.
  if (oid == 0 && !from_register) return;

  RvSQLVariable& value = context.variable(result);
  // While a list is handed out one element a row, the variable keeps it from an earlier row and is
  // not read again.
  if (oid == 0) {
    value.SetNull();
  } else if (!context.HasCurrentResult(*this) && !context.Check(Read(context, rest, oid, value))) {
    return;
  }
  if (!RvSQLDeliverValue(*this, context, rest, value)) return;
  // A position outside the successors gives no row, while the other reads go on with a null value.
  if (opcode != kSuccessor || !value.value().is_null()) context.ContinueWithValue(result, rest);
}

sts_status RvSQL_IAttribute::Read(RvSQLExecContext& context, const RvSQLRest& rest, oid_t oid,
                                  RvSQLVariable& value) const {
  if (reads_relationship(opcode)) return ReadRelationship(context, oid, value);
  switch (opcode) {
    case kAttribute:
      return value.LoadAttribute(context.app(), oid, attribute,
                                 /*leave_media=*/context.is_projecting() && rest.ends_list());
    case kFullName:
      return read_full_name(context.api(), oid, value);
    case kOid:
      value.SetOidText(oid);
      return sts::SUCCESS;
    default:
      return read_class(context, opcode, oid, value);
  }
}

sts_status RvSQL_IAttribute::ReadRelationship(RvSQLExecContext& context, oid_t oid,
                                              RvSQLVariable& value) const {
  Successors successors(context.api(), oid, attribute);
  // A position counts all successors, so the class is left out for kSuccessor; the number and the
  // first successor respect it.
  RV_TRY(successors.Open(opcode == kSuccessor ? 0 : class_id, only));
  if (opcode == kRshpCardinality) {
    value.SetLong(successors.count(), TypeCode::kLong);
    return sts::SUCCESS;
  }

  int64_t position = 1;
  // A conversion that throws has already aborted the run when the status is returned. One that
  // yields no integer becomes 0, which is out of range below and leaves null.
  if (opcode == kSuccessor && !context.Evaluate([&] {
        position = sql_to_integer(context.variable(position_or_size).value()).value_or(0);
      })) {
    return context.status();
  }
  // Clears what an earlier row left before the range is checked. With 5 successors, position 5
  // asks for index 4, while 0 and 6 leave null.
  value.SetNull();
  if (position < 1 || position > successors.count()) return sts::SUCCESS;

  oid_t successor = 0;
  RV_TRY(successors.At(static_cast<uint32_t>(position - 1), successor));
  opcode == kSuccessor ? value.SetOid(successor) : value.SetOidText(successor);
  return sts::SUCCESS;
}

// -- Planning

std::vector<uint32_t> RvSQL_IAttribute::Operands() const {
  if (opcode == kSuccessor) return {object, position_or_size};
  return {object};
}

int32_t RvSQL_IAttribute::ComputeCost(const RvSQLCostScope& scope) {
  // An instruction whose operands are unknown cannot run yet, hence the infinite cost. A known
  // result is enough by itself, as execution then just continues.
  const bool has_operands =
      scope.knows(object) && (opcode != kSuccessor || scope.knows(position_or_size));
  return cost = has_operands || scope.knows(result) ? kCostOfTest : kCostInfinite;
}

int32_t RvSQL_IAttribute::ComputeComplexity(const RvSQLCostScope& scope) {
  if (scope.defined.defines(result)) return complexity = 1;
  return complexity = scope.defined.defines(object) ? kComplexityOfRead : kComplexityInfinite;
}

// The result variable is not compared: reads that differ only there yield the same value.
bool RvSQL_IAttribute::IsSame(const RvSQLInstruction& other) const {
  const auto* that = other.As<RvSQL_IAttribute>();
  return that && opcode == that->opcode && object == that->object && source == that->source &&
         attribute == that->attribute && class_id == that->class_id && only == that->only &&
         (opcode != kSuccessor || position_or_size == that->position_or_size);
}

void RvSQL_IAttribute::RenameVariable(uint32_t from, uint32_t to) {
  Rename(result, from, to);
  Rename(object, from, to);
  // For other opcodes the field is a plain number that could equal `from` by chance.
  if (opcode == kSuccessor) Rename(position_or_size, from, to);
}

void RvSQL_IAttribute::ShiftVariables(uint32_t by) {
  // Only a register number moves; a variable number in object stays, as do the result and the
  // position variable.
  if (source == ObjectSource::kRegister) object += by;
}

void RvSQL_IAttribute::UnshiftVariables(uint32_t by) {
  if (source == ObjectSource::kRegister) Unshift(object, by);
}

void RvSQL_IAttribute::RegisterVariableUses(RvSQLVariableUses& uses) {
  uses.SetDefiner(result, *this);
  for (const uint32_t operand : Operands()) uses.AddUser(operand, *this);
}

void RvSQL_IAttribute::EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) {
  if (!is_projection) EliminateUnlessRead(list, uses, Operands(), /*cascade=*/false);
}

}  // namespace rv
