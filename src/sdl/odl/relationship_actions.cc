// The grammar's actions for relationships, indexes, entry-point dictionaries, operations and SQL
// methods. Links use the flags (ordered, owned, kept by the database) that the loader reads.

#include <algorithm>
#include <utility>

#include "sdl/model/elements.h"
#include "sdl/odl/actions.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

SdlLog& log_of(OdlParseContext& context) { return context.session.log; }

// The grammar leaves names on a stack, so actions take them in the reverse of the written order.
// An empty stack gives an empty string.
std::string pop(OdlParseContext& context) { return context.PopText().value_or(""); }

// Null when the current element is missing or is of another kind, for example after a
// relationship's name turned out to be an attribute's. The clauses that follow then do nothing.
OdlRelationship* current_relationship(OdlParseContext& context) {
  OdlElt* element = context.currentElement;
  return element && element->what == OdlElt::kRelationship ? static_cast<OdlRelationship*>(element)
                                                           : nullptr;
}

// An empty list is passed as a count of 0 with a null pointer.
std::unique_ptr<OdlLiteralValue> integer_list(const std::vector<int32_t>& values) {
  return OdlLiteralValue::List(RV_INTEGER_LIST, static_cast<uint32_t>(values.size()),
                               values.empty() ? nullptr : values.data());
}

void log_collection_error(OdlParseContext& context, const char* collection) {
  sdl_log_error(log_of(context),
                "%s is not supported by relationships of persistent classes (while defining "
                "relationship on line %d)",
                collection, context.CurrentLine());
}

// An element made while no class is current, so that it joins none.
template <class T, class... Args>
T* make_unlinked(OdlParseContext& context, Args&&... args) {
  OdlClass* current = std::exchange(context.currentClass, nullptr);
  T* made = context.Make<T>(std::forward<Args>(args)...);
  context.currentClass = current;
  return made;
}

// The attribute of that name that the current class has or inherits, else the shared one.
OdlElt* find_attribute(OdlParseContext& context, const std::string& name) {
  if (OdlClass* owner = context.currentClass) {
    if (OdlElt* found = owner->HasAttribute(name)) return found;
  }
  const std::string qualified = context.QualifiedName(name).value_or("");
  return context.properties.FindProperty(qualified, nullptr);
}

// Joins a relationship to the current class from both sides. It does nothing outside a class, or
// when the class already has a relationship of that name, so a repeated definition adds no second
// link.
void link_relationship(OdlParseContext& context, OdlProperty* property) {
  OdlClass* owner = context.currentClass;
  if (!owner) return;
  const OdlEltList<OdlElt>* held = owner->Successors("RvRelationships");
  if (held && held->FindByName(property->GetNameProperty())) return;
  owner->AddSuccessor("RvRelationships", property, false, true, false);
  property->classes.Append(owner);
}

}  // namespace

// Runs before the relationship's head, which takes the stored kind and resets it. Array and Bag
// are logged as errors but still stored, so the rest of the definition can be parsed.
void odl_action_relationship_collection(OdlParseContext& context,
                                        OdlRelationshipCollection collection) {
  switch (collection) {
    case OdlRelationshipCollection::kSet:
      context.relationshipCollection = 0;
      break;
    case OdlRelationshipCollection::kList:
      context.relationshipCollection = 2;
      break;
    case OdlRelationshipCollection::kArray:
      log_collection_error(context, "Array");
      context.relationshipCollection = 1;
      break;
    case OdlRelationshipCollection::kBag:
      log_collection_error(context, "Bag");
      context.relationshipCollection = 3;
      break;
    case OdlRelationshipCollection::kNamed:
      // The collection's class name is on top of the stack at this point and must be taken before
      // the head pops its own names.
      context.namedCollectionClass = pop(context);
      context.relationshipCollection = 6;
      break;
  }
}

// The flag holds for one relationship only: the head reads and clears it.
void odl_action_relationship_to_any(OdlParseContext& context) { context.relationshipToAny = true; }

// Makes a relationship or completes one that an inverse clause or a reference named earlier. A
// shared one is looked up by its qualified name without an owner, any other by its written name
// within the current class.
void odl_action_relationship_head(OdlParseContext& context, bool shared, size_t target_count) {
  const std::string written = pop(context);
  std::vector<std::string> targets(target_count);
  // The names come off the stack last first, so the list is filled from its end: with two targets,
  // the first pop goes to index 1.
  for (size_t i = target_count; i-- > 0;) targets[i] = pop(context);

  OdlClass* owner = context.currentClass;
  const std::string qualified = shared ? context.QualifiedName(written).value_or("") : written;
  const std::string short_name = OdlParseContext::ShortName(written).value_or("");
  // Points into the owner's own name. Null makes the lookup, and a newly made relationship, belong
  // to no class.
  const std::string* owner_name = !shared && owner && owner->name ? &*owner->name : nullptr;
  OdlProperty* property = context.properties.FindProperty(qualified, owner_name);
  if (!property) {
    property =
        context.Make<OdlRelationship>(qualified, shared ? short_name : written, owner_name, true);
  } else {
    // Finding the name is not an error in itself, as a mere mention leaves defined false. Only a
    // second definition is logged.
    if (property->defined) {
      sdl_log_error(log_of(context), "Relationship \"%s\" defined twice", short_name);
    }
    // Making an element joins it to the current class, but this one may have been made with no
    // class current, so the link is added here.
    if (property->what == OdlElt::kRelationship) link_relationship(context, property);
    property->defined = true;
    property->lineNo = context.CurrentLine();
    context.PushElement(property);
  }
  // The three settings are taken and cleared before the early return below. Otherwise a failed
  // definition would pass its collection on to the next relationship.
  const bool to_any = std::exchange(context.relationshipToAny, false);
  const int32_t collection = std::exchange(context.relationshipCollection, kOdlScalar);
  std::optional<std::string> named = std::exchange(context.namedCollectionClass, std::nullopt);
  // The name belongs to an attribute, which is now the current element, so later clauses find no
  // relationship and leave it alone.
  if (property->what != OdlElt::kRelationship) {
    sdl_log_error(log_of(context), "Both attribute and relationship with the same name \"%s\"",
                  short_name);
    return;
  }
  auto* relationship = static_cast<OdlRelationship*>(property);
  if (!to_any) {
    for (const std::string& target : targets) {
      // The class may still be undefined here, since a schema can name classes ahead of their
      // definition. A reference that yields no class adds no link.
      if (OdlClass* found = odl_class_reference(context, target)) {
        relationship->AddSuccessor("RvSuccessors", found, false, true, false);
      }
    }
  }
  relationship->collectionKind = static_cast<uint32_t>(collection);
  if (collection == 6) relationship->containerName = named;
  // Everything but a Set preserves order, single values included: a List gets 1 and a Set gets 0.
  relationship->SetValue("RvPreserveOrder", OdlLiteralValue::Boolean(collection != kOdlSet));
  if (shared) {
    relationship->SetValue("RvSharable", OdlLiteralValue::Boolean(1));
    if (OdlModule* module = context.FindModuleOf(written)) {
      odl_link_namespace(relationship, module, "RvNamespaceRelationshipOf",
                         "RvNamespaceRelationships");
    }
  }
}

// Refers to a shared relationship by name. If the name is still unknown, a relationship is made
// with defined false, so that the head can complete it later without reporting a second
// definition.
void odl_action_relationship_reference(OdlParseContext& context) {
  const std::string written = pop(context);
  const std::string qualified = context.QualifiedName(written).value_or("");
  OdlProperty* property = context.properties.FindProperty(qualified, nullptr);
  if (property) {
    link_relationship(context, property);
  } else {
    property = context.Make<OdlRelationship>(
        qualified, OdlParseContext::ShortName(written).value_or(""), nullptr, false);
  }
  context.PushElement(property);
}

// Stores the bounds and makes the collection kind agree with them, so the head must have set the
// kind before. [0, 5] on a single value is logged and becomes an array, while List<A> with [0, 1]
// becomes a single value with the bounds 0 and 1.
void odl_action_cardinality(OdlParseContext& context, int64_t minimum, int64_t maximum) {
  OdlRelationship* relationship = current_relationship(context);
  if (!relationship) return;
  if (maximum != 1 && relationship->collectionKind == kOdlScalar) {
    log_collection_error(context, "Array");
    relationship->collectionKind = kOdlArray;
  }
  if (maximum == 1) {
    // The head gave the Set an order flag of 0. As a single value it needs 1, which is what the
    // head gives single values.
    if (relationship->collectionKind == kOdlSet) {
      relationship->SetValue("RvPreserveOrder", OdlLiteralValue::Boolean(1));
    }
    relationship->collectionKind = kOdlScalar;
  }
  relationship->SetValue("RvCardinality", integer_list({static_cast<int32_t>(minimum),
                                                        static_cast<int32_t>(maximum)}));
}

// For a relationship written without bounds. Only a single value gets the bounds 1 and 1; a
// collection is left without a cardinality.
void odl_action_default_cardinality(OdlParseContext& context) {
  OdlRelationship* relationship = current_relationship(context);
  if (relationship && relationship->collectionKind == kOdlScalar) {
    relationship->SetValue("RvCardinality", integer_list({1, 1}));
  }
}

// Links a relationship to its inverse or checks a link that is already there. For "inverse B::a"
// the property name is popped before the class name, as it was written last.
void odl_action_inverse(OdlParseContext& context, bool with_class) {
  const std::string name = pop(context);
  std::optional<std::string> class_name;
  if (with_class) class_name = odl_class_name(context, pop(context));
  OdlRelationship* relationship = current_relationship(context);
  if (!relationship) return;
  // The other side's clause may have made the link already. This clause must then name the same
  // relationship, compared without regard to case and with the same owner, where no class on both
  // sides counts as the same.
  if (OdlElt* inverse = relationship->GetInverse()) {
    const auto* held = static_cast<OdlProperty*>(inverse);
    const bool same_owner = held->className && class_name
                                ? equal_ignoring_case(*held->className, *class_name)
                                : !held->className && !class_name;
    if (!equal_ignoring_case(held->name.value_or(""), name) || !same_owner) {
      sdl_log_error(log_of(context),
                    "The inverse of relationship \"%s\", \"%s\", can only have one inverse",
                    relationship->name.value_or(""), name);
    }
    return;
  }
  OdlProperty* found = context.properties.FindProperty(name, class_name ? &*class_name : nullptr);
  if (!found) {
    // The inverse is not defined yet, so it is made under its own class name and linked in both
    // directions. No class may be current meanwhile, or the inverse would join the class being
    // defined. When its definition comes, the head finds it and completes it.
    auto* made = make_unlinked<OdlRelationship>(context, name, name,
                                                class_name ? &*class_name : nullptr, false);
    relationship->AddSuccessor("RvInverseRelationship", made, false, true, false);
    made->AddSuccessor("RvInverseRelationship", relationship, false, true, false);
    return;
  }
  if (found->what != OdlElt::kRelationship) {
    sdl_log_error(log_of(context), "Both attribute and relationship with the same name \"%s\"",
                  name);
    return;
  }
  relationship->AddSuccessor("RvInverseRelationship", found, false, true, false);
}

// The clause has no effect on the schema beyond this warning.
void odl_action_order_by(OdlParseContext& context) {
  const std::string name =
      context.currentElement ? context.currentElement->name.value_or("") : std::string();
  sdl_log_warning(log_of(context),
                  "Order by clause specified in definition of persistent relationship \"%s\"",
                  name);
}

void odl_action_container_parameters(OdlParseContext& context, size_t count) {
  OdlRelationship* relationship = current_relationship(context);
  for (size_t i = 0; i < count; ++i) {
    // Each name is popped even when there is no relationship to take it, so that the stack is
    // right for the next action.
    std::string name = pop(context);
    if (relationship) relationship->containerParameters.push_back(std::move(name));
  }
  if (relationship) relationship->collectionKind = kOdlNamedContainer;
}

// ---- Entry-point dictionaries

namespace {

// Links an index or dictionary to the module its written name gives: ".name" is of the root
// namespace, "M.name" of module M, even inside another, and a bare name of the current module. A
// module that the text defines later takes it at its definition.
void link_module_of(OdlParseContext& context, OdlElt* element, std::string_view written,
                    std::string_view of_name, std::string_view list_name) {
  if (OdlModule* module = context.FindModuleOf(written)) {
    odl_link_namespace(element, module, of_name, list_name);
    return;
  }
  // A bare name and a root name such as ".name" have no module to wait for. For "M.N.x" the part
  // up to the last dot, "M.N", is what is waited for.
  const size_t dot = written.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return;
  // The module's name is copied because the view refers to a string that is local to the caller.
  context.pendingNamespaces.push_back(
      {element, std::string(written.substr(0, dot)), of_name, list_name});
}

}  // namespace

void odl_action_dictionary_head(OdlParseContext& context) {
  const std::string written = pop(context);
  auto* dictionary =
      context.Make<OdlEntryPointDictionary>(context.QualifiedName(written).value_or(""),
                                            OdlParseContext::ShortName(written).value_or(""));
  link_module_of(context, dictionary, written, "RvNamespaceDictionaryOf",
                 "RvNamespaceDictionaries");
}

// Links the current dictionary to an attribute. An attribute takes only one dictionary: a second
// one is logged and gets no link, and the first stays as it is.
void odl_action_entry_point_of(OdlParseContext& context) {
  const std::string name = pop(context);
  OdlElt* dictionary = context.currentElement;
  OdlElt* attribute = find_attribute(context, name);
  if (!attribute || attribute->what != OdlElt::kAttribute) {
    sdl_log_error(log_of(context), "Attribute \"%s\" is not defined", name);
    return;
  }
  if (static_cast<OdlAttribute*>(attribute)->GetEntryPoint()) {
    sdl_log_error(log_of(context), "The entry point dictionary of \"%s\" is already specified",
                  name);
    return;
  }
  if (!dictionary) return;
  // The two directions carry different flags: the dictionary's side is the owned link, and the way
  // back is the one the database keeps.
  dictionary->AddSuccessor("RvEntryPointOf", attribute, false, true, false);
  attribute->AddSuccessor("RvEntryPoint", dictionary, false, false, true);
}

void odl_action_make_entry_function(OdlParseContext& context) {
  // Popped before the element is checked, so the name never stays behind on the stack.
  const std::string function = pop(context);
  if (OdlElt* element = context.currentElement) {
    element->AddValue("RvMakeEntryFunction", OdlLiteralValue::String(function.c_str(), kOdlPlain));
  }
}

// ---- Indexes

void odl_action_index_head(OdlParseContext& context) {
  const std::string written = pop(context);
  auto* index = context.Make<OdlIndex>(context.QualifiedName(written).value_or(""),
                                       OdlParseContext::ShortName(written).value_or(""));
  // The criteria are gathered in arrays of the context that all indexes share. Without this reset
  // a second index would go on from the first one's count and soon reach the limit.
  context.criteriaCount = 0;
  link_module_of(context, index, written, "RvNamespaceIndexOf", "RvNamespaceIndexes");
}

void odl_action_index_classes(OdlParseContext& context, size_t count) {
  std::vector<std::string> names(count);
  for (size_t i = count; i-- > 0;) names[i] = pop(context);
  OdlElt* index = context.currentElement;
  if (!index) return;
  for (const std::string& name : names) {
    // Unlike a relationship's target, a class named here must already be known. An unknown one is
    // logged and passed over, and the others are still linked.
    OdlClass* found = context.FindClass(odl_class_name(context, name));
    if (!found) {
      sdl_log_error(log_of(context), "Class \"%s\" not defined while defining index \"%s\"", name,
                    index->name.value_or(""));
      continue;
    }
    index->AddSuccessor("RvClasses", found, false, true, false);
    found->AddSuccessor("RvIndexes", index, false, false, true);
  }
}

// Looks for the attribute first in the current class and its ancestors, then in the class named
// before it, and last among the shared ones.
void odl_action_criterion(OdlParseContext& context, bool with_class, bool ascending) {
  const std::string name = pop(context);
  std::optional<std::string> class_name;
  if (with_class) class_name = odl_class_name(context, pop(context));
  OdlElt* index = context.currentElement;
  const std::string index_name = index ? index->name.value_or("") : std::string();
  // Checked before anything is stored, since the count is the index into the two arrays. The limit
  // is 4, so a fifth criterion is logged and dropped.
  if (context.criteriaCount >= kOdlMaxCriteria) {
    sdl_log_error(log_of(context), "More than %d criteria defined for index \"%s\"",
                  kOdlMaxCriteria, index_name);
    return;
  }
  OdlElt* attribute = nullptr;
  if (context.currentClass) attribute = context.currentClass->HasAttribute(name);
  if (!attribute && class_name) attribute = context.properties.FindProperty(name, &*class_name);
  if (!attribute) {
    attribute = context.properties.FindProperty(context.QualifiedName(name).value_or(""), nullptr);
  }
  // A relationship of that name cannot serve as a criterion and is treated as not found.
  if (attribute && attribute->what != OdlElt::kAttribute) attribute = nullptr;
  if (!attribute) {
    sdl_log_error(log_of(context), "Attribute \"%s\" not defined while defining index \"%s\"", name,
                  index_name);
  }
  // An attribute that was not found still takes a place, as a null pointer, so that attributes and
  // directions stay in step.
  context.criteriaAttributes[context.criteriaCount] = attribute;
  context.criteriaDirections[context.criteriaCount] = ascending ? 1 : 0;
  ++context.criteriaCount;
}

// Turns the gathered criteria into the index's links and its list of directions. For a, b, c and d
// with only c descending, the list is 1, 1, 0, 1.
void odl_action_criteria_end(OdlParseContext& context) {
  OdlElt* index = context.currentElement;
  if (!index) return;
  std::vector<int32_t> directions;
  for (uint32_t i = 0; i < context.criteriaCount; ++i) {
    if (OdlElt* attribute = context.criteriaAttributes[i]) {
      // The link is ordered, because the sequence of the criteria is part of the index.
      index->AddSuccessor("RvCriteria", attribute, true, true, false);
    }
    // Added even for a missing attribute, so the list has one entry for each criterion counted.
    directions.push_back(static_cast<int32_t>(context.criteriaDirections[i]));
  }
  index->SetValue("RvCriteriaOrder", integer_list(directions));
}

// ---- Operations and SQL methods

namespace {

// Takes the type that was pushed last and hands its ownership to the caller. Null when none is
// waiting.
std::unique_ptr<OdlType> take_pending_type(OdlParseContext& context) {
  if (context.pendingTypes.empty()) return nullptr;
  std::unique_ptr<OdlType> type = std::move(context.pendingTypes.back());
  context.pendingTypes.pop_back();
  return type;
}

}  // namespace

// Pushes a type for the operation or argument that follows. A name is stored as written, without
// checking that such a class exists.
void odl_action_named_type(OdlParseContext& context, bool is_void) {
  if (is_void) {
    context.pendingTypes.push_back(std::make_unique<OdlType>(kOdlNull, kOdlScalar));
  } else {
    context.pendingTypes.push_back(std::make_unique<OdlType>(pop(context), kOdlScalar));
  }
}

void odl_action_operation_head(OdlParseContext& context, bool oneway) {
  const std::string name = pop(context);
  // The return type must be on top of the pending types here, so this has to run before the types
  // of the arguments are pushed.
  context.Make<OdlOperation>(name, take_pending_type(context), oneway ? 1u : 0u);
}

void odl_action_argument(OdlParseContext& context, uint32_t mode) {
  const std::string name = pop(context);
  // Each argument takes the type pushed just before it, which leaves the list ready for the next
  // one.
  context.Make<OdlArgument>(name, mode, take_pending_type(context));
}

// The clause is only reported with a warning that names the operation and its class. Nothing of it
// is stored.
void odl_action_operation_clause(OdlParseContext& context, const char* clause) {
  const std::string operation =
      context.currentElement ? context.currentElement->name.value_or("") : std::string();
  const std::string owner =
      context.currentClass ? context.currentClass->name.value_or("") : std::string();
  sdl_log_warning(log_of(context), "%s clause specified while defining operation %s of class %s",
                  clause, operation, owner);
}

void odl_action_sql_method(OdlParseContext& context) {
  const std::string source = pop(context);
  // The number is taken before the new method joins the list, so the first is SQL_METHOD_1. It
  // counts the methods of the whole context, not of one class.
  const std::string name = sts_format("SQL_METHOD_%d", context.methods.size() + 1);
  context.Make<OdlRvMethod>(name, source);
}

// ---- Reference lists

void odl_action_reference_list(OdlParseContext& context, const std::vector<OdlReference>& list) {
  // The names of the list still lie on the stack above a marker, but `list` already holds them.
  // They are dropped together with the marker, which brings up the property's name.
  while (context.TextCount() > 0 && !context.PopEntry().IsMarker()) {
  }
  const std::string property = pop(context);
  OdlElt* element = context.currentElement;
  if (!element) return;
  OdlEltList<OdlElt>& collected = context.referenceBuffer;
  // The buffer belongs to the context and is cleared before and after use, so that no list sees
  // the elements of another.
  collected.Clear();
  for (const OdlReference& reference : list) {
    const std::string* owner = reference.className ? &*reference.className : nullptr;
    switch (reference.kind) {
      case OdlReference::Kind::kClass:
        if (OdlClass* found = odl_class_reference(context, reference.name)) collected.Append(found);
        break;
      case OdlReference::Kind::kProperty:
        // A reference written as a plain property must already exist: its kind is not known, so
        // nothing can be made for it in advance.
        if (OdlProperty* found = context.properties.FindProperty(reference.name, owner)) {
          collected.Append(found);
        } else {
          sdl_log_error(log_of(context), "Property \"%s\" not found while defining %s \"%s\"",
                        reference.name, element->KindName(), element->name.value_or(""));
        }
        break;
      case OdlReference::Kind::kAttribute:
      case OdlReference::Kind::kRelationship: {
        const bool attribute = reference.kind == OdlReference::Kind::kAttribute;
        const OdlElt::Kind kind = attribute ? OdlElt::kAttribute : OdlElt::kRelationship;
        OdlProperty* found = context.properties.FindProperty(reference.name, owner);
        if (found && found->what != kind) {
          sdl_log_error(log_of(context), "%s \"%s\" not found while defining %s \"%s\"",
                        attribute ? "Attribute" : "Relationship", reference.name,
                        element->KindName(), element->name.value_or(""));
        }
        // With the kind known, a name may come before its definition. The element is made with
        // defined false and outside the current class, as it may belong to another.
        if (!found) {
          const std::string short_name = OdlParseContext::ShortName(reference.name).value_or("");
          if (attribute) {
            found = make_unlinked<OdlAttribute>(context, reference.name, short_name, owner, false);
          } else {
            found =
                make_unlinked<OdlRelationship>(context, reference.name, short_name, owner, false);
          }
        }
        collected.Append(found);
        break;
      }
    }
  }
  // Checked after the list has been gone through, so mistakes inside a repeated list are reported
  // too. The repeated list is then refused as a whole and the first one stays unchanged.
  if (element->RelValue(property)) {
    sdl_log_error(log_of(context), "Relationship \"%s\" defined twice in %s \"%s\"", property,
                  element->KindName(), element->name.value_or(""));
  } else {
    // The links are ordered, so the targets keep the sequence in which they were written.
    for (OdlElt* target : collected) element->AddSuccessor(property, target, true, true, false);
  }
  collected.Clear();
}

}  // namespace rv
