#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/objects/schema/object_kind.h"

namespace rv {

// The objects of the meta-schema, by slot. The server hands out their ids in this order. A slot is
// named as its object, without the leading "Rv".
enum class Predefined : uint8_t {
  // Classes
  kClass = 0,
  kObject,
  kAttribute,
  kRelationship,
  kType,
  kIndex,
  kEntryPointDictionary,
  kMethod,
  kMetaClass,
  kNamespace,

  // Attributes
  kName = 10,
  kDefaultValue,
  kNullable,
  kPrecisionScale,
  kEnumeration,
  kMaxSize,
  kMaxElements,
  kCardinality,
  kPreserveOrder,
  kBasicType,
  kCharacterEncoding,
  kCriteriaOrder,
  kUniqueKey,
  kCaseSensitive,
  kMakeEntryFunction,
  kSource,
  kSignature,
  kStatic,
  kAutomatic,
  kSharable,

  // Relationships
  kSuperclasses = 30,
  kSubclasses,
  kAttributes,
  kAttributeOf,
  kRelationships,
  kRelationshipOf,
  kAttributeType,
  kAttributeTypeOf,
  kInverseRelationship,
  kSuccessors,
  kSuccessorOf,
  kClasses,
  kIndexes,
  kCriteria,
  kCriterionOf,
  kEntryPoint,
  kEntryPointOf,
  kMethods,
  kMethodOf,
  kNamespaces,
  kNamespaceOf,
  kNamespaceClasses,
  kNamespaceClassOf,
  kNamespaceIndexes,
  kNamespaceIndexOf,
  kNamespaceDictionaries,
  kNamespaceDictionaryOf,
  kNamespaceAttributes,
  kNamespaceAttributeOf,
  kNamespaceRelationships,
  kNamespaceRelationshipOf,

  kNameDictionary = 61,

  // The types of the attributes above; they have no names.
  kAnyType = 62,
  kIntegerType,
  kIntegerListType,
  kNameType,
  kBooleanType,
  kBytesType,
  kStringType,

  kNone = 70,  // the slot of every other object
};

inline constexpr size_t kNumPredefined = 69;

constexpr size_t slot_index(Predefined slot) { return static_cast<size_t>(slot); }

// The meta-schema class whose instances are of `kind`, which is one of the first ten kinds.
constexpr Predefined meta_class_of(RvObjectKind kind) { return static_cast<Predefined>(kind); }

struct PredefinedObject {
  std::string_view name;  // empty for a type; otherwise followed by a zero byte
  RvObjectKind kind;
  Predefined slot;
};

// Indexed by slot.
extern const std::array<PredefinedObject, kNumPredefined> RvPredefinedObjectTable;

}  // namespace rv
