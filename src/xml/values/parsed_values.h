// The parsed values: one top-level object of a document as a small tree, between the parser and
// the database. The builders (builders.h) make it from a parse-node chain; the object loader stores
// it, and the exported element classes are filled from it.
//
// Each value carries the XML attributes of its tag. A few of them steer the loader and are read as
// they are added: RvAction, oid and xsrOid on objects and relationships, RvBasicType on
// attributes. Names of XML attributes are compared without regard to case when they are read.
//
// A value owns its XML attributes, an object its attribute and relationship values, a relationship
// its successor object: destroying a top-level object destroys the tree.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ravonel/ravonel.h"
#include "ravonel/xml.h"

namespace rv {

// What the loader does with an object: the RvAction of its element.
enum class ObjectAction : uint32_t { kInsert = 7, kUpdate = 8, kDelete = 9 };

// What the loader does with one successor: the RvAction of a relationship element.
enum class RelationshipAction : uint32_t {
  kNone = 0,
  kAppend = 1,
  kRemove = 2,
  kClear = 3,
  kAppendIfNotExist = 4,
  kRemoveIfExist = 5,
  kForceAppend = 6,
};

struct rv_xml_attribute {
  std::string name;
  std::string value;
};

class rv_xml_value {
 public:
  rv_xml_value() = default;
  rv_xml_value(const rv_xml_value&) = delete;
  rv_xml_value& operator=(const rv_xml_value&) = delete;
  virtual ~rv_xml_value() = default;

  // Appends the attribute and reads it when its name means something to this kind of value.
  // SUCCESS, or INVALOIDVALUE for an oid that is no number (the attribute stays appended).
  virtual RvXMLSTS AddAttribute(rv_xml_attribute attribute);

  std::vector<rv_xml_attribute> attributes;
};

class rv_att_value : public rv_xml_value {
 public:
  RvXMLSTS AddAttribute(rv_xml_attribute attribute) override;

  RvOid attributeId = 0;            // 0 when not resolved
  std::string name;                 // set by the schema-free builder only
  std::optional<std::string> text;  // the character data; absent when there was none
  uint32_t isPrimaryKey = 0;
  std::optional<std::string> basicType;  // its RvBasicType
};

class rv_object_value;

class rv_rel_value : public rv_xml_value {
 public:
  rv_rel_value();
  ~rv_rel_value() override;
  RvXMLSTS AddAttribute(rv_xml_attribute attribute) override;

  RvOid relationshipId = 0;
  std::string name;  // set by the schema-free builder only
  std::unique_ptr<rv_object_value> successor;
  RelationshipAction action = RelationshipAction::kNone;
  uint32_t successorOid = 0;  // from its oid or xsrOid; 0 when none
  RvOid databaseOid = 0;      // filled by the loader
  uint32_t isXsrOid = 0;
};

class rv_object_value : public rv_xml_value {
 public:
  RvXMLSTS AddAttribute(rv_xml_attribute attribute) override;

  std::string className;
  RvOid classId = 0;
  ObjectAction action = ObjectAction::kInsert;
  uint32_t documentOid = 0;
  uint32_t isXsrOid = 0;
  rv_att_value* primaryKey = nullptr;                    // one of attValues
  std::vector<std::unique_ptr<rv_att_value>> attValues;  // in document order
  std::vector<std::unique_ptr<rv_rel_value>> relValues;
};

void Xml_AddAttValue(rv_object_value& object, std::unique_ptr<rv_att_value> value);
void Xml_AddRelValue(rv_object_value& object, std::unique_ptr<rv_rel_value> value);

// Whether one of the value's XML attributes has the name, in any letter case.
bool Xml_HasXmlAttribute(const rv_xml_value& value, std::string_view name);

// The value of the first XML attribute named exactly `name`, or null.
const std::string* Xml_GetXmlAttribute(const rv_xml_value& value, std::string_view name);

// Converts an oid: a signed or unsigned number in 32 bits, the base taken from the prefix.
// INVALOIDVALUE otherwise.
RvXMLSTS Xml_TextToOid(uint32_t* oid, const std::string& text);

}  // namespace rv
