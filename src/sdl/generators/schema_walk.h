// The classes of a parsed schema as the generators read them: each class with its superclasses,
// attributes, relationships and indexes, and what each of those needs for its members. Every
// generator takes its members from here, so they all read the model alike.

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rv {

class OdlClass;
class OdlElt;
class OdlParseContext;
class OdlRvMethod;

// An attribute's value type: the last type descriptor whose kind is not null.
struct ValueType {
  std::optional<uint32_t> kind;  // none when the attribute has no such descriptor
  bool single = true;            // a single value, not a collection
};

struct AttributeShape {
  OdlElt* element = nullptr;
  std::string name;  // simple
  ValueType type;
  bool nullable = false;
  std::vector<OdlElt*> dictionaries;  // its entry-point dictionaries
};

struct RelationshipShape {
  OdlElt* element = nullptr;
  std::string name;  // simple
  bool readOnly = false;
  bool toOne = false;           // its maximum cardinality is 1
  OdlElt* successor = nullptr;  // the successor class when there is exactly one
};

struct IndexShape {
  OdlElt* element = nullptr;
  std::string name;                      // simple
  std::vector<AttributeShape> criteria;  // in key order
};

struct ClassShape {
  OdlClass* element = nullptr;
  std::string fullName;
  std::string name;  // simple
  std::vector<OdlClass*> superclasses;
  std::vector<AttributeShape> attributes;
  std::vector<RelationshipShape> relationships;
  std::vector<IndexShape> indexes;
};

ClassShape odl_class_shape(OdlClass& cls);
AttributeShape odl_attribute_shape(OdlElt& attribute);

// The successors of an element's relationship value, in order; none without the value.
std::vector<OdlElt*> odl_successors(const OdlElt& element, const char* property);

// The names whose declarations a class's members use: its meta class, its attributes' meta
// classes, its relationships' meta classes and first successor classes (but the class itself and
// the binding's own), its indexes' meta classes.
std::vector<std::string> odl_descriptor_names(const ClassShape& shape);

// What writes the members of a class's attributes, relationships and indexes.
struct MemberWriters {
  std::function<void(const char* title)> group;  // opens the members of one kind
  std::function<bool(const AttributeShape&)> attribute;
  std::function<bool(const RelationshipShape&)> relationship;
  std::function<bool(const IndexShape&)> index;
};

// Writes the members of the attributes, then of the relationships, then of the indexes, each kind
// that the class has opened by its group ("Attribute access methods" ...). False at the first
// member that fails.
bool odl_write_access_members(const ClassShape& shape, const MemberWriters& writers);

// The context's SQL methods that belong to the class, in definition order.
std::vector<OdlRvMethod*> odl_methods_of(const OdlParseContext& context, const OdlClass& cls);

// The element's qualified name; "" without one.
std::string odl_full_name(const OdlElt& element);
// Its simple name.
std::string odl_simple_name(const OdlElt& element);

}  // namespace rv
