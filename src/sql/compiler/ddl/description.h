// What a DDL statement says. The parser's actions fill it in and an executor applies it. Names are
// as written; an empty one was not written.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/api/sql/signature.h"
#include "runtime/ids.h"
#include "sql/common/type_desc.h"

namespace rv {

struct RvSQLValueNode;

enum class RvSQLDDLKind : uint32_t {
  kNone = 0,
  kNamespace = 1,
  kClass = 2,
  kAttribute = 3,     // only in a condition
  kRelationship = 4,  // likewise
  kIndex = 5,
  kDictionary = 6,
  kMethod = 7,
};

struct RvSQLNamespaceDescription {
  std::string path;  // dotted
  std::string new_name;
};

struct RvSQLAttributeDescription {
  std::string name{};
  RvSQLTypeDesc type{};
  bool not_null = false;
  const RvSQLValueNode* default_value = nullptr;  // a constant, or a list of constants
};

struct RvSQLRelationshipDescription {
  struct Cardinality {
    int32_t minimum;
    int32_t maximum;  // -1 for no limit
  };

  std::string name{};
  bool read_only = false;
  bool collection_kind_written = false;  // LIST or SET
  bool preserve_order = false;
  bool is_foreign_key = false;  // its inverse is created with it, and not awaited
  std::optional<Cardinality> cardinality{};
  std::vector<std::string> successor_classes{};
  std::string inverse_class{};
  std::string inverse_name{};
};

using RvSQLPropertyDescription =
    std::variant<RvSQLAttributeDescription, RvSQLRelationshipDescription>;

struct RvSQLIndexDescription {
  struct Key {
    std::string attribute;
    bool ascending = true;
    int32_t length = -1;
  };

  std::string name{};
  std::string class_name{};
  std::vector<Key> keys{};
  bool unique = false;
};

// ALTER CLASS names one attribute, relationship or superclass. To rename a property it names two,
// the old and the new; the new name of the class itself is its one superclass.
struct RvSQLClassDescription {
  std::string name;
  std::vector<std::string> superclasses;
  std::vector<RvSQLAttributeDescription> attributes;
  std::vector<RvSQLRelationshipDescription> relationships;
  std::vector<RvSQLIndexDescription> indexes;  // of the table constraints

  // While it is being parsed.
  RvSQLPropertyDescription current_property;
  uint32_t generated_names = 0;
};

struct RvSQLDictionaryDescription {
  std::string name;
  std::string class_name;
  std::string attribute;
  bool unique = false;
  bool case_sensitive = false;  // written, as the opposite cannot be
  std::string make_entry_function;
};

// The first call, in the body of a method, of one that does not exist yet.
struct RvSQLUnresolvedCall {
  std::string name;
  uint32_t line = 0;
  oid_t class_id = 0;  // 0 when unknown
  bool is_static = false;
};

struct RvSQLMethodDescription {
  std::string name;        // none for COMPILE ALL
  oid_t class_id = 0;      // not in a prototype
  std::string class_name;  // only in a prototype
  bool is_static = false;
  RvSQLSignature signature;  // with the names of the parameters
  bool return_seen = false;
  std::vector<oid_t> dependencies;
  std::optional<RvSQLUnresolvedCall> unresolved;
};

// IF [NOT] EXISTS.
struct RvSQLExistenceCondition {
  bool must_exist = true;
  // Of SCHEMA_OBJECT(kind, name). Without that, it tests the object of the statement.
  RvSQLDDLKind kind = RvSQLDDLKind::kNone;
  std::string name{};
};

struct RvSQLDDLDescription {
  std::variant<RvSQLNamespaceDescription, RvSQLClassDescription, RvSQLIndexDescription,
               RvSQLDictionaryDescription, RvSQLMethodDescription>
      object;
  std::optional<RvSQLExistenceCondition> condition;

  // Null for a description of something else.
  RvSQLMethodDescription* method() { return std::get_if<RvSQLMethodDescription>(&object); }
};

}  // namespace rv
