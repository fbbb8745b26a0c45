// The nodes that bind and compute values, and the one that sets an option.

#pragma once

#include <cstdint>

#include "sql/common/arithmetic.h"
#include "sql/common/nodes/operands.h"
#include "sql/common/plan_format.h"

namespace rv {

// kEval.
struct EvalNode {
  NodeHead head;
  SqlOperator op = SqlOperator::kAdd;
  uint32_t left = 0;
  uint32_t right = 0;  // 0 for a unary operator; kAdd then copies the left operand
  uint32_t result = 0;
};
static_assert(sizeof(EvalNode) == 32);

// kBindVal, kPbindVal, kBindRowVal, kSetPattern. The u32 offsets of the dependents follow.
struct BindNode {
  NodeHead head;
  uint32_t variable = 0;
  uint32_t dependent_count = 0;
  uint32_t column = 0;                        // kBindRowVal
  SqlEncoding encoding = SqlEncoding::kNone;  // kSetPattern
  uint8_t escape = 0;                         // kSetPattern; 0 for none
  uint16_t unused = 0;
};
static_assert(sizeof(BindNode) == 32);

// kSetLimit, kSetMemQuota.
struct OptionNode {
  NodeHead head;
  int32_t value = 0;  // the row limit, or the quota in MB
  uint32_t unused = 0;
  int32_t offset = 0;  // kSetLimit
  uint32_t unused_2 = 0;
};
static_assert(sizeof(OptionNode) == 32);

// kListCount to kCountStar, kObjectCast. Followed by `parameter_slots` u16 variables, of which the
// unused last ones are kNoParameter, and then by `class_count` class ids.
struct BuiltinNode {
  static constexpr uint16_t kSlotMultiple = 4;

  NodeHead head;
  uint16_t parameter_slots = 0;
  uint16_t result = 0;
  uint32_t group_variable = kNoVariable;  // an instruction flag
  uint32_t class_count = 0;               // kObjectCast: the class, then its subclasses
  uint8_t field_or_precision = 0;         // kExtract: an ExtractField; kCast: the precision
  uint8_t scale = 0;                      // kCast
  uint8_t target_type = 0;                // kCast: a TypeCode
  SqlEncoding encoding = SqlEncoding::kNone;
};
static_assert(sizeof(BuiltinNode) == 32);

}  // namespace rv
