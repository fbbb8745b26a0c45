// For tests: an element tree in one line,
//   Class[attribute=value]{name[attribute=value]*="text";
//   relationship[attribute=value]->Class{...}}
// where * marks the primary key.

#pragma once

#include <string>

#include "ravonel/xml.h"

namespace rv::testing {

// An element with no attributes gives an empty string instead of "[]", so its name stands bare;
// two of them read as "[a=1 b=2]", with a space before each one but the first.
inline std::string xml_attributes_text(const RvXMLElement& element) {
  if (element.numAttributes == 0) return "";
  std::string shown = "[";
  for (uint32_t i = 0; i < element.numAttributes; ++i) {
    shown += (i ? " " : "") + std::string(element.attributes[i]->name) + "=" +
             element.attributes[i]->value;
  }
  return shown + "]";
}

// Recurses into the successor of each relationship, so the tree must have no cycle and no null
// successor. The separator starts empty and turns into "; " after the first item.
inline std::string element_text(const RvXMLObjElement& object) {
  std::string shown = object.name + xml_attributes_text(object) + "{";
  std::string separator;
  for (uint32_t i = 0; i < object.numAttElements; ++i) {
    const RvXMLAttElement& attribute = *object.attElements[i];
    // A null value prints the name alone, while an empty one prints ="" after it.
    shown += separator + attribute.name + xml_attributes_text(attribute) +
             (attribute.isPrimaryKey ? "*" : "") +
             (attribute.value ? "=\"" + std::string(attribute.value) + "\"" : "");
    separator = "; ";
  }
  for (uint32_t i = 0; i < object.numRelElements; ++i) {
    const RvXMLRelElement& relationship = *object.relElements[i];
    shown += separator + relationship.relationship + xml_attributes_text(relationship) + "->" +
             element_text(*relationship.successor);
    separator = "; ";
  }
  return shown + "}";
}

}  // namespace rv::testing
