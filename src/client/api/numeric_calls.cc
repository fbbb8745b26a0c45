#include "client/api/utility_frame.h"
#include "client/objects/values/application_forms.h"
#include "ravonel/utilities.h"

using namespace rv;

namespace {

using Operation = NumericResult (*)(const rvs_numeric&, const rvs_numeric&, rvs_numeric&);
using Rounding = NumericResult (*)(rvs_numeric&, const rvs_numeric&, int);

// Indexed by RvRounding.
constexpr Rounding kRoundings[] = {rvs_round_numeric,      rvs_ceiling_numeric,  rvs_round_numeric,
                                   rvs_round_even_numeric, rvs_truncate_numeric, rvs_floor_numeric};

// So that a huge precision or scale stays out of range.
int clamped(uint32_t digits) { return static_cast<int>(std::min<uint32_t>(digits, UINT8_MAX)); }

sts_status read(const RvNumeric* numeric, rvs_numeric& value) {
  value = to_runtime(*numeric);
  return value.is_valid() ? sts::SUCCESS : sts::INVALNUMFORMAT;
}

// Runs `compute(rvs_numeric&)` and, if it succeeds, delivers what it made.
template <class Compute>
sts_status deliver(RvNumeric* result, Compute compute) {
  rvs_numeric value;
  RV_TRY(to_status(compute(value)));
  *result = to_public(value);
  return sts::SUCCESS;
}

sts_status apply(Operation operation, RvNumeric* result, const RvNumeric* a, const RvNumeric* b) {
  return utility_call({result, a, b}, [&] {
    return deliver(
        result, [&](rvs_numeric& out) { return operation(to_runtime(*a), to_runtime(*b), out); });
  });
}

}  // namespace

sts_status RvNumericBuild(RvNumeric* result, const char* text, uint32_t precision, uint32_t scale) {
  return utility_call({result, text}, [&] {
    return deliver(result, [&](rvs_numeric& out) {
      return rvs_numeric_build(text, clamped(precision), clamped(scale), out);
    });
  });
}

sts_status RvNumericPrint(char* buffer, uint32_t size, const RvNumeric* numeric) {
  return utility_call({buffer, numeric}, [&]() -> sts_status {
    rvs_numeric value;
    RV_TRY(read(numeric, value));
    return deliver_text(rvs_print_numeric(value), buffer, size);
  });
}

sts_status RvNumericGetPrecision(uint32_t* precision, const char* text) {
  return utility_call({precision, text},
                      [&] { return to_status(rvs_get_precision(text, *precision)); });
}

sts_status RvNumericGetScale(uint32_t* scale, const char* text) {
  return utility_call({scale, text}, [&] { return to_status(rvs_get_scale(text, *scale)); });
}

sts_status RvNumericSetPrecisionScale(RvNumeric* numeric, uint32_t precision, uint32_t scale) {
  return utility_call({numeric}, [&] {
    return deliver(numeric, [&](rvs_numeric& out) {
      out = to_runtime(*numeric);
      return rvs_numeric_cast(out, clamped(precision), clamped(scale));
    });
  });
}

sts_status RvNumericAdd(RvNumeric* result, const RvNumeric* a, const RvNumeric* b) {
  return apply(rvs_add_numeric, result, a, b);
}

sts_status RvNumericSubtract(RvNumeric* result, const RvNumeric* a, const RvNumeric* b) {
  return apply(rvs_subtract_numeric, result, a, b);
}

sts_status RvNumericMultiply(RvNumeric* result, const RvNumeric* a, const RvNumeric* b) {
  return apply(rvs_multiply_numeric, result, a, b);
}

sts_status RvNumericDivide(RvNumeric* result, const RvNumeric* a, const RvNumeric* b) {
  return apply(rvs_divide_numeric, result, a, b);
}

sts_status RvNumericCompare(int32_t* result, const RvNumeric* a, const RvNumeric* b) {
  return utility_call({result, a, b}, [&]() -> sts_status {
    rvs_numeric left, right;
    RV_TRY(read(a, left));
    RV_TRY(read(b, right));
    *result = rvs_compare_numeric(left, right);
    return sts::SUCCESS;
  });
}

sts_status RvNumericFromLong(RvNumeric* result, int64_t value) {
  return utility_call({result}, [&] {
    *result = to_public(rvs_rv64_to_numeric(value));
    return sts::SUCCESS;
  });
}

sts_status RvNumericToLong(int64_t* result, const RvNumeric* numeric) {
  return utility_call({result, numeric}, [&] {
    return to_status(rvs_numeric_to_long(*result, to_runtime(*numeric)));
  });
}

sts_status RvNumericFromDouble(RvNumeric* result, double value) {
  return utility_call({result}, [&] {
    return deliver(result, [&](rvs_numeric& out) { return rvs_double_to_numeric(out, value); });
  });
}

sts_status RvNumericToDouble(double* result, const RvNumeric* numeric) {
  return utility_call({result, numeric}, [&]() -> sts_status {
    rvs_numeric value;
    RV_TRY(read(numeric, value));
    *result = rvs_numeric_to_double(value);
    return sts::SUCCESS;
  });
}

sts_status RvNumericRound(RvNumeric* result, const RvNumeric* numeric, uint16_t scale,
                          RvRounding mode) {
  if (mode >= std::size(kRoundings)) return sts::INVALOPTION;
  return utility_call({result, numeric}, [&] {
    return deliver(result, [&](rvs_numeric& out) {
      return kRoundings[mode](out, to_runtime(*numeric), scale);
    });
  });
}
