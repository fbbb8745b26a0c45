// The documentation that the PHP and Python stubs both give the accessors of attributes and
// relationships. The attribute entries take the fields N (the attribute's name), A (the name with
// a capital first letter), D (the class of its descriptor) and T (the type of its value).

#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "sdl/generators/template.h"

namespace rv::script_docs {

inline const std::vector<std::string> kAttributeDescriptor = {
    "Gets the <b>$(N)</b> attribute descriptor.", std::string(kTechniqueLine1),
    std::string(kTechniqueLine2), "@param RvDatabase db the database containing the attribute",
    "@return $(D) the attribute descriptor object"};

inline const std::vector<std::string> kGet = {"Gets the <b>$(N)</b> attribute value.",
                                              "@return $(T) the value", "@see set$(A)()",
                                              "@see remove$(A)()"};

inline const std::vector<std::string> kSet = {"Sets the <b>$(N)</b> attribute value.",
                                              "@param $(T) val the new value", "@see get$(A)()",
                                              "@see remove$(A)()"};

inline const std::vector<std::string> kRemove = {
    "Removes the current <b>$(N)</b> attribute value.",
    "Falls back to the default value is there is one.  If the attribute",
    "has no default value, it must be set to a new value before commit.", "@see get$(A)()",
    "@see set$(A)()"};

inline const std::vector<std::string> kIsNull = {
    "Check if nullable attribute value is set to RV_NULL.",
    "@return boolean true if set to RV_NULL", "@see get$(A)()", "@see set$(A)()"};

inline const std::vector<std::string> kIsDefaultValue = {
    "Check if attribute value is set to its default value.",
    "@return boolean true if set to default value", "@see get$(A)()", "@see set$(A)()"};

inline const std::vector<std::string> kListSize = {
    "Gets the <b>$(N)</b> attribute list size.", "@return the number of elements in the list",
    "@see set$(A)Elements()", "@see get$(A)Elements()"};

inline const std::vector<std::string> kSetElements = {
    "Writes a portion of an array of elements to the <b>$(N)</b> attribute value.",
    "@param $(T) value an array of elements",
    "@param int offset offset from which to start writing characters",
    "@param int len number of characters to write",
    "@param boolean discardAfter truncate the remaining part of the attribute",
    "@see get$(A)Elements()",
    "@see get$(A)Size()"};

// The documentation of a relationship's accessors. The entries take the fields R (the
// relationship's name), U (the name with a capital first letter), r (with a small one), C (the
// successor class) and P (the class of the relationship's descriptor).

inline const std::vector<std::string> kRelationshipDescriptor = {
    "Gets the <b>$(R)</b> relationship descriptor.", std::string(kTechniqueLine1),
    std::string(kTechniqueLine2), "@param RvDatabase db a database",
    "@return $(P) a relationship descriptor object"};

inline const std::vector<std::string> kClearSuccessors = {
    "Removes all <b>$(R)</b> successors.  When the minimum cardinality",
    "is 1, a new successor must be set before commit."};

inline const std::vector<std::string> kGetSuccessor = {"Gets the <b>$(R)</b> sucessor object.",
                                                       "@return $(C) an object "};

inline const std::vector<std::string> kSetSuccessor = {
    "Sets the <b>$(R)</b> successor object. It is not necessary to clear the",
    "relationship before setting a new successor.", "@param $(C) succ the new successor object",
    "@see get$(U)()", "@see clear$(U)()"};

inline const std::vector<std::string> kGetSuccessors = {
    "Gets the <b>$(R)</b> relationship's successors.", "@return array($(C)) an array of objects",
    "@see get$(U)Size()", "@see $(r)Iterator()"};

inline const std::vector<std::string> kCountSuccessors = {
    "Counts the <b>$(R)</b> relationship's successors.", "@return int the number of successors",
    "@see get$(U)()", "@see $(r)Iterator()"};

inline const std::vector<std::string> kSuccessorIterator = {
    "Opens an iterator on the <b>$(R)</b> relationship's successors.",
    "@return RvObjectIterator an object iterator", "@see get$(U)()", "@see get$(U)Size()"};

inline const std::vector<std::string> kSetSuccessors = {
    "Sets the <b>$(R)</b> relationship's successors.",
    "@param array($(C)) succs an array of objects",
    "@see get$(U)()",
    "@see get$(U)Size()",
    "@see $(r)Iterator()",
    "@see remove$(U)()"};

inline const std::vector<std::string> kPrependSuccessor = {
    "Inserts one object at the beginning of the existing <b>$(R)</b> successors list.",
    "@param $(C) succ the object to add",
    "@see get$(U)()",
    "@see get$(U)Size()",
    "@see $(r)Iterator()",
    "@see set$(U)()",
    "@see remove$(U)()"};

inline const std::vector<std::string> kAppendSuccessors = {
    "Adds one object to the end of the existing <b>$(R)</b> successors list.",
    "or",
    "Adds multiple objects to the end of the existing <b>$(R)</b> successors list.",
    "@param $(C)|array($(C)) succ one object or an array of objects to add",
    "@see get$(U)()",
    "@see set$(U)()",
    "@see remove$(U)()",
    "@see get$(U)Size()",
    "@see $(r)Iterator()"};

inline const std::vector<std::string> kRemoveSuccessors = {
    "Removes objects from the <b>$(R)</b> successors list.",
    "@param $(C)|array($(C)) succ one object or an array of objects to remove",
    "@see get$(U)()",
    "@see set$(U)()",
    "@see get$(U)Size()",
    "@see $(r)Iterator()"};

// The writers of a to-many relationship that take one successor or several: their documentation,
// their name and the binding's calls for several and for one.
struct OneOrSeveral {
  const std::vector<std::string>* docs;
  const char* name;
  const char* several;
  const char* one;
};
inline const OneOrSeveral kOneOrSeveralWriters[] = {
    {&kAppendSuccessors, "append", "addSuccessors", "appendSuccessor"},
    {&kRemoveSuccessors, "remove", "removeSuccessors", "removeSuccessor"}};

// The relationship's fields with those of the writer: name, several and one.
inline Fields writer_fields(Fields fields, const OneOrSeveral& writer) {
  fields.set("name", writer.name).set("several", writer.several).set("one", writer.one);
  return fields;
}

// A reader's entries and, for a relationship that is not read-only, the see-lines of its writers.
inline std::vector<std::string> with_writers(std::vector<std::string> entries, bool writable,
                                             std::initializer_list<const char*> writers = {
                                                 "@see set$(U)()", "@see remove$(U)()"}) {
  if (writable) entries.insert(entries.end(), writers.begin(), writers.end());
  return entries;
}

}  // namespace rv::script_docs
