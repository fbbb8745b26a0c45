// The node of one key of an ORDER BY.

#pragma once

#include <cstdint>

#include "runtime/ids.h"
#include "sql/common/nodes/operands.h"
#include "sql/common/plan_format.h"

namespace rv {

// What a sort or group key can be other than an attribute. No attribute has one of these ids.
enum class PseudoKey : uint32_t { kOid = 11, kClassOid, kClassName, kFullClassName, kFullName };

constexpr bool is_pseudo_key(uint32_t key) {
  return key >= static_cast<uint32_t>(PseudoKey::kOid) &&
         key <= static_cast<uint32_t>(PseudoKey::kFullName);
}
constexpr bool is_full_name_key(uint32_t key) {
  return PseudoKey{key} == PseudoKey::kFullClassName || PseudoKey{key} == PseudoKey::kFullName;
}

// kSort. With subclasses, their ids and that of the class follow, ending at a multiple of 8. For a
// full name, the two relationships that lead up the namespaces come after that.
//
// The next node is the next key or, after a lone key, may be a kIndex node whose index has the
// order wanted.
struct SortNode {
  static constexpr uint32_t kNoClassFilter = 0xFFFFFFFF;

  NodeHead head;
  uint32_t key = 0;        // an attribute or a PseudoKey
  oid_t relationship = 0;  // leads to the object that has the key; 0 for the object itself
  oid_t class_id = 0;
  uint32_t subclass_count = kNoClassFilter;
  uint32_t default_variable = kNoDefaultVariable;
  uint32_t left = 0;  // these two receive the keys being compared
  uint32_t right = 0;
  uint32_t selection = 0;  // the variable to sort; 0 for the statement's result
  uint8_t descending = 0;
  uint8_t distinct = 0;
  uint8_t precision = 0;  // of a NUMERIC key
  uint8_t scale = 0;
  uint32_t unused = 0;
};
static_assert(sizeof(SortNode) == 56);

}  // namespace rv
