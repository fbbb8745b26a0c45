// The actions of the DDL statements, apart from those on constants.

#include "sql/compiler/ddl/actions.h"

#include "client/api/ddl/executors.h"
#include "client/api/ddl/names.h"
#include "client/api/sql/schema_names.h"
#include "client/objects/schema/daemons/value_rules.h"
#include "ravonel/schema.h"
#include "sql/compiler/core/context.h"

namespace rv {
namespace {

// Null when only the syntax is checked.
template <class Description>
Description* current(RvSQLCompCtx& ctx) {
  // Also null when the description is of another kind, so an action that does not fit the
  // statement does nothing.
  return ctx.ddl ? std::get_if<Description>(&ctx.ddl->object) : nullptr;
}

// Null as well while the current property is an attribute, which is how RvSQLAddPropertyToClass
// tells the two apart.
RvSQLRelationshipDescription* current_relationship(RvSQLCompCtx& ctx) {
  auto* cls = current<RvSQLClassDescription>(ctx);
  return cls ? std::get_if<RvSQLRelationshipDescription>(&cls->current_property) : nullptr;
}

sts_status add_key(RvSQLCompCtx& ctx, RvSQLIndexDescription& index,
                   RvSQLIndexDescription::Key key) {
  constexpr size_t kMaxKeys = RV_MAX_CRITERIA;
  // Tested before the append, so a refused key leaves the index as it was. With a limit of four,
  // the fifth key finds size() at 4 and fails with the numbers 5 and 4.
  if (index.keys.size() == kMaxKeys) return ctx.Fail(sts::INVALCRITERIANB, kMaxKeys + 1, kMaxKeys);
  index.keys.push_back(std::move(key));
  return sts::SUCCESS;
}

}  // namespace

// -- Every statement

void RvSQLBeginDDLDescription(RvSQLCompCtx& ctx, RvSQLDDLKind kind) {
  if (ctx.syntax_only() && !ctx.modes().prototype) return;
  ctx.ddl = &ctx.New<RvSQLDDLDescription>();
  auto& object = ctx.ddl->object;
  // Other kinds keep the alternative that the variant starts with. Choosing the right one here is
  // what makes the later actions take effect, since they look for their own type.
  if (kind == RvSQLDDLKind::kClass) object.emplace<RvSQLClassDescription>();
  if (kind == RvSQLDDLKind::kIndex) object.emplace<RvSQLIndexDescription>();
  if (kind == RvSQLDDLKind::kDictionary) object.emplace<RvSQLDictionaryDescription>();
  if (kind == RvSQLDDLKind::kMethod) object.emplace<RvSQLMethodDescription>();
}

// Must run before the two actions below, which write through the condition without testing that it
// exists. It replaces the whole condition, so a kind or name set earlier is lost.
void RvSQLSetExistenceCondition(RvSQLCompCtx& ctx, bool must_exist) {
  if (ctx.ddl) ctx.ddl->condition = {.must_exist = must_exist};
}

void RvSQLSetConditionObjectKind(RvSQLCompCtx& ctx, RvSQLDDLKind kind) {
  if (ctx.ddl) ctx.ddl->condition->kind = kind;
}

void RvSQLSetConditionObjectName(RvSQLCompCtx& ctx, std::string_view name) {
  if (ctx.ddl) ctx.ddl->condition->name = name;
}

// The executor setters need no description, so unlike the actions that fill one in they do not
// test ctx.ddl.
void RvSQLSetCreateExecutor(RvSQLCompCtx& ctx) {
  ctx.SetExecutor(RvSQLStatementKind::kCreate, RvSQLExecuteCreate);
}

void RvSQLSetAlterAddExecutor(RvSQLCompCtx& ctx) {
  ctx.SetExecutor(RvSQLStatementKind::kAlterAdd, RvSQLExecuteAlterAdd);
}

void RvSQLSetAlterDropExecutor(RvSQLCompCtx& ctx) {
  ctx.SetExecutor(RvSQLStatementKind::kAlterDrop, RvSQLExecuteAlterDrop);
}

void RvSQLSetAlterModifyExecutor(RvSQLCompCtx& ctx) {
  ctx.SetExecutor(RvSQLStatementKind::kAlterModify, RvSQLExecuteAlterModify);
}

void RvSQLSetRenameExecutor(RvSQLCompCtx& ctx) {
  ctx.SetExecutor(RvSQLStatementKind::kAlterRename, RvSQLExecuteRename);
}

void RvSQLSetDropExecutor(RvSQLCompCtx& ctx) {
  ctx.SetExecutor(RvSQLStatementKind::kDrop, RvSQLExecuteDrop);
}

void RvSQLSetCompileExecutor(RvSQLCompCtx& ctx) {
  ctx.SetExecutor(RvSQLStatementKind::kCompile, RvSQLExecuteCompile);
}

// -- Namespaces, indexes and dictionaries

void RvSQLBeginNamespacePath(RvSQLCompCtx& ctx, std::string_view name) {
  // Assigns, so it starts the path afresh; the names that follow must come through
  // RvSQLAppendNamespacePath.
  if (auto* name_space = current<RvSQLNamespaceDescription>(ctx)) name_space->path = name;
}

void RvSQLAppendNamespacePath(RvSQLCompCtx& ctx, std::string_view name) {
  if (auto* name_space = current<RvSQLNamespaceDescription>(ctx)) {
    RvSQLAppendName(name_space->path, name);
  }
}

void RvSQLSetNewName(RvSQLCompCtx& ctx, std::string_view name) {
  if (auto* name_space = current<RvSQLNamespaceDescription>(ctx)) name_space->new_name = name;
}

void RvSQLSetIndexNames(RvSQLCompCtx& ctx, std::string_view name, std::string_view class_name) {
  if (auto* index = current<RvSQLIndexDescription>(ctx)) {
    index->name = name;
    index->class_name = class_name;
  }
}

sts_status RvSQLSetIndexKey(RvSQLCompCtx& ctx, std::string_view attribute, bool ascending,
                            int32_t length) {
  auto* index = current<RvSQLIndexDescription>(ctx);
  // With no index to fill, success lets the compilation go on.
  return index ? add_key(ctx, *index, {std::string(attribute), ascending, length}) : sts::SUCCESS;
}

void RvSQLSetDictionaryNames(RvSQLCompCtx& ctx, std::string_view name, std::string_view attribute,
                             std::string_view class_name, bool case_sensitive,
                             std::string_view make_entry_function) {
  if (auto* dictionary = current<RvSQLDictionaryDescription>(ctx)) {
    dictionary->name = name;
    dictionary->attribute = attribute;
    dictionary->class_name = class_name;
    dictionary->case_sensitive = case_sensitive;
    dictionary->make_entry_function = make_entry_function;
  }
}

// The description holds one kind at a time, so at most one of these tests succeeds.
void RvSQLSetUnique(RvSQLCompCtx& ctx, bool unique) {
  if (auto* index = current<RvSQLIndexDescription>(ctx)) index->unique = unique;
  if (auto* dictionary = current<RvSQLDictionaryDescription>(ctx)) dictionary->unique = unique;
}

// -- Classes and their properties

void RvSQLSetClassName(RvSQLCompCtx& ctx, std::string_view name) {
  // Must come before the table constraints: unique constraints and foreign keys copy or derive
  // names from it as they are added, and would not see a later change.
  if (auto* cls = current<RvSQLClassDescription>(ctx)) cls->name = name;
}

void RvSQLAddSuperclass(RvSQLCompCtx& ctx, std::string_view name) {
  if (auto* cls = current<RvSQLClassDescription>(ctx)) cls->superclasses.emplace_back(name);
}

void RvSQLAddPropertyReference(RvSQLCompCtx& ctx, std::string_view name, RvSQLDDLKind kind) {
  auto* cls = current<RvSQLClassDescription>(ctx);
  if (!cls) return;
  if (kind == RvSQLDDLKind::kAttribute) {
    cls->attributes.push_back({.name = std::string(name)});
  } else if (kind == RvSQLDDLKind::kRelationship) {
    cls->relationships.push_back({.name = std::string(name)});
  } else {
    // Any kind other than an attribute or a relationship lands here, so a caller must pass only
    // kClass besides those two.
    cls->superclasses.emplace_back(name);
  }
}

// The property is moved out, so current_property holds nothing usable afterwards, and the next
// property has to start with RvSQLBeginAttribute or RvSQLBeginRelationship.
void RvSQLAddPropertyToClass(RvSQLCompCtx& ctx) {
  auto* cls = current<RvSQLClassDescription>(ctx);
  if (!cls) return;
  if (auto* relationship = current_relationship(ctx)) {
    cls->relationships.push_back(std::move(*relationship));
  } else {
    cls->attributes.push_back(
        std::get<RvSQLAttributeDescription>(std::move(cls->current_property)));
  }
}

sts_status RvSQLBeginAttribute(RvSQLCompCtx& ctx, std::string_view name,
                               const RvSQLTypeDesc& type) {
  // The check of the attribute when it is committed would refuse it without naming it. A stored
  // NUMERIC has 64 bits, so fewer digits than a value.
  if (std::string fault = RvSQLNumericTypeFault(type, kMaxStoredNumericPrecision); !fault.empty()) {
    return ctx.Fail(sts::INVALID_EXPRESSION, sts_format("attribute %s: %s", name, fault));
  }
  if (auto* cls = current<RvSQLClassDescription>(ctx)) {
    // Replaces the whole property, so nothing such as a NOT NULL carries over from the one before.
    cls->current_property = RvSQLAttributeDescription{.name = std::string(name), .type = type};
  }
  return sts::SUCCESS;
}

void RvSQLSetNotNull(RvSQLCompCtx& ctx) {
  if (auto* cls = current<RvSQLClassDescription>(ctx)) {
    // std::get throws if the current property is a relationship, so RvSQLBeginAttribute must have
    // come first.
    std::get<RvSQLAttributeDescription>(cls->current_property).not_null = true;
  }
}

void RvSQLBeginRelationship(RvSQLCompCtx& ctx, std::string_view name, bool read_only,
                            bool collection_kind_written, bool preserve_order) {
  if (auto* cls = current<RvSQLClassDescription>(ctx)) {
    // Successor classes, inverse and cardinality start from their defaults and are filled in by
    // the actions that follow, until RvSQLAddPropertyToClass takes the result.
    cls->current_property =
        RvSQLRelationshipDescription{.name = std::string(name),
                                     .read_only = read_only,
                                     .collection_kind_written = collection_kind_written,
                                     .preserve_order = preserve_order};
  }
}

void RvSQLAddSuccessorClass(RvSQLCompCtx& ctx, std::string_view class_name) {
  // Does nothing while an attribute is the current property, unlike RvSQLSetNotNull, which insists
  // on the kind it expects.
  if (auto* relationship = current_relationship(ctx)) {
    relationship->successor_classes.emplace_back(class_name);
  }
}

void RvSQLSetInverseRelationship(RvSQLCompCtx& ctx, std::string_view class_name,
                                 std::string_view name) {
  if (auto* relationship = current_relationship(ctx)) {
    relationship->inverse_class = class_name;
    relationship->inverse_name = name;
  }
}

sts_status RvSQLSetCardinality(RvSQLCompCtx& ctx, int32_t minimum, int32_t maximum) {
  auto* relationship = current_relationship(ctx);
  if (!relationship) return sts::SUCCESS;
  // The check of the relationship would refuse it at the commit, naming neither.
  if (!is_valid_cardinality(minimum, maximum)) {
    return ctx.Fail(
        sts::INVALCARDINALITY, "RvCardinality",
        sts_format("relationship \"%s\" (%d, %d)", relationship->name, minimum, maximum));
  }
  // Reached only by a valid pair, so a refused one leaves the earlier cardinality in place.
  relationship->cardinality = {minimum, maximum};
  return sts::SUCCESS;
}

// -- Table constraints

void RvSQLAddUniqueConstraint(RvSQLCompCtx& ctx, std::string_view name, std::string_view column) {
  auto* cls = current<RvSQLClassDescription>(ctx);
  if (!cls) return;
  cls->indexes.push_back(
      {.name = name.empty() ? RvSQLMakeIndexName(++cls->generated_names, simple_name_of(cls->name))
                            : std::string(name),
       .class_name = cls->name,
       .keys = {{std::string(column)}},
       .unique = true});
}

sts_status RvSQLAddConstraintKey(RvSQLCompCtx& ctx, std::string_view column) {
  auto* cls = current<RvSQLClassDescription>(ctx);
  // Extends the index added last, so RvSQLAddUniqueConstraint must have run before; back() on an
  // empty list is undefined. The first column counts towards the limit of add_key.
  return cls ? add_key(ctx, cls->indexes.back(), {std::string(column)}) : sts::SUCCESS;
}

void RvSQLSetConstraintKeyDescending(RvSQLCompCtx& ctx) {
  if (auto* cls = current<RvSQLClassDescription>(ctx)) {
    // Needs an index with a key, which RvSQLAddUniqueConstraint provides. It changes the newest
    // key alone, so it has to follow its column before another is added.
    cls->indexes.back().keys.back().ascending = false;
  }
}

// A foreign key becomes a relationship to the referenced class and goes straight into the list,
// leaving current_property alone. Its name is built from the referenced class and column, the
// inverse's from this class and its own column.
void RvSQLAddForeignKey(RvSQLCompCtx& ctx, std::string_view referenced_class,
                        std::string_view referenced_column, std::string_view column) {
  auto* cls = current<RvSQLClassDescription>(ctx);
  if (!cls) return;
  ++cls->generated_names;
  cls->relationships.push_back(
      {.name = RvSQLMakePairName(simple_name_of(referenced_class), referenced_column),
       .is_foreign_key = true,
       .successor_classes = {std::string(referenced_class)},
       .inverse_class = std::string(referenced_class),
       .inverse_name = RvSQLMakeLinkName(simple_name_of(cls->name), column)});
}

}  // namespace rv
