// Attributes, their type objects and their default values.

#include <fmt/core.h>

#include "client/api/ddl/steps.h"
#include "client/api/frame.h"
#include "ravonel/updates.h"
#include "sql/compiler/core/constants.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/plan/variable.h"

namespace rv {
namespace {

using enum Predefined;

// The types whose description holds a maximum size. For others a size in the statement's
// description is ignored, both in the type object and in an index criterion.
bool takes_max_size(TypeCode type) {
  using enum TypeCode;
  return type == kString || type == kStringList || type == kBytes || type == kAudio ||
         type == kImage || type == kVideo;
}

// The type object may be new or already in use by an attribute being altered. A limit that the
// statement leaves out is therefore removed, not skipped: altering a string of at most 40 to one
// without a limit arrives with max_size 0, and the stored 40 must go.
sts_status describe_type(const MetaObject& object, const RvSQLTypeDesc& desc) {
  RV_TRY(object.SetInteger(kBasicType, static_cast<int32_t>(desc.type)));
  // Asked of the element type, so that a list of numerics gets the precision and scale of its
  // elements.
  if (RvSQLListElementType(desc.type) == TypeCode::kNumeric) {
    RV_TRY(object.SetIntegers(kPrecisionScale, {desc.precision, desc.scale}));
  }
  if (takes_max_size(desc.type)) {
    RV_TRY(desc.max_size > 0 ? object.SetInteger(kMaxSize, desc.max_size)
                             : object.RemoveValue(kMaxSize));
  }
  if (RvSQLIsListType(desc.type)) {
    RV_TRY(desc.max_elements > 0 ? object.SetIntegers(kMaxElements, {desc.max_elements})
                                 : object.RemoveValue(kMaxElements));
  }
  if (desc.encoding <= SqlEncoding::kAscii) return sts::SUCCESS;
  return object.SetInteger(kCharacterEncoding, static_cast<int32_t>(desc.encoding));
}

}  // namespace

// Describes an attribute that need not exist yet as an index key, so that constraints can be tried
// before the class is made. Size and encoding are filled in just where the statement gives them;
// otherwise the criterion keeps its defaults.
RvCriterionAttribute criterion_of(const RvSQLAttributeDescription& description) {
  const RvSQLTypeDesc& desc = description.type;
  RvCriterionAttribute criterion = {.name = fmt::format("\"{}\"", description.name),
                                    .type = desc.type,
                                    .nullable = !description.not_null};
  if (takes_max_size(desc.type) && desc.max_size > 0) {
    criterion.max_size = static_cast<uint32_t>(desc.max_size);
  }
  if (desc.encoding > SqlEncoding::kAscii) {
    criterion.info.encoding = static_cast<RvCharacterEncoding>(desc.encoding);
  }
  return criterion;
}

namespace {

// Expects a constant, or a call whose arguments are all constants, which stands for a list. The
// casts are not tested, so the statement must have been checked for this before.
RvSQLVariable value_of_constant(const RvSQLValueNode& node) {
  if (const auto* scalar = node.as<RvSQLConstantNode>()) {
    return {scalar->value, RvSQLDeclaredType(*scalar)};
  }
  const auto& list = *node.as<RvSQLBuiltinCallNode>();
  std::vector<SqlValue> elements;
  for (const RvSQLValueNode* element : list.arguments) {
    elements.push_back(element->as<RvSQLConstantNode>()->value);
  }
  return RvSQLVariable::List(list.result.type, elements, list.result.encoding);
}

// The caller makes sure that there is a default value, since the pointer is followed at once.
sts_status store_default(RvUserAppli& app, const MetaObject& attribute,
                         const RvSQLAttributeDescription& description) {
  const RvSQLValueNode& node = *description.default_value;
  const TypeCode own_type = RvSQLNodeType(node);
  // A null default needs no conversion and is stored with the type RV_NULL, whatever the
  // attribute's type.
  if (own_type == TypeCode::kNull) return attribute.SetValue(kDefaultValue, RV_NULL, nullptr);

  // An attribute of type ANY gives nothing to convert to, so the constant keeps its own type.
  const TypeCode type = description.type.type == TypeCode::kAny ? own_type : description.type.type;
  RvSQLVariable value = value_of_constant(node);
  RvSQLApiValue converted;
  // A scalar that converts without yielding data is refused like one that fails. A list may come
  // without data, and its count then tells its length.
  if (failed(value.GetApiValue(app, type, converted)) || (!converted.data && !converted.is_list)) {
    return app.Fail(sts::INVALID_DEFAULTVALUE, description.name);
  }
  const SqlEncoding encoding = RvSQLNodeEncoding(node);
  const RvTypeCode code =
      RV_ENCODED_TYPE(type, encoding > SqlEncoding::kAscii ? encoding : SqlEncoding::kNone);
  return attribute.SetValue(kDefaultValue, code, converted.data,
                            converted.is_list ? converted.count : 0);
}

}  // namespace

sts_status add_attribute(RvContext context, const DDLClass& owner,
                         const RvSQLAttributeDescription& description) {
  // Before anything is made, so that the statement fails rather than the check at the commit.
  RV_TRY(appli_of(context)->CheckSchemaNameSize(description.name));
  MetaObject attribute(context);
  RV_TRY(attribute.Create(kAttribute));
  RV_TRY(configure_attribute(context, attribute, description));
  // Linked last, so the class receives the attribute with its name, type and default already set.
  return owner.object.Link(kAttributes, attribute.oid());
}

sts_status configure_attribute(RvContext context, const MetaObject& attribute,
                               const RvSQLAttributeDescription& description) {
  // Repeats the test of add_attribute, because ALTER comes here directly.
  RV_TRY(appli_of(context)->CheckSchemaNameSize(description.name));
  RV_TRY(attribute.SetString(kName, description.name));
  RV_TRY(attribute.SetBoolean(kNullable, !description.not_null));

  oid_t existing = 0;
  RV_TRY(attribute.GetFirstSuccessor(kAttributeType, existing));
  MetaObject type(context, existing);
  // A new attribute has no type object and gets one here. An altered one keeps its type object,
  // whose values are then rewritten in place.
  if (existing == 0) {
    RV_TRY(type.Create(kType));
    RV_TRY(attribute.Link(kAttributeType, type.oid()));
  }
  RV_TRY(describe_type(type, description.type));

  // Without a default in the statement, one that is already stored is left alone.
  if (!description.default_value) return sts::SUCCESS;
  return store_default(*appli_of(context), attribute, description);
}

sts_status remove_attribute(RvContext context, const MetaObject& attribute) {
  oid_t type = 0;
  RV_TRY(attribute.GetFirstSuccessor(kAttributeType, type));
  std::vector<oid_t> users;
  // The users are read while the attribute still exists, as it counts among them: one user means
  // that nothing else needs the type.
  if (type != 0) RV_TRY(MetaObject(context, type).GetSuccessors(kAttributeTypeOf, users));
  // An application may have given several attributes one type object.
  if (users.size() == 1) RV_TRY(MetaObject(context, type).Remove());
  return attribute.Remove();
}

}  // namespace rv
