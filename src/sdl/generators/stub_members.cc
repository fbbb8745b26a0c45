#include "sdl/generators/stub_members.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "sdl/generators/cxx_types.h"
#include "sdl/generators/generator.h"
#include "sdl/generators/script_types.h"
#include "sdl/model/elements.h"

namespace rv {
namespace {

// A member of a class's stubs. `origin` names the schema element that it is made for ("attribute
// \"blob\""), or what gives it to every class when `generated`; `own` says whether the element is
// the class's own rather than a superclass's.
struct StubMember {
  std::string name;
  int arity = 0;
  std::string origin;
  bool own = true;
  bool generated = false;
  char sign = 0;  // Objective-C's '+' of a class method, '-' of an instance method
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

constexpr Language kLanguages[] = {
    {SdlLanguage::kJava, "Java", true, false},
    {SdlLanguage::kCxx, "C++", true, false},
    {SdlLanguage::kPhp, "PHP", false, true},
    {SdlLanguage::kPython, "Python", false, false},
    {SdlLanguage::kObjectiveC, "Objective-C", true, false},
};

using Members = std::vector<StubMember>;

std::string upper(std::string_view name) { return OdlGenerator::UpperFirst(name); }
std::string lower(std::string_view name) { return OdlGenerator::LowerFirst(name); }

void add(Members& out, const std::string& origin,
         std::initializer_list<std::pair<std::string, int>> members) {
  for (const auto& [name, arity] : members) out.push_back({name, arity, origin});
}

bool has_elements(SdlLanguage language, const ValueType& type) {
  return language == SdlLanguage::kCxx ? cxx_has_element_accessors(type)
                                       : script_type(type).elements;
}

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
  const int keys = static_cast<int>(index.criteria.size());
  add(out, origin,
      {{"get" + u + "Index", 1},
       {"lookup" + u, 1 + keys},
       {lower(index.name) + "Iterator", 1 + 2 * keys},
       {lower(index.name) + "Iterator", 4 + 2 * keys}});
  if (language != SdlLanguage::kCxx) add(out, origin, {{"lookupObjects" + u, 1 + keys}});
}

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

void element_members(SdlLanguage language, const ClassShape& shape, bool own, Members& out) {
  const size_t first = out.size();
  const bool objc = language == SdlLanguage::kObjectiveC;
  for (const AttributeShape& attribute : shape.attributes) {
    objc ? objc_attribute_members(attribute, out) : attribute_members(language, attribute, out);
  }
  for (const RelationshipShape& relationship : shape.relationships) {
    objc ? objc_relationship_members(relationship, out) : relationship_members(relationship, out);
  }
  for (const IndexShape& index : shape.indexes) {
    objc ? objc_index_members(index, out) : index_members(language, index, out);
  }
  if (own) return;
  for (size_t i = first; i < out.size(); ++i) {
    out[i].origin += " of class '" + shape.fullName + "'";
    out[i].own = false;
  }
}

// The members that the generator gives every class, and those of the binding's base class that a
// stub could redeclare: its database, which every accessor reads, and Java's class object.
void generated_members(SdlLanguage language, const ClassShape& shape, Members& out) {
  const size_t first = out.size();
  switch (language) {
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
      objc_add(out, "", '-', {{"init", 1}, {"description", 0}, {"getRvDatabase", 0}});
      break;
    default:
      break;
  }
  for (size_t i = first; i < out.size(); ++i) {
    out[i].generated = true;
    out[i].origin =
        out[i].arity == 0 ? "their base class" : "the members that every class is given";
  }
}

// The class's superclasses and theirs, each once, nearest first; the meta-schema's are the
// binding's own.
void collect_superclasses(const OdlClass& cls, std::vector<OdlClass*>& out) {
  for (OdlClass* super : cls.Superclasses()) {
    if (!super || super->IsMetaSchemaName()) continue;
    if (std::find(out.begin(), out.end(), super) != out.end()) continue;
    out.push_back(super);
    collect_superclasses(*super, out);
  }
}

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
std::string member_text(const StubMember& member) {
  if (!member.sign) return member.name + "()";
  std::string text = std::string(1, member.sign) + member.name;
  for (int i = 0; i < member.arity; ++i) text += ":";
  return text;
}

}  // namespace

std::optional<std::string> odl_stub_member_clash(SdlLanguage language, const ClassShape& shape) {
  const auto found = std::find_if(std::begin(kLanguages), std::end(kLanguages),
                                  [&](const Language& l) { return l.language == language; });
  if (found == std::end(kLanguages) || !shape.element) return std::nullopt;
  Members members;
  generated_members(language, shape, members);
  element_members(language, shape, true, members);
  std::vector<OdlClass*> superclasses;
  collect_superclasses(*shape.element, superclasses);
  for (OdlClass* super : superclasses) {
    if (super == shape.element) continue;  // a cycle, which the schema's check reports
    element_members(language, odl_class_shape(*super), false, members);
  }
  std::map<std::string, const StubMember*> seen;
  for (const StubMember& member : members) {
    const auto [at, added] = seen.emplace(key_of(*found, member), &member);
    if (added) continue;
    const StubMember& first = *at->second;
    // One element's own overloads, the generator's own members, and a clash between two
    // superclasses, which is theirs to report.
    if (first.origin == member.origin || (!first.own && !member.own)) continue;
    if (first.generated && !member.own) continue;
    const std::string text = member_text(member);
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
