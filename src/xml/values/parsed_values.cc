/*
 * Stores the XML attributes of parsed elements and turns the reserved ones into typed fields at
 * the moment they are added. Each AddAttribute override reads the name and value first and then
 * hands the attribute to the base class, which keeps it in document order. Objects and
 * relationships share one reader for their action and oid, each with its own table of action
 * names. The oid conversion reports its failure through Xml_Signal, and the status travels back
 * through AddAttribute to the caller.
 */
#include "xml/values/parsed_values.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "runtime/text.h"
#include "xml/status/status.h"

namespace rv {
namespace {

bool same_name(std::string_view a, std::string_view b) { return equal_ignoring_case(a, b); }

// The code is cast straight to an action enum, so the tables below must agree with the values of
// ObjectAction and RelationshipAction.
struct ActionName {
  const char* text;
  uint32_t code;
};

constexpr ActionName kObjectActions[] = {{"insert", 7}, {"update", 8}, {"delete", 9}};
constexpr ActionName kRelationshipActions[] = {
    {"append", 1},           {"remove", 2},        {"clear", 3},
    {"appendIfNotExist", 4}, {"removeIfExist", 5}, {"forceAppend", 6},
};

// Sets `code` from an action text; an unknown text leaves it.
template <class Action, size_t n>
void read_action(Action& action, std::string_view text, const ActionName (&names)[n]) {
  // With "UPDATE" the second entry matches and gives 8, kUpdate; with "upsert" none does and the
  // action keeps its earlier value.
  for (const ActionName& name : names) {
    if (same_name(text, name.text)) action = static_cast<Action>(name.code);
  }
}

// Reads RvAction into `action`, and oid or xsrOid into `oid`.
template <class Action, size_t n>
RvXMLSTS read_identity(const rv_xml_attribute& attribute, Action& action,
                       const ActionName (&actions)[n], uint32_t& oid, uint32_t& is_xsr_oid) {
  if (same_name(attribute.name, "RvAction")) read_action(action, attribute.value, actions);
  if (same_name(attribute.name, "oid")) return Xml_TextToOid(&oid, attribute.value);
  if (!same_name(attribute.name, "xsrOid")) return RVXML_SUCCESS;
  is_xsr_oid = 1;
  return Xml_TextToOid(&oid, attribute.value);
}

}  // namespace

RvXMLSTS rv_xml_value::AddAttribute(rv_xml_attribute attribute) {
  attributes.push_back(std::move(attribute));
  return RVXML_SUCCESS;
}

RvXMLSTS rv_att_value::AddAttribute(rv_xml_attribute attribute) {
  // The value has to be copied before the next statement moves the attribute away.
  if (same_name(attribute.name, "RvBasicType")) basicType = attribute.value;
  return rv_xml_value::AddAttribute(std::move(attribute));
}

// Defined here because the successor is an incomplete type where the header declares this class,
// and unique_ptr needs the complete type to destroy it.
rv_rel_value::rv_rel_value() = default;
rv_rel_value::~rv_rel_value() = default;

RvXMLSTS rv_rel_value::AddAttribute(rv_xml_attribute attribute) {
  // The status is held back until the attribute is stored, so that a bad oid still appears among
  // the attributes.
  const RvXMLSTS status =
      read_identity(attribute, action, kRelationshipActions, successorOid, isXsrOid);
  rv_xml_value::AddAttribute(std::move(attribute));
  return status;
}

RvXMLSTS rv_object_value::AddAttribute(rv_xml_attribute attribute) {
  const RvXMLSTS status = read_identity(attribute, action, kObjectActions, documentOid, isXsrOid);
  rv_xml_value::AddAttribute(std::move(attribute));
  return status;
}

void Xml_AddAttValue(rv_object_value& object, std::unique_ptr<rv_att_value> value) {
  // Growing the vector moves only the owning pointers, not the values, so primaryKey stays valid
  // when more attributes are added.
  object.attValues.push_back(std::move(value));
}

void Xml_AddRelValue(rv_object_value& object, std::unique_ptr<rv_rel_value> value) {
  object.relValues.push_back(std::move(value));
}

bool Xml_HasXmlAttribute(const rv_xml_value& value, std::string_view name) {
  for (const rv_xml_attribute& attribute : value.attributes) {
    if (same_name(attribute.name, name)) return true;
  }
  return false;
}

const std::string* Xml_GetXmlAttribute(const rv_xml_value& value, std::string_view name) {
  for (const rv_xml_attribute& attribute : value.attributes) {
    // The result points into the value's own list and holds only until that list changes or the
    // value is destroyed.
    if (attribute.name == name) return &attribute.value;
  }
  return nullptr;
}

RvXMLSTS Xml_TextToOid(uint32_t* oid, const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not reset it on success, so an old ERANGE would look
  // like a new one.
  errno = 0;
  // Base 0 reads "0x1F" as 31 and, by the leading zero, "010" as 8.
  const long long signed_value = strtoll(start, &end, 0);
  bool in_range = errno != ERANGE;
  int64_t value = signed_value;
  if (!in_range) {
    errno = 0;
    const unsigned long long unsigned_value = strtoull(start, &end, 0);
    in_range = errno != ERANGE && unsigned_value <= std::numeric_limits<uint32_t>::max();
    value = static_cast<int64_t>(unsigned_value & 0xFFFFFFFF);
  }
  while (end != start && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
  // No digits were read for "" or "x1"; for "12abc" the conversion stops at the a. Blanks after
  // the number have been passed over already.
  if (end == start || *end != '\0') {
    return Xml_Signal(RVXML_INVALOIDVALUE, text, "Not valid numeric input for Oid");
  }
  // The range runs from -2147483648 to 4294967295. A negative number wraps when it is stored, so
  // -1 becomes 0xFFFFFFFF, the same oid as 4294967295.
  if (!in_range || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<uint32_t>::max()) {
    return Xml_Signal(RVXML_INVALOIDVALUE, text, "Oid out of range");
  }
  *oid = static_cast<uint32_t>(value);
  return RVXML_SUCCESS;
}

}  // namespace rv
