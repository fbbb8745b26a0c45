// Relationships may have too few or too many successors while a run changes them, but not after.

#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "runtime/ids.h"

namespace rv {

struct SqlpRun;

class CardinalityChecks {
 public:
  void sqlp_cardinality_note(oid_t object, oid_t relationship, uint32_t minimum, uint32_t maximum);
  // For an object that has been deleted.
  void forget(oid_t object);

  // Raises RVS-E-INVNUMSUCCS, with the object, the relationship and the count in the position.
  void sqlp_check_cardinalities(SqlpRun& run) const;

 private:
  // The bounds, by object and relationship.
  std::map<std::pair<oid_t, oid_t>, std::pair<uint32_t, uint32_t>> checks_;
};

}  // namespace rv
