/*
 * Checks, converts, casts, recodes and folds constants while a statement is compiled. The
 * operations that can fail run the shared evaluator inside one wrapper, which turns its exceptions
 * into errors of the statement. They build the result in a new node and assign the caller's
 * pointer last, so after a failure that pointer still names the old constant.
 */
#include "sql/compiler/core/constants.h"

#include <limits>
#include <string>
#include <utility>

#include "client/objects/session/error_record.h"
#include "runtime/real.h"
#include "sql/common/convert.h"
#include "sql/common/encoding.h"
#include "sql/compiler/core/node_queries.h"

namespace rv {
namespace {

// The range runs from the minimum of Low to the maximum of High, both included. Two types give a
// joint range: int8_t with uint8_t accepts -128 to 255.
template <class Low, class High = Low>
bool is_outside(int64_t value) {
  return value < std::numeric_limits<Low>::min() || value > std::numeric_limits<High>::max();
}

// The evaluator, which the server shares, raises the server's statuses.
template <class Evaluation>
sts_status evaluate(RvSQLCompCtx& ctx, Evaluation evaluation) {
  try {
    evaluation();
    return sts::SUCCESS;
  } catch (const sts_error& error) {
    switch (error.status()) {
      case sts::rvs::SQLDIVBYZERO:
        return ctx.Fail(sts::DIVISION_BY_ZERO);
      case sts::rvs::SQLFLOATUNDERFLOW:
        return ctx.Fail(sts::INVALID_CAST, kFloatUnderflowValue, kFloatUnderflowTarget);
      case static_cast<sts_status>(TimeResult::kInvalidTime):
        return ctx.Fail(sts::INVALTIMESTAMP);
      case static_cast<sts_status>(TimeResult::kInvalidInterval):
        return ctx.Fail(sts::INVALTIMEINTERVAL);
      // A status without a case of its own is reported as an overflow too.
      default:
        return ctx.Fail(sts::NUMERICOVERFLOW);
    }
  }
}

}  // namespace

bool RvSQLIntegerOutOfRange(int64_t value, TypeCode type) {
  switch (type) {
    case TypeCode::kChar:
      return is_outside<int8_t, uint8_t>(value);
    case TypeCode::kByte:
      return is_outside<uint8_t>(value);
    // The check is for 32 unsigned bits, so 2 passes as well as 0 and 1, while -1 does not.
    case TypeCode::kBoolean:
      return is_outside<uint32_t>(value);
    case TypeCode::kShort:
      return is_outside<int16_t>(value);
    case TypeCode::kInteger:
      return is_outside<int32_t>(value);
    default:
      return false;
  }
}

TypeCode RvSQLDeclaredType(const RvSQLConstantNode& constant) {
  // The limit is symmetric: 2147483647 and -2147483647 give INTEGER, but -2147483648 stays LONG
  // although 32 bits could hold it.
  constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
  const SqlValue& value = constant.value;
  const bool is_small =
      value.is(TypeCode::kLong) && value.integer() >= -kLimit && value.integer() <= kLimit;
  return is_small ? TypeCode::kInteger : constant.type();
}

sts_status RvSQLConvertNumericConstant(RvSQLCompCtx& ctx, RvSQLConstantNode*& constant,
                                       TypeCode target) {
  const TypeCode held = RvSQLPromotedType(target);
  if (!constant->value.is_number() || constant->type() == held) return sts::SUCCESS;
  // The conversion works in place, so it gets a copy that also keeps the node's other fields.
  auto& converted = ctx.New<RvSQLConstantNode>(*constant);
  RV_TRY(evaluate(ctx, [&] { sql_convert_number(converted.value, held); }));
  constant = &converted;
  return sts::SUCCESS;
}

sts_status RvSQLCastNumericConstant(RvSQLCompCtx& ctx, RvSQLConstantNode*& constant,
                                    const CastTarget& type) {
  if (!constant->value.is_number()) return sts::SUCCESS;
  auto& converted = ctx.New<RvSQLConstantNode>(*constant);
  RV_TRY(evaluate(ctx, [&] { sql_cast(constant->value, type, converted.value); }));
  constant = &converted;
  return sts::SUCCESS;
}

RvSQLValueNode& RvSQLConvertStringConstant(RvSQLCompCtx& ctx, RvSQLValueNode& node,
                                           SqlEncoding encoding) {
  const auto* constant = node.as<RvSQLConstantNode>();
  // A constant that is not a string has the encoding kNone and so is returned here as well.
  if (!constant || RvSQLNodeEncoding(node) != SqlEncoding::kAscii) return node;
  if (encoding != SqlEncoding::kUtf8 && encoding != SqlEncoding::kUtf16) return node;

  auto& converted = ctx.New<RvSQLConstantNode>(*constant);
  sql_recode(converted.value, encoding);
  return converted;
}

sts_status RvSQLFoldArithmetic(RvSQLCompCtx& ctx, const RvSQLConstantNode* left, SqlOperator op,
                               const RvSQLConstantNode& right, RvSQLConstantNode*& result) {
  SqlValue value;
  // A unary operator has no left operand, so the right one is passed in both places.
  RV_TRY(
      evaluate(ctx, [&] { sql_calculate(op, (left ? *left : right).value, right.value, value); }));
  result = &RvSQLMakeConstant(ctx, std::move(value));
  return sts::SUCCESS;
}

}  // namespace rv
