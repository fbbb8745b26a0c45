/*
 * Collects the successor bounds of the links that a run touches, and compares them with the real
 * counts in one pass at the end.
 */
#include "server/sqlplan/changes/cardinalities.h"

#include <limits>

#include "server/sqlplan/objects.h"

namespace rv {

void CardinalityChecks::sqlp_cardinality_note(oid_t object, oid_t relationship, uint32_t minimum,
                                              uint32_t maximum) {
  // Bounds of 0 and the largest uint32_t admit any count.
  if (minimum == 0 && maximum == std::numeric_limits<uint32_t>::max()) return;
  checks_.try_emplace({object, relationship}, minimum, maximum);
}

void CardinalityChecks::forget(oid_t object) {
  // Keys sort by object first, so relationships 0 to the largest oid_t span exactly this object's
  // entries.
  checks_.erase(checks_.lower_bound({object, 0}),
                checks_.upper_bound({object, std::numeric_limits<oid_t>::max()}));
}

void CardinalityChecks::sqlp_check_cardinalities(SqlpRun& run) const {
  for (const auto& [link, bounds] : checks_) {
    const auto [object, relationship] = link;
    const uint32_t count = sqlp_rel_count(run, object, relationship);
    if (count >= bounds.first && count <= bounds.second) continue;
    run.error = {.object = object, .property = relationship, .count = count};
    sts_raise(sts::rvs::INVNUMSUCCS);
  }
}

}  // namespace rv
