// The generators of statements. Each takes the context of its statement and appends to a list.

#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "sql/compiler/plan/emit.h"
#include "sql/plan/psm/control.h"
#include "sql/plan/psm/shared.h"

namespace rv {

// -- statements.cc

// Adds to the block the handlers of `ctx`, the defaults of its variables, and `statements`.
sts_status RvSQLGenerateBlockStatements(RvSQLCompCtx& ctx,
                                        std::span<RvSQLCompCtx* const> statements,
                                        RvSQLPsm_IStatements& block);

// RvSQLCompileExpression, except that a relationship gives the selection of its successors.
sts_status RvSQLCompileValue(RvSQLCompCtx& ctx, const RvSQLValueNode& node, RvSQLList& list,
                             RvSQLOperand& result);

void RvSQLAppendAssign(RvSQLList& list, uint32_t target, uint32_t source);

// Ends a LEAVE of the statement, if that has a label.
void RvSQLAppendLeaveOff(const RvSQLCompCtx& ctx, RvSQLList& list);

inline RvSQLPsm_IShared& RvSQLAppendShared(RvSQLList& list, RvSQLOpcode opcode,
                                           uint32_t a = kNoVariable, uint32_t b = kNoVariable,
                                           uint32_t c = kNoVariable) {
  return RvSQLListEmplace<RvSQLPsm_IShared>(list, opcode, a, b, c);
}

inline RvSQLPsm_IStatements& RvSQLAppendBlock(RvSQLList& list) {
  return RvSQLListEmplace<RvSQLPsm_IStatements>(list);
}

// -- queries.cc

sts_status RvSQLGeneratePsmSelect(RvSQLCompCtx& ctx, RvSQLList& list);
sts_status RvSQLGenerateFor(RvSQLCompCtx& ctx, RvSQLList& list);

// -- modifications.cc

sts_status RvSQLGeneratePsmInsert(RvSQLCompCtx& ctx, RvSQLList& list);
sts_status RvSQLGeneratePsmUpdate(RvSQLCompCtx& ctx, RvSQLList& list);
sts_status RvSQLGeneratePsmDelete(RvSQLCompCtx& ctx, RvSQLList& list);

// -- key_maintenance.cc: the index entries and entry points of the object in the register `object`

// Of an object of the class or a subclass, whose `attributes` have been set but not yet flushed.
sts_status RvSQLGenerateUpdateMaintenance(RvSQLCompCtx& ctx, oid_t class_id,
                                          std::span<const oid_t> attributes, uint32_t object,
                                          RvSQLList& list);

// All those of an object of that very class: kInsertIdx and kInsertEp, or kDeleteIdx and kDeleteEp.
sts_status RvSQLGenerateClassMaintenance(RvSQLCompCtx& ctx, oid_t class_id,
                                         RvSQLOpcode index_opcode, RvSQLOpcode entry_point_opcode,
                                         uint32_t object, RvSQLList& list);

}  // namespace rv
