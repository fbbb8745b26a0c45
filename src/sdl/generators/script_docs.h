// The documentation that the PHP and Python stubs both give the accessors of an attribute. The
// entries take the fields N (the attribute's name), A (the name with a capital first letter), D
// (the class of its descriptor) and T (the type of its value).

#pragma once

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

}  // namespace rv::script_docs
