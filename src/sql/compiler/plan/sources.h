// How a plan gets to its objects: the scan of the first FROM source, and the steps of paths.

#pragma once

#include <array>
#include <vector>

#include "sql/compiler/plan/emit.h"

namespace rv {

class RvSQL_IPs;

// The start of the constraints of the context's query block. In an SQL method it also sets
// ctx.generation.result_selection.
sts_status RvSQLCompileSource(RvSQLCompCtx& ctx, RvSQLList& list);

// The register that holds the source's object in the current path scope.
uint32_t RvSQLObjectVariable(RvSQLCompCtx& ctx, const RvSQLFromSource& source);

// The steps that lead to the object of which `node` is a property, less those that the list or the
// path scope has taken already.
sts_status RvSQLCompilePathStep(RvSQLCompCtx& ctx, const RvSQLPropertyNode& node, RvSQLList& list);

// One step between two registers or, on one register, the test of an object id or its text.
RvSQL_IPs& RvSQLAppendStep(RvSQLCompCtx& ctx, RvSQLList& list, uint32_t source, uint32_t target,
                           oid_t relationship, bool oid_in_variable = false);

// The steps between two registers that stand in the list itself.
std::vector<std::shared_ptr<RvSQL_IPs>> RvSQLListSteps(const RvSQLList& list);

// The properties that an expression reads of FROM sources, the receivers of its methods included.
// Set functions and selection expressions, whose paths are their own, go to `enclosed` instead.
void RvSQLCollectPaths(const RvSQLValueNode& node, std::vector<const RvSQLPropertyNode*>& paths,
                       std::vector<const RvSQLValueNode*>* enclosed = nullptr);
void RvSQLCollectPaths(const RvSQLConditionNode& condition,
                       std::vector<const RvSQLPropertyNode*>& paths,
                       std::vector<const RvSQLValueNode*>* enclosed = nullptr);

// The source and those between it and the one where its path starts; none for that one.
RvSQLSourceSet RvSQLSourcesOnPath(const RvSQLFromSource& source);

// The relationships that lead from an object of the class to its namespace and from there upwards,
// for pseudo::kFullClassName or pseudo::kFullName.
std::array<oid_t, 2> RvSQLNamespaceRelationships(RvSQLCompCtx& ctx, oid_t property, oid_t class_id);

}  // namespace rv
