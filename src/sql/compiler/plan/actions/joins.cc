#include "sql/compiler/plan/actions/joins.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/printf.h>

#include "client/api/sql/schema_names.h"
#include "client/objects/schema/relationship.h"
#include "client/objects/session/user_appli.h"
#include "runtime/text.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/semantics/comparisons.h"
#include "sql/compiler/semantics/property_paths.h"
#include "sql/compiler/semantics/resolve.h"
#include "sql/compiler/semantics/select_list.h"

namespace rv {
namespace {

// The sources written in FROM, with the one that the query ranges over first.
RvSQLSourceList written_sources(const RvSQLQueryBlock& block) {
  RvSQLSourceList sources = {&block.first_source()};
  sources.insert(sources.end(), block.join_sources.begin(), block.join_sources.end());
  return sources;
}

const RvSQLFromSource* find_source(const RvSQLQueryBlock& block, std::string_view name) {
  const RvSQLSourceList sources = written_sources(block);
  // In FROM Person, Person boss the name means the source that has no other.
  for (const RvSQLFromSource* source : sources) {
    if (equal_ignoring_case(source->correlation_name(), name)) return source;
  }
  return RvSQLFindSourceByName(sources, name);
}

const RvSQLJoinNavigation* find_navigation(const RvSQLQueryBlock& block,
                                           const RvSQLFromSource& source) {
  const auto& navigations = block.joins.navigations;
  const auto found = std::ranges::find(navigations, &source, &RvSQLJoinNavigation::source);
  return found == navigations.end() ? nullptr : &*found;
}

bool is_attached(const RvSQLQueryBlock& block, const RvSQLFromSource& source) {
  return &source == &block.first_source() || find_navigation(block, source);
}

// -- Recognising join conditions

const RvSQLNamePath* plain_path(const RvSQLValueNode* operand) {
  const auto* deferred = operand ? operand->as<RvSQLDeferredPath>() : nullptr;
  return deferred && !deferred->expression && deferred->dictionary == 0 ? &deferred->path : nullptr;
}

bool is_oid_path(const RvSQLNamePath& path) {
  return path.size() == 2 && equal_ignoring_case(path.name(1), kOidName);
}

bool is_property_path(const RvSQLNamePath& path) {
  return path.size() == 2 || (path.size() == 3 && path.steps.back().is_class_filter);
}

// -- Attaching the further sources

// The filter that keeps the successors to the source's class; none when they all are of it.
sts_status class_filter_for(RvSQLCompCtx& ctx, const RvSQLFromSource& source, oid_t relationship,
                            std::optional<RvSQLPathStep>& filter) {
  RvOidArray classes;
  RV_TRY(RvSQLGetSuccessorClasses(ctx, relationship, classes));
  if (classes.size() != 1 || source.description.only ||
      !RvSQLIsSubclassOf(ctx.api_context(), classes[0], source.class_id())) {
    filter = {.name = source.name, .is_class_filter = true, .only = source.description.only};
  }
  return sts::SUCCESS;
}

sts_status attach(RvSQLCompCtx& ctx, const RvSQLFromSource& source, const RvSQLFromSource& start,
                  oid_t relationship, std::optional<RvSQLPathStep> filter = {}) {
  const auto entry =
      std::ranges::find(start.properties, relationship, &RvSQLPropertyEntry::property);
  if (entry == start.properties.end() || source.description.kind != RvSQLSourceKind::kClass) {
    return ctx.Fail(sts::INVALID_JOIN);
  }

  // Equal paths reach the same object, so two such sources could not range independently.
  std::vector<RvSQLJoinNavigation>& navigations = ctx.block->joins.navigations;
  for (const RvSQLJoinNavigation& other : navigations) {
    if (other.start == &start && other.relationship == relationship &&
        other.source->class_id() == source.class_id()) {
      return ctx.Fail(sts::INVALID_JOIN);
    }
  }

  if (!filter) RV_TRY(class_filter_for(ctx, source, relationship, filter));
  std::vector<RvSQLPathStep> steps = {{.name = entry->name}};
  if (filter) steps.push_back(*filter);
  navigations.push_back({&source, &start, relationship, std::move(steps)});
  return sts::SUCCESS;
}

// Uses the condition when just one of its two sources is attached.
sts_status RvSQLAttachJoinSource(RvSQLCompCtx& ctx, RvSQLJoinEntry& entry) {
  const bool forward = is_attached(*ctx.block, *entry.owner);
  if (forward == is_attached(*ctx.block, *entry.target)) return sts::SUCCESS;
  entry.used = true;
  if (forward) {
    return attach(ctx, *entry.target, *entry.owner, entry.relationship, entry.class_filter);
  }

  // A class filter would have to narrow the source that the step starts from.
  if (entry.class_filter || is_pseudo_relationship(entry.relationship)) {
    return ctx.Fail(sts::INVALID_JOIN);
  }
  RvRS* relationship = nullptr;
  RV_TRY(ctx.Check(ctx.app().GetSchemaObject(entry.relationship, relationship)));
  const oid_t inverse = relationship->GetInverse(ctx.app());
  if (inverse == 0) return ctx.Fail(sts::INVALID_JOIN);
  return attach(ctx, *entry.owner, *entry.target, inverse);
}

struct Candidate {
  const RvSQLFromSource* start;
  oid_t relationship;
};

sts_status find_candidates(RvSQLCompCtx& ctx, const RvSQLFromSource& source,
                           std::vector<Candidate>& candidates) {
  for (const RvSQLFromSource* start : written_sources(*ctx.block)) {
    if (!is_attached(*ctx.block, *start)) continue;
    for (const RvSQLPropertyEntry& entry : start->properties) {
      if (!entry.is_relationship() || entry.is_pseudo() || entry.inverse_only) continue;
      RvOidArray classes;
      RV_TRY(RvSQLGetSuccessorClasses(ctx, entry.property, classes));
      if (RvSQLIsSubclassOfAny(ctx, source.class_id(), classes)) {
        candidates.push_back({start, entry.property});
      }
    }
  }
  return sts::SUCCESS;
}

// Attaches the first source to which exactly one relationship leads from those that are attached.
sts_status RvSQLFindJoinRelationships(RvSQLCompCtx& ctx) {
  for (const RvSQLFromSource* source : ctx.block->join_sources) {
    if (is_attached(*ctx.block, *source)) continue;
    std::vector<Candidate> candidates;
    RV_TRY(find_candidates(ctx, *source, candidates));
    if (candidates.size() == 1) {
      return attach(ctx, *source, *candidates[0].start, candidates[0].relationship);
    }
  }
  return ctx.Fail(sts::INVALID_JOIN);
}

sts_status attach_all(RvSQLCompCtx& ctx) {
  RvSQLJoinState& joins = ctx.block->joins;
  while (joins.navigations.size() < ctx.block->join_sources.size()) {
    const size_t attached = joins.navigations.size();
    for (RvSQLJoinEntry& entry : joins.entries) RV_TRY(RvSQLAttachJoinSource(ctx, entry));
    if (joins.navigations.size() == attached) RV_TRY(RvSQLFindJoinRelationships(ctx));
  }
  // A join condition is enforced by its navigation alone.
  if (!std::ranges::all_of(joins.entries, &RvSQLJoinEntry::used))
    return ctx.Fail(sts::INVALID_JOIN);
  return sts::SUCCESS;
}

// -- Rewriting

// The one source that has a property of this name; null when none has.
sts_status RvSQLQualifyJoinName(RvSQLCompCtx& ctx, const RvSQLQueryBlock& block,
                                std::string_view name, const RvSQLFromSource*& owner) {
  for (const RvSQLFromSource* source : written_sources(block)) {
    if (!RvSQLFindProperty(*source, name)) continue;
    if (owner) return ctx.Fail(sts::AMBIGUOUS_IDENTIFIER);
    owner = source;
  }
  return sts::SUCCESS;
}

RvSQLNamePath path_to(const RvSQLQueryBlock& block, const RvSQLFromSource& source) {
  const RvSQLJoinNavigation* navigation = find_navigation(block, source);
  if (!navigation) return {.steps = {{.name = source.correlation_name()}}};
  RvSQLNamePath path = path_to(block, *navigation->start);
  path.steps.insert(path.steps.end(), navigation->steps.begin(), navigation->steps.end());
  return path;
}

bool is_bare_star(const RvSQLValueNode* item) {
  const RvSQLNamePath* path = plain_path(item);
  return path && path->size() == 1 && path->ends_in_star();
}

sts_status give_row_per_combination(RvSQLCompCtx& ctx, RvSQLNodeList& items);

sts_status RvSQLRewriteJoinSelectList(RvSQLCompCtx& ctx) {
  RvSQLQueryBlock& block = *ctx.block;
  RvSQLNodeList items;
  for (RvSQLValueNode* item : block.spec.items) {
    if (!is_bare_star(item)) {
      items.push_back(item);
      continue;
    }
    const RvSQLSourceList written =
        block.joins.written.empty() ? written_sources(block) : block.joins.written;
    for (const RvSQLFromSource* source : written) {
      items.push_back(&RvSQLMakeDeferredPath(ctx, {.steps = {{.name = source->correlation_name()},
                                                             {.name = std::string(kStarName)}}}));
    }
  }
  RV_TRY(give_row_per_combination(ctx, items));
  block.spec.items = std::move(items);
  for (RvSQLValueNode* item : block.spec.items) RV_TRY(RvSQLRewriteJoinPaths(ctx, *item));
  return sts::SUCCESS;
}

// An object from which a further source cannot be reached is no part of the join.
void RvSQLAddJoinNavigationFilters(RvSQLCompCtx& ctx) {
  RvSQLConditionNode*& where = ctx.block->spec.where;
  for (const RvSQLFromSource* source : ctx.block->join_sources) {
    RvSQLConditionNode* test = &RvSQLMakePredicateNode(
        ctx, &RvSQLMakeDeferredPath(ctx, path_to(*ctx.block, *source)), RvSQLCompareOp::kNotEqual,
        &RvSQLMakeTypedConstant(ctx, marker::kIsNull));
    where = where ? &RvSQLMakeConnectiveNode(ctx, where, RvSQLConnective::kAnd, test) : test;
  }
}

// `is_conjunct` tells that the whole condition fails when this part does.
sts_status RvSQLRewriteJoinCondition(RvSQLCompCtx& ctx, RvSQLConditionNode& condition,
                                     bool is_conjunct) {
  if (const RvSQLConnectiveNode* connective = condition.connective()) {
    is_conjunct = is_conjunct && connective->op == RvSQLConnective::kAnd;
    RV_TRY(RvSQLRewriteJoinCondition(ctx, *connective->left, is_conjunct));
    return RvSQLRewriteJoinCondition(ctx, *connective->right, is_conjunct);
  }

  RvSQLPredicateNode& predicate = *condition.predicate();
  if (predicate.is_join) {
    const bool is_enforced = is_conjunct && predicate.op == RvSQLCompareOp::kEqual;
    return is_enforced ? sts::SUCCESS : ctx.Fail(sts::INVALID_JOIN);
  }
  for (RvSQLValueNode** operand : {&predicate.left, &predicate.right}) {
    RV_TRY(RvSQLRewriteJoinPaths(ctx, **operand));
    RV_TRY(RvSQLResolveExpression(ctx, *operand));
  }
  return RvSQLCheckComparisonOperands(ctx, predicate);
}

bool lies_on_path_to(const RvSQLQueryBlock& block, const RvSQLFromSource& source,
                     const RvSQLFromSource* last) {
  for (; last;
       last = find_navigation(block, *last) ? find_navigation(block, *last)->start : nullptr) {
    if (last == &source) return true;
  }
  return false;
}

// A row of a join is a combination of objects, one of each source. When a navigation leads to
// several objects, the WHERE condition chooses among them, as FILTERED does, and COUNT(*) counts
// the objects at the end of the path rather than those of the first source.
sts_status note_navigations(RvSQLCompCtx& ctx) {
  RvSQLQueryBlock& block = *ctx.block;
  RvSQLJoinState& joins = block.joins;
  size_t longest = 0;
  for (const RvSQLJoinNavigation& navigation : joins.navigations) {
    bool single_valued = false;
    RV_TRY(RvSQLIsSingleValued(ctx, navigation.relationship, single_valued));
    joins.reaches_many = joins.reaches_many || !single_valued;
    const size_t length = path_to(block, *navigation.source).size();
    if (length > longest) {
      longest = length;
      joins.last_source = navigation.source;
    }
  }
  for (const RvSQLFromSource* source : block.join_sources) {
    if (!lies_on_path_to(block, *source, joins.last_source)) joins.last_source = nullptr;
  }
  if (joins.reaches_many && block.is_query() && !block.filter_mode_written) {
    block.filter_mode = RvSQLFilterMode::kFiltered;
  }
  return sts::SUCCESS;
}

bool counts_first_source(const RvSQLBuiltinCallNode& call) {
  if (call.function != RvSQLBuiltin::kCountRows || call.arguments.size() != 1) return false;
  const RvSQLValueNode& argument = *call.arguments.front();
  if (const RvSQLNamePath* path = plain_path(&argument)) {
    return path->size() == 1 && path->ends_in_star();
  }
  return RvSQLNodeType(argument) == marker::kStar;
}

sts_status count_join_rows(RvSQLCompCtx& ctx, RvSQLBuiltinCallNode& call) {
  const RvSQLJoinState& joins = ctx.nearest_block()->joins;
  if (!joins.reaches_many || !counts_first_source(call)) return sts::SUCCESS;
  if (!joins.last_source) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX,
                    "COUNT(*) of a join whose sources lie on more than one path");
  }
  call.arguments.front() =
      &RvSQLMakeDeferredPath(ctx, {.steps = {{.name = joins.last_source->correlation_name()},
                                             {.name = std::string(kStarName)}}});
  return sts::SUCCESS;
}

// The way from a source above the last one down to the last source and back up to it, over the
// inverses. Where an inverse leads to several objects, `ties` holds how many steps back lead to
// that object and which source it has to be.
struct RoundTrip {
  std::vector<RvSQLPathStep> steps;  // none when a step has no inverse
  std::vector<std::pair<size_t, const RvSQLFromSource*>> ties;
};

sts_status round_trip(RvSQLCompCtx& ctx, const RvSQLFromSource& upper, RoundTrip& trip) {
  const RvSQLQueryBlock& block = *ctx.nearest_block();
  std::vector<RvSQLPathStep> down;
  std::vector<RvSQLPathStep> up;
  std::vector<std::pair<size_t, const RvSQLFromSource*>> ties;
  for (const RvSQLFromSource* at = block.joins.last_source; at != &upper;) {
    const RvSQLJoinNavigation* navigation = find_navigation(block, *at);
    if (!navigation) return ctx.Fail(sts::INVALID_JOIN);
    RvRS* relationship = nullptr;
    RV_TRY(ctx.Check(ctx.app().GetSchemaObject(navigation->relationship, relationship)));
    const oid_t inverse = relationship->GetInverse(ctx.app());
    const auto entry = std::ranges::find(at->properties, inverse, &RvSQLPropertyEntry::property);
    if (inverse == 0 || entry == at->properties.end()) return sts::SUCCESS;
    bool single_valued = false;
    RV_TRY(RvSQLIsSingleValued(ctx, inverse, single_valued));
    down.insert(down.begin(), navigation->steps.begin(), navigation->steps.end());
    up.push_back({.name = entry->name});
    if (!single_valued) ties.emplace_back(up.size(), navigation->start);
    at = navigation->start;
  }
  trip.steps = std::move(down);
  const size_t down_length = trip.steps.size();
  trip.steps.insert(trip.steps.end(), up.begin(), up.end());
  for (auto& [length, source] : ties) length += down_length;
  trip.ties = std::move(ties);
  return sts::SUCCESS;
}

// A step back over an inverse that leads to several objects has to come back to the one that the
// row came from: WHERE ties it to that source, and FILTERED keeps only that one.
sts_status tie_round_trip(RvSQLCompCtx& ctx, const RvSQLFromSource& upper, const RoundTrip& trip) {
  RvSQLQueryBlock& block = *ctx.nearest_block();
  if (std::ranges::find(block.joins.tied, &upper) != block.joins.tied.end()) return sts::SUCCESS;
  block.joins.tied.push_back(&upper);
  for (const auto& [length, source] : trip.ties) {
    RvSQLNamePath back = {.steps = {{.name = upper.correlation_name()}}};
    back.steps.insert(back.steps.end(), trip.steps.begin(), trip.steps.begin() + length);
    back.steps.push_back({.name = std::string(kOidName)});
    const RvSQLNamePath origin = {
        .steps = {{.name = source->correlation_name()}, {.name = std::string(kOidName)}}};
    RvSQLConditionNode* test =
        &RvSQLMakePredicateNode(ctx, &RvSQLMakeDeferredPath(ctx, std::move(back)),
                                RvSQLCompareOp::kEqual, &RvSQLMakeDeferredPath(ctx, origin));
    // Once WHERE has been read and rewritten, as for a HAVING, the test is rewritten here.
    if (block.joins_attached) RV_TRY(RvSQLRewriteJoinCondition(ctx, *test, /*is_conjunct=*/true));
    RvSQLConditionNode*& where = block.spec.where;
    where = where ? &RvSQLMakeConnectiveNode(ctx, where, RvSQLConnective::kAnd, test) : test;
  }
  return sts::SUCCESS;
}

// A value of a source above the last one stands for each row of the join that the source is part
// of when its path goes down to the last source and comes back to it. Where a step has no way back
// the join is refused, unless the statement asks for UNFILTERED objects of the first source.
sts_status weigh_by_rows(RvSQLCompCtx& ctx, RvSQLValueNode& node) {
  auto* deferred = node.as<RvSQLDeferredPath>();
  if (!deferred || deferred->expression) {
    if (const auto* call = node.as<RvSQLBuiltinCallNode>(); call && is_set_function(call->function))
      return sts::SUCCESS;
    for (RvSQLValueNode** operand : RvSQLNodeOperands(node)) RV_TRY(weigh_by_rows(ctx, **operand));
    return sts::SUCCESS;
  }
  RvSQLNamePath& path = deferred->path;
  if (path.empty() || path.steps.front().is_call) return sts::SUCCESS;
  const RvSQLQueryBlock& block = *ctx.nearest_block();
  const RvSQLFromSource* source = find_source(block, path.name(0));
  const bool is_qualified = source != nullptr;
  if (!source) RV_TRY(RvSQLQualifyJoinName(ctx, block, path.name(0), source));
  if (!source || source == block.joins.last_source ||
      !lies_on_path_to(block, *source, block.joins.last_source)) {
    return sts::SUCCESS;
  }
  RoundTrip trip;
  RV_TRY(round_trip(ctx, *source, trip));
  if (block.filter_mode != RvSQLFilterMode::kFiltered) {
    if (trip.steps.empty() || !trip.ties.empty()) return sts::SUCCESS;
  } else if (trip.steps.empty()) {
    return ctx.Fail(
        sts::STMT_TOO_COMPLEX,
        fmt::sprintf("a value of %s in a join along a relationship to many, with no "
                     "way back from %s",
                     source->correlation_name(), block.joins.last_source->correlation_name()));
  }
  if (!trip.ties.empty()) RV_TRY(tie_round_trip(ctx, *source, trip));
  std::vector<RvSQLPathStep> steps = {{.name = source->correlation_name()}};
  steps.insert(steps.end(), trip.steps.begin(), trip.steps.end());
  steps.insert(steps.end(), path.steps.begin() + (is_qualified ? 1 : 0), path.steps.end());
  path.steps = std::move(steps);
  return sts::SUCCESS;
}

// A sum or an average counts a value of a source above the last one once for each row.
sts_status weigh_set_function(RvSQLCompCtx& ctx, RvSQLBuiltinCallNode& call) {
  const RvSQLJoinState& joins = ctx.nearest_block()->joins;
  const bool weighs = call.function == RvSQLBuiltin::kSum || call.function == RvSQLBuiltin::kAvg;
  if (!weighs || !joins.reaches_many || !joins.last_source) return sts::SUCCESS;
  for (RvSQLValueNode* argument : call.arguments) RV_TRY(weigh_by_rows(ctx, *argument));
  return sts::SUCCESS;
}

bool has_set_function(const RvSQLValueNode& node) {
  if (const auto* call = node.as<RvSQLBuiltinCallNode>(); call && is_set_function(call->function))
    return true;
  return std::ranges::any_of(RvSQLNodeOperands(const_cast<RvSQLValueNode&>(node)),
                             [](RvSQLValueNode** operand) { return has_set_function(**operand); });
}

// Whether a path of the item starts at `source`.
bool names_source(const RvSQLCompCtx& ctx, const RvSQLValueNode& node,
                  const RvSQLFromSource& source) {
  const RvSQLNamePath* path = plain_path(&node);
  if (const auto* call = node.as<RvSQLMethodCallNode>(); call && call->deferred)
    path = &*call->deferred;
  if (path && !path->empty() && !path->steps.front().is_call) {
    const RvSQLQueryBlock& block = *ctx.nearest_block();
    const RvSQLFromSource* named = find_source(block, path->name(0));
    if (!named) {
      for (const RvSQLFromSource* other : written_sources(block)) {
        if (RvSQLFindProperty(*other, path->name(0))) named = other;
      }
    }
    if (named == &source) return true;
  }
  return std::ranges::any_of(
      RvSQLNodeOperands(const_cast<RvSQLValueNode&>(node)),
      [&](RvSQLValueNode** operand) { return names_source(ctx, **operand, source); });
}

// A row of a join is one for each combination of objects, so a select list that names nothing of
// the last source still gives a row for each: its paths go down to the last source and back. Groups
// and DISTINCT, which keep one row of each, need no more rows than the objects that have a pair.
sts_status give_row_per_combination(RvSQLCompCtx& ctx, RvSQLNodeList& items) {
  const RvSQLQueryBlock& block = *ctx.block;
  const RvSQLJoinState& joins = block.joins;
  if (!joins.reaches_many || block.filter_mode != RvSQLFilterMode::kFiltered || block.grouped ||
      block.distinct) {
    return sts::SUCCESS;
  }
  if (std::ranges::any_of(items, [](RvSQLValueNode* item) { return has_set_function(*item); }))
    return sts::SUCCESS;
  if (!joins.last_source) {
    const bool names_further = std::ranges::any_of(block.join_sources, [&](auto* source) {
      return std::ranges::any_of(
          items, [&](RvSQLValueNode* item) { return names_source(ctx, *item, *source); });
    });
    if (names_further) return sts::SUCCESS;
    return ctx.Fail(sts::STMT_TOO_COMPLEX,
                    "a select list that names only the first source of a join whose sources lie "
                    "on more than one path");
  }
  for (RvSQLValueNode* item : items) {
    if (names_source(ctx, *item, *joins.last_source)) return sts::SUCCESS;
  }
  for (RvSQLValueNode* item : items) RV_TRY(weigh_by_rows(ctx, *item));
  return sts::SUCCESS;
}

// Whether each step from the first source to the last has an inverse, so that the same rows come
// from the last source with a path back to each of the others.
sts_status can_start_from_last(RvSQLCompCtx& ctx, bool& can) {
  can = false;
  const RvSQLQueryBlock& block = *ctx.block;
  const RvSQLJoinState& joins = block.joins;
  // The variable of a FOR loop stands for the object of the first source.
  if (!joins.reaches_many || !joins.last_source || !block.is_query() || block.filter_mode_written ||
      block.sources.size() != 1 || ctx.kind == RvSQLStatementKind::kFor) {
    return sts::SUCCESS;
  }
  for (const RvSQLFromSource* source : written_sources(block)) {
    const RvSQLSourceDescription& description = source->description;
    if (description.kind != RvSQLSourceKind::kClass ||
        description.travel != RvSQLVersionTravel::kNone) {
      return sts::SUCCESS;
    }
  }
  for (const RvSQLJoinNavigation& navigation : joins.navigations) {
    if (is_pseudo_relationship(navigation.relationship)) return sts::SUCCESS;
    RvRS* relationship = nullptr;
    RV_TRY(ctx.Check(ctx.app().GetSchemaObject(navigation.relationship, relationship)));
    const oid_t inverse = relationship->GetInverse(ctx.app());
    const auto& below = navigation.source->properties;
    if (inverse == 0 ||
        std::ranges::find(below, inverse, &RvSQLPropertyEntry::property) == below.end()) {
      return sts::SUCCESS;
    }
  }
  can = true;
  return sts::SUCCESS;
}

sts_status start_from_last(RvSQLCompCtx& ctx, RvSQLFilterMode filter_mode) {
  RvSQLQueryBlock& block = *ctx.block;
  RvSQLSourceList sources = written_sources(block);
  block.joins.written = sources;
  const auto last = std::ranges::find(sources, block.joins.last_source);
  // The scan of the first source fills the first object register.
  std::swap(sources.front()->number, (*last)->number);
  std::rotate(sources.begin(), last, last + 1);
  block.sources.front() = sources.front();
  block.join_sources.assign(sources.begin() + 1, sources.end());
  block.joins.navigations.clear();
  for (RvSQLJoinEntry& entry : block.joins.entries) entry.used = false;
  block.joins.reaches_many = false;
  block.joins.last_source = nullptr;
  block.filter_mode = filter_mode;
  RV_TRY(attach_all(ctx));
  return note_navigations(ctx);
}

// Whether every path of the value is an attribute of the first source, or the object itself.
sts_status names_first_attributes(RvSQLCompCtx& ctx, const RvSQLValueNode& node, bool& only) {
  const RvSQLNamePath* path = plain_path(&node);
  if (const auto* call = node.as<RvSQLMethodCallNode>(); call && call->deferred) {
    path = &*call->deferred;
  }
  if (path && !path->empty() && !path->steps.front().is_call) {
    const RvSQLQueryBlock& block = *ctx.block;
    const RvSQLFromSource* source = find_source(block, path->name(0));
    size_t steps = path->size() - 1;
    if (!source) {
      RV_TRY(RvSQLQualifyJoinName(ctx, block, path->name(0), source));
      ++steps;
    }
    if (source != &block.first_source() || steps > 1) only = false;
  } else if (node.as<RvSQLDeferredPath>()) {
    only = false;
  }
  for (RvSQLValueNode** operand : RvSQLNodeOperands(const_cast<RvSQLValueNode&>(node))) {
    RV_TRY(names_first_attributes(ctx, **operand, only));
  }
  return sts::SUCCESS;
}

sts_status condition_names_first_attributes(RvSQLCompCtx& ctx, const RvSQLConditionNode& condition,
                                            bool& only) {
  if (const RvSQLConnectiveNode* connective = condition.connective()) {
    RV_TRY(condition_names_first_attributes(ctx, *connective->left, only));
    return condition_names_first_attributes(ctx, *connective->right, only);
  }
  const RvSQLPredicateNode& predicate = *condition.predicate();
  if (predicate.is_join) return sts::SUCCESS;
  for (const RvSQLValueNode* operand : {predicate.left, predicate.right}) {
    if (operand) RV_TRY(names_first_attributes(ctx, *operand, only));
  }
  return sts::SUCCESS;
}

// The rows of a join are the combinations that its condition chooses. UNFILTERED would give every
// object that a relationship to many leads to once one of them meets the condition, which are
// other rows, so it takes only a condition on the first source's own attributes.
sts_status check_unfiltered_join(RvSQLCompCtx& ctx) {
  const RvSQLQueryBlock& block = *ctx.block;
  if (!block.joins.reaches_many || !block.filter_mode_written ||
      block.filter_mode != RvSQLFilterMode::kUnfiltered || !block.spec.where) {
    return sts::SUCCESS;
  }
  bool only = true;
  RV_TRY(condition_names_first_attributes(ctx, *block.spec.where, only));
  if (only) return sts::SUCCESS;
  return ctx.Fail(sts::STMT_TOO_COMPLEX,
                  "UNFILTERED in a join along a relationship to many takes a condition only on "
                  "the attributes of its first source");
}

sts_status complete_join(RvSQLCompCtx& ctx) {
  const RvSQLFilterMode filter_mode = ctx.block->filter_mode;
  RV_TRY(attach_all(ctx));
  RV_TRY(note_navigations(ctx));
  RV_TRY(check_unfiltered_join(ctx));
  bool can_reverse = false;
  RV_TRY(can_start_from_last(ctx, can_reverse));
  if (can_reverse && ctx.modes().joins_from_last) {
    RV_TRY(start_from_last(ctx, filter_mode));
  } else if (can_reverse) {
    ctx.shared().has_join_from_last = true;
  }
  RV_TRY(RvSQLRewriteJoinSelectList(ctx));
  ctx.block->joins_attached = true;
  RV_TRY(RvSQLEndFromList(ctx));
  // The filters of the steps to many choose among groups, but not among the duplicates that
  // DISTINCT would sort out.
  const RvSQLQueryBlock& block = *ctx.block;
  if (block.distinct && block.joins.reaches_many &&
      block.filter_mode == RvSQLFilterMode::kFiltered) {
    RV_TRY(RvSQLGroupByDistinctItems(ctx));
    // The sort that DISTINCT is otherwise would take the successors of each object apart.
    if (block.distinct) {
      return ctx.Fail(sts::STMT_TOO_COMPLEX,
                      "DISTINCT in a join along a relationship to many takes only attributes of "
                      "the sources before that relationship");
    }
  }
  RvSQLAddJoinNavigationFilters(ctx);
  return RvSQLRewriteJoinCondition(ctx, *ctx.block->spec.where, /*is_conjunct=*/true);
}

}  // namespace

sts_status RvSQLRecognizeNavigationJoin(RvSQLCompCtx& ctx, RvSQLPredicateNode& predicate,
                                        bool& is_join) {
  is_join = false;
  if (predicate.op != RvSQLCompareOp::kEqual && predicate.op != RvSQLCompareOp::kNotEqual) {
    return sts::SUCCESS;
  }
  const RvSQLNamePath* property = plain_path(predicate.left);
  const RvSQLNamePath* object = plain_path(predicate.right);
  if (!property || !object) return sts::SUCCESS;
  if (!is_oid_path(*object)) std::swap(property, object);
  if (!is_oid_path(*object) || !is_property_path(*property)) return sts::SUCCESS;

  RvSQLJoinEntry entry;
  entry.owner = find_source(*ctx.block, property->name(0));
  entry.target = find_source(*ctx.block, object->name(0));
  if (!entry.owner || !entry.target || entry.owner == entry.target) return sts::SUCCESS;

  const RvSQLPropertyEntry* relationship = RvSQLFindProperty(*entry.owner, property->name(1));
  if (!relationship) return ctx.Fail(sts::INVALID_PROPERTY, property->name(1));
  if (!relationship->is_relationship()) return ctx.Fail(sts::INVALID_SCALAR_VALUE);
  entry.relationship = relationship->property;
  if (property->steps.back().is_class_filter) entry.class_filter = property->steps.back();

  ctx.block->joins.entries.push_back(std::move(entry));
  is_join = true;
  return sts::SUCCESS;
}

sts_status RvSQLCompleteSourcesAndFilter(RvSQLCompCtx& ctx, bool grouped) {
  if (!ctx.syntax_only()) ctx.block->grouped = grouped;
  if (!ctx.syntax_only() && ctx.block->has_join_sources()) RV_TRY(complete_join(ctx));
  ctx.block->where_started = false;
  return sts::SUCCESS;
}

sts_status RvSQLRewriteJoinPath(RvSQLCompCtx& ctx, RvSQLNamePath& path) {
  for (RvSQLPathStep& step : path.steps) {
    for (RvSQLValueNode* argument : step.arguments) RV_TRY(RvSQLRewriteJoinPaths(ctx, *argument));
  }
  if (path.empty() || path.steps.front().is_call) return sts::SUCCESS;

  const RvSQLQueryBlock& block = *ctx.nearest_block();
  const RvSQLFromSource* source = find_source(block, path.name(0));
  if (source == &block.first_source()) return sts::SUCCESS;
  if (source) {
    path.steps.erase(path.steps.begin());
    if (path.empty()) path.steps.push_back({.name = std::string(kOidName)});
  } else {
    RV_TRY(RvSQLQualifyJoinName(ctx, block, path.name(0), source));
    if (!source) return sts::SUCCESS;
  }

  const RvSQLNamePath start = path_to(block, *source);
  path.steps.insert(path.steps.begin(), start.steps.begin(), start.steps.end());
  if (path.size() <= RvSQLNamePath::kMaxSteps) return sts::SUCCESS;
  return ctx.Fail(sts::STMT_TOO_COMPLEX, "too deep relationship navigation or cascaded methods");
}

sts_status RvSQLCheckJoinGroupKey(RvSQLCompCtx& ctx, const RvSQLPropertyNode& key) {
  const RvSQLQueryBlock& block = *ctx.block;
  if (!block.has_join_sources() || !block.joins.reaches_many) return sts::SUCCESS;
  for (const RvSQLPropertyNode* step = key.link; step; step = step->link) {
    bool to_one = true;
    if (!is_pseudo_relationship(step->property)) {
      RV_TRY(RvSQLIsSingleValued(ctx, step->property, to_one));
    }
    if (!to_one) {
      return ctx.Fail(sts::STMT_TOO_COMPLEX,
                      "GROUP BY in a join along a relationship to many takes no attribute beyond "
                      "that relationship after one before it");
    }
  }
  return sts::SUCCESS;
}

sts_status RvSQLRewriteJoinHaving(RvSQLCompCtx& ctx) {
  RvSQLConditionNode* having = ctx.block->spec.having;
  return having ? RvSQLRewriteJoinCondition(ctx, *having, /*is_conjunct=*/false) : sts::SUCCESS;
}

sts_status RvSQLRewriteJoinPaths(RvSQLCompCtx& ctx, RvSQLValueNode& node) {
  if (auto* call = node.as<RvSQLBuiltinCallNode>()) {
    RV_TRY(count_join_rows(ctx, *call));
    RV_TRY(weigh_set_function(ctx, *call));
  }
  if (auto* deferred = node.as<RvSQLDeferredPath>(); deferred && !deferred->expression) {
    return RvSQLRewriteJoinPath(ctx, deferred->path);
  }
  if (auto* call = node.as<RvSQLMethodCallNode>(); call && call->deferred) {
    return RvSQLRewriteJoinPath(ctx, *call->deferred);
  }
  for (RvSQLValueNode** operand : RvSQLNodeOperands(node)) {
    RV_TRY(RvSQLRewriteJoinPaths(ctx, **operand));
  }
  return sts::SUCCESS;
}

}  // namespace rv
