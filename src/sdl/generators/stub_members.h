// The members that the stubs of a language give a class, each with the schema element it is made
// for, so that a run can refuse a schema whose names would give two members of one name before it
// writes anything.
//
// Every generator names the members of an attribute, relationship, index or dictionary after it:
// "get", "set", "remove", "is" and the like before the capitalised name, "Size", "Elements",
// "Attribute", "Relationship", "Null", "Iterator" and the like after it. So `blob` and `blobSize`
// both give a getBlobSize(), and an attribute `instanceNumber` gives the getInstanceNumber() that
// every class has. A stub extends the stubs of its superclasses, so their members count too, and
// those of the binding's base classes: Objective-C's root class NSObject (a getter `hash` would
// replace its -hash), Eiffel's RVOBJECT or RV_STORABLE. Eiffel writes the names in lower case with
// underscores (get_blob_size), and a storable setter's argument is named after its attribute.

#pragma once

#include <optional>
#include <string>

#include "sdl/generators/schema_walk.h"
#include "sdl/session/session.h"

namespace rv {

// Why the stubs of `language` for the class cannot be made: two of its members, or one of its
// members and one that the generator gives every class or that the binding's base class has, would
// have one name (and, where the language overloads, one number of parameters). Names both schema
// elements. Nothing when the members are all distinct.
// `storable` gives Eiffel's storable stubs in place of its proxies.
std::optional<std::string> odl_stub_member_clash(SdlLanguage language, const ClassShape& shape,
                                                 bool storable = false);

}  // namespace rv
