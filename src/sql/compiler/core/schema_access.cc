/*
 * Answers the compiler's questions about classes, attributes and relationships by loading schema
 * descriptors through the application behind RvSQLCompCtx. Functions that return a status pass
 * failures through ctx.Check, except for the unknown name that RvSQLFindClass accepts. Those that
 * return a bare oid have no status to give, and two of them answer a failed load with the root
 * class or with 0. Pseudo columns and pseudo relationships are described by tables and not by
 * descriptors, so the code tests for them before it loads anything. No state is kept here between
 * calls.
 */
#include "sql/compiler/core/schema_access.h"

#include <algorithm>

#include "client/api/sql/schema_names.h"
#include "client/api/sql/statement.h"
#include "client/objects/schema/attribute.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/meta_values.h"
#include "client/objects/schema/relationship.h"
#include "client/objects/session/user_appli.h"
#include "ravonel/schema.h"

namespace rv {
namespace {

template <class Descriptor>
sts_status get(RvSQLCompCtx& ctx, oid_t oid, Descriptor*& descriptor) {
  return ctx.Check(ctx.app().GetSchemaObject(oid, descriptor));
}

// The possible subclass comes first. A class counts as a subclass of itself, which
// RvSQLCommonSuperclass relies on when it tests a class against a set that contains it.
bool is_subclass(RvSQLCompCtx& ctx, oid_t a, oid_t b) {
  return RvSQLIsSubclassOf(ctx.api_context(), a, b);
}

void add_pseudo_columns(bool has_full_name, RvSQLPropertyList& properties) {
  for (const auto& [name, code] : kPseudoColumns) {
    if (code == pseudo::kFullName && !has_full_name) continue;
    // The oid column is entered as an object reference under pseudo::kObject, not under its own
    // code; the other pseudo columns keep their code and are strings.
    const bool is_object = code == pseudo::kOid;
    properties.push_back({.name = std::string(name),
                          .property = is_object ? pseudo::kObject : code,
                          .type = is_object ? TypeCode::kSuccessors : TypeCode::kString,
                          .encoding = SqlEncoding::kAscii});
  }
}

void add_pseudo_relationships(RvSQLCompCtx& ctx, const RvClass& cls,
                              RvSQLPropertyList& properties) {
  const auto is_a = [&](Predefined slot) { return cls.IsKindOf(RvSQLPredefined(ctx, slot)); };
  // kClass is tested first, so a class that is a kind of both gets the rows of kClass alone. A
  // class that is neither matches only rows whose owner is kNone.
  const Predefined owner = is_a(Predefined::kClass)       ? Predefined::kClass
                           : is_a(Predefined::kNamespace) ? Predefined::kNamespace
                                                          : Predefined::kNone;
  for (const RvSQLPseudoRelationship& row : kPseudoRelationships) {
    if (row.owner != owner) continue;
    properties.push_back(
        {.name = std::string(row.name), .property = row.code, .encoding = SqlEncoding::kAscii});
  }
}

sts_status add_attribute(RvSQLCompCtx& ctx, oid_t oid, RvSQLPropertyList& properties) {
  RvAT* attribute = nullptr;
  RV_TRY(get(ctx, oid, attribute));
  RvSQLPropertyEntry entry{.name = std::string(attribute->GetName(ctx.app())),
                           .property = oid,
                           .has_entry_point = attribute->HasEntryPoints(ctx.app())};
  // The type and encoding are written straight into the entry, which joins the list only
  // afterwards, so a failure here leaves no half-described attribute behind.
  RV_TRY(ctx.Check(RvSQLGetAttributeTypeInfo(ctx.api_context(), entry.type, entry.encoding, oid)));
  properties.push_back(std::move(entry));
  return sts::SUCCESS;
}

sts_status add_relationship(RvSQLCompCtx& ctx, oid_t oid, bool inverse_only,
                            RvSQLPropertyList& properties) {
  RvRS* relationship = nullptr;
  RV_TRY(get(ctx, oid, relationship));
  properties.push_back({.name = std::string(relationship->GetName(ctx.app())),
                        .property = oid,
                        .inverse_only = inverse_only});
  return sts::SUCCESS;
}

}  // namespace

sts_status RvSQLResolveClass(RvSQLCompCtx& ctx, std::string_view name, oid_t& class_id) {
  return ctx.Check(RvSQLResolveClassName(ctx.api_context(), class_id, name));
}

sts_status RvSQLFindClass(RvSQLCompCtx& ctx, std::string_view name, oid_t& class_id) {
  // This has to be a copy taken before the lookup, because a failed lookup may overwrite the
  // record. Putting it back keeps an earlier error readable after a name that merely turned out to
  // be unknown.
  const RvErrorRecord before = ctx.app().error_record();
  const sts_status status = RvSQLResolveClassName(ctx.api_context(), class_id, name);
  if (status != sts::NOSUCHCLASS) return ctx.Check(status);
  ctx.app().error_record() = before;
  return sts::SUCCESS;
}

oid_t RvSQLPredefined(RvSQLCompCtx& ctx, Predefined slot) { return ctx.app().predefined(slot); }

sts_status RvSQLGetClassName(RvSQLCompCtx& ctx, oid_t class_id, std::string& name) {
  RvClass* cls = nullptr;
  RV_TRY(get(ctx, class_id, cls));
  name = cls->GetName(ctx.app());
  return sts::SUCCESS;
}

sts_status RvSQLGetAllSubclasses(RvSQLCompCtx& ctx, oid_t class_id, RvOidArray& subclasses) {
  RvClass* cls = nullptr;
  RV_TRY(get(ctx, class_id, cls));
  return ctx.Check(cls->GetAllSubclasses(ctx.app(), subclasses));
}

bool RvSQLIsSubclassOfAny(RvSQLCompCtx& ctx, oid_t class_id, Ids classes) {
  return std::ranges::any_of(classes,
                             [&](oid_t other) { return is_subclass(ctx, class_id, other); });
}

// Takes the array by value because SortUnique reorders it. A common superclass must be the first
// class or one of its superclasses, so only those are tried. For B and C, both directly under A, B
// does not cover C, and the walk over B's superclasses then finds A, which covers both.
oid_t RvSQLCommonSuperclass(RvSQLCompCtx& ctx, RvOidArray classes) {
  if (classes.SortUnique() == 0) return 0;
  const auto covers_all = [&](oid_t candidate) {
    return std::ranges::all_of(classes,
                               [&](oid_t cls) { return is_subclass(ctx, cls, candidate); });
  };
  if (covers_all(classes.front())) return classes.front();

  // With multiple inheritance RvObject may come before a nearer class.
  const oid_t root = RvSQLPredefined(ctx, Predefined::kObject);
  RvClass* first = nullptr;
  // Without the first descriptor there are no candidates to try, so the answer falls back to the
  // root.
  if (failed(ctx.app().GetSchemaObject(classes.front(), first))) return root;
  for (const oid_t candidate : first->all_superclasses()) {
    // The root is passed over here since it would cover any set; it is returned only once no other
    // candidate does.
    if (candidate != root && covers_all(candidate)) return candidate;
  }
  return root;
}

// A zero on either side gives `a`, even when that is the zero: 0 and 7 give 0. Unrelated classes
// give `a` as well.
oid_t RvSQLMoreSpecificClass(RvSQLCompCtx& ctx, oid_t a, oid_t b) {
  return a != 0 && b != 0 && is_subclass(ctx, b, a) ? b : a;
}

sts_status RvSQLGetSuccessorClasses(RvSQLCompCtx& ctx, oid_t relationship, RvOidArray& classes) {
  if (is_pseudo_relationship(relationship)) {
    // The code's distance from kAllAttributes is the row number, so the table must list its rows
    // in the order of their codes, without gaps: kAllAttributes + 2 reads row 2.
    const auto& row = kPseudoRelationships[relationship - pseudo::kAllAttributes];
    classes = {RvSQLPredefined(ctx, row.target)};
    return sts::SUCCESS;
  }
  RvRS* descriptor = nullptr;
  RV_TRY(get(ctx, relationship, descriptor));
  classes = RvOidArray(links_of(ctx.app(), *descriptor, Predefined::kSuccessors).successors());
  return sts::SUCCESS;
}

sts_status RvSQLIsSingleValued(RvSQLCompCtx& ctx, oid_t relationship, bool& single_valued) {
  // Set first, so that pseudo relationships and failed loads both leave it false.
  single_valued = false;
  if (is_pseudo_relationship(relationship)) return sts::SUCCESS;
  RvRS* descriptor = nullptr;
  RV_TRY(get(ctx, relationship, descriptor));
  single_valued = descriptor->LoadInfo(ctx.app()).maximum == 1;
  return sts::SUCCESS;
}

sts_status RvSQLBuildPropertyList(RvSQLCompCtx& ctx, oid_t class_id,
                                  RvSQLPropertyList& properties) {
  properties.clear();
  if (class_id == 0) {
    add_pseudo_columns(false, properties);
    return sts::SUCCESS;
  }

  // The lookups that concern the class as a whole come before the first append. A failure in the
  // loops below can still leave a partial list, so the list is to be used only on success.
  RvBoolean has_full_name = false;
  RV_TRY(ctx.Check(RvCtxIsWithNamespaceSchemaObject(ctx.api_context(), &has_full_name, class_id)));
  RvClass* cls = nullptr;
  RV_TRY(get(ctx, class_id, cls));
  RvOidArray inverses;
  RV_TRY(ctx.Check(cls->GetAllInverseRelationships(ctx.app(), inverses)));

  add_pseudo_columns(has_full_name, properties);
  add_pseudo_relationships(ctx, *cls, properties);
  for (const oid_t oid : cls->all_attributes()) RV_TRY(add_attribute(ctx, oid, properties));
  for (const oid_t oid : cls->all_relationships()) {
    RV_TRY(add_relationship(ctx, oid, false, properties));
  }
  for (const oid_t oid : inverses) RV_TRY(add_relationship(ctx, oid, true, properties));
  return sts::SUCCESS;
}

oid_t RvSQLFindDictionaryAttribute(RvSQLCompCtx& ctx, oid_t class_id, oid_t dictionary) {
  RvClass* cls = nullptr;
  oid_t attribute = 0;
  // The order of the tests matters: `cls` is dereferenced only after the load has succeeded, and
  // class 0 is never looked up.
  const bool found = class_id != 0 && succeeded(ctx.app().GetSchemaObject(class_id, cls)) &&
                     succeeded(cls->GetAttributeFromDictionary(ctx.app(), dictionary, attribute));
  return found ? attribute : 0;
}

RvStatement* RvSQLFindNamedSelection(RvSQLCompCtx& ctx, std::string_view name) {
  // A string_view need not end in a null character, which a C string must have. The temporary copy
  // lives until the call returns.
  return FindStatement(ctx.app(), std::string(name).c_str());
}

}  // namespace rv
