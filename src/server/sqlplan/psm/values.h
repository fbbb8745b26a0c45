// What the statements of a block ask of their operands.

#pragma once

#include <cstddef>
#include <cstdint>

#include "server/sqlplan/selections.h"
#include "sql/common/convert.h"

namespace rv {

// An OID, or the one object of a selection, as INSERT returns it. Otherwise 0.
inline oid_t sqlp_object_in(const SqlValue& value) {
  const Ids ids = sqlp_ids_of(value);
  return ids.size() == 1 ? ids.front() : 0;
}

// A subscript from 1 to `last`, counted from 0. Raises RVS-E-SQLOUTOFBOUNDS.
inline size_t sqlp_subscript(const SqlValue& subscript, size_t last) {
  const int64_t position = sql_to_integer(subscript).value_or(0);
  if (position < 1 || static_cast<uint64_t>(position) > last) sts_raise(sts::rvs::SQLOUTOFBOUNDS);
  return static_cast<size_t>(position - 1);
}

}  // namespace rv
