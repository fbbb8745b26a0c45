#pragma once

#include <cstdint>

#include "sql/plan/planning.h"

namespace rv {

// Replaces class scans and tests by index scans where that does not make the filter dearer, and
// gives its cost then. The filter is flat and shifted, and stands where `scope` says. A failure to
// read the schema goes to the context.
int32_t RvSQLChooseIndexes(RvSQLList& filter, const RvSQLCostScope& scope);

}  // namespace rv
