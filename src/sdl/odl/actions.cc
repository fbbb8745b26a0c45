/*
 * Turns the parser's reductions into model elements: the actions pop names from the text stack of
 * OdlParseContext, find or make the module, class or attribute meant, and link it to its
 * surroundings. A type is built up in the context's descriptor, joins `pendingTypes` through
 * odl_action_value_type or odl_action_null_type, and is consumed by finish_attribute when the
 * attribute's name is known. Order matters for classes: interface head, then inheritance, extent
 * and keys, then the persistent or transient header, which judges what the earlier ones recorded.
 * Mistakes in the schema are logged and parsing goes on, so the actions leave the stacks and
 * pending state usable after an error.
 */
#include "sdl/odl/actions.h"

#include <algorithm>

#include "sdl/model/elements.h"
#include "sdl/odl/literals.h"
#include "sdl/odl/scanner.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

SdlLog& log_of(OdlParseContext& context) { return context.session.log; }

// A missing text becomes an empty string, so callers cannot tell it from an empty name.
std::string pop(OdlParseContext& context) { return context.PopText().value_or(""); }

// Pops texts down to the newest marker, and the marker.
void pop_marker(OdlParseContext& context) {
  // The condition does the work: each test pops one entry, and the marker itself is gone when the
  // loop stops. Without a marker the whole stack is emptied.
  while (context.TextCount() > 0 && !context.PopEntry().IsMarker()) {
  }
}

// One name in the three forms that the actions need: lookups use `qualified`, messages also show
// `short_name`, and FindModuleOf takes `written`. A form that the context cannot derive is empty.
struct Names {
  std::string written;
  std::string qualified;
  std::string short_name;
};

Names names_of(OdlParseContext& context, std::string written) {
  Names names;
  names.qualified = context.QualifiedName(written).value_or("");
  names.short_name = OdlParseContext::ShortName(written).value_or("");
  // Moved last, because both derived forms are read from `written`.
  names.written = std::move(written);
  return names;
}

// Looks among the persistent classes first, then the transient ones; null when neither list has
// the name.
OdlClass* find_any_class(OdlParseContext& context, std::string_view name) {
  OdlClass* found = context.classes.FindByName(name);
  return found ? found : context.transientClasses.FindByName(name);
}

// Moves a class that turned out to be transient to the transient list.
void make_transient(OdlParseContext& context, OdlClass* element) {
  element->persistent = false;
  context.classes.Remove(element);
  // Append accepts duplicates, so the test keeps a class that is already transient from being
  // listed twice.
  if (!context.transientClasses.Contains(element)) context.transientClasses.Append(element);
}

// A type as the schema writes it, such as List<Text>.
std::string type_text(const OdlType& type) {
  // Indexed by OdlKind, so the order must follow that enum. The assertion below checks only the
  // number of names, not their order.
  static constexpr const char* kKinds[] = {"Float",  "Double",  "Integer",  "Short",   "Char",
                                           "String", "Boolean", "Byte",     "NULL",    "Timestamp",
                                           "Time",   "Date",    "Interval", "Numeric", "Long",
                                           "Text",   "Audio",   "Image",    "Video",   "Any"};
  static constexpr const char* kCollections[] = {"Set", "Array", "List", "Bag", "Sequence"};
  static_assert(std::size(kKinds) == kOdlNamed);
  const std::string kind = type.kind < std::size(kKinds) ? kKinds[type.kind] : "?";
  // kOdlScalar and kOdlNamedContainer lie beyond the table and give the bare kind. Kind 15 with
  // collection 2 gives "List<Text>", with collection 5 just "Text".
  if (type.collection < 0 || type.collection >= kOdlScalar) return kind;
  return std::string(kCollections[type.collection]) + "<" + kind + ">";
}

// A type whose values the database has no type for, as a List of Text; NULL is none.
void refuse_unstorable_types(OdlParseContext& context, const OdlElt& attribute) {
  for (const auto& type : context.pendingTypes) {
    // NULL and named types are passed over before the code is looked at, since RV_NULL is no sign
    // of a mistake for NULL.
    if (type->kind == kOdlNull || type->kind == kOdlNamed || type->TypeCode() != RV_NULL) continue;
    const bool has_lists = odl_type_code(type->kind, kOdlListCollection) != RV_NULL;
    const OdlType element(type->kind, kOdlScalar);
    // The hint depends on the kind: none for a scalar, the usable collections when the kind has a
    // list code, and otherwise that no collection will do.
    const std::string why =
        type->collection == kOdlScalar ? ""
        : has_lists ? ": only a Set, a List or a Bag holds " + type_text(element) + " values"
                    : ": no collection holds " + type_text(element) + " values";
    sdl_log_error(log_of(context),
                  "Attribute \"%s\" is given the type %s, which no attribute can hold%s",
                  attribute.GetNameProperty(), type_text(*type), why);
  }
}

// The descriptor's settings, the pending types and their RvBasicType and RvNullable values.
void finish_attribute(OdlParseContext& context, OdlElt* element) {
  // The settings are copied out first, because the reset further down clears them in the context.
  element->precScaleDefined = context.numericGiven;
  element->precision = context.precision;
  element->scale = context.scale;
  element->maxSizeDefined = context.lengthLimited;
  element->maxSize = context.lengthLimit;
  uint32_t encoding = context.typeEncoding;
  // In a list of types such as {Text UTF16, NULL} each type starts a new descriptor, so the
  // encoding is that of the type that has one.
  for (const auto& type : context.pendingTypes) {
    // An encoding still in the descriptor wins; otherwise the first pending type with one other
    // than plain gives it. Plain is skipped because odl_action_value_type also records it when no
    // encoding was written.
    if (encoding == kOdlNoEncoding && type->kind != kOdlNull && type->encodingKind != kOdlPlain)
      encoding = type->encodingKind;
  }
  element->encoding = encoding == kOdlNoEncoding ? 0 : odl_encoding_code(encoding);
  element->maxElementsDefined = context.countLimited;
  element->maxElements = context.countLimit;
  // Bytes in a collection is a collection of Byte, whose one size is its number of bytes: that of
  // the Bytes element, or the collection's count.
  const bool bytes_in_collection =
      context.lengthLimited && std::ranges::any_of(context.pendingTypes, [](const auto& type) {
        return type->kind == kOdlByte && type->collection != kOdlScalar;
      });
  // The size stays in `maxSize` alone. A length of 16 with a count of 16 or 0 passes; with a count
  // of 32 it is logged. In each case `maxElementsDefined` is cleared, so the same bytes are not
  // limited a second time as elements.
  if (bytes_in_collection && context.lengthLimit > 0) {
    if (context.countLimit > 0 && context.countLimit != context.lengthLimit) {
      sdl_log_error(log_of(context),
                    "Attribute \"%s\" is given %u bytes by its Bytes type and %u by its "
                    "collection: a collection of Bytes is one Bytes value; give its size once",
                    element->GetNameProperty(), context.lengthLimit, context.countLimit);
    }
    element->maxElementsDefined = false;
  }
  // Leaves the descriptor fresh for the next attribute. The reset does not touch `pendingTypes` or
  // `nullable`, which are still needed below.
  odl_action_reset_basic_type(context, kOdlAny);
  // A shared name may have been found as a relationship, for which the cast below would be
  // invalid. The pending types and `nullable` are dropped here so that they do not leak into the
  // next attribute.
  if (element->what != OdlElt::kAttribute) {
    sdl_log_error(log_of(context), "Both attribute and relationship with the same name \"%s\"",
                  element->GetNameProperty());
    context.pendingTypes.clear();
    context.nullable = false;
    return;
  }
  auto* attribute = static_cast<OdlAttribute*>(element);
  refuse_unstorable_types(context, *attribute);
  // An attribute holds values of one type (or of any, with Any); NULL may join it.
  std::vector<int32_t> distinct;
  // Types are compared by their code, so the same type given twice counts once. {Integer, NULL}
  // leaves one entry and passes; {Integer, String} leaves two and is logged. No types at all is
  // not an error here.
  for (const auto& type : context.pendingTypes) {
    const auto code = static_cast<int32_t>(type->TypeCode());
    if (type->kind != kOdlNull && std::ranges::find(distinct, code) == distinct.end()) {
      distinct.push_back(code);
    }
  }
  if (distinct.empty() && !context.pendingTypes.empty()) {
    // NULL alone names no type that a value could have.
    sdl_log_error(log_of(context),
                  "Attribute \"%s\" is given NULL alone as its type: give the type of its values "
                  "beside NULL (use Any for values of any type)",
                  element->GetNameProperty());
  } else if (distinct.size() > 1) {
    sdl_log_error(log_of(context),
                  "Attribute \"%s\" is given several types: only one type, with NULL, may be "
                  "given (use Any for values of any type)",
                  element->GetNameProperty());
  }
  // Nullability comes from the flag in the context or from a NULL among the pending types.
  bool nullable = context.nullable;
  std::vector<int32_t> codes;
  // Taking types from the back empties the list for the next attribute and stores them in reverse:
  // {Integer, NULL} puts the code of NULL first in RvBasicType. Ownership of each kept type passes
  // to the attribute; a type whose code was already taken is destroyed.
  while (!context.pendingTypes.empty()) {
    std::unique_ptr<OdlType> type = std::move(context.pendingTypes.back());
    context.pendingTypes.pop_back();
    const auto code = static_cast<int32_t>(type->TypeCode());
    if (std::ranges::find(codes, code) != codes.end()) continue;
    if (type->kind == kOdlNull) nullable = true;
    codes.push_back(code);
    attribute->types.push_back(std::move(type));
  }
  context.nullable = false;
  attribute->SetValue("RvBasicType",
                      OdlLiteralValue::List(RV_INTEGER_LIST, static_cast<uint32_t>(codes.size()),
                                            codes.empty() ? nullptr : codes.data()));
  attribute->SetValue("RvNullable", OdlLiteralValue::Boolean(nullable ? 1 : 0));
}

// Records the link on both sides: the class lists the property under RvAttributes, and the
// property lists the class in `classes`. Outside a class nothing happens.
void link_to_current_class(OdlParseContext& context, OdlProperty* property) {
  OdlClass* owner = context.currentClass;
  if (!owner) return;
  owner->AddSuccessor("RvAttributes", property, false, true, false);
  property->classes.Append(owner);
}

}  // namespace

// Links both ways: the element names its module under `of_name`, and the module names the element
// under `list_name`, as with RvNamespaceOf and RvNamespaces for a nested module.
void odl_link_namespace(OdlElt* element, OdlElt* module, std::string_view of_name,
                        std::string_view list_name) {
  element->AddSuccessor(of_name, module, false, true, false);
  module->AddSuccessor(list_name, element, false, true, true);
}

namespace {

// True only inside a named module, for a name with the meta-schema prefix and no dot; a dotted
// name already says where it belongs.
bool is_bare_meta_name(const OdlParseContext& context, std::string_view written) {
  return context.currentModule && context.currentModule->name &&
         written.starts_with(kMetaSchemaPrefix) && written.find('.') == std::string_view::npos;
}

}  // namespace

std::string odl_class_name(OdlParseContext& context, std::string_view written) {
  // A bare meta-schema name in a module names the module's class of that name when the module has
  // one, and the meta-schema's class of the top level otherwise.
  if (is_bare_meta_name(context, written)) {
    std::string qualified = context.QualifiedName(written).value_or("");
    if (find_any_class(context, qualified)) return qualified;
    // Remembers, once per module and name, that the bare name was taken for the top-level class.
    // odl_action_interface_head reads this to report a later definition of that name in the
    // module.
    std::pair<std::string, std::string> taken(*context.currentModule->name, written);
    if (std::ranges::find(context.topLevelMetaNames, taken) == context.topLevelMetaNames.end()) {
      context.topLevelMetaNames.push_back(std::move(taken));
    }
    return std::string(written);
  }
  return context.QualifiedName(written).value_or("");
}

// Finds the class or makes one with the flag false, where a definition passes true, so a class may
// be mentioned before it is defined. Null only when no name can be derived.
OdlClass* odl_class_reference(OdlParseContext& context, std::string_view written) {
  const std::string qualified = odl_class_name(context, written);
  if (qualified.empty()) return nullptr;
  if (OdlClass* found = find_any_class(context, qualified)) return found;
  return context.Make<OdlClass>(qualified, OdlParseContext::ShortName(qualified).value_or(""),
                                false);
}

void odl_end_element(OdlParseContext& context) { context.PopElement(); }

void odl_action_line_directive(OdlParseContext& context, int number, const std::string* file) {
  SdlLog& log = log_of(context);
  if (file) log.sourceFile = *file;
  const int passed = odl_scanner_line() - context.directiveLine;
  log.lineOffset = static_cast<uint32_t>(std::max(number + passed - (passed > 0 ? 1 : 0), 0));
  odl_scanner_set_line(1);
  context.directiveLine = 0;
}

void odl_action_include(OdlParseContext& context, const std::string& text, bool quoted) {
  // The delimiters are kept with the text, so the two forms of include stay distinguishable: "a.h"
  // or <a.h>.
  context.includes.push_back(quoted ? "\"" + text + "\"" : "<" + text + ">");
}

// ---- Modules

void odl_action_module_head(OdlParseContext& context) {
  const Names names = names_of(context, pop(context));
  // Kept before `currentModule` changes, both for the link to the parent and for the stack.
  OdlModule* enclosing = context.currentModule;
  OdlModule* module = context.modules.FindByName(names.qualified);
  // A repeated module is reported and then reused as the current one, so its contents still have a
  // module. Its links to the enclosing module are not made again.
  if (module) {
    sdl_log_error(log_of(context), "Module \"%s\" (\"%s\") is defined twice", names.short_name,
                  names.qualified);
  } else {
    module = context.Make<OdlModule>(names.qualified, names.short_name, true);
    if (enclosing) {
      odl_link_namespace(module, enclosing, "RvNamespaceOf", "RvNamespaces");
    }
    // Elements that waited for a module of this qualified name are linked now, and dropped from
    // the pending list so that each is linked once.
    std::erase_if(context.pendingNamespaces, [&](const OdlParseContext::PendingNamespace& pending) {
      if (pending.module != names.qualified) return false;
      odl_link_namespace(pending.element, module, pending.of_name, pending.list_name);
      return true;
    });
  }
  // Pushed even when null, so that every head has one entry for its end to pop. For B inside A the
  // stack holds null, then A; ending B restores A, and ending A restores null.
  context.moduleStack.Append(enclosing);
  context.currentModule = module;
}

void odl_action_module_end(OdlParseContext& context) {
  OdlModule* module = context.currentModule;
  // Popped only when the module is the current element, so that another element on top is left
  // alone.
  if (context.currentElement == module) context.PopElement();
  context.currentModule = context.moduleStack.Pop();
}

// ---- Classes

void odl_action_interface_head(OdlParseContext& context) {
  const std::string written = pop(context);
  const Names names = names_of(context, written);
  // An earlier mention was resolved to the top-level class, and defining the name here would give
  // it a second meaning. The error is raised only when that mention was recorded for this very
  // module.
  if (is_bare_meta_name(context, written) && !find_any_class(context, names.qualified)) {
    const std::pair<std::string, std::string> taken(*context.currentModule->name, written);
    if (std::ranges::find(context.topLevelMetaNames, taken) != context.topLevelMetaNames.end()) {
      sdl_log_error(log_of(context),
                    "Class \"%s\" (\"%s\") is named in its module before its definition, where "
                    "a bare name beginning with \"Rv\" names a class of the top level until its "
                    "module defines one: define the class before its first mention, or write "
                    "\"%s\" there",
                    names.short_name, names.qualified, names.qualified);
    }
  }
  OdlClass* element = find_any_class(context, names.qualified);
  if (!element) {
    element = context.Make<OdlClass>(names.qualified, names.short_name, true);
  } else {
    // A class that was only mentioned has `defined` false and simply takes its definition here.
    // One already defined is reported, then becomes current again so that its body can be parsed.
    if (element->defined) {
      sdl_log_error(log_of(context), "Class \"%s\" (\"%s\") is defined twice", names.short_name,
                    names.qualified);
    }
    element->defined = true;
    // A class mentioned before its definition is reported at the definition.
    element->lineNo = context.CurrentLine();
    context.PushElement(element);
  }
  if (OdlModule* module = context.currentModule) {
    odl_link_namespace(element, module, "RvNamespaceClassOf", "RvNamespaceClasses");
  }
}

void odl_action_inheritance(OdlParseContext& context, size_t count) {
  std::vector<std::string> written(count);
  // The last name written is on top of the stack, so filling from the end restores the written
  // order: for A, B the first pop goes to index 1. That order is the order in which the
  // superclasses are added.
  for (size_t i = count; i-- > 0;) written[i] = pop(context);
  OdlClass* subclass = context.currentClass;
  for (const std::string& name : written) {
    OdlClass* super = odl_class_reference(context, name);
    if (!subclass || !super) continue;
    // A class of its own ancestors would make every walk of the hierarchy endless.
    if (super->HasAncestorOrSelf(subclass)) {
      sdl_log_error(log_of(context), "Class \"%s\" cannot inherit from \"%s\", its own descendant",
                    subclass->name.value_or(""), super->name.value_or(""));
      continue;
    }
    subclass->AddSuccessor("RvSuperclasses", super, true, true, false);
  }
}

void odl_action_extent(OdlParseContext& context) {
  // The text is popped whether or not there is a class, to keep the stack in step. Only the fact
  // that an extent was given is kept, for the warning in odl_action_persistent_header.
  pop(context);
  if (context.currentClass) context.currentClass->extentSpecified = true;
}

void odl_action_keys(OdlParseContext& context) {
  if (context.currentClass) context.currentClass->keysSpecified = true;
  odl_clear_texts(context);
}

// Settles the class as persistent and checks what was recorded before it, so it must run after the
// inheritance, extent and key actions.
void odl_action_persistent_header(OdlParseContext& context) {
  OdlClass* element = context.currentClass;
  if (!element) return;
  element->persistent = true;
  // A class that a transient interface named before it was defined is persistent after all.
  if (context.transientClasses.Contains(element)) {
    context.transientClasses.Remove(element);
    context.classes.Append(element);
  }
  const std::string name = element->name.value_or("");
  if (element->extentSpecified) {
    sdl_log_warning(log_of(context), "extent has been specified for persistent class \"%s\"", name);
  }
  if (element->keysSpecified) {
    sdl_log_warning(log_of(context), "key[s] has been specified for persistent class \"%s\"", name);
  }
  for (OdlClass* super : element->Superclasses()) {
    // Transient classes have `defined` false, as do classes only mentioned, so one test covers
    // both. Meta-schema names are exempt.
    if (super->defined || super->IsMetaSchemaName()) continue;
    sdl_log_error(log_of(context),
                  "Persistent class \"%s\" inherits from class \"%s\" which is transient or "
                  "undefined",
                  name, super->name.value_or(""));
  }
}

void odl_action_transient_header(OdlParseContext& context) {
  OdlClass* element = context.currentClass;
  if (!element) return;
  const std::vector<OdlClass*> supers = element->Superclasses();
  for (auto super = supers.rbegin(); super != supers.rend(); ++super) {
    // A defined superclass is a persistent one here and is an error. An undefined one takes its
    // nature from this class and becomes transient, until odl_action_persistent_header moves it
    // back.
    if ((*super)->defined) {
      sdl_log_error(log_of(context), "Transient class \"%s\" inherits from persistent class \"%s\"",
                    element->name.value_or(""), (*super)->name.value_or(""));
    } else {
      make_transient(context, *super);
    }
  }
  context.PopElement();
  // Cleared so that later headers see the class as transient: a persistent subclass is refused and
  // a transient one accepted.
  element->defined = false;
  make_transient(context, element);
}

void odl_action_nested_declaration(OdlParseContext& context, const char* what) {
  const std::string name =
      context.currentClass ? context.currentClass->name.value_or("") : std::string();
  sdl_log_warning(log_of(context), "%s defined inside body of persistent class \"%s\"", what, name);
}

// ---- Types

void odl_action_reset_basic_type(OdlParseContext& context, uint32_t kind) {
  // Starts a new descriptor. The types already collected in `pendingTypes` stay, so a list of
  // several types can be gathered one descriptor at a time.
  context.typeKind = kind;
  context.collectionKind = kOdlScalar;
  context.typeEncoding = kOdlNoEncoding;
  context.numericGiven = false;
  context.precision = context.scale = 0;
  context.lengthLimited = false;
  context.lengthLimit = 0;
  context.countLimited = false;
  context.countLimit = 0;
  context.sizeWritten = false;
}

// NULL beside another type only makes the attribute nullable: the size, precision and encoding
// that the other type gave stay in the descriptor.
void odl_action_null_type(OdlParseContext& context) {
  context.pendingTypes.push_back(std::make_unique<OdlType>(kOdlNull, kOdlScalar));
  // The flag is not needed for this: finish_attribute finds the NULL among the pending types.
  context.nullable = false;
}

void odl_action_value_type(OdlParseContext& context) {
  auto type = std::make_unique<OdlType>(context.typeKind, context.collectionKind);
  // A length limit of 0 counts as unbounded. The descriptor is not reset after the type is stored,
  // as finish_attribute still reads the sizes from it.
  type->bounded = context.lengthLimited && context.lengthLimit > 0;
  type->encodingKind = context.typeEncoding == kOdlNoEncoding ? kOdlPlain : context.typeEncoding;
  context.pendingTypes.push_back(std::move(type));
  context.nullable = false;
}

// ---- Attributes

void odl_action_class_attribute(OdlParseContext& context) {
  // The name lies above the marker, so it must be taken before pop_marker discards the rest.
  const std::string name = pop(context);
  pop_marker(context);
  const std::string* owner =
      context.currentClass && context.currentClass->name ? &*context.currentClass->name : nullptr;
  OdlAttribute* attribute = context.Make<OdlAttribute>(name, name, owner, true);
  finish_attribute(context, attribute);
}

void odl_action_shared_attribute(OdlParseContext& context) {
  const Names names = names_of(context, pop(context));
  pop_marker(context);
  OdlProperty* property = context.properties.FindProperty(names.qualified, nullptr);
  if (property) {
    // An attribute known only from a reference has `defined` false and is completed here. A second
    // definition is logged, and its settings are then applied to the same property.
    if (property->defined) {
      sdl_log_error(log_of(context), "Attribute \"%s\" defined twice", names.short_name);
    }
    property->defined = true;
    property->lineNo = context.CurrentLine();
    if (!property->LiteralValue("RvName")) {
      property->SetValue("RvName", OdlLiteralValue::String(names.short_name.c_str(), kOdlPlain));
    }
    link_to_current_class(context, property);
    context.PushElement(property);
  } else {
    property = context.Make<OdlAttribute>(names.qualified, names.short_name, nullptr, true);
  }
  property->SetValue("RvSharable", OdlLiteralValue::Boolean(1));
  // The module is looked up by the name as written, and no link is made here when none is found.
  if (OdlModule* module = context.FindModuleOf(names.written)) {
    odl_link_namespace(property, module, "RvNamespaceAttributeOf", "RvNamespaceAttributes");
  }
  // Comes last because the property found may be a relationship, which finish_attribute detects
  // and reports.
  finish_attribute(context, property);
}

void odl_action_attribute_reference(OdlParseContext& context) {
  const Names names = names_of(context, pop(context));
  pop_marker(context);
  OdlProperty* property = context.properties.FindProperty(names.qualified, nullptr);
  if (property) {
    link_to_current_class(context, property);
  } else {
    property = context.Make<OdlAttribute>(names.qualified, names.short_name, nullptr, false);
  }
  // Both paths make the property current, so the settings that follow apply to it.
  context.PushElement(property);
}

void odl_action_read_only(OdlParseContext& context) {
  // Both kinds are properties, which makes the cast valid; for another element, or none, the
  // setting is ignored.
  if (OdlElt* element = context.currentElement;
      element && (element->what == OdlElt::kAttribute || element->what == OdlElt::kRelationship)) {
    static_cast<OdlProperty*>(element)->readOnly = true;
  }
}

// ---- Property settings

void odl_action_literal(OdlParseContext& context) { OdlConvertLiteral(context); }

void odl_action_property_line(OdlParseContext& context, std::string_view property, int line) {
  if (!context.currentElement) return;
  // The value must already be stored, so this has to follow the action that converts the literal.
  // With no value of that name nothing changes.
  if (OdlAttValue* value = context.currentElement->values.FindByName(property)) value->line = line;
}

void odl_action_instance_of(OdlParseContext& context) {
  // Popped before the tests, so the stack stays in step on every path. The first class given is
  // kept; a second is logged and dropped.
  const std::string name = pop(context);
  OdlElt* element = context.currentElement;
  if (!element) return;
  if (element->rvClass) {
    sdl_log_error(log_of(context), "'rv_instance_of' specified twice for %s \"%s\"",
                  element->KindName(), element->name.value_or(""));
    return;
  }
  element->rvClass = name;
}

}  // namespace rv
