/*
 * Builds and checks the elements of a parsed schema, which form a graph of named values and named
 * relationships to other elements. Constructing an element also registers it: it enters the
 * context's lists or its owner's, links itself to the current class where it belongs to one, and
 * may be pushed so that elements built after it attach to it. The order in which elements are
 * constructed therefore decides the structure. Name clashes and overlong names are logged, not
 * thrown, and construction goes on. The CheckDefined methods look across elements and so make
 * sense only once the references between them have been filled in. Inheritance questions are
 * answered by walks over the "RvSuperclasses" relationship that remember visited classes.
 */
#include "sdl/model/elements.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <unordered_set>

#include "runtime/files.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

// Indexed by the Kind value, so the order has to follow the enumeration. The texts appear in error
// messages.
constexpr const char* kKindNames[] = {
    "Attribute", "Relationship", "Class",  "Index",      "EntryPointDictionary",
    "Operation", "RvMethod",     "Module", "Collection", "Argument",
};

// False both when the element has no such relationship and when the relationship holds no element
// of that name.
bool holds_named(const OdlElt& element, std::string_view property, std::string_view name) {
  const OdlEltList<OdlElt>* successors = element.Successors(property);
  return successors && successors->FindByName(name);
}

std::string short_text(const OdlElt& element) {
  return element.name ? *element.name : std::string();
}

}  // namespace

// ---- OdlElt

OdlElt::OdlElt(OdlParseContext& context, Kind what, std::optional<std::string> name, bool defined)
    : context(context), name(std::move(name)), what(what), defined(defined) {
  // The position is taken from the context at construction, so for an element that is only
  // referred to it is the place of the reference. CheckDefined prints it later, when the parser
  // has moved on.
  lineNo = context.CurrentLine();
  filename = context.CurrentSourceName();
}

SdlLog& OdlElt::log() const { return context.session.log; }

const char* OdlElt::KindName(Kind kind) {
  // The lower bound is tested before the cast, as a negative value would turn into a huge index. A
  // kind outside the table gives an empty text, never null.
  return kind >= 0 && static_cast<size_t>(kind) < std::size(kKindNames) ? kKindNames[kind] : "";
}

const char* OdlElt::KindName() const { return KindName(what); }

bool OdlElt::IsMetaSchemaName() const { return name && name->starts_with(kMetaSchemaPrefix); }

// A class with the meta-schema prefix counts as a binding class as long as it is undefined. Once
// the schema defines it, it counts only if its name is among kBindingMetaClasses.
bool OdlElt::IsBindingClass() const {
  if (what != kClass || !IsMetaSchemaName()) return false;
  return !defined || std::ranges::find(kBindingMetaClasses, std::string_view(*name)) !=
                         std::end(kBindingMetaClasses);
}

// Falls back to an empty text both when "RvName" is missing or no literal and when the literal has
// no text, so callers may use the result without a null test.
const char* OdlElt::GetNameProperty() const {
  const OdlLiteralValue* value = LiteralValue("RvName");
  const char* text = value ? value->text() : nullptr;
  return text ? text : "";
}

const OdlLiteralValue* OdlElt::LiteralValue(std::string_view property) const {
  const OdlAttValue* value = values.FindByName(property);
  return value ? value->literal() : nullptr;
}

// Null means that the relationship was never given a value. Callers have to test for it before
// they iterate.
const OdlEltList<OdlElt>* OdlElt::Successors(std::string_view property) const {
  const OdlRelValue* value = relValues.FindByName(property);
  return value ? &value->successors.elements : nullptr;
}

// More than a query: a property that already has a value is also logged as an error, so this is
// only for places where a second value is a mistake.
bool OdlElt::IsValueDefined(std::string_view property) {
  if (!values.FindByName(property)) return false;
  sdl_log_error(log(), "Attribute \"%s\" in %s \"%s\" is specified twice", property, KindName(),
                short_text(*this));
  return true;
}

// The first value wins: a second one for the same property is logged and dropped. SetValue is the
// counterpart that replaces the value without complaint.
void OdlElt::AddValue(std::string_view property, std::unique_ptr<OdlValue> value) {
  if (IsValueDefined(property)) return;
  values.Append(std::make_unique<OdlAttValue>(property, std::move(value)));
}

void OdlElt::SetValue(std::string_view property, std::unique_ptr<OdlValue> value) {
  if (OdlAttValue* held = values.FindByName(property)) {
    held->value = std::move(value);
    return;
  }
  values.Append(std::make_unique<OdlAttValue>(property, std::move(value)));
}

void OdlElt::SetName(std::string_view short_name) {
  // The string_view need not end in a terminator, so it is copied into a string before its
  // characters are passed as a C string. The copy lives until the end of the statement.
  SetValue("RvName", OdlLiteralValue::String(std::string(short_name).c_str(), kOdlPlain));
}

// Creates the relationship's value on first use and then adds the successor. The ordered, owned
// and preset arguments count only on that first call; later calls for the same relationship ignore
// them.
void OdlElt::AddSuccessor(std::string_view relationship, OdlElt* successor, bool ordered,
                          bool owned, bool preset) {
  OdlRelValue* value = relValues.FindByName(relationship);
  if (!value) {
    value = relValues.Append(std::make_unique<OdlRelValue>(relationship, ordered, owned));
    value->written = preset;
  } else if (value->successors.elements.FindByName(successor->GetNameProperty())) {
    sdl_log_error(log(), "%s \"%s\" is specified twice in value of \"%s\" in %s \"%s\"",
                  successor->KindName(), short_text(*successor), relationship, KindName(),
                  short_text(*this));
    return;
  }
  value->successors.Add(successor, log());
}

void OdlElt::CheckNameLength(std::string_view what_name, std::string_view short_name,
                             bool capitalised) {
  // A name of exactly kOdlMaxNameLength still passes.
  if (short_name.size() <= kOdlMaxNameLength) return;
  // Here what_name becomes part of the format string, so it must not contain a percent sign; the
  // constructors pass fixed words. The placeholders stay in the text for sdl_log_error to fill.
  const std::string format = std::string(capitalised ? "Name" : "name") + " of " +
                             std::string(what_name) +
                             " \"%s\" (\"%s\") too long (%d characters, %d allowed)";
  sdl_log_error(log(), format, short_name, short_text(*this), short_name.size(), kOdlMaxNameLength);
}

void OdlElt::CheckDefined() {
  // Names with the meta-schema prefix may be used without a definition in the schema, so they are
  // not reported.
  if (defined || IsMetaSchemaName()) return;
  sdl_log_error(log(), "%s \"%s\" is not defined (see %s%sline %d)", KindName(), short_text(*this),
                filename.value_or(""), filename ? " " : "", lineNo);
}

// ---- OdlClass

OdlClass::OdlClass(OdlParseContext& context, std::string_view qualified_name,
                   std::string_view short_name, bool defined)
    : OdlElt(context, kClass, std::string(qualified_name), defined) {
  // The lookup has to come before the Append below, or each class would find itself and be
  // reported. A duplicate is only logged; it still joins the list.
  if (context.classes.FindByName(qualified_name, true)) {
    sdl_log_error(log(), "Class \"%s\" specified twice", qualified_name);
  }
  CheckNameLength("class", short_name);
  context.classes.Append(this);
  // A class that is merely referred to is not pushed, so properties that follow do not attach to
  // it.
  if (defined) context.PushElement(this);
  SetName(short_name);
}

// Returns the direct superclasses in their stored order, as a new vector. Null entries and
// successors that are not classes are left out, which makes the cast valid and spares the walks
// below a null test.
std::vector<OdlClass*> OdlClass::Superclasses() const {
  std::vector<OdlClass*> supers;
  if (const OdlEltList<OdlElt>* list = Successors("RvSuperclasses")) {
    for (OdlElt* element : *list) {
      if (element && element->what == kClass) supers.push_back(static_cast<OdlClass*>(element));
    }
  }
  return supers;
}

// Returns the first class on the walk that holds the property in the given list, or null. With
// include_self false the starting class is not tested, but its ancestors are still searched.
OdlClass* OdlClass::FindOwner(std::string_view property_list, std::string_view property,
                              bool include_self) {
  // Depth first in the order of the superclasses; a shared ancestor is searched once.
  std::unordered_set<const OdlClass*> visited;
  // The flag says whether the class itself is to be tested. Only the starting entry can carry
  // false.
  std::vector<std::pair<OdlClass*, bool>> pending{{this, include_self}};
  while (!pending.empty()) {
    const auto [candidate, tried] = pending.back();
    pending.pop_back();
    // Classes are marked when taken off the stack, not when put on it, which keeps the order truly
    // depth first. A class can therefore wait twice: for D with superclasses B and A, where B also
    // derives from A, A is pushed by both and its second turn ends here.
    if (!visited.insert(candidate).second) continue;
    if (tried && holds_named(*candidate, property_list, property)) return candidate;
    const std::vector<OdlClass*> supers = candidate->Superclasses();
    // Pushed in reverse so that the first superclass is on top. For D with superclasses B and C,
    // both derived from A, the order is D, B, A, C.
    for (auto super = supers.rbegin(); super != supers.rend(); ++super) {
      if (!visited.contains(*super)) pending.emplace_back(*super, true);
    }
  }
  return nullptr;
}

OdlClass* OdlClass::FindAttributeOwner(std::string_view attribute, bool include_self) {
  return FindOwner("RvAttributes", attribute, include_self);
}

OdlClass* OdlClass::FindRelationshipOwner(std::string_view relationship, bool include_self) {
  return FindOwner("RvRelationships", relationship, include_self);
}

// Searches level by level, the class itself first, and returns the attribute and not its owner.
// For D with superclasses B and C, both derived from A, the order is D, B, C, A, so C's attribute
// comes before A's, whereas FindOwner would reach A first.
OdlElt* OdlClass::HasAttribute(std::string_view attribute) {
  std::unordered_set<const OdlClass*> visited{this};
  std::deque<OdlClass*> pending{this};
  while (!pending.empty()) {
    OdlClass* candidate = pending.front();
    pending.pop_front();
    if (const OdlEltList<OdlElt>* attributes = candidate->Successors("RvAttributes")) {
      if (OdlElt* found = attributes->FindByName(attribute)) return found;
    }
    for (OdlClass* super : candidate->Superclasses()) {
      if (visited.insert(super).second) pending.push_back(super);
    }
  }
  return nullptr;
}

// True also when the class itself has the meta-schema prefix. The order of the walk does not
// matter for a yes or no answer, so classes are marked as they are pushed and none waits twice.
bool OdlClass::IsMetaSchemaDerived() {
  std::unordered_set<const OdlClass*> visited{this};
  std::vector<OdlClass*> pending{this};
  while (!pending.empty()) {
    OdlClass* candidate = pending.back();
    pending.pop_back();
    if (candidate->IsMetaSchemaName()) return true;
    for (OdlClass* super : candidate->Superclasses()) {
      if (visited.insert(super).second) pending.push_back(super);
    }
  }
  return false;
}

// Compares pointers, not names, so two elements for the same class name count as different. A null
// argument gives false, because the walk never holds a null class.
bool OdlClass::HasAncestorOrSelf(const OdlClass* other) {
  std::unordered_set<const OdlClass*> visited{this};
  std::vector<OdlClass*> pending{this};
  while (!pending.empty()) {
    OdlClass* candidate = pending.back();
    pending.pop_back();
    if (candidate == other) return true;
    for (OdlClass* super : candidate->Superclasses()) {
      if (visited.insert(super).second) pending.push_back(super);
    }
  }
  return false;
}

// Appends to the caller's list, whose existing entries are kept and not repeated. For D with
// superclasses B and C, both derived from A, an empty list becomes RvObject, A, B, C. D itself is
// the starting point and is not added.
void OdlClass::CollectAncestors(OdlClassList& list) {
  std::unordered_set<const OdlClass*> visited;
  // Each class after all of its ancestors: a post-order walk, superclasses in their order.
  const auto collect = [&](auto& self, OdlClass* of) -> void {
    const std::vector<OdlClass*> supers = of->Superclasses();
    // A class without superclasses is treated as deriving from RvObject, which is why the root
    // comes first. It is taken from the context, or made there if the schema never mentions it.
    if (supers.empty()) {
      if (list.FindByName("RvObject")) return;
      OdlClass* root = context.FindClass("RvObject");
      if (!root) {
        // Made undefined and then marked, so that it does not become the current class.
        root = context.Make<OdlClass>("RvObject", "RvObject", false);
        root->defined = true;
        root->implicitRoot = true;
      }
      list.Append(root);
      return;
    }
    for (OdlClass* super : supers) {
      if (!visited.insert(super).second) continue;
      self(self, super);
      // The test by name also covers RvObject when it is a declared superclass: the call above has
      // then already appended it as the root.
      if (!super->name || !list.FindByName(*super->name)) list.Append(super);
    }
  };
  collect(collect, this);
}

// After the general check, looks for property names that clash within the class or with something
// inherited. Both kinds of property share one set of names, so an attribute may repeat neither an
// attribute nor a relationship of an ancestor.
void OdlClass::CheckDefined() {
  OdlElt::CheckDefined();
  const std::string class_name = short_text(*this);
  const auto check = [&](std::string_view own, std::string_view other, const char* kind,
                         const char* other_kind) {
    const OdlEltList<OdlElt>* properties = Successors(own);
    if (!properties) return;
    for (OdlElt* property : *properties) {
      if (!property || !property->name) continue;
      const std::string& property_name = *property->name;
      if (holds_named(*this, other, property_name)) {
        sdl_log_error(log(),
                      "Both relationship and attribute with name \"%s\" are defined in class "
                      "\"%s\"",
                      property_name, class_name);
      }
      // The name is looked up among inherited properties of its own kind and then of the other
      // kind. If attribute "Size" meets an inherited relationship "Size", the message says that
      // the attribute is redefining the relationship.
      for (const auto& [list, inherited] : {std::pair{own, kind}, std::pair{other, other_kind}}) {
        for (OdlClass* super : Superclasses()) {
          // The search starts at each superclass and not at this class, which would find its own
          // property. The break ends the search of one list after the first owner, and the other
          // list is still searched.
          if (OdlClass* owner = super->FindOwner(list, property_name, true)) {
            sdl_log_error(log(),
                          "%s \"%s\" in class \"%s\" is redefining the %s inherited from "
                          "class \"%s\"",
                          property->what == kAttribute ? "Attribute" : "Relationship",
                          property_name, class_name, inherited, short_text(*owner));
            break;
          }
        }
      }
    }
  };
  check("RvAttributes", "RvRelationships", "attribute", "relationship");
  check("RvRelationships", "RvAttributes", "relationship", "attribute");
}

// ---- Properties

OdlProperty::OdlProperty(OdlParseContext& context, Kind what, std::string_view qualified_name,
                         std::string_view short_name, const std::string* class_name, bool defined,
                         std::string_view class_property)
    : OdlElt(context, what, std::string(qualified_name), defined) {
  if (class_name) className = *class_name;
  // The property belongs to whichever class is current at this moment, and the link is made both
  // ways: the class gets it as a successor and it records the class. Without a current class it is
  // only entered in the context's list.
  if (OdlClass* owner = context.currentClass) {
    owner->AddSuccessor(class_property, this, false, true, false);
    classes.Append(owner);
  }
  context.properties.Append(this);
  if (what == kAttribute) {
    CheckNameLength("attribute", short_name);
  } else {
    // The false makes the message begin with a lower-case "name" for relationships.
    CheckNameLength("relationship", short_name, false);
  }
  SetName(short_name);
}

OdlAttribute::OdlAttribute(OdlParseContext& context, std::string_view qualified_name,
                           std::string_view short_name, const std::string* class_name, bool defined)
    : OdlProperty(context, kAttribute, qualified_name, short_name, class_name, defined,
                  "RvAttributes") {
  // Pushed only after the base constructor has linked it to its class, entered it in the list and
  // named it. An undefined attribute is not pushed.
  if (defined) context.PushElement(this);
}

// Uses only the first successor; null means that the attribute has no "RvEntryPoint" relationship.
OdlElt* OdlAttribute::GetEntryPoint() const {
  const OdlEltList<OdlElt>* entry = Successors("RvEntryPoint");
  return entry ? entry->front() : nullptr;
}

// Writes to standard output and not to the session's log. Missing texts print as empty and flags
// as 0 or 1; a precision of 10 with a scale of 2 prints as "10-2".
void OdlAttribute::Dump() const {
  std::printf("Property:className:%s\n", className.value_or("").c_str());
  std::printf("Property:readOnly:%d\n", readOnly ? 1 : 0);
  std::printf("OdlElt:name:%s\n", name.value_or("").c_str());
  std::printf("OdlElt:lineNo:%d\n", lineNo);
  std::printf("OdlElt:filename:%s\n", filename.value_or("").c_str());
  std::printf("OdlElt:what:%d\n", static_cast<int>(what));
  std::printf("OdlElt:defined:%d\n", defined ? 1 : 0);
  std::printf("OdlElt:written:%d\n", written ? 1 : 0);
  std::printf("OdlElt:modified:%d\n", modified ? 1 : 0);
  std::printf("OdlElt:precScaleDefined:%d\n", precScaleDefined ? 1 : 0);
  std::printf("OdlElt:precScale:%u-%u\n", precision, scale);
  std::printf("OdlElt:maxSizeDefined:%d\n", maxSizeDefined ? 1 : 0);
  std::printf("OdlElt:maxSize:%u\n", maxSize);
  std::printf("OdlElt:encoding:%u\n", encoding);
  std::printf("OdlElt:maxElementsDefined:%d\n", maxElementsDefined ? 1 : 0);
  std::printf("OdlElt:maxElements:%u\n", maxElements);
  std::printf("OdlElt:rvClass:%s\n", rvClass.value_or("").c_str());
  std::printf("OdlElt:rvOid:%u\n", rvOid);
}

OdlRelationship::OdlRelationship(OdlParseContext& context, std::string_view qualified_name,
                                 std::string_view short_name, const std::string* class_name,
                                 bool defined)
    : OdlProperty(context, kRelationship, qualified_name, short_name, class_name, defined,
                  "RvRelationships") {
  if (defined) context.PushElement(this);
}

OdlElt* OdlRelationship::GetInverse() const {
  const OdlEltList<OdlElt>* inverse = Successors("RvInverseRelationship");
  return inverse ? inverse->front() : nullptr;
}

// Besides the relationship's own definition this checks the classes it leads to, which may be
// declared later in the schema than the relationship itself.
void OdlRelationship::CheckDefined() {
  OdlElt::CheckDefined();
  const OdlEltList<OdlElt>* targets = Successors("RvSuccessors");
  if (!targets) return;
  for (OdlElt* target : *targets) {
    if (!target || target->defined || target->IsMetaSchemaName()) continue;
    // An undefined class of the class list has been reported by its own check.
    if (target->what == kClass && context.classes.Contains(static_cast<OdlClass*>(target))) {
      continue;
    }
    sdl_log_error(log(),
                  "Class \"%s\", which is transient or undefined, is successor of the "
                  "relationship \"%s\"",
                  short_text(*target), GetNameProperty());
  }
}

// ---- The others

OdlIndex::OdlIndex(OdlParseContext& context, std::string_view qualified_name,
                   std::string_view short_name)
    : OdlElt(context, kIndex, std::string(qualified_name), true) {
  if (context.indexes.FindByName(qualified_name, true)) {
    sdl_log_error(log(), "Index \"%s\" defined twice", qualified_name);
  }
  CheckNameLength("index", short_name);
  context.indexes.Append(this);
  if (OdlClass* owner = context.currentClass) {
    // Links index and class in both directions. The index's side is owned and starts as not
    // written; the class's side is the reverse, not owned and with its written mark set from the
    // start.
    AddSuccessor("RvClasses", owner, false, true, false);
    owner->AddSuccessor("RvIndexes", this, false, false, true);
  }
  context.PushElement(this);
  SetName(short_name);
}

OdlModule::OdlModule(OdlParseContext& context, std::string_view qualified_name,
                     std::string_view short_name, bool defined)
    : OdlElt(context, kModule, std::string(qualified_name), defined) {
  if (context.modules.FindByName(qualified_name, true)) {
    sdl_log_error(log(), "Module \"%s\" specified twice", qualified_name);
  }
  CheckNameLength("module", short_name);
  context.modules.Append(this);
  // Only a defined module is pushed, so a mere reference to a module does not change what the
  // following elements belong to.
  if (defined) context.PushElement(this);
  SetName(short_name);
}

OdlEntryPointDictionary::OdlEntryPointDictionary(OdlParseContext& context,
                                                 std::string_view qualified_name,
                                                 std::string_view short_name)
    : OdlElt(context, kEntryPointDictionary, std::string(qualified_name), true) {
  // Looked up before the dictionary enters the list, or it would find itself. As with the other
  // elements, a duplicate is logged and kept.
  if (context.entryPointDictionaries.FindByName(qualified_name, true)) {
    sdl_log_error(log(), "Entry Point Dictionary \"%s\" defined twice", qualified_name);
  }
  context.entryPointDictionaries.Append(this);
  CheckNameLength("entry-point dictionary", short_name);
  context.PushElement(this);
  SetName(short_name);
}

OdlRvMethod::OdlRvMethod(OdlParseContext& context, std::string_view method_name,
                         std::string_view source)
    : OdlElt(context, kRvMethod, std::string(method_name), true) {
  context.methods.Append(this);
  // The link goes one way, from the method to its class; nothing is added to the class here.
  if (OdlClass* owner = context.currentClass) {
    AddSuccessor("RvMethodOf", owner, false, true, false);
  }
  context.PushElement(this);
  SetValue("RvSource", OdlLiteralValue::String(std::string(source).c_str(), kOdlPlain));
}

OdlOperation::OdlOperation(OdlParseContext& context, std::string_view name,
                           std::unique_ptr<OdlType> result, uint32_t op_flag)
    : OdlElt(context, kOperation, std::string(name), true),
      opFlag(op_flag),
      returnType(std::move(result)) {
  // Operations are kept in a list of the class itself and not as successors, so the relationship
  // lookups do not see them.
  if (OdlClass* owner = context.currentClass) owner->operations.Append(this);
  // This makes the operation the current element, which is how the arguments constructed next find
  // it.
  context.PushElement(this);
}

// An argument belongs to the operation that is the current element, so it has to be constructed
// while that operation is on top. If something else or nothing is current, it is attached nowhere
// and no error is logged. It never pushes itself, so the arguments of one operation follow each
// other as siblings.
OdlArgument::OdlArgument(OdlParseContext& context, std::string_view name, uint32_t mode,
                         std::unique_ptr<OdlType> type)
    : OdlElt(context, kArgument, std::string(name), false), mode(mode), type(std::move(type)) {
  OdlElt* current = context.currentElement;
  if (!current || current->what != kOperation) return;
  auto* operation = static_cast<OdlOperation*>(current);
  if (operation->arguments.FindByName(name, true)) {
    sdl_log_error(log(), "OdlArgument \"%s\" specified twice in operation \"%s\"", name,
                  operation->name.value_or(""));
  }
  // Appended even after the error above, so the operation's list keeps the number and order of
  // arguments as they were constructed.
  operation->arguments.Append(this);
}

}  // namespace rv
