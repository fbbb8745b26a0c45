// From the values that a query compares with to the keys between which an index is scanned.

#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "rpc/keys/index_keys.h"
#include "rpc/keys/key_compare.h"
#include "server/sqlplan/frame.h"

namespace rv {

// What a plan asks of one segment of the key. Start and end are in the order of the index.
struct IndexCriterion {
  struct Bound {
    std::optional<Var> variable;
    bool exclusive = false;
  };

  Bound start;
  Bound end;
  TypeCode type;  // of the attribute
  uint8_t scale;  // of a NUMERIC
};

struct IndexRange {
  struct Limit {
    IndexKeyBytes key;
    KeyOperators operators{KeyOperator::ANY, KeyOperator::ANY, KeyOperator::ANY, KeyOperator::ANY};
  };

  Limit start;
  Limit end;
  // A range never lacks an object that meets the criteria. Unless it is exact it may have others:
  // keys cannot tell 3 from 3.5, nor two strings that differ beyond the segment.
  bool exact = true;
};

// Nothing when a bound is NULL, which no object meets. There is a criterion for each segment.
std::optional<IndexRange> sqlp_index_keys_build(SQLP_FRAME& frame, const rvs_key_dsc& dsc,
                                                std::span<const IndexCriterion> criteria);

}  // namespace rv
