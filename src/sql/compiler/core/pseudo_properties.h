// The columns that every class has without declaring them, and the computed relationships of the
// meta-schema. Their codes stand where a property's id would, also in plans.

#pragma once

#include <string_view>

#include "client/objects/schema/predefined.h"
#include "runtime/ids.h"
#include "sql/common/nodes/paths.h"

namespace rv {
namespace pseudo {

inline constexpr oid_t kObject = 0;  // the object itself
inline constexpr oid_t kOid = 11;    // its id as a text
inline constexpr oid_t kClassId = 12;
inline constexpr oid_t kClassName = 13;
inline constexpr oid_t kFullClassName = 14;
inline constexpr oid_t kFullName = 15;

inline constexpr oid_t kAllAttributes = 18;
inline constexpr oid_t kAllRelationships = 19;
inline constexpr oid_t kAllInverseRelationships = 20;
inline constexpr oid_t kAllSuperclasses = 21;
inline constexpr oid_t kAllSubclasses = 22;
inline constexpr oid_t kAllMethods = 23;
inline constexpr oid_t kAllIndexes = 24;
inline constexpr oid_t kAllEntryPointDictionaries = 25;
inline constexpr oid_t kAllSubnamespaces = 26;

}  // namespace pseudo

constexpr bool is_pseudo_column(oid_t property) {
  return property >= pseudo::kOid && property <= pseudo::kFullName;
}

struct RvSQLPseudoColumn {
  std::string_view name;
  oid_t code;
};

// In the order in which they head a property list.
inline constexpr RvSQLPseudoColumn kPseudoColumns[] = {
    {"OID", pseudo::kOid},
    {"CLASS_NAME", pseudo::kClassName},
    {"CLASS_ID", pseudo::kClassId},
    {"RvOid", pseudo::kOid},
    {"RvClassName", pseudo::kClassName},
    {"RvClassOid", pseudo::kClassId},
    {"RvFullClassName", pseudo::kFullClassName},
    {"RvFullName", pseudo::kFullName},
};

struct RvSQLPseudoRelationship {
  std::string_view name;
  oid_t code;
  Predefined owner;
  Predefined target;
};

// In the order of their codes.
inline constexpr RvSQLPseudoRelationship kPseudoRelationships[] = {
    {"RvAllAttributes", pseudo::kAllAttributes, Predefined::kClass, Predefined::kAttribute},
    {"RvAllRelationships", pseudo::kAllRelationships, Predefined::kClass,
     Predefined::kRelationship},
    {"RvAllInverseRelationships", pseudo::kAllInverseRelationships, Predefined::kClass,
     Predefined::kRelationship},
    {"RvAllSuperclasses", pseudo::kAllSuperclasses, Predefined::kClass, Predefined::kClass},
    {"RvAllSubclasses", pseudo::kAllSubclasses, Predefined::kClass, Predefined::kClass},
    {"RvAllMethods", pseudo::kAllMethods, Predefined::kClass, Predefined::kMethod},
    {"RvAllIndexes", pseudo::kAllIndexes, Predefined::kClass, Predefined::kIndex},
    {"RvAllEntryPointDictionaries", pseudo::kAllEntryPointDictionaries, Predefined::kClass,
     Predefined::kEntryPointDictionary},
    {"RvAllSubnamespaces", pseudo::kAllSubnamespaces, Predefined::kNamespace,
     Predefined::kNamespace},
};

}  // namespace rv
