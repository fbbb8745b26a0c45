// How SQL finds schema objects by name, what it reads of them, and the names that it makes up.
//
// Failures are recorded in the context, and left for the caller to mark on its statement.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ravonel/types.h"
#include "runtime/ids.h"
#include "runtime/type_code.h"
#include "sql/common/type_rules.h"

namespace rv {

// Puts the current namespace, which must exist, before a name that has no '.' and is not that of a
// class of the meta-schema.
sts_status RvSQLQualifyName(RvContext context, std::string_view name, std::string& qualified);

// Each qualifies the name of the class, index or dictionary. `oid` is 0 after a failure.
sts_status RvSQLResolveClassName(RvContext context, oid_t& oid, std::string_view name);
sts_status RvSQLResolveIndexName(RvContext context, oid_t& oid, std::string_view name);
sts_status RvSQLResolveDictionaryName(RvContext context, oid_t& oid, std::string_view name);
sts_status RvSQLResolveClassAttribute(RvContext context, oid_t& oid, std::string_view class_name,
                                      std::string_view name);
sts_status RvSQLResolveClassRelationship(RvContext context, oid_t& oid, std::string_view class_name,
                                         std::string_view name, bool also_inverse);
// The class is `class_oid` when `class_name` is empty.
sts_status RvSQLResolveClassMethod(RvContext context, oid_t& oid, oid_t class_oid,
                                   std::string_view class_name, std::string_view name);

// A class is its own subclass and superclass.
bool RvSQLIsSubclassOf(RvContext context, oid_t a, oid_t b);
inline bool RvSQLIsSuperclassOf(RvContext context, oid_t a, oid_t b) {
  return RvSQLIsSubclassOf(context, b, a);
}

struct RvSQLVersion {
  std::string name;
  ltime time;
};
// By its name, with or without the eight digits that end it.
// Nothing, and `ambiguous` set, when the name is that of several commits.
std::optional<RvSQLVersion> RvSQLFindVersion(RvContext context, std::string_view name,
                                             bool* ambiguous = nullptr);
// The message of AMBIGUOUS_IDENTIFIER, followed by the name of several commits.
std::string RvSQLAmbiguousVersionMessage(std::string_view name);

struct RvSQLDictionaryOptions {
  static constexpr uint8_t kOtherKind = 255;

  std::string make_entry_function;
  uint8_t kind = kOtherKind;  // else that of rvs_index_entry_kind
  bool unique = false;
  bool case_sensitive = false;
};
sts_status RvSQLGetDictionaryOptions(RvContext context, RvSQLDictionaryOptions& options,
                                     oid_t dictionary);

// `type` is kNull when the attribute has none.
sts_status RvSQLGetAttributeTypeInfo(RvContext context, TypeCode& type, SqlEncoding& encoding,
                                     oid_t attribute);

// Empty when the class name is too long.
std::string RvSQLMakeIndexName(uint32_t number, std::string_view class_name);
// A foreign key becomes a relationship "class_column" with the inverse "to_class_column".
std::string RvSQLMakePairName(std::string_view first, std::string_view second);
std::string RvSQLMakeLinkName(std::string_view first, std::string_view second);
// Under this name a class or a relationship that DDL refers to awaits its definition.
std::string RvSQLMakeInternalName(std::string_view name, std::string_view suffix = {});
// Of a relationship that names none.
std::string RvSQLMakeAutomaticInverseName(std::string_view relationship,
                                          std::string_view class_name);

}  // namespace rv
