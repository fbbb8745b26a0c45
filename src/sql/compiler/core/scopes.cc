/*
 * Looks up variables and conditions by walking from a context through its parents, and keeps the
 * handler and statement lists of a single context. The lookups share one search, in which the
 * innermost declaration hides outer ones of the same name. The handler and statement functions do
 * not follow parents.
 */
#include "sql/compiler/core/scopes.h"

#include <algorithm>

#include "runtime/text.h"

namespace rv {
namespace {

// `list` is a pointer to member, so the same walk serves variables and conditions. `owner` is
// written only on a match; otherwise it keeps the caller's value.
template <class Record, class Matches>
Record* find_declared(RvSQLCompCtx& start, std::vector<Record*> RvSQLPsmState::*list,
                      Matches matches, RvSQLCompCtx** owner = nullptr) {
  for (RvSQLCompCtx* ctx = &start; ctx; ctx = ctx->parent()) {
    for (Record* record : ctx->psm.*list) {
      if (!matches(*record)) continue;
      if (owner) *owner = ctx;
      return record;
    }
  }
  return nullptr;
}

// The predicate holds a view of the name, not a copy, so it must not outlive the caller's text.
auto named(std::string_view name) {
  return [name](const auto& record) { return equal_ignoring_case(record.name, name); };
}

}  // namespace

RvSQLPsmVariable* RvSQLFindVariable(RvSQLCompCtx& ctx, std::string_view name,
                                    RvSQLCompCtx** owner) {
  RvSQLPsmVariable* variable = find_declared(ctx, &RvSQLPsmState::variables, named(name), owner);
  if (variable) variable->used = true;
  return variable;
}

RvSQLPsmCondition* RvSQLFindConditionByName(RvSQLCompCtx& ctx, std::string_view name) {
  return find_declared(ctx, &RvSQLPsmState::conditions, named(name));
}

RvSQLPsmCondition* RvSQLFindConditionByNumber(RvSQLCompCtx& ctx, uint32_t number) {
  return find_declared(ctx, &RvSQLPsmState::conditions, [&](const RvSQLPsmCondition& condition) {
    return condition.number == number;
  });
}

sts_status RvSQLResolveVariable(RvSQLCompCtx& ctx, std::string_view name,
                                RvSQLPsmVariable*& variable) {
  // Going through RvSQLFindVariable also marks the variable as used.
  variable = RvSQLFindVariable(ctx, name);
  return variable ? sts::SUCCESS : ctx.Fail(sts::UNDEFINED_VAR, name);
}

bool RvSQLHandlerCodeIsFree(const RvSQLCompCtx& ctx, uint32_t code) {
  return std::ranges::none_of(ctx.psm.handlers, [&](const RvSQLPsmHandler& handler) {
    return std::ranges::find(handler.codes, code) != handler.codes.end();
  });
}

void RvSQLAppendHandlerCode(RvSQLCompCtx& ctx, uint32_t code) {
  if (!ctx.psm.handlers.empty()) ctx.psm.handlers.back().codes.push_back(code);
}

// Only the pointer leaves the list; the statement's context itself is not destroyed.
RvSQLCompCtx* RvSQLDetachLastStatement(RvSQLCompCtx& ctx) {
  if (ctx.psm.statements.empty()) return nullptr;
  RvSQLCompCtx* const last = ctx.psm.statements.back();
  ctx.psm.statements.pop_back();
  return last;
}

}  // namespace rv
