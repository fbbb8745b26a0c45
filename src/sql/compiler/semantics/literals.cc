#include "sql/compiler/semantics/literals.h"

#include <charconv>
#include <limits>
#include <string>

#include "client/objects/values/application_forms.h"
#include "client/objects/values/escapes.h"
#include "runtime/text.h"
#include "sql/compiler/core/node_queries.h"

namespace rv {
namespace {

constexpr int kDecimal = 10;
constexpr int kHexadecimal = 16;
constexpr int kByPrefix = 0;

// Makes a constant the current value, and gives its value to fill in.
SqlValue& new_constant(RvSQLCompCtx& ctx) {
  auto& node = ctx.New<RvSQLConstantNode>();
  ctx.expression.value = &node;
  return node.value;
}

std::string with_sign(const RvSQLCompCtx& ctx, std::string_view digits) {
  return (ctx.expression.negative_literal ? "-" : "") + std::string(digits);
}

// A number that only fits without a sign keeps its 64 bits.
sts_status parse_bits(RvSQLCompCtx& ctx, std::string_view text, int base, int64_t& value) {
  ParseResult result = aocstrtoint64(text, value, base);
  if (result == ParseResult::kOutOfRange) {
    uint64_t bits = 0;
    result = aocstrtouint64(text, bits, base);
    value = static_cast<int64_t>(bits);
  }
  if (result == ParseResult::kOutOfRange) return ctx.Fail(sts::CONSTANT_TOO_LONG);
  return result == ParseResult::kOk ? sts::SUCCESS : ctx.Fail(sts::INVALID_NUM_VALUE);
}

sts_status build_numeric(std::string_view text, rvs_numeric& value) {
  uint32_t precision = 0;
  uint32_t scale = 0;
  RV_TRY(to_status(rvs_get_precision(text, precision)));
  RV_TRY(to_status(rvs_get_scale(text, scale)));
  return to_status(
      rvs_numeric_build(text, static_cast<int>(precision), static_cast<int>(scale), value));
}

sts_status RvSQLMakeDecimalLiteral(RvSQLCompCtx& ctx, std::string_view text) {
  rvs_numeric value;
  if (const sts_status status = build_numeric(text, value); failed(status)) return ctx.Fail(status);
  new_constant(ctx).set_numeric(ctx.expression.negative_literal ? rvs_negate_numeric(value)
                                                                : value);
  return sts::SUCCESS;
}

sts_status parse_time(std::string_view text, rvs_timestamp& time) {
  rvs_time_fields fields;
  RV_TRY(to_status(rvs_time_parse_ascii(fields, text)));
  return to_status(rvs_time_build(fields, time));
}

sts_status parse_interval(std::string_view text, rvs_interval& interval) {
  rvs_interval_fields fields;
  RV_TRY(to_status(rvs_interval_parse_ascii(fields, text)));
  return to_status(rvs_interval_build(fields, interval));
}

}  // namespace

void RvSQLBeginNumericLiteral(RvSQLCompCtx& ctx) { ctx.expression.negative_literal = false; }

void RvSQLSetNegativeLiteral(RvSQLCompCtx& ctx) { ctx.expression.negative_literal = true; }

sts_status RvSQLMakeIntegerLiteral(RvSQLCompCtx& ctx, std::string_view text) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  // The lexer lets a size letter follow the digits; here it counts for nothing.
  int64_t value = 0;
  if (aocstrtoint64(with_sign(ctx, text), value, kDecimal) == ParseResult::kOutOfRange) {
    return ctx.Fail(sts::CONSTANT_TOO_LONG);
  }
  new_constant(ctx).set_integer(value);
  return sts::SUCCESS;
}

sts_status RvSQLMakeRealLiteral(RvSQLCompCtx& ctx, std::string_view text) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  if (text.find_first_of("Ee") == std::string_view::npos) return RvSQLMakeDecimalLiteral(ctx, text);

  double value = 0;
  const std::errc error = std::from_chars(text.data(), text.data() + text.size(), value).ec;
  if (error == std::errc::result_out_of_range) return ctx.Fail(sts::CONSTANT_TOO_LONG);
  if (error != std::errc()) return ctx.Fail(sts::INVALID_NUM_VALUE);
  new_constant(ctx).set_real(ctx.expression.negative_literal ? -value : value);
  return sts::SUCCESS;
}

sts_status RvSQLMakeHexLiteral(RvSQLCompCtx& ctx, std::string_view text) {
  int64_t value = 0;
  RV_TRY(parse_bits(ctx, with_sign(ctx, text), kHexadecimal, value));
  new_constant(ctx).set_integer(value);
  return sts::SUCCESS;
}

sts_status RvSQLMakeQuotedIntegerLiteral(RvSQLCompCtx& ctx, std::string_view text) {
  int64_t value = 0;
  RV_TRY(parse_bits(ctx, text, kByPrefix, value));
  if (value < 0 || value > std::numeric_limits<oid_t>::max()) {
    return ctx.Fail(sts::CONSTANT_TOO_LONG);
  }
  new_constant(ctx).set_integer(value);
  return sts::SUCCESS;
}

void RvSQLMakeBooleanLiteral(RvSQLCompCtx& ctx, bool value) {
  new_constant(ctx).set_boolean(value);
}

void RvSQLMakeStringLiteral(RvSQLCompCtx& ctx, std::string_view text) {
  new_constant(ctx).set_string(aocunescapestr(text));
}

void RvSQLMakeNationalStringLiteral(RvSQLCompCtx& ctx, std::string_view text,
                                    SqlEncoding encoding) {
  if (encoding != SqlEncoding::kUtf16) {
    return new_constant(ctx).set_string(aocunescapestr(text), encoding);
  }
  const std::u16string units = unescape_utf16(aocunescapestr(escape_backslash_pairs(text)));
  new_constant(ctx).set_string(as_text(element_bytes(units)), encoding);
}

sts_status RvSQLMakeBytesLiteral(RvSQLCompCtx& ctx, std::string_view text) {
  constexpr size_t kDigitsPerByte = 2;
  if (text.size() % kDigitsPerByte != 0) return ctx.Fail(sts::INVALID_BYTES);
  const char* digits = text.data();
  for (uint8_t& byte : new_constant(ctx).prepare(TypeCode::kBytes, text.size() / kDigitsPerByte)) {
    const char* const end = digits + kDigitsPerByte;
    digits = std::from_chars(digits, end, byte, kHexadecimal).ptr;
    if (digits != end) return ctx.Fail(sts::INVALID_BYTES);
  }
  return sts::SUCCESS;
}

sts_status RvSQLMakeTimestampLiteral(RvSQLCompCtx& ctx, std::string_view text) {
  rvs_timestamp time;
  if (const sts_status status = parse_time(text, time); failed(status)) return ctx.Fail(status);
  new_constant(ctx).set_time(TypeCode::kTimestamp, time);
  return sts::SUCCESS;
}

void RvSQLConvertLocalTimestamp(RvSQLCompCtx& ctx) {
  SqlValue& value = ctx.expression.value->as<RvSQLConstantNode>()->value;
  value.set_time(TypeCode::kTimestamp, rvs_local_to_utc(value.time()));
}

sts_status RvSQLMakeDateLiteral(RvSQLCompCtx& ctx, std::string_view text) {
  rvs_timestamp time;
  if (failed(parse_time(text, time))) return ctx.Fail(sts::INVALID_DATE);
  new_constant(ctx).set_time(TypeCode::kDate, time);
  return sts::SUCCESS;
}

sts_status RvSQLMakeIntervalLiteral(RvSQLCompCtx& ctx, std::string_view text) {
  rvs_interval interval;
  if (const sts_status status = parse_interval(text, interval); failed(status)) {
    return ctx.Fail(status);
  }
  new_constant(ctx).set_interval(interval);
  return sts::SUCCESS;
}

}  // namespace rv
