// Indexes, entry-point dictionaries and namespaces.

#include <fmt/core.h>

#include "client/api/ddl/steps.h"
#include "client/api/frame.h"
#include "client/api/sql/schema_names.h"
#include "client/objects/indexes/criteria_check.h"
#include "client/objects/schema/meta_values.h"
#include "ravonel/schema.h"

namespace rv {
namespace {

using enum Predefined;

}  // namespace

// Reports a name in its namespace-qualified form. A name that can't be qualified returns the error
// before the statement's info is touched.
sts_status set_qualified_info(RvStatement& statement, RvSQLStmtInfo field, std::string_view name) {
  std::string qualified;
  RV_TRY(RvSQLQualifyName(statement.context(), name, qualified));
  statement.SetInfo(field, qualified);
  return sts::SUCCESS;
}

// -- Indexes. All names are looked up, and the criteria checked as the commit would, first: so that
// a wrong one leaves no half-made object behind, and the transaction goes on.

sts_status refuse_taken_name(RvContext context, std::string_view name, const TakenName& kind,
                             oid_t renamed) {
  oid_t existing = 0;
  const sts_status status = kind.resolve(context, existing, name);
  // A rename may find the renamed object itself under the name, and that is no clash: with renamed
  // 57, a lookup that finds 57 passes, while one that finds 58 goes on to the failure below.
  if (status == kind.absent || (status == sts::SUCCESS && existing == renamed)) {
    return sts::SUCCESS;
  }
  // Any other lookup error is passed on as it is, so that it isn't reported as a name already
  // taken.
  RV_TRY(status);
  RvUserAppli& app = *appli_of(context);
  return app.Fail(kind.taken, std::string(name), describe(app, existing));
}

// Takes the context alone, so an index can be made without a statement to report to; create_object
// below adds the statement's info.
sts_status create_index(RvContext context, const RvSQLIndexDescription& description) {
  RV_TRY(refuse_taken_name(context, description.name, kIndexName));
  oid_t indexed_class = 0;
  std::vector<oid_t> criteria;
  std::vector<int32_t> orders;
  RV_TRY(RvSQLResolveClassName(context, indexed_class, description.class_name));
  // Both vectors grow by one per key, so position i in each describes the same key: (name
  // ascending, age descending) gives criteria {name, age} and orders {RVASCEND, RVDESCEND}.
  for (const RvSQLIndexDescription::Key& key : description.keys) {
    // emplace_back adds a zero oid and hands out a reference to it, which the lookup fills in
    // place. The vector must not grow again until that call returns.
    RV_TRY(RvSQLResolveClassAttribute(context, criteria.emplace_back(), description.class_name,
                                      key.attribute));
    orders.push_back(key.ascending ? RVASCEND : RVDESCEND);
  }
  RV_TRY(RvIndexCheckCriterionAttributes(*appli_of(context), criteria,
                                         fmt::format("\"{}\"", description.name)));

  MetaObject index(context);
  RV_TRY(create_named(context, kIndex, description.name, index));
  // The criteria are linked in key order, because kCriteriaOrder matches them by position.
  for (const oid_t attribute : criteria) RV_TRY(index.Link(kCriteria, attribute));
  RV_TRY(index.SetIntegers(kCriteriaOrder, orders));
  RV_TRY(index.Link(kClasses, indexed_class));
  // Only what the statement says is stored, as the schema language does: an index without UNIQUE
  // keeps the default, and exports as it was defined.
  return description.unique ? index.SetBoolean(kUniqueKey, true) : sts::SUCCESS;
}

// The name is reported before the work starts, so the info is there even when the creation is
// refused.
sts_status create_object(RvStatement& statement, const RvSQLIndexDescription& description) {
  statement.SetInfo(RVSQL_INFO_INDEX, description.name);
  return create_index(statement.context(), description);
}

// The name is reported only once it resolves to an index; a failed lookup leaves the info as it
// was.
sts_status drop_object(RvStatement& statement, const RvSQLIndexDescription& description) {
  oid_t index = 0;
  RV_TRY(RvSQLResolveIndexName(statement.context(), index, description.name));
  statement.SetInfo(RVSQL_INFO_INDEX, description.name);
  return MetaObject(statement.context(), index).Remove();
}

// -- Entry-point dictionaries

sts_status create_object(RvStatement& statement, const RvSQLDictionaryDescription& description) {
  const RvContext context = statement.context();
  oid_t attribute = 0;
  RV_TRY(RvSQLResolveClassAttribute(context, attribute, description.class_name,
                                    description.attribute));
  // Comes after the attribute lookup, so a statement with both mistakes reports the attribute.
  RV_TRY(refuse_taken_name(context, description.name, kDictionaryName));
  // An attribute has one dictionary: the commit would refuse a second.
  std::vector<oid_t> dictionaries;
  RV_TRY(MetaObject(context, attribute).GetSuccessors(kEntryPoint, dictionaries));
  if (!dictionaries.empty()) {
    RvUserAppli& app = *appli_of(context);
    // The number reported is what the attribute would have had with this dictionary: with one
    // already there, 2.
    return app.Fail(sts::INVALSUCCSNB, dictionaries.size() + 1, describe(app, kEntryPoint),
                    describe(app, attribute));
  }

  MetaObject dictionary(context);
  RV_TRY(create_named(context, kEntryPointDictionary, description.name, dictionary));
  // An option that the statement leaves out is not stored at all, rather than stored as empty or
  // false.
  if (!description.make_entry_function.empty()) {
    RV_TRY(dictionary.SetString(kMakeEntryFunction, description.make_entry_function));
  }
  if (description.unique) RV_TRY(dictionary.SetBoolean(kUniqueKey, true));
  if (description.case_sensitive) RV_TRY(dictionary.SetBoolean(kCaseSensitive, true));
  // Links from the dictionary's side, while the check above reads the attribute's kEntryPoint.
  RV_TRY(dictionary.Link(kEntryPointOf, attribute));

  // Set last, so a refused creation reports none of these. The attribute goes in as written, the
  // class and the dictionary with their namespaces.
  statement.SetInfo(RVSQL_INFO_ATTRIBUTE, description.attribute);
  RV_TRY(set_qualified_info(statement, RVSQL_INFO_CLASS, description.class_name));
  return set_qualified_info(statement, RVSQL_INFO_DICTIONARY, description.name);
}

sts_status drop_object(RvStatement& statement, const RvSQLDictionaryDescription& description) {
  oid_t dictionary = 0;
  RV_TRY(RvSQLResolveDictionaryName(statement.context(), dictionary, description.name));
  statement.SetInfo(RVSQL_INFO_DICTIONARY, description.name);
  return MetaObject(statement.context(), dictionary).Remove();
}

// -- Namespaces. Their paths start at the root, whichever one is current.

sts_status create_object(RvStatement& statement, const RvSQLNamespaceDescription& description) {
  const RvContext context = statement.context();
  statement.SetInfo(RVSQL_INFO_NAMESPACE, description.path);
  // For "a.b.c" the parent is "a.b", which must exist already, as no missing level is made on the
  // way. For "a" the path is empty and parent stays 0.
  const std::string parent_path(path_of(description.path));
  oid_t parent = 0;
  if (!parent_path.empty()) RV_TRY(RvCtxGetNamespace(context, &parent, parent_path.c_str()));

  oid_t existing = 0;
  const sts_status status = RvCtxGetNamespace(context, &existing, description.path.c_str());
  // This also returns SUCCESS when the namespace exists, so creating it again changes nothing.
  // Only a missing one goes on to be made.
  if (status != sts::NOSUCHNAMSPC) return status;

  MetaObject name_space(context);
  RV_TRY(name_space.Create(kNamespace));
  // Only the last part is stored: "a.b.c" becomes an object named "c" linked to "a.b". A top-level
  // namespace gets no parent link.
  RV_TRY(name_space.SetString(kName, std::string(simple_name_of(description.path))));
  return parent != 0 ? name_space.Link(kNamespaceOf, parent) : sts::SUCCESS;
}

sts_status drop_object(RvStatement& statement, const RvSQLNamespaceDescription& description) {
  oid_t name_space = 0;
  RV_TRY(RvCtxGetNamespace(statement.context(), &name_space, description.path.c_str()));
  statement.SetInfo(RVSQL_INFO_NAMESPACE, description.path);
  return MetaObject(statement.context(), name_space).Remove();
}

// Renames in place: only kName is overwritten, while the object and its link to the parent stay as
// they are. The info reports the new name, not the path that found it.
sts_status rename_namespace(RvStatement& statement, const RvSQLNamespaceDescription& description) {
  oid_t name_space = 0;
  RV_TRY(RvCtxGetNamespace(statement.context(), &name_space, description.path.c_str()));
  statement.SetInfo(RVSQL_INFO_NAMESPACE, description.new_name);
  return MetaObject(statement.context(), name_space).SetString(kName, description.new_name);
}

}  // namespace rv
