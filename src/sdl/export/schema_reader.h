// What both schema writers read of the database: names, successors, flags, namespaces, the
// written marks of one export, and the ownership of properties. All reads go through the client
// API on the session's read-only connection; a failure puts the client's message in the message
// buffer and gives false.

#pragma once

#include <ravonel/ravonel.h>

#include <string>
#include <string_view>
#include <vector>

#include "sdl/database/connection.h"

namespace rv {

class SDLManager;

inline constexpr RvOid kTopLevel = 0;

// A class of several superclasses names them one a line. Each after the first is indented by the
// length of the class's name and kSuperclassIndent blanks, which in ODL puts it under the first
// ("interface " and " : "); the line after the list by the name and kSuperclassEndIndent blanks,
// under the blank before the first " : ". SQL DDL keeps the same indents.
inline constexpr size_t kSuperclassIndent = 13;
inline constexpr size_t kSuperclassEndIndent = 11;

// What a type object says of an attribute's values; 0 where it says nothing.
struct TypeDetails {
  RvTypeCode basic = 0;
  uint32_t encoding = 0;
  int32_t max_size = 0;      // 1 or more when the type sets one
  int32_t max_elements = 0;  // likewise
  bool has_precision = false;
  int32_t precision = 0, scale = 0;
};

// How a basic type is named in ODL and in SQL DDL, and which details follow the name.
struct TypeName {
  enum Detail { kNone, kSize, kSizeAndEncoding, kPrecision };
  RvTypeCode code;
  const char* odl;
  const char* ddl;
  Detail detail = kNone;
};

// The name of a type that is not a list, or of the elements of a list type; null for a type that
// an attribute cannot have. A list type is named by its elements (is_list says which it is).
const TypeName* type_name_of(RvTypeCode code, bool& is_list);

class SchemaReader {
 public:
  explicit SchemaReader(SDLManager& session) : session_(session) {}

 protected:
  RvContext client() const;
  bool Ok(sts_status status);

  bool Name(RvOid object, std::string& name);
  // Sorts the objects by their names: an order that no load changes, where the order in which
  // they were made depends on what named them first.
  bool SortByName(std::vector<RvOid>& objects);
  bool Successors(RvOid object, const char* relationship, std::vector<RvOid>& out);
  // A boolean attribute; `is_default` tells that the object has no value of its own.
  bool Boolean(RvOid object, const char* attribute, bool& value, bool* is_default = nullptr);
  // `has_one` is false, and `space` kTopLevel, for an object of the root namespace.
  bool Namespace(RvOid object, RvOid& space, bool& has_one);
  bool Predefined(RvOid object, bool& result);
  bool IsWritten(RvOid object, bool& result);
  bool MarkWritten(RvOid object);
  bool ClassNamed(const char* name, RvOid& oid);
  // Every instance, subclasses included, in the stream's order.
  bool Instances(const char* class_name, std::vector<RvOid>& out);
  // A property that is not sharable is owned; its owner is its one class, or for a relationship
  // of none the one target of its inverse (0 when there is none).
  bool GetPropertyOwner(RvOid property, bool& owned, RvOid& owner);
  // The properties that are not predefined and that the object has set, among its attributes or
  // else among its relationships, in the stream's order.
  bool UserProperties(RvOid object, bool attributes, std::vector<RvOid>& out);
  // Whether the object has a value of its own, or successors, for a property that is not
  // predefined.
  bool ddl_has_user_meta_values(RvOid object, bool& has);
  // A dictionary's make-entry function; "" when it keeps the default one.
  bool MakeEntryFunction(RvOid dictionary, std::string& function);
  // Whether the object is an attribute or relationship that a class owns.
  bool Member(RvOid object, bool& member);
  // Whether the object lies in the namespace (kTopLevel: the root one).
  bool InScope(RvOid object, RvOid scope, bool& inside);
  bool ObjectClass(RvOid& oid);  // RvObject
  // A precision and scale of another shape than two integers fail with "Invalid precision scale".
  bool ReadType(RvOid type, TypeDetails& details);

  SDLManager& session_;

 private:
  RvOid object_class_ = 0;
};

// The lines of a schema file's header after its title, each opened by `comment`: the tool's
// version, a bare line, the local time, the database, and a bare line.
std::string schema_file_origin(std::string_view comment, const SDLManager& session);

// Warns that the value of an attribute, of a class or none, has a type without a literal, and is
// left out.
void warn_unsupported_value(RvTypeCode type, const std::string& attribute,
                            const std::string& class_name);

// Connects read-only, opens the session's schema file (so a failed login leaves an existing file
// as it was), allocates the written marks, has `write` build the text, and writes it. 1, or 0 with
// the reason in the message buffer: the client's message, or the system's when the file cannot be
// opened or written whole.
int sdl_write_schema_file(SDLManager& session, bool (*write)(SDLManager&, std::string&));

}  // namespace rv
