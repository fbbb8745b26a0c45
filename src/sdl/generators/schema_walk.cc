/*
 * Flattens parsed schema elements into shapes that can be walked without looking up properties
 * again. The class shape is built from the attribute shapes, relationships and indexes that the
 * element's named properties list, in list order. Shapes keep raw pointers to the elements they
 * came from, so the parsed elements must outlive them. The descriptor names and the access members
 * are then produced from a finished class shape, the latter through callbacks that the caller
 * supplies.
 */
#include "sdl/generators/schema_walk.h"

#include "sdl/generators/generator.h"
#include "sdl/model/elements.h"

namespace rv {
namespace {

// The first element of an integer value, if it has one.
std::optional<int32_t> integer_at(const OdlElt& element, const char* property, uint32_t index) {
  // An absent property, a value without data and an index past the end all give nullopt. The data
  // is read as int32_t with no check of its type, so ask only for properties that hold such
  // integers.
  const OdlLiteralValue* value = element.LiteralValue(property);
  if (!value || !value->has_data() || value->ElementCount() <= index) return std::nullopt;
  return static_cast<const int32_t*>(value->data())[index];
}

// Null descriptors are skipped and the last remaining one wins: a null type followed by a scalar
// string gives the string kind with `single` true. An element that is not an attribute keeps the
// default ValueType; the check must precede the cast.
ValueType value_type_of(const OdlElt& element) {
  ValueType type;
  if (element.what != OdlElt::kAttribute) return type;
  const auto& attribute = static_cast<const OdlAttribute&>(element);
  for (const auto& descriptor : attribute.types) {
    if (descriptor && descriptor->kind != kOdlNull) {
      type.kind = descriptor->kind;
      type.single = descriptor->collection == kOdlScalar;
    }
  }
  return type;
}

}  // namespace

std::string odl_full_name(const OdlElt& element) { return element.name.value_or(""); }

std::string odl_simple_name(const OdlElt& element) {
  return std::string(OdlGenerator::SimpleName(odl_full_name(element)));
}

// A missing property gives an empty vector, and null entries are dropped, so callers dereference
// the results unchecked.
std::vector<OdlElt*> odl_successors(const OdlElt& element, const char* property) {
  const OdlEltList<OdlElt>* list = element.Successors(property);
  std::vector<OdlElt*> elements;
  if (list) {
    for (OdlElt* successor : *list) {
      if (successor) elements.push_back(successor);
    }
  }
  return elements;
}

AttributeShape odl_attribute_shape(OdlElt& attribute) {
  AttributeShape shape;
  shape.element = &attribute;
  shape.name = odl_simple_name(attribute);
  shape.type = value_type_of(attribute);
  // A missing value compares unequal to 1, so the attribute counts as not nullable.
  shape.nullable = integer_at(attribute, "RvNullable", 0) == 1;
  shape.dictionaries = odl_successors(attribute, "RvEntryPoint");
  return shape;
}

ClassShape odl_class_shape(OdlClass& cls) {
  ClassShape shape;
  shape.element = &cls;
  shape.fullName = odl_full_name(cls);
  shape.name = odl_simple_name(cls);
  shape.superclasses = cls.Superclasses();
  for (OdlElt* attribute : odl_successors(cls, "RvAttributes")) {
    shape.attributes.push_back(odl_attribute_shape(*attribute));
  }
  for (OdlElt* relationship : odl_successors(cls, "RvRelationships")) {
    RelationshipShape& added = shape.relationships.emplace_back();
    added.element = relationship;
    added.name = odl_simple_name(*relationship);
    added.readOnly = relationship->IsReadOnly();
    // Index 1 is the second integer: {0, 1} gives true, while a lone {1} has no second element and
    // gives false.
    added.toOne = integer_at(*relationship, "RvCardinality", 1) == 1;
    const std::vector<OdlElt*> successors = odl_successors(*relationship, "RvSuccessors");
    // With no successor or several, the field keeps its default.
    if (successors.size() == 1) added.successor = successors.front();
  }
  for (OdlElt* index : odl_successors(cls, "RvIndexes")) {
    IndexShape& added = shape.indexes.emplace_back();
    added.element = index;
    added.name = odl_simple_name(*index);
    for (OdlElt* criterion : odl_successors(*index, "RvCriteria")) {
      added.criteria.push_back(odl_attribute_shape(*criterion));
    }
  }
  return shape;
}

// Matches by the class's name, not by pointer; an unnamed class gets no methods.
std::vector<OdlRvMethod*> odl_methods_of(const OdlParseContext& context, const OdlClass& cls) {
  std::vector<OdlRvMethod*> methods;
  for (OdlRvMethod* method : context.methods) {
    const OdlEltList<OdlElt>* classes = method ? method->Successors("RvMethodOf") : nullptr;
    if (classes && cls.name && classes->FindByName(*cls.name)) methods.push_back(method);
  }
  return methods;
}

// Names can repeat: two relationships whose first successor is the same other class add it twice.
std::vector<std::string> odl_descriptor_names(const ClassShape& shape) {
  std::vector<std::string> names;
  const auto meta = [&](const OdlElt& element) {
    if (element.rvClass) names.push_back(*element.rvClass);
  };
  meta(*shape.element);
  for (const AttributeShape& attribute : shape.attributes) meta(*attribute.element);
  for (const RelationshipShape& relationship : shape.relationships) {
    meta(*relationship.element);
    const std::vector<OdlElt*> successors = odl_successors(*relationship.element, "RvSuccessors");
    // The binding's own classes come with its headers.
    if (!successors.empty() && !successors.front()->IsBindingClass()) {
      const std::string successor = odl_simple_name(*successors.front());
      // The class's own name is left out when a relationship leads back to it.
      if (successor != shape.name) names.push_back(successor);
    }
  }
  for (const IndexShape& index : shape.indexes) meta(*index.element);
  return names;
}

// The first writer to return false ends the walk, and what earlier writers did stands. A group is
// announced only when it has members.
bool odl_write_access_members(const ClassShape& shape, const MemberWriters& writers) {
  if (!shape.attributes.empty()) writers.group("Attribute access methods");
  for (const AttributeShape& attribute : shape.attributes) {
    if (!writers.attribute(attribute)) return false;
  }
  if (!shape.relationships.empty()) writers.group("Relationship access methods");
  for (const RelationshipShape& relationship : shape.relationships) {
    if (!writers.relationship(relationship)) return false;
  }
  if (!shape.indexes.empty()) writers.group("Index access methods");
  for (const IndexShape& index : shape.indexes) {
    if (!writers.index(index)) return false;
  }
  return true;
}

}  // namespace rv
