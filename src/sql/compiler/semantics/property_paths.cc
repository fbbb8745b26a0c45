/*
 * Binds names to properties, either of a FROM source or of the object that an expression yields.
 * For a path, RvSQLResolvePropertyPath picks the source and follow_steps walks from there; each
 * relationship it crosses goes through RvSQLResolveColumnBehind, which adds a navigation source
 * and links the new node to the relationship. Members of expressions take the other way, through
 * RvSQLResolveMember and bind_member, and have no source. Both kinds can wait in a deferred path,
 * which RvSQLResolveDeferredPath turns into a real node once the sources are known.
 */
#include "sql/compiler/semantics/property_paths.h"

#include <span>
#include <string>
#include <utility>

#include "runtime/text.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/psm/binding.h"
#include "sql/compiler/semantics/from_sources.h"
#include "sql/compiler/semantics/resolve.h"

namespace rv {
namespace {

// Whether OID means the text of the id, and not the object.
bool oid_is_text(const RvSQLCompCtx& ctx) {
  // Needs a query block. The text is meant throughout an INSERT, in the SET clause of an UPDATE,
  // and in a stored method except while a select list is open.
  const RvSQLQueryBlock& block = *ctx.nearest_block();
  return block.is_insert || (block.is_update && !block.where_started) ||
         (ctx.in_psm() && !block.select_list_open);
}

// Stands for a source that is named without a property. The node has no property name, and it
// takes over the class and the ONLY flag of the source.
RvSQLPropertyNode& make_object_node(RvSQLCompCtx& ctx, RvSQLFromSource& source) {
  auto& node = RvSQLMakePropertyNode(ctx, source, {.name = {}, .type = TypeCode::kOid});
  node.class_id = source.class_id();
  node.only = source.description.only;
  return node;
}

// That of the filter, else the only successor class; 0 when there are several, or none.
sts_status get_target_class(RvSQLCompCtx& ctx, const RvSQLPropertyNode& relationship,
                            oid_t& class_id) {
  class_id = relationship.class_id;
  if (class_id != 0) return sts::SUCCESS;
  RvOidArray successors;
  RV_TRY(RvSQLGetSuccessorClasses(ctx, relationship.property, successors));
  if (successors.size() == 1) class_id = successors.front();
  return sts::SUCCESS;
}

sts_status find_by_short_name(RvSQLCompCtx& ctx, Ids classes, std::string_view name, oid_t& found) {
  for (const oid_t class_id : classes) {
    std::string short_name;
    RV_TRY(RvSQLGetClassName(ctx, class_id, short_name));
    // `found` must be 0 on entry. The first match is kept, so the order of `classes` sets the
    // priority. The loop runs on after a match, and a class name that cannot be read still makes
    // the call fail.
    if (found == 0 && equal_ignoring_case(short_name, name)) found = class_id;
  }
  return sts::SUCCESS;
}

// The class that `step` names behind a relationship, or 0. A class filter may be written as a plain
// name, but a property of that name comes first.
sts_status get_class_filter(RvSQLCompCtx& ctx, const RvSQLPropertyNode& relationship,
                            const RvSQLPathStep& step, oid_t& class_id) {
  class_id = 0;
  // A relationship takes one class filter. After it, the next step has to be a property, so a
  // second filter comes back as 0 and follow_steps rejects it.
  if (relationship.class_id != 0 || step.name == kStarName) return sts::SUCCESS;
  if (!step.is_class_filter) {
    oid_t target = 0;
    RvSQLPropertyList properties;
    RV_TRY(get_target_class(ctx, relationship, target));
    RV_TRY(RvSQLBuildPropertyList(ctx, target, properties));
    if (RvSQLFindProperty(properties, step.name)) return sts::SUCCESS;
  }
  // A result of 0 is no error yet: follow_steps then tries a plain name as a property and reports
  // it if that fails too.
  return RvSQLResolveNavigation(ctx, relationship.property, step.name, class_id);
}

// Follows `steps`, of which there is at least one, from a source.
sts_status follow_steps(RvSQLCompCtx& ctx, RvSQLFromSource& source,
                        std::span<const RvSQLPathStep> steps, RvSQLPropertyNode*& node) {
  std::string_view name = steps.front().name;  // of the property that `node` reads
  // A class filter narrows a relationship, and the first step has none before it.
  if (steps.front().is_class_filter) return ctx.Fail(sts::INVALID_PROPERTY, name);
  RV_TRY(RvSQLResolveColumnReference(ctx, source, name, node));

  for (const RvSQLPathStep& step : steps.subspan(1)) {
    // Every further step needs a relationship to cross. The error names the property that is not
    // one, and not the step after it.
    if (!node->is_relationship()) return ctx.Fail(sts::INVALID_PROPERTY, name);
    oid_t filter = 0;
    RV_TRY(get_class_filter(ctx, *node, step, filter));
    if (filter != 0) {
      // A filter adds no source; it only marks the current node. In r.C.name, C sets the class on
      // the node of r, and the next step then looks up name in C. A path that ends in the filter
      // leaves the relationship as the result.
      node->class_id = filter;
      node->only = step.only;
    } else if (step.is_class_filter) {
      return ctx.Fail(sts::INVALID_PROPERTY, name);
    } else {
      name = step.name;
      // The old node is the relationship and the new one replaces it. RvSQLResolveColumnBehind
      // copies the relationship into a link, so nothing is lost.
      RV_TRY(RvSQLResolveColumnBehind(ctx, *node, name, node));
    }
  }
  return sts::SUCCESS;
}

// The pseudo properties apply to the value of an expression whatever its class.
bool find_pseudo_property(std::string_view name, RvSQLPropertyEntry& entry) {
  // Pseudo columns are searched before pseudo relationships, ignoring case. A column gives an
  // ASCII string, while a relationship keeps the default type of the entry. `entry` is untouched
  // when nothing matches.
  for (const RvSQLPseudoColumn& column : kPseudoColumns) {
    if (!equal_ignoring_case(column.name, name)) continue;
    entry = {{}, column.code, TypeCode::kString, SqlEncoding::kAscii};
    return true;
  }
  for (const RvSQLPseudoRelationship& relationship : kPseudoRelationships) {
    if (!equal_ignoring_case(relationship.name, name)) continue;
    entry = {{}, relationship.code};
    return true;
  }
  return false;
}

sts_status bind_member(RvSQLCompCtx& ctx, RvSQLValueNode& expression, const RvSQLPathStep& member,
                       RvSQLValueNode*& node) {
  if (member.is_call) return RvSQLCallOnExpression(ctx, expression, member, node);
  return RvSQLResolvePropertyOfExpression(ctx, expression, member.name, node);
}

}  // namespace

RvSQLDeferredPath& RvSQLMakeDeferredPath(RvSQLCompCtx& ctx, RvSQLNamePath path) {
  auto& node = ctx.New<RvSQLDeferredPath>();
  node.path = std::move(path);
  return node;
}

sts_status RvSQLResolveDeferredPath(RvSQLCompCtx& ctx, RvSQLDeferredPath& deferred,
                                    RvSQLValueNode*& node) {
  // Such a node comes from RvSQLResolveMember and holds one step, the member. Any other deferred
  // path starts at a FROM source.
  if (deferred.expression) {
    return bind_member(ctx, *deferred.expression, deferred.path.steps.front(), node);
  }
  RvSQLPropertyNode* property = nullptr;
  RV_TRY(RvSQLResolvePropertyPath(ctx, deferred.path, property));
  node = property;
  // With a dictionary, the path was made to end in OID by RvSQLResolveEntryPoint, and the node of
  // that OID is now changed into the entry point.
  if (deferred.dictionary == 0) return sts::SUCCESS;
  return RvSQLBindEntryPoint(ctx, *property, deferred.dictionary, deferred.dictionary_name);
}

sts_status RvSQLResolvePropertyPath(RvSQLCompCtx& ctx, const RvSQLNamePath& path,
                                    RvSQLPropertyNode*& node) {
  const RvSQLQueryBlock* block = ctx.nearest_block();
  if (!block || block->sources.empty()) return ctx.Fail(sts::INVALID_PROPERTY, path.name(0));

  // A source name comes before a property of the same name. When the first name is no source, the
  // path starts at the first source of the block, as it does for SELF.
  RvSQLFromSource* const named = RvSQLFindSourceByName(block->sources, path.name(0));
  RvSQLFromSource& source = named ? *named : *block->sources.front();
  const bool names_source = named || equal_ignoring_case(path.name(0), kSelfName);
  // With a source x, both x.r.name and SELF.r.name leave r.name to follow, while r.name keeps both
  // of its steps. A lone x leaves none and means the object itself.
  const auto steps = std::span(path.steps).subspan(names_source ? 1 : 0);
  if (steps.empty()) {
    node = &make_object_node(ctx, source);
    return sts::SUCCESS;
  }

  RV_TRY(follow_steps(ctx, source, steps, node));
  // The source name does not count here: SET x.a has one step and passes, while SET x.r.a has two
  // and fails.
  if (block->is_update && !block->where_started && steps.size() > 1) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX,
                    "Relationship navigation is not allowed in the UPDATE SET clause");
  }
  return sts::SUCCESS;
}

sts_status RvSQLResolveColumnReference(RvSQLCompCtx& ctx, RvSQLFromSource& source,
                                       std::string_view name, RvSQLPropertyNode*& node) {
  // The star becomes a node without a property and is not expanded here. Its label tells it apart.
  if (name == kStarName) {
    node = &RvSQLMakePropertyNode(ctx, source, {.name = {}, .type = TypeCode::kInteger});
    node->label = kStarName;
    return sts::SUCCESS;
  }

  const RvSQLPropertyEntry* entry = RvSQLFindProperty(source, name);
  if (!entry) {
    // A navigation source without a class has several possible successor classes, or none that is
    // known. The name may well exist in one of them, so the error asks for a class instead of
    // calling the name invalid.
    const bool needs_filter = source.description.is_navigation() && source.class_id() == 0;
    return needs_filter ? ctx.Fail(sts::AMBIGUOUS_SUCCLASS) : ctx.Fail(sts::INVALID_PROPERTY, name);
  }
  node = &RvSQLMakePropertyNode(ctx, source, *entry);
  // The same name gives the object or its text depending on the clause, so the entry of the source
  // stays as it is and just this node is changed.
  if (entry->property == pseudo::kObject && oid_is_text(ctx)) {
    node->property = pseudo::kOid;
    node->type = TypeCode::kString;
  }
  return sts::SUCCESS;
}

sts_status RvSQLResolveColumnBehind(RvSQLCompCtx& ctx, const RvSQLPropertyNode& relationship,
                                    std::string_view name, RvSQLPropertyNode*& node) {
  // The link is a copy because the target class is written into it; the caller's node keeps the
  // class that it had. The class must be known before the source is added, as it decides which
  // properties the source offers.
  auto& link = ctx.New<RvSQLPropertyNode>(relationship);
  RV_TRY(get_target_class(ctx, relationship, link.class_id));
  RvSQLFromSource* target = nullptr;
  RV_TRY(RvSQLAddNavigationSource(ctx, *link.source, link.property, link.class_id, target));
  RV_TRY(RvSQLResolveColumnReference(ctx, *target, name, node));
  // For r.name, the result reads name from the new source, and its link tells that r leads there.
  node->link = &link;
  return sts::SUCCESS;
}

sts_status RvSQLResolveNavigation(RvSQLCompCtx& ctx, oid_t relationship,
                                  std::string_view class_name, oid_t& class_id) {
  RvOidArray successors;
  RV_TRY(RvSQLGetSuccessorClasses(ctx, relationship, successors));
  // A class found under its full name settles the matter: it is either accepted or reported as out
  // of reach, and the short names are not tried. A relationship without known successors accepts
  // any class.
  RV_TRY(RvSQLFindClass(ctx, class_name, class_id));
  if (class_id != 0) {
    if (successors.empty() || RvSQLIsSubclassOfAny(ctx, class_id, successors)) return sts::SUCCESS;
    return ctx.Fail(sts::AMBIGUOUS_SUCCLASS);
  }

  // The successors stand before their subclasses, so a direct successor wins when a subclass has
  // the same short name.
  RvOidArray candidates = successors;
  for (const oid_t successor : successors) {
    RvOidArray subclasses;
    RV_TRY(RvSQLGetAllSubclasses(ctx, successor, subclasses));
    candidates.Append(subclasses);
  }
  return find_by_short_name(ctx, candidates, class_name, class_id);
}

sts_status RvSQLResolvePropertyOfExpression(RvSQLCompCtx& ctx, RvSQLValueNode& expression,
                                            std::string_view name, RvSQLValueNode*& node) {
  const TypeCode type = RvSQLNodeType(expression);
  // The type of an object-valued expression carries its class, which class_of reads further down.
  // Without one there is no property list to search.
  if (!is_class_id(type) && type != TypeCode::kSuccessors) {
    return ctx.Fail(sts::INVALID_EXPRESSION,
                    sts_format("expression before \"%s\" does not return an object, or has "
                               "multiple successor classes",
                               name));
  }

  RvSQLPropertyEntry entry;
  // Pseudo properties are tried first, so they hide a property of the class that has the same
  // name.
  if (!find_pseudo_property(name, entry)) {
    RvSQLPropertyList properties;
    RV_TRY(RvSQLBuildPropertyList(ctx, class_of(type), properties));
    const RvSQLPropertyEntry* found = RvSQLFindProperty(properties, name);
    if (!found) return ctx.Fail(sts::INVALID_PROPERTY, name);
    entry = *found;
  }
  auto& property = ctx.New<RvSQLPropertyNode>();
  // The node hangs on the expression and gets no source, which is how other code can tell it from
  // a column.
  property.expression = &expression;
  property.property = entry.property;
  property.type = entry.type;
  property.encoding = entry.encoding;
  node = &property;
  return sts::SUCCESS;
}

sts_status RvSQLResolveMember(RvSQLCompCtx& ctx, RvSQLValueNode& expression, RvSQLPathStep member,
                              RvSQLValueNode*& node) {
  RvSQLDeferredPath& deferred = RvSQLMakeDeferredPath(ctx, {{std::move(member)}});
  // Setting the expression makes RvSQLResolveDeferredPath treat the single step as a member and
  // not as the start of a path.
  deferred.expression = &expression;
  node = &deferred;
  // When paths are not deferred, the wrapper is resolved at once and `node` is replaced by the
  // result. Otherwise the wrapper stays and gets its label from the path, since `member` has been
  // moved from.
  if (!RvSQLPathsAreDeferred(ctx)) return RvSQLResolveExpression(ctx, node);
  deferred.label = deferred.path.name(0);
  return sts::SUCCESS;
}

sts_status RvSQLBindEntryPoint(RvSQLCompCtx& ctx, RvSQLPropertyNode& object, oid_t dictionary,
                               std::string_view dictionary_name) {
  const oid_t class_id = object.source ? object.source->class_id() : 0;
  const oid_t attribute = RvSQLFindDictionaryAttribute(ctx, class_id, dictionary);
  if (attribute == 0) return ctx.Fail(sts::INVALID_EP_DICT, dictionary_name);
  // The node is changed in place, and whoever holds it sees the entry point from now on. All
  // checks that can fail come before this.
  object.property = attribute;
  object.type = marker::kEntryPoint;
  // The keys are in the encoding of the attribute.
  for (const RvSQLPropertyEntry& entry : object.source->properties) {
    if (entry.property == attribute) object.encoding = entry.encoding;
  }
  return sts::SUCCESS;
}

}  // namespace rv
