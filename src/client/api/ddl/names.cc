/*
 * Splits dotted names and makes the schema objects that carry them. An object stores only its
 * simple name, and its namespace is a link. A reference to a class tries the class itself, then
 * its placeholder, and only then makes a placeholder, through the same creation step as other
 * named objects.
 */
#include "client/api/ddl/names.h"

#include "client/api/sql/schema_names.h"
#include "client/objects/session/error_record.h"
#include "ravonel/schema.h"

namespace rv {
namespace {

// Whatever is neither a class nor an index gets the dictionary link, so another kind needs its own
// case here.
Predefined namespace_link_of(Predefined meta_class) {
  if (meta_class == Predefined::kClass) return Predefined::kNamespaceClassOf;
  return meta_class == Predefined::kIndex ? Predefined::kNamespaceIndexOf
                                          : Predefined::kNamespaceDictionaryOf;
}

std::string placeholder_name_of(std::string_view name) {
  const std::string_view simple = simple_name_of(name);
  // Keeps the path with its last dot: "a.b.C" gives "a.b." followed by the internal name made from
  // "C".
  return std::string(name.substr(0, name.size() - simple.size())) + RvSQLMakeInternalName(simple);
}

}  // namespace

std::string_view path_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  return name.substr(0, dot == name.npos ? 0 : dot);
}

// Without a dot, npos + 1 wraps to 0 and the whole name is returned.
std::string_view simple_name_of(std::string_view name) { return name.substr(name.rfind('.') + 1); }

sts_status create_named(RvContext context, Predefined meta_class, std::string_view name,
                        MetaObject& object) {
  std::string qualified;
  RV_TRY(RvSQLQualifyName(context, name, qualified));
  const std::string path(path_of(qualified));
  oid_t name_space = 0;
  // Looked up before Create, so an unknown namespace leaves no object behind.
  if (!path.empty()) RV_TRY(RvCtxGetNamespace(context, &name_space, path.c_str()));

  RV_TRY(object.Create(meta_class));
  RV_TRY(object.SetString(Predefined::kName, std::string(simple_name_of(name))));
  return name_space != 0 ? object.Link(namespace_link_of(meta_class), name_space) : sts::SUCCESS;
}

sts_status find_placeholder_class(RvContext context, std::string_view name, oid_t& placeholder) {
  const sts_status status = RvSQLResolveClassName(context, placeholder, placeholder_name_of(name));
  // Nothing here resets placeholder when the class is missing, so callers pass it in as 0.
  return status == sts::NOSUCHCLASS ? sts::SUCCESS : status;
}

sts_status find_or_await_class(RvContext context, std::string_view name, oid_t& class_id) {
  const sts_status status = RvSQLResolveClassName(context, class_id, name);
  if (status != sts::NOSUCHCLASS) return status;
  // A second reference finds the placeholder that the first one made, so both share it.
  RV_TRY(find_placeholder_class(context, name, class_id));
  if (class_id != 0) return sts::SUCCESS;

  MetaObject placeholder(context);
  RV_TRY(create_named(context, Predefined::kClass, placeholder_name_of(name), placeholder));
  class_id = placeholder.oid();
  return sts::SUCCESS;
}

}  // namespace rv
