#pragma once

#include "sql/plan/planning.h"

namespace rv {

// Moves what all alternatives of an OR have in common in front of it: (P and Q) or (P and R)
// becomes P and (Q or R), and P or (P and R) becomes P. The list is flat and shifted, and stands
// where `scope` says.
void RvSQLFactorOrFilters(RvSQLList& list, const RvSQLCostScope& scope);

}  // namespace rv
