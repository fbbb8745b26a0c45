/*
 * Turns calls of built-in functions into plan instructions. Each call appends to an instruction
 * list and hands back an operand, the number of the value that will hold the result together with
 * its type, which the enclosing expression uses in turn. RvSQLCompileBuiltinCall() sends set
 * functions to a group, path or list form and most others to compile_function(). The group and
 * path forms own an inner list that is run for each object; compile_enclosed() fills it under a
 * scope of its own and records it in `aggregate_sites`. RvSQLCompileQueryAggregate() puts the same
 * accumulation straight into the caller's list.
 */
#include "sql/compiler/plan/builtins.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "client/api/sql/checks.h"
#include "client/objects/session/scoped_value.h"
#include "sql/common/aggregate.h"
#include "sql/common/functions.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/plan/expressions.h"
#include "sql/compiler/plan/ordering.h"
#include "sql/compiler/plan/sources.h"
#include "sql/plan/filters/path_step.h"
#include "sql/plan/filters/path_values.h"
#include "sql/plan/instructions/binding.h"
#include "sql/plan/instructions/builtin.h"
#include "sql/plan/instructions/group.h"
#include "sql/plan/psm/shared.h"

namespace rv {
namespace {

using Function = RvSQLBuiltin;
using Opcode = RvSQLOpcode;
using Arguments = std::vector<RvSQLOperand>;

// Bounds that result_size() gives to the text of a CAST, from a number and from any other type
// that is not a string.
constexpr int32_t kNumberTextSize = 40;
constexpr int32_t kOtherTextSize = 28;

// Functions that follow each other in the catalogue as their opcodes do.
struct OpcodeRun {
  Function first;
  Function last;
  // Belongs to `first`; a function n places after `first` has the opcode n places after this one.
  // Both ends of the run are included.
  Opcode opcode;
};

// Each run relies on the order of two enumerations. A member put into the middle of a run in one
// of them must be put at the same place in the other, or the functions behind it get their
// neighbour's opcode.
constexpr OpcodeRun kOpcodeRuns[] = {
    {Function::kCountList, Function::kCountList, Opcode::kListCount},
    {Function::kCoalesce, Function::kLength, Opcode::kCoalesce},
    {Function::kSubstring, Function::kSubstring, Opcode::kSubstring},
    {Function::kUpper, Function::kLower, Opcode::kUpper},
    {Function::kRtrim, Function::kRtrim, Opcode::kRtrim},
    {Function::kLtrim, Function::kLtrim, Opcode::kLtrim},
    {Function::kConcat, Function::kElement, Opcode::kConcat},  // MIN to AVG: those of a list
    {Function::kSublist, Function::kSublist, Opcode::kSublist},
    {Function::kSubscript, Function::kSubscript, Opcode::kSubscript},
    {Function::kRef, Function::kCast, Opcode::kRef},
    {Function::kCastToClass, Function::kCastToClass, Opcode::kObjectCast},
    {Function::kExtract, Function::kExtract, Opcode::kExtract},
    {Function::kCurrentDate, Function::kCurrentDate, Opcode::kCurrentDate},
    {Function::kCurrentTimestamp, Function::kCurrentTimestamp, Opcode::kCurrentTimestamp},
    {Function::kBitCount, Function::kRound, Opcode::kBitCount},
};

constexpr Opcode opcode_in_run(Function function, Function first, Opcode opcode) {
  return Opcode{static_cast<uint32_t>(opcode) + static_cast<uint32_t>(function) -
                static_cast<uint32_t>(first)};
}

constexpr Opcode function_opcode(Function function) {
  for (const OpcodeRun& run : kOpcodeRuns) {
    if (function >= run.first && function <= run.last) {
      return opcode_in_run(function, run.first, run.opcode);
    }
  }
  return Opcode::kNone;
}
// These two stop the build when the enumerations differ in how many members lie between the ends
// of the runs that finish here.
static_assert(function_opcode(Function::kElement) == Opcode::kElement);
static_assert(function_opcode(Function::kRound) == Opcode::kRound);

// Takes COUNT(*) or MIN to AVG and gives the opcode that accumulates over objects.
// function_opcode() places MIN to AVG in the run of kConcat instead, where they work on the
// elements of one list, so callers must choose between the two by the argument.
Opcode aggregate_opcode(Function function) {
  if (function == Function::kCountRows) return Opcode::kCountStar;
  return opcode_in_run(function, Function::kMin, Opcode::kMin);
}

// -- Result types

// The digits of a number of this type, as arithmetic counts them.
NumericType numeric_digits(const RvSQLTypeDesc& type) {
  // A NUMERIC of precision 0 has no declared digits and counts, like any other type, as a whole
  // number of the default precision.
  if (type.type == TypeCode::kNumeric && type.precision != 0) return {type.precision, type.scale};
  return {kDefaultNumericPrecision, 0};
}

RvSQLTypeDesc aggregate_type(Function function, const RvSQLTypeDesc& argument) {
  if (function == Function::kCountRows) return {.type = TypeCode::kLong};
  RvSQLTypeDesc type = RvSQLNormalizeTypeDesc(argument);
  if (function == Function::kMin || function == Function::kMax) return type;

  // Promotion comes first because the tests below look for the wide types.
  type.type = RvSQLPromotedType(type.type);
  if (type.type == TypeCode::kNumeric) {
    const NumericType result =
        sql_aggregate_numeric_type(function == Function::kAvg, numeric_digits(type));
    type.precision = static_cast<uint8_t>(result.precision);
    type.scale = static_cast<uint8_t>(result.scale);
  } else if (function == Function::kAvg && type.type == TypeCode::kLong) {
    // The average of whole numbers need not be whole: 1 and 2 give 1.5.
    type.type = TypeCode::kDouble;
  }
  return type;
}

// Any of the arguments may be the result, so numbers take the widest of their types: a NUMERIC
// holds the most digits that any of them has before the point, and the most after it.
RvSQLTypeDesc coalesced_type(const Arguments& arguments) {
  // The first argument sets the type, and the others change it only as far as numbers and sizes
  // go; the list must not be empty. NUMERIC(10,2) and NUMERIC(8,5) have 8 and 3 digits before the
  // point, 2 and 5 after it, and so give NUMERIC(13,5).
  RvSQLTypeDesc type = arguments.front().type;
  int whole = 0;
  int scale = 0;
  for (const auto& [value, other] : arguments) {
    if (RvSQLIsNumericType(type.type) && RvSQLIsNumericType(other.type)) {
      type.type = RvSQLArithmeticResultType(type.type, other.type);
    }
    const NumericType digits = numeric_digits(other);
    whole = std::max(whole, digits.precision - digits.scale);
    scale = std::max(scale, digits.scale);
    // 0 means no bound, so one unbounded argument leaves the result unbounded, whatever follows.
    type.max_size = type.max_size && other.max_size ? std::max(type.max_size, other.max_size) : 0;
  }
  if (type.type == TypeCode::kNumeric) {
    type.scale = static_cast<uint8_t>(std::min(scale, kMaxNumericScale));
    // Uses the scale just limited above. If the sum is too large for a NUMERIC, the scale is kept
    // and the digits before the point give way.
    type.precision = static_cast<uint8_t>(std::min(whole + type.scale, kMaxNumericPrecision));
  }
  return type;
}

bool same_number_type(const RvSQLTypeDesc& a, const RvSQLTypeDesc& b) {
  if (RvSQLPromotedType(a.type) != RvSQLPromotedType(b.type)) return false;
  // Precision and scale matter for NUMERIC alone; for other types an equal promoted type is
  // enough.
  return a.type != TypeCode::kNumeric || (a.precision == b.precision && a.scale == b.scale);
}

// Makes `argument` the number that it holds in the type `result`.
void cast_number(RvSQLCompCtx& ctx, const RvSQLTypeDesc& result, RvSQLList& list,
                 RvSQLOperand& argument) {
  // The cast writes to a new value and leaves the old one as it was, so other users of that value
  // are unaffected.
  auto& cast = RvSQLListEmplace<RvSQL_IBuiltin>(list, Opcode::kCast, SqlEncoding::kNone,
                                                ctx.values().Append(), std::vector{argument.value});
  cast.target_type = result.type;
  cast.precision = result.precision;
  cast.scale = result.scale;
  cast.result_type = result;
  // `result` may refer to the type inside `argument` itself, as when compile_function() casts its
  // own result. The braces build the new operand before the assignment, so the type is read in
  // time.
  argument = {cast.result, result};
}

// A COALESCE gives the value of one of its arguments in the type of the result: a FLOAT among
// DOUBLEs is widened, so that it compares as the DOUBLE that the result is.
void cast_to_result(RvSQLCompCtx& ctx, const RvSQLTypeDesc& result, RvSQLList& list,
                    RvSQLOperand& argument) {
  // Asked for separately because same_number_type() looks at promoted types, which may hide the
  // difference between FLOAT and DOUBLE.
  const bool widens_float =
      result.type == TypeCode::kDouble && argument.type.type == TypeCode::kFloat;
  if (RvSQLIsNumericType(result.type) && RvSQLIsNumericType(argument.type.type) &&
      (widens_float || !same_number_type(result, argument.type))) {
    cast_number(ctx, result, list, argument);
  }
}

// The places of ROUND or TRUNCATE, when they are known before the statement runs.
std::optional<int64_t> rounding_places(const RvSQLBuiltinCallNode& call) {
  // ROUND(x) means ROUND(x, 0), which is a known number of places. An empty result stands for
  // places that are not known yet, so callers must test for presence and not for zero.
  if (call.arguments.size() < 2) return 0;
  const auto* constant = call.arguments[1]->as<RvSQLConstantNode>();
  if (!constant || !constant->value.is(TypeCode::kLong)) return std::nullopt;
  return static_cast<int32_t>(constant->value.integer());
}

// Places that are computed leave the scale of the argument, to which the value is cast.
RvSQLTypeDesc rounded_type(const RvSQLBuiltinCallNode& call, RvSQLTypeDesc type) {
  // A NUMERIC without declared digits has nothing to adjust and keeps its type, as do all other
  // types.
  if (type.type != TypeCode::kNumeric || type.precision == 0) return type;
  const NumericType argument = {type.precision, type.scale};
  // This is the answer for CEILING and FLOOR; ROUND and TRUNCATE replace it below.
  NumericType result = RvSQLWholeNumericType(argument);
  if (call.function == Function::kRound || call.function == Function::kTruncate) {
    // Rounding can carry into a new digit, as 9.96 to one place gives 10.0, while truncation gives
    // 9.9; the last argument tells the two apart.
    result = RvSQLRoundedNumericType(argument, rounding_places(call).value_or(argument.scale),
                                     call.function == Function::kTruncate);
  }
  type.precision = static_cast<uint8_t>(result.precision);
  type.scale = static_cast<uint8_t>(result.scale);
  return type;
}

// Of a string result; 0 when there is no bound.
int32_t result_size(const RvSQLBuiltinCallNode& call, const Arguments& arguments) {
  const auto size = [&](size_t index) { return arguments[index].type.max_size; };
  switch (call.function) {
    // An upper limit and not the length: LEFT(s, 2) of a string bounded by 100 still reports 100.
    case Function::kSubstring:
    case Function::kUpper:
    case Function::kLower:
    case Function::kLtrim:
    case Function::kRtrim:
    case Function::kTrim:
    case Function::kReverse:
    case Function::kLeft:
    case Function::kRight:
      return size(0);
    case Function::kConcat: {
      // Added in 64 bits so that two large bounds cannot overflow. Bounds of 20 and 30 give 50; an
      // unbounded side, or a sum beyond INT32_MAX, gives 0.
      const int64_t sum = int64_t{size(0)} + size(1);
      return size(0) > 0 && size(1) > 0 && sum <= INT32_MAX ? static_cast<int32_t>(sum) : 0;
    }
    case Function::kCast:
      // For a string the bound follows from the type of the argument. A declared length reaches
      // the instruction separately, in compile_function().
      if (call.result.type != TypeCode::kString) break;
      if (RvSQLIsNumericType(arguments[0].type.type)) return kNumberTextSize;
      return RvSQLNormalizeTypeDesc(arguments[0].type).type == TypeCode::kString ? size(0)
                                                                                 : kOtherTextSize;
    default:
      break;
  }
  return call.result.max_size;
}

RvSQLTypeDesc result_type(const RvSQLBuiltinCallNode& call, const Arguments& arguments) {
  // Tested ahead of the switch, so MIN to AVG of a list get the same types as those over objects.
  if (is_set_function(call.function)) return aggregate_type(call.function, arguments[0].type);
  switch (call.function) {
    case Function::kLength:
    case Function::kExtract:
      return {.type = TypeCode::kInteger};
    case Function::kCoalesce:
      return coalesced_type(arguments);
    case Function::kElement:
    case Function::kSubscript:
      return RvSQLNormalizeTypeDesc(arguments[0].type);
    // NULLIF returns its first argument or null, so the second has no part in the type.
    case Function::kNullIf:
    case Function::kSublist:
    case Function::kAbs:
      return arguments[0].type;
    case Function::kCeiling:
    case Function::kFloor:
    case Function::kTruncate:
    case Function::kRound:
      return rounded_type(call, arguments[0].type);
    default:
      break;
  }
  // The remaining functions keep the type already set on the node; only the size is worked out
  // from the arguments.
  RvSQLTypeDesc type = call.result;
  type.max_size = result_size(call, arguments);
  return type;
}

// -- Functions

sts_status RvSQLCompileListConstant(RvSQLCompCtx& ctx, const RvSQLBuiltinCallNode& call,
                                    RvSQLList& list, RvSQLOperand& result) {
  if (!RvSQLIsListType(call.result.type)) return ctx.Fail(sts::ERROR);
  std::vector<SqlValue> elements;
  for (const RvSQLValueNode* element : call.arguments) {
    // Every element must be a constant node, since the cast is not checked here.
    elements.push_back(element->as<RvSQLConstantNode>()->value);
  }
  // Building the list throws when an element does not fit its type, while the compiler reports
  // errors by status, so the exception is turned into one here.
  try {
    result.value = ctx.values().Append(
        RvSQLVariable::List(call.result.type, elements, RvSQLNodeEncoding(call)));
  } catch (const sts_error&) {
    return ctx.Fail(sts::INVALID_LIST_ELEMENT);
  }
  ctx.values()[result.value].is_constant = true;
  RvSQLListEmplace<RvSQL_ILierVar>(list, result.value);
  result.type = call.result;
  // The operand describes an element and not the list. result_type() starts from this type for
  // ELEMENT and SUBSCRIPT.
  result.type.type = RvSQLListElementType(RvSQLPromotedType(call.result.type));
  return sts::SUCCESS;
}

sts_status compile_lookup(RvSQLCompCtx& ctx, const RvSQLBuiltinCallNode& call, RvSQLList& list,
                          RvSQLOperand& result) {
  // The object has to be named by a constant, because its OID goes into the plan as a ready value.
  const auto* text = call.arguments.front()->as<RvSQLConstantNode>();
  if (!text) return ctx.Fail(sts::INVALID_EXPRESSION, "unable to process expression");
  oid_t object = 0;
  RV_TRY(RvSQLParseUnsignedConstant(ctx, text->value.text(), object));
  result = {ctx.values().Append(RvSQLVariable::Oid(object)), call.result};
  RvSQLAppendObjectLookup(list, call.result.class_id, result.value);
  return sts::SUCCESS;
}

// A function of several strings takes them all in characters of the size of the first's.
void match_encoding(RvSQLCompCtx& ctx, const RvSQLTypeDesc& first, RvSQLList& list,
                    RvSQLOperand& argument) {
  // Only the width of a character counts: two encodings of equal width need no cast. The first
  // argument is compared with itself and passes unchanged.
  if (!RvSQLIsStringType(first.type) || !RvSQLIsStringType(argument.type.type) ||
      character_size(first.encoding) == character_size(argument.type.encoding)) {
    return;
  }
  // An encoding ordered below kAscii is raised to it, so that the cast has a real target.
  const SqlEncoding encoding = std::max(first.encoding, SqlEncoding::kAscii);
  auto& cast = RvSQLListEmplace<RvSQL_IBuiltin>(list, Opcode::kCast, encoding,
                                                ctx.values().Append(), std::vector{argument.value});
  cast.target_type = TypeCode::kString;
  // The new type names no size, so the bound of the original text is not carried over.
  argument = {cast.result, {.type = TypeCode::kString, .encoding = encoding}};
}

sts_status compile_function(RvSQLCompCtx& ctx, const RvSQLBuiltinCallNode& call, RvSQLList& list,
                            RvSQLOperand& result) {
  // A function without arguments, such as CURRENT_DATE, skips the loop, and the cases of
  // result_type() that it can reach do not touch the empty vector.
  Arguments arguments(call.arguments.size());
  std::vector<uint32_t> parameters;
  for (size_t i = 0; i < arguments.size(); ++i) {
    RV_TRY(RvSQLCompileExpression(ctx, *call.arguments[i], list, arguments[i]));
    // The first argument is compiled in the first round, so its type is known before any other is
    // matched against it.
    match_encoding(ctx, arguments.front().type, list, arguments[i]);
    parameters.push_back(arguments[i].value);
  }
  result = {ctx.values().Append(), result_type(call, arguments)};
  if (call.function == Function::kCoalesce) {
    // The common type is known only once all arguments are compiled. The casts then yield new
    // value numbers, so the parameters are collected afresh, and they are appended ahead of the
    // function that reads them.
    parameters.clear();
    for (RvSQLOperand& argument : arguments) {
      cast_to_result(ctx, result.type, list, argument);
      parameters.push_back(argument.value);
    }
  }

  auto& builtin = RvSQLListEmplace<RvSQL_IBuiltin>(list, function_opcode(call.function),
                                                   call.encoding, result.value, parameters);
  builtin.result_type = result.type;
  builtin.field = call.field;
  builtin.class_id = call.result.class_id;
  const bool has_places = call.function == Function::kRound || call.function == Function::kTruncate;
  // Tests whether the places are unknown, not whether they are 0. For ROUND(x, n) with x a
  // NUMERIC(10,2), rounded_type() worked from a scale of 2, and the cast brings the value to the
  // type it gave.
  if (has_places && result.type.type == TypeCode::kNumeric && !rounding_places(call)) {
    cast_number(ctx, result.type, list, result);
  }
  // `builtin` is still written here, after cast_number() may have appended to the list, so
  // appending must leave existing instructions where they are.
  if (call.function == Function::kCast) {
    builtin.target_type = call.result.type;
    builtin.precision = call.result.precision;
    builtin.scale = call.result.scale;
    // Where the target type has a length, it travels in the precision and scale fields and
    // replaces the values set above.
    if (const auto length = sql_cast_length_bytes(call.result.type, call.result.max_size)) {
      builtin.precision = length->precision;
      builtin.scale = length->scale;
    }
  }
  // A list holds its FLOATs as DOUBLEs; an element taken out, and the least or the greatest of
  // them, is a FLOAT again.
  const bool takes_element = call.function == Function::kElement ||
                             call.function == Function::kSubscript ||
                             call.function == Function::kMin || call.function == Function::kMax;
  if (takes_element && result.type.type == TypeCode::kFloat) {
    cast_number(ctx, result.type, list, result);
  }
  return sts::SUCCESS;
}

// -- Set functions

std::vector<const RvSQLPropertyNode*> argument_paths(const RvSQLBuiltinCallNode& call) {
  std::vector<const RvSQLPropertyNode*> paths;
  for (const RvSQLValueNode* argument : call.arguments) RvSQLCollectPaths(*argument, paths);
  return paths;
}

// The first of the argument's paths that takes a step, or null.
const RvSQLPropertyNode* first_navigation(const RvSQLBuiltinCallNode& call) {
  for (const RvSQLPropertyNode* path : argument_paths(call)) {
    if (path->link) return path;
  }
  return nullptr;
}

// What is run for each object: it reaches the argument's values and accumulates them. A function of
// a list adds up the results for all the lists reached.
sts_status compile_accumulation(RvSQLCompCtx& ctx, const RvSQLBuiltinCallNode& call,
                                RvSQLList& list, RvSQLOperand& result) {
  RvSQLOperand argument;
  Function function = call.function;
  if (function == Function::kCountRows) {
    // Only the steps are taken, and no property is read: each arrival adds one to the count.
    for (const RvSQLPropertyNode* path : argument_paths(call)) {
      RV_TRY(RvSQLCompilePathStep(ctx, *path, list));
    }
    result = {ctx.values().Append(), aggregate_type(function, {})};
    RvSQLListEmplace<RvSQL_IBuiltin>(list, Opcode::kCountStar, SqlEncoding::kNone, result.value,
                                     std::vector<uint32_t>{});
    return sts::SUCCESS;
  }

  RV_TRY(RvSQLCompileExpression(ctx, *call.arguments.front(), list, argument));
  // The type is fixed while `function` is still the one called; an AVG that becomes a SUM below
  // keeps the type of an average.
  result = {ctx.values().Append(), aggregate_type(function, argument.type)};
  if (RvSQLNodeIsList(*call.arguments.front())) {
    // An average is the sum of the sums over the number of all elements, which the result counts.
    std::vector<uint32_t> parameters = {argument.value};
    if (function == Function::kAvg) {
      // For the lists [1,2] and [3,4,5] the sums 3 and 12 make 15 over 5 elements, an average of
      // 3. Averaging the averages 1.5 and 4 would give 2.75, since it ignores how long each list
      // is.
      function = Function::kSum;
      parameters.push_back(result.value);
    }
    // The result for one list takes the place of the argument, so the accumulation below handles
    // lists and single values alike.
    argument.value = ctx.values().Append();
    RvSQLListEmplace<RvSQL_IBuiltin>(list, function_opcode(function), call.encoding, argument.value,
                                     std::move(parameters));
  }
  RvSQLListEmplace<RvSQL_IBuiltin>(list, aggregate_opcode(function), SqlEncoding::kNone,
                                   result.value, std::vector{argument.value})
      .result_type = result.type;
  return sts::SUCCESS;
}

// Compiles the accumulation into `inner`, a list of `owner`, with steps of its own from the objects
// of `start` on, so that it ranges over all that they reach whatever the instructions around it
// have bound.
sts_status compile_enclosed(RvSQLCompCtx& ctx, const RvSQLBuiltinCallNode& call,
                            const RvSQLFromSource& start, RvSQLInstruction& owner, RvSQLList& inner,
                            RvSQLOperand& result) {
  RvSQLGenerationState& state = ctx.generation;
  // Both settings are restored on every way out, including a failed compilation.
  const ScopedValue unsorted(state.projection_pass, false);
  const ScopedValue scope(state.scope, {.bound = RvSQLSourcesOnPath(start), .is_private = true});
  RV_TRY(compile_accumulation(ctx, call, inner, result));

  for (const auto& step : RvSQLListSteps(inner)) step->all_at_once = true;
  // The site points to a list inside `owner`, so it also holds the owner by shared pointer. The
  // scope is taken now, while it is still the private one.
  RvSQLAggregateSite& site =
      state.aggregate_sites.emplace_back(owner.shared_from_this(), &inner, state.scope);
  // Sources that received registers during the compilation are available inside the list from here
  // on and count as bound.
  for (const auto& [source, variable] : site.scope.registers) site.scope.bound.insert(source);
  state.has_aggregate = true;
  return sts::SUCCESS;
}

sts_status compile_path_aggregate(RvSQLCompCtx& ctx, const RvSQLBuiltinCallNode& call,
                                  const RvSQLPropertyNode& path, RvSQLList& list,
                                  RvSQLOperand& result) {
  // Follows the navigations back to the source that is not itself reached by one; the accumulation
  // takes its steps from there.
  const RvSQLFromSource* start = path.source;
  while (start->description.is_navigation()) start = start->description.reached_from;
  const bool of_lists = RvSQLNodeIsList(*call.arguments.front());

  // Appended while still empty, because compile_enclosed() needs an owner that exists and fills
  // its list in place. The result and its type are set afterwards, when they are known.
  auto& aggregate = RvSQLListEmplace<RvSQL_IPsAggr>(
      list, start->object_variable(), RvSQLList{},
      of_lists ? function_opcode(call.function) : aggregate_opcode(call.function), kNoType);
  RV_TRY(compile_enclosed(ctx, call, *start, aggregate, aggregate.instructions, result));
  RvSQLAppendPushed(aggregate.instructions, aggregate.predicate);
  aggregate.result = result.value;
  aggregate.aggregate_type = RvSQLPromotedType(result.type.type);
  return sts::SUCCESS;
}

sts_status RvSQLCompileGroupAggregate(RvSQLCompCtx& ctx, const RvSQLBuiltinCallNode& call,
                                      RvSQLList& list, RvSQLOperand& result) {
  const RvSQLFromSource* grouped = nullptr;
  const RvSQLPropertyNode* step = nullptr;
  RV_TRY(RvSQLFindAggregatedGroup(ctx, call, grouped, step));
  uint32_t group = call.group_value;
  // A step is present only when the groups lie below the first source. It is taken in the outer
  // list, and the group it yields replaces that of the call.
  if (step) {
    RV_TRY(RvSQLCompilePathStep(ctx, *step, list));
    group = ctx.generation.step_values[grouped].group;
  }

  auto& aggregate =
      RvSQLListEmplace<RvSQL_IGroup>(list, Opcode::kGroup, grouped->object_variable(), group, 0,
                                     RvSQLList{}, aggregate_opcode(call.function), kNoType);
  RV_TRY(compile_enclosed(ctx, call, *grouped, aggregate, aggregate.aggregate_list, result));
  // The extreme of FLOATs is a FLOAT; the server computes it as a DOUBLE and keeps its mark.
  const bool keeps_float = result.type.type == TypeCode::kFloat &&
                           (call.function == Function::kMin || call.function == Function::kMax);
  if (result.type.type != TypeCode::kDate) result.type.type = RvSQLPromotedType(result.type.type);
  aggregate.result = result.value;
  aggregate.aggregate_type = result.type.type;
  // The instruction keeps the promoted type, while the caller's operand is marked as FLOAT again.
  if (keeps_float) result.type.type = TypeCode::kFloat;

  // The size of the group will do, unless objects lie beyond it or a filter may take some out.
  const bool is_filtered = step && ctx.block->filter_mode == RvSQLFilterMode::kFiltered;
  // A single instruction in the list is the count itself, so no path step lies between the group
  // and the objects counted. A group of 7 then gives 7 without a visit to its members.
  if (call.function == Function::kCountRows && aggregate.aggregate_list.size() == 1 &&
      !is_filtered) {
    aggregate.opcode = Opcode::kGroupCount;
    aggregate.aggregate_list.clear();
    // Removes the site that compile_enclosed() has just added, which must still be the last one;
    // the list it points to is now empty.
    ctx.generation.aggregate_sites.pop_back();
  }
  return sts::SUCCESS;
}

sts_status compile_set_function(RvSQLCompCtx& ctx, const RvSQLBuiltinCallNode& call,
                                RvSQLList& list, RvSQLOperand& result) {
  // The order of the tests matters: a call with a group may also hold a path, and a list reached
  // by a path must be gathered over all objects reached, not read as one list.
  if (call.group_value != 0) return RvSQLCompileGroupAggregate(ctx, call, list, result);
  if (const RvSQLPropertyNode* path = first_navigation(call)) {
    return compile_path_aggregate(ctx, call, *path, list, result);
  }
  if (call.function != Function::kCountRows && RvSQLNodeIsList(*call.arguments.front())) {
    return compile_function(ctx, call, list, result);
  }
  return ctx.Fail(sts::INVALID_EXPRESSION,
                  "a set function needs a list, a path or a group in this context");
}

}  // namespace

sts_status RvSQLCompileBuiltinCall(RvSQLCompCtx& ctx, const RvSQLBuiltinCallNode& call,
                                   RvSQLList& list, RvSQLOperand& result) {
  if (is_set_function(call.function)) return compile_set_function(ctx, call, list, result);
  switch (call.function) {
    case Function::kList:
      return RvSQLCompileListConstant(ctx, call, list, result);
    case Function::kLookup:
      return compile_lookup(ctx, call, list, result);
    case Function::kCountSuccessors:
      if (const auto* relationship = call.arguments.front()->as<RvSQLPropertyNode>();
          relationship && relationship->is_relationship()) {
        return RvSQLCompileRelationshipRead(ctx, Opcode::kRshpCardinality, *relationship, list,
                                            result);
      }
      break;
    case Function::kCountList:
      if (!RvSQLNodeIsList(*call.arguments.front())) break;
      [[fallthrough]];
    default:
      return compile_function(ctx, call, list, result);
  }
  // Only the two COUNT cases leave the switch, when the argument is neither a relationship nor a
  // list.
  return ctx.Fail(sts::INVALID_EXPRESSION,
                  "COUNT function does not support parameter expression in this context");
}

sts_status RvSQLCompileQueryAggregate(RvSQLCompCtx& ctx, const RvSQLBuiltinCallNode& call,
                                      RvSQLList& list, RvSQLOperand& result, RvSQLOpcode& opcode) {
  // This is the opcode of the function called: an AVG over lists reports AVG here, although
  // compile_accumulation() adds up sums.
  opcode = aggregate_opcode(call.function);
  ctx.generation.has_aggregate = true;
  return compile_accumulation(ctx, call, list, result);
}

sts_status RvSQLFindAggregatedGroup(RvSQLCompCtx& ctx, const RvSQLBuiltinCallNode& call,
                                    const RvSQLFromSource*& grouped,
                                    const RvSQLPropertyNode*& step) {
  const RvSQLQueryBlock& block = *ctx.block;
  grouped = nullptr;
  step = nullptr;
  for (const RvSQLPropertyNode* path : argument_paths(call)) {
    const RvSQLFromSource& source = RvSQLGroupedSource(block, *path->source);
    // All paths must lead to one grouped source, since the instruction ranges over a single group.
    if (grouped && grouped != &source) {
      return ctx.Fail(sts::STMT_TOO_COMPLEX,
                      "a set function cannot range over two levels of groups");
    }
    grouped = &source;
    if (grouped == &block.first_source()) continue;
    // Goes back along the path to the step whose source is the grouped one. The loop has no other
    // end, so RvSQLGroupedSource() must return a source that lies on this path.
    for (step = path; step->source != grouped;) step = step->link;
  }
  // No path at all, as in SUM(1), means the objects of the first source.
  if (!grouped) grouped = &block.first_source();
  return sts::SUCCESS;
}

void RvSQLAppendObjectLookup(RvSQLList& list, oid_t class_id, uint32_t value) {
  // The lookup comes before the binding, and both use the same value number.
  RvSQLListEmplace<RvSQLPsm_IShared>(list, Opcode::kObjLookup, 0, value, 0).class_id = class_id;
  RvSQLListEmplace<RvSQL_ILierVar>(list, value, Opcode::kPbindVal);
}

}  // namespace rv
