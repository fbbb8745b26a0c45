// The names in DDL statements, and the objects that are made under them.

#pragma once

#include <string>
#include <string_view>

#include "client/api/sql/meta_object.h"

namespace rv {

// A class that a statement defines or alters.
struct DDLClass {
  std::string name;  // as written
  MetaObject object;
};

// The dotted path before the last '.', empty without one; and what follows it.
std::string_view path_of(std::string_view name);
std::string_view simple_name_of(std::string_view name);

// Makes a class, an index or a dictionary in the namespace that `name` gives, or else in the
// current one.
sts_status create_named(RvContext context, Predefined meta_class, std::string_view name,
                        MetaObject& object);

// A statement may refer to a class before it is defined. A placeholder then stands in its
// namespace, under an internal name, until CREATE CLASS takes it over.
sts_status find_or_await_class(RvContext context, std::string_view name, oid_t& class_id);
// 0 when the class is not awaited.
sts_status find_placeholder_class(RvContext context, std::string_view name, oid_t& placeholder);

}  // namespace rv
