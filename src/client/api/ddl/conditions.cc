// IF EXISTS and IF NOT EXISTS.

#include <variant>

#include "client/api/ddl/steps.h"
#include "client/api/frame.h"
#include "client/api/sql/schema_names.h"
#include "ravonel/schema.h"

namespace rv {
namespace {

// What a condition asks about: a kind and a name, which for an attribute or relationship begins
// with the path of its class. A method from the statement's own description carries the id of its
// class instead.
struct TestedObject {
  RvSQLDDLKind kind;
  std::string name;
  oid_t class_id = 0;  // of a method whose name does not say it
};

// Visitor that turns the statement's own description into the object to test. std::visit needs an
// overload for each alternative, so a new kind of description won't compile until it has one here.
struct OwnObject {
  using enum RvSQLDDLKind;
  TestedObject operator()(const RvSQLNamespaceDescription& d) { return {kNamespace, d.path}; }
  TestedObject operator()(const RvSQLClassDescription& d) { return {kClass, d.name}; }
  TestedObject operator()(const RvSQLIndexDescription& d) { return {kIndex, d.name}; }
  TestedObject operator()(const RvSQLDictionaryDescription& d) { return {kDictionary, d.name}; }
  TestedObject operator()(const RvSQLMethodDescription& d) { return {kMethod, d.name, d.class_id}; }
};

// `absent` are the statuses by which the lookup says that there is no such object.
sts_status judge(sts_status lookup, std::initializer_list<sts_status> absent, bool& exists) {
  exists = succeeded(lookup);
  // Absence becomes SUCCESS with `exists` false: NOSUCHCLASS from a class lookup is an answer, not
  // an error. A failure outside `absent` is passed on, so that a lookup that broke down is not
  // taken for a missing object.
  return std::ranges::find(absent, lookup) != absent.end() ? sts::SUCCESS : lookup;
}

sts_status test_existence(RvContext context, const TestedObject& object, bool& exists) {
  const std::string_view class_name = object.class_id == 0 ? path_of(object.name) : "";
  const std::string_view member = simple_name_of(object.name);
  // A member named without its class is refused before the lookup, since "no such member" would be
  // no answer to an incomplete question.
  const auto require_class = [&](const char* kind) {
    if (object.class_id != 0 || !class_name.empty()) return sts::SUCCESS;
    return appli_of(context)->Fail(sts::INVALSCHOBJ, kind, object.name);
  };

  // The lookups fill this in, but only their status is used.
  oid_t oid = 0;
  switch (object.kind) {
    case RvSQLDDLKind::kNamespace:
      return judge(RvCtxGetNamespace(context, &oid, object.name.c_str()), {sts::NOSUCHNAMSPC},
                   exists);
    case RvSQLDDLKind::kClass:
      return judge(RvSQLResolveClassName(context, oid, object.name), {sts::NOSUCHCLASS}, exists);
    case RvSQLDDLKind::kIndex:
      return judge(RvSQLResolveIndexName(context, oid, object.name), {sts::NOSUCHINDEX}, exists);
    case RvSQLDDLKind::kDictionary:
      return judge(RvSQLResolveDictionaryName(context, oid, object.name), {sts::NOSUCHEPDICT},
                   exists);
    case RvSQLDDLKind::kAttribute:
      RV_TRY(require_class("attribute"));
      return judge(RvSQLResolveClassAttribute(context, oid, class_name, member),
                   {sts::NOSUCHATT, sts::NOSUCHCLASSATT}, exists);
    case RvSQLDDLKind::kRelationship:
      RV_TRY(require_class("relationship"));
      // The inverse side of a relationship counts as existing too, and OBJECTDELETED counts as
      // absence for this kind alone.
      return judge(
          RvSQLResolveClassRelationship(context, oid, class_name, member, /*also_inverse=*/true),
          {sts::NOSUCHREL, sts::NOSUCHCLASSREL, sts::OBJECTDELETED}, exists);
    case RvSQLDDLKind::kMethod:
      RV_TRY(require_class("method"));
      return judge(RvSQLResolveClassMethod(context, oid, object.class_id, class_name, member),
                   {sts::NOSUCHMETHOD, sts::NOSUCHCLASSMETH}, exists);
    case RvSQLDDLKind::kNone:
      break;
  }
  return appli_of(context)->Fail(sts::INVALID_REQUEST);
}

}  // namespace

// Callers must look at the status before `proceed`, which is still true when the test itself
// fails.
sts_status RvSQLCheckExistenceCondition(const RvSQLDDLDescription& description, RvContext context,
                                        bool& proceed) {
  proceed = true;
  if (!description.condition) return sts::SUCCESS;
  const RvSQLExistenceCondition& condition = *description.condition;
  // kNone means that the condition names no object of its own, so the statement's subject is
  // tested.
  const TestedObject object = condition.kind == RvSQLDDLKind::kNone
                                  ? std::visit(OwnObject(), description.object)
                                  : TestedObject{condition.kind, condition.name};
  bool exists = false;
  RV_TRY(test_existence(context, object, exists));
  // With IF NOT EXISTS `must_exist` is false: an object that is found gives true == false, so the
  // statement is skipped, and a missing one gives false == false, so it runs.
  proceed = exists == condition.must_exist;
  return sts::SUCCESS;
}

}  // namespace rv
