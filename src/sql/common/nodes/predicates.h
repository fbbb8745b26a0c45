// The nodes that let a row pass or not.

#pragma once

#include <cstdint>

#include "runtime/ids.h"
#include "sql/common/plan_format.h"

namespace rv {

// kEqual to kGreaterOrEqual, kListContain and kListNotContain.
struct ComparisonNode {
  NodeHead head;
  uint32_t left = 0;
  uint32_t right = 0;
};
static_assert(sizeof(ComparisonNode) == 24);

// kLike and kNotLike.
struct LikeNode {
  NodeHead head;
  uint32_t value = 0;
  uint32_t pattern = 0;   // the variable of the compiled pattern
  uint32_t encoding = 0;  // an SqlEncoding
  uint32_t unused = 0;
};
static_assert(sizeof(LikeNode) == 32);

// kAnd. Its next node is the first of its operands, a list of their own.
struct AndNode {
  NodeHead head;
  uint32_t unused = 0;
  // Where the run goes on once the operands have passed: the rest of the node's list, or, in an
  // alternative of an OR, what follows the OR. 0 when nothing follows.
  uint32_t continuation = 0;
  uint32_t unused_2[2] = {};
};
static_assert(sizeof(AndNode) == 32);

// kOr. Followed by the offsets of its alternatives (u32 each), then by the rest of its list, then
// by the alternatives.
struct OrNode {
  NodeHead head;
  uint32_t variable = 0;  // the register whose row flag tells that an alternative has passed
  uint32_t count = 0;
  uint8_t all_alternatives = 0;  // the OR is projected, so every alternative runs
  uint8_t unused[7] = {};
};
static_assert(sizeof(OrNode) == 32);

enum class InclusionKind : uint32_t {
  kPartial = 0,   // some element of the left set is not in the right one
  kFull = 1,      // all are
  kNonEmpty = 2,  // some element is
  kEmpty = 3,     // none is
};

// kInclusion. A side is the contents of its value variable or, when that is 0, the successors of
// its object. Followed by the left and the right class list, each the subclasses and then the
// class.
struct InclusionNode {
  NodeHead head;
  uint32_t left_object = 0;
  InclusionKind kind = InclusionKind::kPartial;
  uint32_t right_object = 0;
  uint32_t unused = 0;
  uint32_t left_value = 0;
  uint32_t right_value = 0;
  uint32_t left_class_count = 0;
  uint32_t right_class_count = 0;
  oid_t left_relationship = 0;
  oid_t right_relationship = 0;
  oid_t left_inverse = 0;
  oid_t right_inverse = 0;
};
static_assert(sizeof(InclusionNode) == 64);

}  // namespace rv
