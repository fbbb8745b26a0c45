// The rewrites that need no schema and no costs. They take a shifted list whose connectives are its
// own (RvSQLCopyFilterList), and keep it able to run in its order.

#pragma once

#include "sql/plan/instruction_list.h"
#include "sql/plan/planning.h"

namespace rv {

class RvSQLValueChain;

// Flattens the list and simplifies its comparisons. A list that always passes becomes TRUE.
void RvSQLNormalizeFilterList(RvSQLList& list, const RvSQLValueChain& values,
                              const RvSQLVarFlags& assigned = {});

// Leaves ANDs only as the alternatives of ORs, moves the prologue to the front, resolves the ORs
// that have an empty, a false or a lone alternative, and drops what repeats an earlier instruction.
void RvSQLFlattenFilterList(RvSQLList& list);

// Decides the comparisons of a value with itself, and merges those of one attribute with constants.
void RvSQLSimplifyComparisons(RvSQLList& list, const RvSQLValueChain& values,
                              const RvSQLVarFlags& assigned);

// The bindings, INIT_SELECT and SET_LIMIT: they need nothing and pass once.
bool RvSQLIsPrologue(const RvSQLInstruction& instruction);

// Makes the list FALSE, keeping what takes effect, or describes a column, even without rows.
void RvSQLMakeFalse(RvSQLList& list);

}  // namespace rv
