/*
 * Decides whether a key lies inside a scan by testing each segment separately against both bounds.
 * That is stricter than comparing whole keys: with ascending segments, (2, 1) comes after the
 * lower bound (1, 5) but is outside, since 1 is below 5.
 */
#include "rpc/keys/key_range.h"

#include "rpc/keys/index_keys.h"

namespace rv {
namespace {

// The order of segment `i` of two keys, as the index has it.
int segment_order(const rvs_key_dsc& dsc, size_t i, Bytes a, Bytes b) {
  // String keys are compared whole because their length matters: the segment comparison would call
  // "ab" and "abc" equal.
  if (dsc.is_string_key()) return index_key_order(dsc, as_text(a), as_text(b));
  const rvs_key_segment& segment = dsc.segments[i];
  const int order = rvs_index_key_segment_compare(segment.type, segment.unit,
                                                  rvs_index_key_get_segments(dsc, a)[i],
                                                  rvs_index_key_get_segments(dsc, b)[i]);
  return segment.ascending ? order : -order;
}

}  // namespace

bool index_key_in_range(const rvs_key_dsc& dsc, Bytes key, const KeyBound& lower,
                        const KeyBound& upper) {
  for (size_t i = 0; i < dsc.used().size(); ++i) {
    if (lower.operators[i] != KeyOperator::ANY) {
      const int order = segment_order(dsc, i, key, lower.key);
      // Ties are judged after the direction has been applied, so a strict bound shuts out its own
      // value on descending segments too.
      if (order < 0 || (order == 0 && lower.operators[i] == KeyOperator::GT)) return false;
    }
    if (upper.operators[i] != KeyOperator::ANY) {
      const int order = segment_order(dsc, i, key, upper.key);
      if (order > 0 || (order == 0 && upper.operators[i] == KeyOperator::LT)) return false;
    }
  }
  return true;
}

}  // namespace rv
