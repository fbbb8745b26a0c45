/*
 * Implements the element tree that callers receive, with its ownership and its lookups by name.
 * Texts and pointer arrays come from malloc and are released with free, while the elements
 * themselves are deleted. An object element owns its attribute and relationship elements, and a
 * relationship element owns its successor, so deleting the root releases the whole tree. The
 * lookups return fresh copies that the caller must free.
 */
#include "xml/elements/elements.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace rv {

char* Xml_DupText(std::string_view text) {
  // The extra byte holds the terminator, so an empty text still gives a valid, non-null block.
  auto* copy = static_cast<char*>(malloc(text.size() + 1));
  if (!copy) throw std::bad_alloc();
  memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

namespace {

char* dup_or_null(const char* text) { return text ? Xml_DupText(text) : nullptr; }

// The one attribute element marked as the primary key, or null unless there is exactly one.
RvXMLAttElement* primary_key_element(const RvXMLObjElement& object) {
  RvXMLAttElement* found = nullptr;
  for (uint32_t i = 0; i < object.numAttElements; ++i) {
    if (!object.attElements[i]->isPrimaryKey) continue;
    // A second marked element ends the search: a key of two parts has no single element to return.
    if (found) return nullptr;
    found = object.attElements[i];
  }
  return found;
}

}  // namespace
}  // namespace rv

using rv::Xml_DupText;

RvXMLAttribute::RvXMLAttribute() : name(nullptr), value(nullptr) {}

RvXMLAttribute::~RvXMLAttribute() {
  free(name);
  free(value);
}

RvXMLElement::RvXMLElement() : name(nullptr), numAttributes(0), attributes(nullptr) {}

RvXMLElement::~RvXMLElement() {
  free(name);
  // The constructor's null pointer and zero count make this a no-op for an element that was not
  // filled.
  for (uint32_t i = 0; i < numAttributes; ++i) delete attributes[i];
  free(attributes);
}

RvXMLAttElement::RvXMLAttElement() : value(nullptr), isPrimaryKey(0) {}

RvXMLAttElement::~RvXMLAttElement() { free(value); }

char* RvXMLAttElement::GetElementValue(const char* asked) {
  if (!asked || !name || strcmp(asked, name) != 0) return nullptr;
  // A matching element without a value gives "", since null means "not this element" and would let
  // the object's search go on.
  return Xml_DupText(value ? value : "");
}

RvXMLRelElement::RvXMLRelElement() : relationship(nullptr), successor(nullptr) {}

RvXMLRelElement::~RvXMLRelElement() {
  free(relationship);
  // Deletes the nested objects recursively.
  delete successor;
}

char* RvXMLRelElement::GetElementValue(const char* asked) {
  return successor ? successor->GetElementValue(asked) : nullptr;
}

RvXMLObjElement::RvXMLObjElement()
    : numAttElements(0), numRelElements(0), attElements(nullptr), relElements(nullptr) {}

RvXMLObjElement::~RvXMLObjElement() {
  for (uint32_t i = 0; i < numAttElements; ++i) delete attElements[i];
  for (uint32_t i = 0; i < numRelElements; ++i) delete relElements[i];
  free(attElements);
  free(relElements);
}

char* RvXMLObjElement::GetElementValue(const char* asked) {
  // The object's own attributes come first, then each successor depth-first, so a name found on
  // both levels yields the outer value.
  for (uint32_t i = 0; i < numAttElements; ++i) {
    if (char* found = attElements[i]->GetElementValue(asked)) return found;
  }
  for (uint32_t i = 0; i < numRelElements; ++i) {
    if (char* found = relElements[i]->GetElementValue(asked)) return found;
  }
  return nullptr;
}

char* RvXMLObjElement::GetPrimaryKeyElement() {
  const RvXMLAttElement* key = rv::primary_key_element(*this);
  return key ? rv::dup_or_null(key->name) : nullptr;
}

char* RvXMLObjElement::GetPrimaryKey() {
  const RvXMLAttElement* key = rv::primary_key_element(*this);
  return key ? Xml_DupText(key->value ? key->value : "") : nullptr;
}
