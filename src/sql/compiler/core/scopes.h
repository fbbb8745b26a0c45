// Finding what SQL methods and blocks declare. Letter case is ignored.

#pragma once

#include <cstdint>
#include <string_view>

#include "sql/compiler/core/context.h"

namespace rv {

// These look in `ctx` and then outwards, and give null when there is none.
//
// Marks the variable as used. `owner` gets the context that declares it.
RvSQLPsmVariable* RvSQLFindVariable(RvSQLCompCtx& ctx, std::string_view name,
                                    RvSQLCompCtx** owner = nullptr);
RvSQLPsmCondition* RvSQLFindConditionByName(RvSQLCompCtx& ctx, std::string_view name);
RvSQLPsmCondition* RvSQLFindConditionByNumber(RvSQLCompCtx& ctx, uint32_t number);

// Fails with UNDEFINED_VAR.
sts_status RvSQLResolveVariable(RvSQLCompCtx& ctx, std::string_view name,
                                RvSQLPsmVariable*& variable);

// Whether no handler of this very context takes the code.
bool RvSQLHandlerCodeIsFree(const RvSQLCompCtx& ctx, uint32_t code);
// To the last handler, if there is one.
void RvSQLAppendHandlerCode(RvSQLCompCtx& ctx, uint32_t code);
// Takes the last statement off the context's list; null when that is empty.
RvSQLCompCtx* RvSQLDetachLastStatement(RvSQLCompCtx& ctx);

}  // namespace rv
