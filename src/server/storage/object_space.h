#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/ids.h"

namespace rv {

// Object ids are unique within a space, and each space has its own counter.
enum class ObjectSpace : uint32_t {
  kGeneral = 0,        // internal structures, classes, trees and base objects
  kAttributes = 1,     // the attribute parts of managed objects, and large attribute values
  kRelationships = 2,  // relationship parts, which share the id of their managed object
  kTransactions = 3,   // transaction objects
};
inline constexpr size_t kObjectSpaces = 4;

// The class words that matter to storage itself.
namespace slot_class {
inline constexpr oid_t kTransaction = 4;
inline constexpr oid_t kValueFragment = 6;  // of a value of several pages
inline constexpr oid_t kValueNode = 7;
inline constexpr oid_t kBtreeNode = 10;
inline constexpr oid_t kBtreeLeaf = 11;
inline constexpr oid_t kDeleted = 12;
inline constexpr oid_t kBtreeLinkedLeaf = 16;
inline constexpr oid_t kVsBtreeNode = 19;
inline constexpr oid_t kVsBtreeLeaf = 20;
inline constexpr oid_t kVsIndexLeaf = 21;
inline constexpr oid_t kSortedListNode = 22;
inline constexpr oid_t kSortedListLeaf = 23;
inline constexpr oid_t kAllocationMap = 31;
inline constexpr oid_t kManagedObject = 163;
inline constexpr oid_t kRelationshipPart = 167;
inline constexpr oid_t kAttributeValue = 179;

constexpr bool is_tree_node(oid_t class_id) {
  return class_id == kBtreeNode || class_id == kBtreeLeaf || class_id == kBtreeLinkedLeaf ||
         class_id == kVsBtreeNode || class_id == kVsBtreeLeaf || class_id == kVsIndexLeaf;
}
constexpr bool is_list_node(oid_t class_id) {
  return class_id == kSortedListNode || class_id == kSortedListLeaf;
}
}  // namespace slot_class

// A slot does not record its space: its class decides.
constexpr ObjectSpace rur_obj_space_of(oid_t class_id) {
  switch (class_id) {
    case slot_class::kManagedObject:
    case slot_class::kAttributeValue:
      return ObjectSpace::kAttributes;
    case slot_class::kRelationshipPart:
      return ObjectSpace::kRelationships;
    case slot_class::kTransaction:
      return ObjectSpace::kTransactions;
    default:
      return ObjectSpace::kGeneral;
  }
}

struct ObjectKey {
  ObjectSpace space;
  oid_t oid;

  bool operator==(const ObjectKey&) const = default;
};

}  // namespace rv
