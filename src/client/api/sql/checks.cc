#include "client/api/sql/checks.h"

#include <limits>

#include "client/api/sql/schema_names.h"
#include "client/api/sql/statement.h"
#include "ravonel/utilities.h"
#include "runtime/text.h"
#include "sql/compiler/core/context.h"

namespace rv {
namespace {

sts_status require(RvSQLCompCtx& ctx, bool is_acceptable, TypeCode type, const char* wanted) {
  if (is_acceptable) return sts::SUCCESS;
  const char* const name = RvTypeToString(static_cast<RvTypeCode>(type));
  return ctx.Fail(sts::INCOMPTYPE, name ? name : "Unknown", wanted);
}

std::string_view name_or(const RvSQLColumnDesc& column, std::string_view otherwise) {
  return column.name.empty() ? otherwise : column.name;
}

}  // namespace

sts_status RvSQLParseUnsignedConstant(RvSQLCompCtx& ctx, std::string_view text, uint32_t& value) {
  constexpr int kBaseByPrefix = 0;
  value = 0;
  uint64_t wide = 0;
  const ParseResult result = aocstrtouint64(text, wide, kBaseByPrefix);
  if (result == ParseResult::kInvalid) return ctx.Fail(sts::INVALID_NUM_VALUE);
  if (result == ParseResult::kOutOfRange || wide > std::numeric_limits<uint32_t>::max()) {
    return ctx.Fail(sts::CONSTANT_TOO_LONG);
  }
  value = static_cast<uint32_t>(wide);
  return sts::SUCCESS;
}

sts_status RvSQLCheckIntegerType(RvSQLCompCtx& ctx, TypeCode type) {
  return require(ctx, RvSQLPromotedType(type) == TypeCode::kLong, type, "integer");
}

sts_status RvSQLCheckNumericType(RvSQLCompCtx& ctx, TypeCode type) {
  return require(ctx, RvSQLIsNumericType(type), type, "numerical types");
}

sts_status RvSQLCheckStringType(RvSQLCompCtx& ctx, TypeCode type) {
  using enum TypeCode;
  return require(ctx, type == kText || type == kChar || type == kString, type, "string");
}

sts_status RvSQLCheckColumnTypes(RvSQLCompCtx& ctx, std::span<const RvSQLColumnDesc> columns,
                                 std::span<const RvSQLColumnDesc> targets, bool& matched) {
  matched = false;
  for (size_t i = 0; i < std::min(columns.size(), targets.size()); ++i) {
    const RvSQLTypeDesc& column = columns[i].type;
    const RvSQLTypeDesc& target = targets[i].type;
    if (!RvSQLTypesCompatible(column.type, target.type)) return sts::SUCCESS;
    if (column.type == TypeCode::kOid && target.type == TypeCode::kOid &&
        !RvSQLIsSuperclassOf(ctx.statement().context(), column.class_id, target.class_id)) {
      return ctx.Fail(sts::INCOMPTYPE, name_or(targets[i], "result column type"),
                      name_or(columns[i], "type column type"));
    }
  }
  if (columns.size() != targets.size()) return ctx.Fail(sts::INVAL_NUM_COLS);
  matched = true;
  return sts::SUCCESS;
}

}  // namespace rv
