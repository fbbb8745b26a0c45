// Expressions to instructions.

#pragma once

#include "sql/compiler/plan/emit.h"

namespace rv {

sts_status RvSQLCompileExpression(RvSQLCompCtx& ctx, const RvSQLValueNode& node, RvSQLList& list,
                                  RvSQLOperand& result);

// A `fresh` value is shared with no equal constant, so that it may be assigned to.
RvSQLOperand RvSQLCompileConstant(RvSQLCompCtx& ctx, const RvSQLConstantNode& constant,
                                  RvSQLList& list, bool fresh = false);

// Gives no instruction, unless ctx.generation.named_binding is set.
RvSQLOperand RvSQLCompileVariable(RvSQLCompCtx& ctx, const RvSQLPsmVariable& variable,
                                  RvSQLList& list);

// The value of a variable or a constant that a node of the plan names without a binding;
// kNoVariable for null.
uint32_t RvSQLCompileSetting(RvSQLCompCtx& ctx, const RvSQLValueNode* node);

// The object of which a property is read: in a register or, without a FROM source, in a value.
struct RvSQLObjectOperand {
  uint32_t variable = 0;
  bool is_register = true;
};
sts_status RvSQLCompileObject(RvSQLCompCtx& ctx, const RvSQLPropertyNode& property, RvSQLList& list,
                              RvSQLObjectOperand& object);

// The id of the object that a path ends at, as a text.
sts_status RvSQLCompileObjectId(RvSQLCompCtx& ctx, const RvSQLPropertyNode& property,
                                RvSQLList& list, RvSQLOperand& result);

// kRelationship, which gives the id of the first successor, or kRshpCardinality.
sts_status RvSQLCompileRelationshipRead(RvSQLCompCtx& ctx, RvSQLOpcode opcode,
                                        const RvSQLPropertyNode& relationship, RvSQLList& list,
                                        RvSQLOperand& result);

}  // namespace rv
