/*
 * Predicts the members that a class's stubs will have in one target language and explains the
 * first reportable pair that would share a name. odl_stub_member_clash gathers one list in a fixed
 * order: the members given to every class, then those of the class's own elements, then those of
 * its superclasses. key_of turns each member into the string by which the language tells members
 * apart, and a map from key to first holder finds the repeats. The origin and flags set while
 * gathering decide whether a repeat is reported and in which words.
 */
#include "sdl/generators/stub_members.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "sdl/generators/cxx_types.h"
#include "sdl/generators/eiffel_types.h"
#include "sdl/generators/generator.h"
#include "sdl/generators/script_types.h"
#include "sdl/model/elements.h"

namespace rv {
namespace {

// A member of a class's stubs. `origin` names the schema element that it is made for ("attribute
// \"blob\""), or what gives it to every class when `generated`; `own` says whether the element is
// the class's own rather than a superclass's.
struct StubMember {
  // The fields are filled by position, down to `sign` in objc_add and objc_root_members, so a new
  // field placed between these would shift their values.
  std::string name;
  // The number of parameters, or of colons in an Objective-C selector. Eiffel features carry 0,
  // which has no effect because their row in kLanguages does not overload.
  int arity = 0;
  // Serves as the element's identity as well as message text: two members with equal origins count
  // as one element's overloads and are not reported. An empty origin is a temporary mark, which
  // generated_members or element_members replaces.
  std::string origin;
  bool own = true;
  bool generated = false;
  char sign = 0;  // Objective-C's '+' of a class method, '-' of an instance method
  // An Eiffel routine's formal argument, which may not be named like a feature of its class.
  bool argument = false;
};

// What a language's generator makes. Java and C++ overload a name by its parameters, and an
// Objective-C selector holds their number; PHP and Python do not, and PHP reads a method's name in
// any case.
struct Language {
  SdlLanguage language;
  const char* name;
  bool overloads;
  bool ignores_case;
};

// A language without a row here gets no check at all, since odl_stub_member_clash returns nothing
// for it. The quoted name goes into the messages as it stands.
constexpr Language kLanguages[] = {
    {SdlLanguage::kJava, "Java", true, false},
    {SdlLanguage::kCxx, "C++", true, false},
    {SdlLanguage::kPhp, "PHP", false, true},
    {SdlLanguage::kPython, "Python", false, false},
    {SdlLanguage::kObjectiveC, "Objective-C", true, false},
    {SdlLanguage::kEiffel, "Eiffel", false, true},
};

using Members = std::vector<StubMember>;

std::string upper(std::string_view name) { return OdlGenerator::UpperFirst(name); }
std::string lower(std::string_view name) { return OdlGenerator::LowerFirst(name); }

// Adds members that have no sign and count as the class's own; element_members clears `own`
// afterwards when the shape is a superclass's.
void add(Members& out, const std::string& origin,
         std::initializer_list<std::pair<std::string, int>> members) {
  for (const auto& [name, arity] : members) out.push_back({name, arity, origin});
}

// C++ has its own test of which types get element accessors, while Java, PHP and Python share that
// of the script types. An attribute `blobSize` meets the getBlobSize() of `blob` only where this
// returns true.
bool has_elements(SdlLanguage language, const ValueType& type) {
  return language == SdlLanguage::kCxx ? cxx_has_element_accessors(type)
                                       : script_type(type).elements;
}

// Serves Java, C++, PHP and Python. With the arity after a slash, an attribute `blob` gives
// getBlobAttribute/1, getBlob/0, setBlob/1 and removeBlob/0, then whatever its nullability, the
// language and its type add.
void attribute_members(SdlLanguage language, const AttributeShape& attribute, Members& out) {
  const std::string u = upper(attribute.name);
  const std::string origin = "attribute \"" + attribute.name + "\"";
  add(out, origin,
      {{"get" + u + "Attribute", 1}, {"get" + u, 0}, {"set" + u, 1}, {"remove" + u, 0}});
  if (attribute.nullable) add(out, origin, {{"is" + u + "Null", 0}});
  if (language != SdlLanguage::kCxx) add(out, origin, {{"is" + u + "DefaultValue", 0}});
  if (has_elements(language, attribute.type)) {
    add(out, origin,
        {{"get" + u + "Size", 0}, {"get" + u + "Elements", 3}, {"set" + u + "Elements", 4}});
  }
  // A dictionary has an origin of its own, so that a clash with its attribute is reported and not
  // taken for overloading. A dictionary `name` gives getNameDictionary/1 and an attribute
  // `nameDictionary` gives getNameDictionary/0: these are two methods in Java and C++, but a clash
  // in PHP and Python.
  for (const OdlElt* dictionary : attribute.dictionaries) {
    const std::string name = odl_simple_name(*dictionary);
    const std::string d = upper(name);
    const std::string of = "dictionary \"" + name + "\"";
    add(out, of,
        {{"get" + d + "Dictionary", 1},
         {"lookup" + d, 2},
         {lower(name) + "Iterator", 2},
         {lower(name) + "Iterator", 4}});
  }
}

void relationship_members(const RelationshipShape& relationship, Members& out) {
  const std::string u = upper(relationship.name);
  const std::string origin = "relationship \"" + relationship.name + "\"";
  add(out, origin,
      {{"get" + u + "Relationship", 1}, {"get" + u, 0}, {"set" + u, 1}, {"clear" + u, 0}});
  // The size, iterator and list-changing members exist for a to-many relationship only. An
  // attribute `itemsSize` therefore clashes with a to-many `items` over getItemsSize(), but not
  // with a to-one `items`.
  if (relationship.toOne) return;
  add(out, origin,
      {{"get" + u + "Size", 0},
       {lower(relationship.name) + "Iterator", 0},
       {"prepend" + u, 1},
       {"append" + u, 1},
       {"remove" + u, 1}});
}

void index_members(SdlLanguage language, const IndexShape& index, Members& out) {
  const std::string u = upper(index.name);
  const std::string origin = "index \"" + index.name + "\"";
  // The arities grow with the criteria: a lookup takes one argument for each and an iterator two.
  // With two criteria the lookup has 3 arguments and the iterators 5 and 8, so in Java this lookup
  // can stand beside a dictionary's two-argument lookup of the same name, which an index of one
  // criterion could not.
  const int keys = static_cast<int>(index.criteria.size());
  add(out, origin,
      {{"get" + u + "Index", 1},
       {"lookup" + u, 1 + keys},
       {lower(index.name) + "Iterator", 1 + 2 * keys},
       {lower(index.name) + "Iterator", 4 + 2 * keys}});
  if (language != SdlLanguage::kCxx) add(out, origin, {{"lookupObjects" + u, 1 + keys}});
}

// Spells out the defaults of `own` and `generated` only to reach `sign`, which follows them. The
// sign must be '+' or '-': a zero would make key_of and member_text treat the selector as a plain
// method.
void objc_add(Members& out, const std::string& origin, char sign,
              std::initializer_list<std::pair<std::string, int>> members) {
  for (const auto& [name, arity] : members) out.push_back({name, arity, origin, true, false, sign});
}

// The Objective-C stubs name a getter by the element itself, and a class method's cache ID by it
// and "CID".
void objc_attribute_members(const AttributeShape& attribute, Members& out) {
  const std::string a = lower(attribute.name), u = upper(attribute.name);
  const std::string origin = "attribute \"" + attribute.name + "\"";
  objc_add(out, origin, '+', {{a + "CID", 0}, {"get" + u + "Attribute", 1}});
  objc_add(out, origin, '-',
           {{a, 0}, {"set" + u, 1}, {"remove" + u, 0}, {"is" + u + "DefaultValue", 0}});
  if (attribute.nullable) objc_add(out, origin, '-', {{"is" + u + "Null", 0}});
  if (cxx_has_element_accessors(attribute.type)) {
    objc_add(out, origin, '-', {{a + "Size", 0}, {a + "Elements", 3}, {"set" + u + "Elements", 4}});
  }
  // These are all class methods, so they can meet only other '+' selectors, never a getter or
  // setter.
  for (const OdlElt* dictionary : attribute.dictionaries) {
    const std::string name = odl_simple_name(*dictionary);
    const std::string of = "dictionary \"" + name + "\"";
    objc_add(out, of, '+',
             {{lower(name) + "DictionaryCID", 0},
              {"get" + upper(name) + "Dictionary", 1},
              {"lookup" + upper(name), 2},
              {lower(name) + "Enumerator", 4}});
  }
}

// The "Num" forms make neighbouring names meet: a to-many `items` gives -appendNumItems:, and so
// does a to-many `numItems`, as "append" before its own capitalised name.
void objc_relationship_members(const RelationshipShape& relationship, Members& out) {
  const std::string r = lower(relationship.name), q = upper(relationship.name);
  const std::string origin = "relationship \"" + relationship.name + "\"";
  objc_add(out, origin, '+', {{r + "CID", 0}, {"get" + q + "Relationship", 1}});
  objc_add(out, origin, '-', {{r, 0}, {"set" + q, 1}, {"clear" + q, 0}});
  if (relationship.toOne) return;
  objc_add(out, origin, '-',
           {{r + "Size", 0},
            {r + "Enumerator", 0},
            {"prepend" + q, 1},
            {"append" + q, 1},
            {"appendNum" + q, 1},
            {"remove" + q, 1},
            {"removeNum" + q, 1}});
}

// All of an index's selectors are class methods. With one criterion the lookups take 2 arguments
// and the enumerator 6; unlike the Java and C++ iterators, the enumerator has a single form.
void objc_index_members(const IndexShape& index, Members& out) {
  const int keys = static_cast<int>(index.criteria.size());
  const std::string origin = "index \"" + index.name + "\"";
  objc_add(out, origin, '+',
           {{lower(index.name) + "IndexCID", 0},
            {"get" + upper(index.name) + "Index", 1},
            {"lookup" + upper(index.name), 1 + keys},
            {"lookupObjects" + upper(index.name), 1 + keys},
            {lower(index.name) + "Enumerator", 4 + 2 * keys}});
}

// The Eiffel stubs name a class's features in lower case after its elements: `blob`, get_blob,
// get_blob_size... In proxy mode they read and write through RVOBJECT; in storable mode each value
// has a field (`blob_`) and a once feature with its position, which a subclass redefines.
std::string eiffel_lower(std::string_view name) {
  // Folds ASCII letters only and adds no underscores: `blobSize` becomes blobsize, which does not
  // meet the get_blob_size of a byte array `blob`, whereas an attribute `blob_size` does. Other
  // bytes stay as they are.
  std::string text(name);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return text;
}

void eiffel_add(Members& out, const std::string& origin, std::initializer_list<std::string> names) {
  for (const std::string& name : names) out.push_back({name, 0, origin});
}

// Records a formal argument in the same list as the features, so that the one search by key also
// finds an argument named like a feature.
void eiffel_argument(Members& out, const std::string& origin, const std::string& name) {
  StubMember member{name, 0, origin};
  member.argument = true;
  out.push_back(member);
}

// Decides by the type name that the Eiffel generator would write, in the mode opposite to
// `storable`, and ignores case in the comparison. The attribute's element must be set and be an
// OdlAttribute, because the cast does not check it.
bool eiffel_byte_array(bool storable, const AttributeShape& attribute) {
  const std::string type =
      EiffelTypeName(EiffelMode{!storable}, static_cast<const OdlAttribute&>(*attribute.element));
  return eiffel_lower(type) == "array [natural_8]";
}

void eiffel_attribute_members(bool storable, const AttributeShape& attribute, Members& out) {
  const std::string a = eiffel_lower(attribute.name);
  const std::string origin = "attribute \"" + attribute.name + "\"";
  const bool bytes = eiffel_byte_array(storable, attribute);
  // The storable members replace the proxy ones and are not added to them, hence the early return:
  // there is no remove_, is_..._null or get_..._size here. The argument new_blob of set_blob is
  // what an attribute called `new_blob` would run into.
  if (storable) {
    eiffel_add(out, origin, {a + "_", a, "set_" + a, "field_position_of_" + a});
    eiffel_argument(out, origin, "new_" + a);
    if (bytes) eiffel_add(out, origin, {"get_" + a + "_elements", "set_" + a + "_elements"});
    return;
  }
  // The value is readable both as blob and as get_blob, so an attribute named `get_blob` clashes
  // with `blob` in proxy mode.
  eiffel_add(out, origin,
             {"get_" + a + "_attribute", a, "get_" + a, "is_" + a + "_default_value", "set_" + a,
              "remove_" + a});
  if (attribute.nullable) eiffel_add(out, origin, {"is_" + a + "_null"});
  if (bytes) {
    eiffel_add(out, origin,
               {"get_" + a + "_elements", "get_" + a + "_size", "set_" + a + "_elements"});
  }
}

void eiffel_relationship_members(bool storable, const RelationshipShape& relationship,
                                 Members& out) {
  const std::string r = eiffel_lower(relationship.name);
  const std::string origin = "relationship \"" + relationship.name + "\"";
  if (storable) {
    // The field position comes before the test of `successor` because a writable to-one
    // relationship has one even when it gets no other feature.
    if (!relationship.readOnly && relationship.toOne) {
      eiffel_add(out, origin, {"field_position_of_" + r});
    }
    if (!relationship.successor || relationship.readOnly) return;
    const auto& element = static_cast<const OdlRelationship&>(*relationship.element);
    const bool named = element.collectionKind == kOdlNamedContainer;
    const bool hash_table =
        named && eiffel_lower(element.containerName.value_or("")) == "rv_hash_table";
    // A to-many relationship gets the field and its reader whatever its container. A to-one
    // relationship gets them when it has no named container or when that container is
    // rv_hash_table; with another named container only its field position remains.
    if (!relationship.toOne || !named || hash_table) eiffel_add(out, origin, {r + "_", r});
    // Only a plain to-one relationship has a setter, and with it an argument whose name must be
    // kept free.
    if (relationship.toOne && !named) {
      eiffel_add(out, origin, {"set_" + r});
      eiffel_argument(out, origin, "new_" + r);
    }
    return;
  }
  // A proxy gives a relationship without a successor no features at all, not even the field
  // position that storable mode may give.
  if (!relationship.successor) return;
  eiffel_add(out, origin, {"get_" + r + "_relationship", r, "get_" + r});
  if (!relationship.toOne) {
    eiffel_add(out, origin, {r + "_size", "get_" + r + "_size", r + "_iterator"});
  }
  // A read-only relationship keeps its readers, sizes and iterator, added above, and gets none of
  // the changing features below.
  if (relationship.readOnly) return;
  eiffel_add(out, origin, {"set_" + r, "clear_" + r});
  if (relationship.toOne) return;
  eiffel_add(out, origin,
             {"prepend_" + r, "append_" + r, "append_after_" + r, "append_num_" + r, "remove_" + r,
              "remove_num_" + r});
}

void eiffel_element_members(bool storable, const ClassShape& shape, Members& out) {
  for (const AttributeShape& attribute : shape.attributes) {
    eiffel_attribute_members(storable, attribute, out);
  }
  for (const RelationshipShape& relationship : shape.relationships) {
    eiffel_relationship_members(storable, relationship, out);
  }
  // Storable classes have no name constants. In proxy mode a dictionary or index `blob` gives
  // blob_name, which an attribute `blob_name` would also give.
  if (storable) return;
  // A constant with each index's and each entry-point dictionary's name.
  for (const IndexShape& index : shape.indexes) {
    eiffel_add(out, "index \"" + index.name + "\"", {eiffel_lower(index.name) + "_name"});
  }
  for (const AttributeShape& attribute : shape.attributes) {
    for (const OdlElt* dictionary : attribute.dictionaries) {
      const std::string name = odl_simple_name(*dictionary);
      eiffel_add(out, "dictionary \"" + name + "\"", {eiffel_lower(name) + "_name"});
    }
  }
}

// The features of RVOBJECT, the proxies' base class, that the stubs call or that create them,
// beside its readers and writers of values.
constexpr const char* kRvObjectFeatures[] = {"rvdb",
                                             "oid",
                                             "is_null",
                                             "is_default_value",
                                             "remove_value",
                                             "get_list_size",
                                             "get_byte_list_elements",
                                             "set_byte_list_elements",
                                             "get_successor",
                                             "get_successor_size",
                                             "get_successors_upcast",
                                             "set_successor",
                                             "set_successors",
                                             "clear_successors",
                                             "prepend_successor",
                                             "append_successor",
                                             "add_successor_after",
                                             "add_successors",
                                             "remove_successor",
                                             "remove_successors",
                                             "make_from_rvoid",
                                             "make_from_rvclass",
                                             "make_factory",
                                             "make_namespace"};
// The features of RV_STORABLE, the storable classes' base, that their stubs call, beside its
// readers and writers of values by position.
constexpr const char* kRvStorableFeatures[] = {"db",
                                               "is_obsolete",
                                               "is_persistent",
                                               "field_position_of",
                                               "check_persistence",
                                               "rv_get_successor_by_position",
                                               "rv_set_successor",
                                               "rv_get_byte_list_elements",
                                               "rv_set_byte_list_elements"};

void eiffel_generated_members(bool storable, const ClassShape& shape, Members& out) {
  const std::string base = storable ? "RV_STORABLE" : "RVOBJECT";
  // The base features and the value routines are taken for the same mode, since a storable class
  // and a proxy inherit from different bases. Their origin is the base's name, which the message
  // quotes; the class's creation feature carries its own text instead.
  if (storable) {
    for (const char* feature : kRvStorableFeatures) eiffel_add(out, base, {feature});
  } else {
    for (const char* feature : kRvObjectFeatures) eiffel_add(out, base, {feature});
    eiffel_add(out, "the creation feature of the class", {"make_" + eiffel_lower(shape.name)});
  }
  // The routine names come from the Eiffel type mapping, so a routine added there is reserved here
  // without a second list to keep up. One that repeats a listed feature does no harm, because both
  // have the same origin.
  for (const std::string& routine : EiffelValueRoutines(EiffelMode{!storable})) {
    eiffel_add(out, base, {eiffel_lower(routine)});
  }
  if (storable) return;
  // RVOBJECT's readers and writers under the storable names of their types, which the stubs do not
  // call but which it has all the same.
  for (const char* type : {"real", "integer_64", "decimal", "time_interval"}) {
    // Each type reserves four names, for example get_real, get_reals, set_real and set_reals.
    const std::string t(type);
    eiffel_add(out, base, {"get_" + t, "get_" + t + "s", "set_" + t, "set_" + t + "s"});
  }
}

// Adds the members of one class's elements, for the class itself or for one of its superclasses.
// The builders it calls know nothing of inheritance, so what sets a superclass's members apart is
// written in afterwards.
void element_members(SdlLanguage language, bool storable, const ClassShape& shape, bool own,
                     Members& out) {
  // Marks where this call's members begin. The loop at the end must touch nothing before it, or
  // the class's own members would be relabelled as a superclass's.
  const size_t first = out.size();
  const bool objc = language == SdlLanguage::kObjectiveC;
  if (language == SdlLanguage::kEiffel) {
    eiffel_element_members(storable, shape, out);
    // A proxy subclass inherits its ancestors' creation features.
    if (!own && !storable) eiffel_add(out, "", {"make_" + eiffel_lower(shape.name)});
  } else {
    for (const AttributeShape& attribute : shape.attributes) {
      objc ? objc_attribute_members(attribute, out) : attribute_members(language, attribute, out);
    }
    for (const RelationshipShape& relationship : shape.relationships) {
      objc ? objc_relationship_members(relationship, out) : relationship_members(relationship, out);
    }
    for (const IndexShape& index : shape.indexes) {
      objc ? objc_index_members(index, out) : index_members(language, index, out);
    }
  }
  if (own) return;
  // The suffix keeps origins distinct as well as readable: without it, an attribute `blob` in the
  // class and another in a superclass would have equal origins and pass for one element's
  // overloads.
  for (size_t i = first; i < out.size(); ++i) {
    // Only the inherited Eiffel creation feature arrives with an empty origin. It is marked as
    // generated, though the class's own elements may still clash with it.
    if (out[i].origin.empty()) {
      out[i].origin = "the creation feature of class '" + shape.fullName + "'";
      out[i].generated = true;
    } else {
      out[i].origin += " of class '" + shape.fullName + "'";
    }
    out[i].own = false;
  }
}

// The methods of NSObject, the root class, and of RvObject, the stubs' base class, that a stub's
// label-less selectors could redeclare: those without arguments and those with one (a selector of
// more arguments has labels in NSObject). A getter named `hash`, `class` or `copy` would replace
// the root class's method, on which collections, the runtime and memory management depend.
constexpr const char* kNsObjectInstanceMethods[] = {"class",
                                                    "superclass",
                                                    "hash",
                                                    "self",
                                                    "description",
                                                    "debugDescription",
                                                    "isProxy",
                                                    "retain",
                                                    "release",
                                                    "autorelease",
                                                    "retainCount",
                                                    "zone",
                                                    "init",
                                                    "dealloc",
                                                    "finalize",
                                                    "copy",
                                                    "mutableCopy",
                                                    "classForCoder",
                                                    "classForKeyedArchiver",
                                                    "classForArchiver",
                                                    "classForPortCoder",
                                                    "autoContentAccessingProxy",
                                                    "observationInfo",
                                                    "className"};
// The names stand without their colon, since the arity carries it: isEqual gets the key -isEqual/1
// and is written -isEqual:. A getter `isEqual` takes no argument and is a different selector.
constexpr const char* kNsObjectInstanceMethods1[] = {"isEqual",
                                                     "isKindOfClass",
                                                     "isMemberOfClass",
                                                     "respondsToSelector",
                                                     "conformsToProtocol",
                                                     "performSelector",
                                                     "methodForSelector",
                                                     "doesNotRecognizeSelector",
                                                     "forwardingTargetForSelector",
                                                     "forwardInvocation",
                                                     "methodSignatureForSelector",
                                                     "replacementObjectForCoder",
                                                     "replacementObjectForKeyedArchiver",
                                                     "replacementObjectForArchiver",
                                                     "replacementObjectForPortCoder",
                                                     "awakeAfterUsingCoder",
                                                     "setObservationInfo"};
// Class methods are kept in separate lists because the sign is part of the key: an attribute
// `version` gives -version, which does not meet +version.
constexpr const char* kNsObjectClassMethods[] = {"load",
                                                 "initialize",
                                                 "new",
                                                 "alloc",
                                                 "class",
                                                 "superclass",
                                                 "description",
                                                 "debugDescription",
                                                 "hash",
                                                 "version",
                                                 "classFallbacksForKeyedArchiver"};
constexpr const char* kNsObjectClassMethods1[] = {"allocWithZone",
                                                  "copyWithZone",
                                                  "mutableCopyWithZone",
                                                  "instancesRespondToSelector",
                                                  "conformsToProtocol",
                                                  "instanceMethodForSelector",
                                                  "instanceMethodSignatureForSelector",
                                                  "isSubclassOfClass",
                                                  "resolveClassMethod",
                                                  "resolveInstanceMethod",
                                                  "setVersion"};
// RvObject's methods that the stubs call, with their numbers of arguments.
constexpr std::pair<const char*, int> kRvObjectMethods[] = {
    {"getRvDatabase", 0},    {"initWithClass", 1},
    {"removeValue", 1},      {"isNull", 1},
    {"isDefaultValue", 1},   {"getListSize", 1},
    {"getListElements", 4},  {"getTextElements", 4},
    {"setListElements", 5},  {"setTextElements", 5},
    {"clearSuccessors", 1},  {"getSuccessor", 1},
    {"setSuccessor", 2},     {"getSuccessors", 1},
    {"getSuccessorSize", 1}, {"successorEnumerator", 1},
    {"setSuccessors", 2},    {"prependSuccessor", 2},
    {"appendSuccessor", 2},  {"addSuccessors", 2},
    {"removeSuccessors", 2}, {"removeSuccessor", 2}};

// Adds the inherited selectors under origins that name their class, so a message can say where the
// other method comes from. generated_members then marks them as generated.
void objc_root_members(Members& out) {
  const std::string root = "the root class NSObject";
  const auto each = [&](std::span<const char* const> names, char sign, int arity) {
    for (const char* name : names) out.push_back({name, arity, root, true, false, sign});
  };
  each(kNsObjectInstanceMethods, '-', 0);
  each(kNsObjectInstanceMethods1, '-', 1);
  each(kNsObjectClassMethods, '+', 0);
  each(kNsObjectClassMethods1, '+', 1);
  // Arity decides here too: a to-many relationship `value` gives -removeValue:, which RvObject has
  // with one argument, while an attribute `value` gives -removeValue, which is free.
  for (const auto& [name, arity] : kRvObjectMethods) {
    out.push_back({name, arity, "their base class RvObject", true, false, '-'});
  }
}

// The members that the generator gives every class, and those of the binding's base class that a
// stub could redeclare: its database, which every accessor reads, and Java's class object.
void generated_members(SdlLanguage language, bool storable, const ClassShape& shape, Members& out) {
  // These members go in first, so that a clash with an element finds the generated one as the
  // holder of the key; the message for that case relies on it.
  const size_t first = out.size();
  switch (language) {
    case SdlLanguage::kEiffel:
      eiffel_generated_members(storable, shape, out);
      break;
    // Overloads are listed once for each arity, as each has its own key. An attribute
    // `instanceNumber` gives getInstanceNumber/0 and passes beside the generated
    // getInstanceNumber/1, but an attribute `class` gives getClass/0, which is taken.
    case SdlLanguage::kJava:
      add(out, "",
          {{"getClass", 1},
           {"getInstanceNumber", 1},
           {"getOwnInstanceNumber", 1},
           {"instanceIterator", 1},
           {"instanceIterator", 2},
           {"ownInstanceIterator", 1},
           {"ownInstanceIterator", 2},
           {"getRvDatabase", 0},
           {"getClass", 0}});
      break;
    case SdlLanguage::kCxx:
      add(out, "",
          {{"facCtor", 2},
           {"getClass", 1},
           {"instanceIterator", 1},
           {"getInstanceNumber", 1},
           {"create", 1},
           {"getRvDatabase", 0}});
      break;
    // Without overloading one entry for each name is enough, and arity no longer helps: here
    // `instanceNumber` does clash over getInstanceNumber. The create method holds the class's
    // name, so what it reserves differs from class to class.
    case SdlLanguage::kPhp:
    case SdlLanguage::kPython:
      add(out, "",
          {{"getClass", 1},
           {"getInstanceNumber", 1},
           {"getOwnInstanceNumber", 1},
           {"instanceIterator", 1},
           {"ownInstanceIterator", 1},
           {"create" + shape.name, 1},
           {"getRvDatabase", 0}});
      break;
    case SdlLanguage::kObjectiveC:
      objc_add(out, "", '+',
               {{"clsCID", 0},
                {"getClass", 1},
                {"instanceEnumerator", 1},
                {"instanceNumber", 1},
                {"ownInstanceEnumerator", 1},
                {"ownInstanceNumber", 1}});
      objc_add(out, "", '-', {{"init", 1}, {"description", 0}});
      objc_root_members(out);
      break;
    default:
      break;
  }
  // Gives the entries added with an empty origin their wording, chosen by arity: those without
  // arguments are put down to the base class. An entry for which that would be untrue needs an
  // origin of its own when it is added.
  for (size_t i = first; i < out.size(); ++i) {
    out[i].generated = true;
    if (!out[i].origin.empty()) continue;
    out[i].origin =
        out[i].arity == 0 ? "their base class" : "the members that every class is given";
  }
}

// The class's superclasses and theirs, each once, nearest first; the meta-schema's are the
// binding's own.
void collect_superclasses(const OdlClass& cls, std::vector<OdlClass*>& out) {
  for (OdlClass* super : cls.Superclasses()) {
    // Leaving out a binding class also ends the walk there, so nothing above it is visited.
    if (!super || super->IsBindingClass()) continue;
    // The class goes into the list before the recursion, and this test then skips it, which is
    // what ends the walk on a cyclic hierarchy. With B and C both under A, a class with the
    // superclasses B and C yields B, A, C.
    if (std::find(out.begin(), out.end(), super) != out.end()) continue;
    out.push_back(super);
    collect_superclasses(*super, out);
  }
}

// Builds the string that is equal for two members exactly when the language cannot tell them
// apart. The getter of a blob's size becomes getBlobSize/0 in Java, getblobsize in PHP,
// getBlobSize in Python and -blobSize/0 in Objective-C.
std::string key_of(const Language& language, const StubMember& member) {
  std::string key = member.name;
  if (language.ignores_case) {
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
  }
  if (language.overloads) key += "/" + std::to_string(member.arity);
  if (member.sign) key.insert(key.begin(), member.sign);
  return key;
}

// How the language writes the member: a method and its parentheses, or an Objective-C selector.
std::string member_text(SdlLanguage language, const StubMember& member) {
  if (language == SdlLanguage::kEiffel) return member.name;
  if (!member.sign) return member.name + "()";
  // The colons all follow the name, as the selectors have no further labels: a class method
  // lookupName of arity 2 is written +lookupName::.
  std::string text = std::string(1, member.sign) + member.name;
  for (int i = 0; i < member.arity; ++i) text += ":";
  return text;
}

}  // namespace

// Returns the first clash in gathering order and not a list of them, so a schema with several
// shows the next one only after a rename.
std::optional<std::string> odl_stub_member_clash(SdlLanguage language, const ClassShape& shape,
                                                 bool storable) {
  const auto found = std::find_if(std::begin(kLanguages), std::end(kLanguages),
                                  [&](const Language& l) { return l.language == language; });
  // No result here means that nothing was compared. The element is needed below to find the
  // superclasses.
  if (found == std::end(kLanguages) || !shape.element) return std::nullopt;
  // Only Eiffel has storable stubs, so the flag is dropped for the other languages.
  storable = storable && language == SdlLanguage::kEiffel;
  Members members;
  generated_members(language, storable, shape, members);
  element_members(language, storable, shape, true, members);
  std::vector<OdlClass*> superclasses;
  collect_superclasses(*shape.element, superclasses);
  for (OdlClass* super : superclasses) {
    if (super == shape.element) continue;  // a cycle, which the schema's check reports
    element_members(language, storable, odl_class_shape(*super), false, members);
  }
  // The map points into `members`, which must not grow from here on. emplace leaves the first
  // holder of a key in place, so a member of the class's own is the holder when a superclass's
  // repeats it.
  std::map<std::string, const StubMember*> seen;
  for (const StubMember& member : members) {
    const auto [at, added] = seen.emplace(key_of(*found, member), &member);
    if (added) continue;
    const StubMember& first = *at->second;
    // One element's own overloads, the generator's own members, a clash between two
    // superclasses, which is theirs to report, and the arguments of two routines.
    if (first.origin == member.origin || (!first.own && !member.own)) continue;
    // A superclass's clash with a generated member is left to the check of that superclass, where
    // the element is its own.
    if (first.generated && (member.generated || !member.own)) continue;
    if (first.argument && member.argument) continue;
    // Uses the later member's spelling, which in PHP and Eiffel may differ in case from the
    // holder's.
    const std::string text = member_text(language, member);
    // An argument and a feature may come in either order, so the roles are sorted out first. With
    // attributes `x` and `new_x` in storable mode, the argument is that of `x` and the feature is
    // `new_x` itself.
    if (first.argument || member.argument) {
      const StubMember& argument = first.argument ? first : member;
      const StubMember& feature = first.argument ? member : first;
      return feature.origin + " would give its Eiffel stubs the feature " + text +
             ", which is the name of an argument that " + argument.origin +
             " gives its setter; rename one of them in the schema";
    }
    // The tests above leave only an element of the class itself as the other side, so the advice
    // is to rename that one; a generated name cannot be changed in the schema.
    if (first.generated) {
      return member.origin + " would give its " + found->name + " stubs a second " + text +
             ", beside that of " + first.origin + "; rename it in the schema";
    }
    // The class's own element first, then the superclass's.
    const StubMember& one = member.own ? member : first;
    const StubMember& other = member.own ? first : member;
    return one.origin + " and " + other.origin + " would both give its " + found->name +
           " stubs the member " + text + "; rename one of them in the schema";
  }
  return std::nullopt;
}

}  // namespace rv
