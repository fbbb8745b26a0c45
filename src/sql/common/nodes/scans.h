// The nodes that enumerate objects into a register, or test the object that is already there.

#pragma once

#include <array>
#include <cstdint>

#include "rpc/keys/key_descriptor.h"
#include "runtime/ids.h"
#include "sql/common/plan_format.h"

namespace rv {

// kClass, kCountAllStar, the type tests kType and kNotType, and the version scans kDeleted to
// kUpdatedBefore.
//
// Unless `class_count` is 0 it is followed by that many class ids (the classes of a type test, else
// the subclasses) and then by `class_id` once more.
struct ClassNode {
  NodeHead head;
  uint8_t loop_label = 0;  // 0 for none
  uint8_t unused[3] = {};
  uint32_t variable = 0;
  uint32_t version_variable = 0;
  uint32_t class_count = 0;
  oid_t class_id = 0;  // 0 in a type test and in a version scan
  uint32_t unused_2 = 0;
};
static_assert(sizeof(ClassNode) == 40);

// kSelection. Followed by the object ids.
struct SelectionNode {
  NodeHead head;
  uint32_t variable = 0;
  uint32_t count = 0;
};
static_assert(sizeof(SelectionNode) == 24);

// kEp, kNotEp, kEpLike and kNotEpLike. Followed by `class_count` ids: the class, then its
// subclasses.
struct EntryPointNode {
  NodeHead head;
  uint8_t loop_label = 0;
  SqlEncoding key_encoding = SqlEncoding::kNone;
  uint8_t case_sensitive = 0;
  uint8_t unused = 0;
  uint32_t variable = 0;
  uint32_t key_variable = 0;
  uint32_t class_count = 0;
  oid_t dictionary = 0;
  oid_t class_id = 0;  // 0 for any class
};
static_assert(sizeof(EntryPointNode) == 40);

// How a criterion of an index scan is bounded. Start and end are in the order of the index, so on
// a descending criterion the start is the larger value.
enum class BoundKind : uint8_t {
  kStartInclusive = 2,
  kStartExclusive = 3,
  kEndInclusive = 4,
  kEndExclusive = 5,
  kNone = 6,
};

// kIndex, kIndexLike and kIndexLikeS. Followed by `class_count` ids (the class, then its
// subclasses) and the index's rvs_key_dsc. The associated list and the list of additional indexes
// lie behind the list that the node is in.
struct IndexNode {
  static constexpr uint32_t kNoBound = 0xFFFFFFFF;
  static constexpr uint32_t kDirect = 1;
  static constexpr uint32_t kReverse = 0xFFFFFFFF;
  template <class T>
  using PerCriterion = std::array<T, kMaxKeySegments>;

  NodeHead head;
  PerCriterion<BoundKind> start_kinds{};
  PerCriterion<BoundKind> end_kinds{};
  uint32_t associated_list = 0;  // the tests that the scan stands for; never 0, but may be empty
  uint32_t additional_list = 0;  // scans whose objects are intersected with these; 0 for none
  uint32_t unused = 0;
  uint32_t variable = 0;
  uint32_t direction = kDirect;
  uint32_t class_count = 0;
  PerCriterion<uint32_t> start_variables{};  // kNoBound for none, whatever the kind says
  PerCriterion<uint32_t> end_variables{};
  uint32_t high_key_variable = 0;  // holds a string above every key
  uint32_t pattern_variable = 0;
  PerCriterion<uint8_t> types{};  // TypeCodes
  PerCriterion<uint8_t> precisions{};
  PerCriterion<uint8_t> scales{};
  uint8_t loop_label = 0;
  uint8_t maintenance = 0;
  uint8_t unused_2[2] = {};
  oid_t index = 0;
  oid_t class_id = 0;  // 0 for any class
};
static_assert(sizeof(IndexNode) == 112);

}  // namespace rv
