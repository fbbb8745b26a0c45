/*
 * Calls built-in functions, casts and aggregates on the client, and writes and plans those calls.
 * ExecuteOnClient reuses a current result or lets Compute choose the routine for the opcode; the
 * routine stores its value in the result variable and returns false on failure, which ends this
 * branch of the run. Row aggregates keep state in aggregate_ between calls, and EndsGroup decides
 * whether their value reaches the rest of the list. ResetRun must come before a new set of rows,
 * as it clears both that state and the result.
 */
#include "sql/plan/instructions/builtin.h"

#include <fmt/core.h>

#include <algorithm>
#include <tuple>

#include "client/objects/session/user_appli.h"
#include "ravonel/objects.h"
#include "sql/common/aggregate.h"
#include "sql/common/nodes/expression.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

constexpr int32_t kCost = 2;
constexpr int32_t kComplexity = 10;

const char* field_name(ExtractField field) {
  static constexpr const char* kNames[] = {"???",  "YEAR",   "MONTH",  "DAY",
                                           "HOUR", "MINUTE", "SECOND", "MSECOND"};
  const auto index = static_cast<size_t>(field);
  return kNames[index < std::size(kNames) ? index : 0];
}

std::string encoding_suffix(SqlEncoding encoding) {
  return encoding == SqlEncoding::kNone ? "" : fmt::format("({})", RvSQLEncodingName(encoding));
}

}  // namespace

RvSQL_IBuiltin::RvSQL_IBuiltin(RvSQLOpcode opcode, SqlEncoding encoding, uint32_t result,
                               std::vector<uint32_t> parameters, uint32_t group_variable)
    : RvSQLInstruction(opcode),
      encoding(encoding),
      result(result),
      parameters(std::move(parameters)),
      group_variable(group_variable) {}

void RvSQL_IBuiltin::Serialize(RvSQLPlanWriter& writer) const {
  // Checked before BeginNode, so that a call with too many arguments leaves no half-written node.
  if (parameters.size() > kMaxFunctionArguments) {
    return writer.FailTooComplex("exceed maximum arguments allowed in one function call");
  }
  std::vector<uint16_t> slots(parameters.begin(), parameters.end());
  // Parameters are narrowed to 16 bits, and the array is padded to a whole multiple of
  // kSlotMultiple. If that multiple were 4, three parameters would take four slots, the last being
  // kNoParameter. The node records the padded count.
  slots.resize(align_up(slots.size(), BuiltinNode::kSlotMultiple), kNoParameter);
  std::vector<oid_t> classes;
  if (opcode == kObjectCast) {
    classes = writer.Subclasses(class_id);
    // The class itself goes first, followed by its subclasses. For other opcodes the array stays
    // empty and class_count is 0.
    classes.insert(classes.begin(), class_id);
  }

  // The counts in the node describe the two arrays written after it, so slots and then classes
  // must follow in this order. EXTRACT uses the shared byte for its field, every other opcode for
  // its precision.
  const uint32_t node = writer.BeginNode(
      *this, BuiltinNode{
                 .parameter_slots = static_cast<uint16_t>(slots.size()),
                 .result = static_cast<uint16_t>(result),
                 .group_variable = group_variable,
                 .class_count = static_cast<uint32_t>(classes.size()),
                 .field_or_precision = opcode == kExtract ? static_cast<uint8_t>(field) : precision,
                 .scale = scale,
                 .target_type = static_cast<uint8_t>(target_type),
                 .encoding = encoding,
             });
  writer.WriteArray(slots);
  writer.WriteArray(classes);
  writer.EndNode(node);
}

std::string RvSQL_IBuiltin::FunctionName() const {
  if (opcode == kExtract) return fmt::format("EXTRACT {}", field_name(field));
  return opcode == kCountStar ? "COUNT(*)" : RvSQLOpcodeName(opcode);
}

void RvSQL_IBuiltin::Print(std::FILE* out, int indent) const {
  std::string text = "RvSQL_IBuiltin " + FunctionName() + encoding_suffix(encoding) + " params=[";
  for (const uint32_t parameter : parameters) text += fmt::format(" V{}", parameter);
  text += fmt::format(" ] res=V{}{}", result, AliasPart());
  const bool is_text = result_type.type == TypeCode::kString || result_type.type == TypeCode::kText;
  if (is_projection && is_text) text += encoding_suffix(result_type.encoding);
  PrintLineWithoutAlias(out, indent, text);
}

// -- On the client

void RvSQL_IBuiltin::ResetRun(RvSQLExecContext& context) {
  RvSQLInstruction::ResetRun(context);
  context.variable(result).SetNull();
  // Dropping the aggregate makes the next Accumulate start a fresh one.
  aggregate_.reset();
}

void RvSQL_IBuiltin::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  if (!context.HasCurrentResult(*this) && !Compute(context)) return;
  // Every row is accumulated before this test; rows inside a group stop here, and the instructions
  // that follow see just the row that closes it.
  if (is_row_aggregate(opcode) && !EndsGroup(context, rest)) return;
  RvSQLDeliverValue(*this, context, rest, context.variable(result));
  context.ContinueWithValue(result, rest);
  // The reset has to wait until the rest has run, because later instructions read the result.
  // Without it the next group would start from this group's total.
  if (group_variable != kNoVariable && !context.is_projecting() && !context.running_post_list) {
    ResetRun(context);
  }
}

// Whether the aggregate's value is passed on. That of a whole query is kept as its result instead.
bool RvSQL_IBuiltin::EndsGroup(RvSQLExecContext& context, const RvSQLRest& rest) {
  // In the outermost post list the value goes to the context's result variable and the rest is not
  // run.
  if (context.running_post_list && rest.depth() == 0 && context.result_variable != 0) {
    context.variable(context.result_variable).Assign(context.variable(result));
    return false;
  }
  // Without a group variable the running value is passed on after each row.
  return group_variable == kNoVariable || context.instruction_flag(group_variable);
}

bool RvSQL_IBuiltin::Compute(RvSQLExecContext& context) {
  if (is_row_aggregate(opcode)) return Accumulate(context);
  if (opcode == kCountStar) return CountRow(context);
  if (opcode == kCast) return Cast(context);
  if (opcode == kRef) return Reference(context);
  if (opcode == kObjectCast) return CastToClass(context);
  // An opcode that is none of these kinds computes nothing and counts as success.
  return !is_scalar_function(opcode) || CallFunction(context);
}

bool RvSQL_IBuiltin::Accumulate(RvSQLExecContext& context) {
  // Created at the first row after a reset.
  if (!aggregate_) aggregate_.emplace(opcode);
  return context.Evaluate([&] {
    aggregate_->add(context.variable(parameters.at(0)).value());
    SqlValue value;
    // The result is refreshed on every row, not just at the end: SUM over 3 and 5 leaves 3, then
    // 8.
    aggregate_->result(value);
    context.variable(result).SetComputed(std::move(value), result_type.type);
  });
}

// Inside a path aggregate, which starts the count at 0 and finishes it.
bool RvSQL_IBuiltin::CountRow(RvSQLExecContext& context) {
  RvSQLVariable& count = context.variable(result);
  // A null count is taken as 0, so after ResetRun the first row gives 1 and the second 2.
  count.SetLong(count.value().is_null() ? 1 : count.value().integer() + 1);
  return true;
}

bool RvSQL_IBuiltin::CallFunction(RvSQLExecContext& context) {
  std::vector<const SqlValue*> arguments;
  for (const uint32_t parameter : parameters) {
    arguments.push_back(&context.variable(parameter).value());
  }
  // The range test relies on the list functions being contiguous in RvSQLOpcode, from kListMin to
  // kListSum.
  if (opcode >= kListMin && opcode <= kListSum && parameters.size() > 1) {
    RvSQLVariable& sum = context.variable(parameters[1]);
    sql_note_summed_elements(*arguments[0], sum.summed_elements, sum.summed_type);
  }
  return context.Evaluate([&] {
    // The value is built in a local, so the arguments, which are pointers into the variables, stay
    // intact during the call. EXTRACT yields an integer whatever result_type says.
    SqlValue value;
    sql_call_function({.function = opcode, .arguments = arguments, .field = field}, value);
    context.variable(result).SetComputed(
        std::move(value), opcode == kExtract ? TypeCode::kInteger : result_type.type);
  });
}

bool RvSQL_IBuiltin::Cast(RvSQLExecContext& context) {
  const SqlValue& source = context.variable(parameters.at(0)).value();
  SqlValue value;
  sts_status raised = sts::SUCCESS;
  if (!context.Evaluate([&] {
        try {
          sql_cast(source, {target_type, precision, scale, encoding}, value);
        } catch (const sts_error& error) {
          // The status is noted for the message below, and the error is thrown on so that Evaluate
          // still handles the failure.
          raised = error.status();
          throw;
        }
      })) {
    // Unlike the server, the client can tell which text it was.
    if ((raised == sts::rvs::SQLINVALCASTNUM || raised == sts::rvs::SQLINVALCASTBOOL) &&
        source.is_string() && source.encoding() != SqlEncoding::kUtf16) {
      context.app().Fail(sts::INVALID_CAST, std::string(source.text()),
                         target_type == TypeCode::kBoolean ? "boolean" : "number");
    }
    return false;
  }
  // A value too long for the target type is an error and is not cut. The message quotes the value,
  // except for UTF-16, where it gives the length.
  if (const std::optional<size_t> length =
          sql_excess_length(value, sql_cast_max_length(target_type, precision, scale))) {
    const std::string text = value.encoding() == SqlEncoding::kUtf16
                                 ? fmt::format("(a text of {} characters)", *length)
                                 : std::string(value.text());
    context.Abort(
        context.app().Fail(sts::INVALSTRINGSIZE, text, 0,
                           static_cast<int>(sql_cast_max_length(target_type, precision, scale))));
    return false;
  }
  RvSQLVariable& variable = context.variable(result);
  // The target type is recorded with the value only when the value has the type in which a
  // variable holds that target.
  if (value.type() == RvSQLVariable::HeldType(target_type)) {
    variable.Set(std::move(value), target_type);
  } else {
    variable.Set(std::move(value));
  }
  return true;
}

bool RvSQL_IBuiltin::Reference(RvSQLExecContext& context) {
  const SqlValue& source = context.variable(parameters.at(0)).value();
  if (source.is_null()) {
    context.variable(result).SetNull();
    return true;
  }
  // Text that does not parse as an object id becomes 0 and fails below as "0x0".
  const oid_t object = source.is(TypeCode::kOid) ? source.oid() : sql_parse_oid(source).value_or(0);
  context.variable(result).SetOid(object);
  // Asking for the class serves to check that the object can be found; its_class itself is not
  // used.
  oid_t its_class = 0;
  return context.Check(object == 0 ? context.app().Fail(sts::OBJECTNOTFOUND, "0x0")
                                   : RvCtxGetObjectClass(context.api(), &its_class, object));
}

bool RvSQL_IBuiltin::CastToClass(RvSQLExecContext& context) {
  const SqlValue& source = context.variable(parameters.at(0)).value();
  RvBoolean is_instance = false;
  if (source.is(TypeCode::kOid)) {
    context.Check(RvCtx_IsInstanceOf(context.api(), &is_instance, source.oid(), class_id));
  } else if (!source.is_null()) {
    context.FailSQL();
  }
  // An object of another class gives NULL and not an error, and NULL stays NULL. A non-null value
  // that is no object id has failed above, which the return value reports through stopped().
  context.variable(result).Set(is_instance ? source : SqlValue());
  return !context.stopped();
}

// -- Planning

int32_t RvSQL_IBuiltin::ComputeCost(const RvSQLCostScope& scope) {
  const auto known = [&](uint32_t parameter) { return scope.knows(parameter); };
  // One unknown parameter makes the call infinitely expensive, so the cost depends on what the
  // scope already knows. A call without parameters costs kCost at once.
  return cost = std::ranges::all_of(parameters, known) ? kCost : kCostInfinite;
}

int32_t RvSQL_IBuiltin::ComputeComplexity(const RvSQLCostScope&) {
  return complexity = kComplexity;
}

bool RvSQL_IBuiltin::IsSame(const RvSQLInstruction& other) const {
  const auto call_of = [](const RvSQL_IBuiltin& f) {
    // Result and group variable are left out, since two calls may compute the same value into
    // different variables. Parameter order counts.
    return std::tie(f.opcode, f.parameters, f.field, f.target_type, f.precision, f.scale,
                    f.encoding, f.class_id);
  };
  const auto* that = other.As<RvSQL_IBuiltin>();
  return that && call_of(*this) == call_of(*that);
}

bool RvSQL_IBuiltin::ReadsVariable(uint32_t variable) const {
  return std::ranges::find(parameters, variable) != parameters.end();
}

void RvSQL_IBuiltin::RenameVariable(uint32_t from, uint32_t to) {
  // Replaces every occurrence among the parameters; the result keeps its number.
  std::ranges::replace(parameters, from, to);
}

void RvSQL_IBuiltin::RegisterVariableUses(RvSQLVariableUses& uses) {
  uses.SetDefiner(result, *this);
  for (const uint32_t parameter : parameters) uses.AddUser(parameter, *this);
}

void RvSQL_IBuiltin::EliminateIfNoReader(RvSQLList& list, RvSQLVariableUses& uses) {
  // Without cascade, the definers of the parameters are not asked in turn when this call goes.
  EliminateUnlessRead(list, uses, parameters, /*cascade=*/false);
}

}  // namespace rv
