#include "client/objects/indexes/index_entry_set.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "rpc/keys/index_keys.h"
#include "rpc/keys/key_compare.h"
#include "rpc/keys/key_range.h"

namespace rv {
namespace {

// A bound cuts the ordered set only when it constrains every segment; the key bytes of a segment
// under ANY mean nothing.
bool limits_every_segment(const rvs_key_dsc& dsc, const KeyBound& bound) {
  const auto operators = std::span(bound.operators).first(dsc.used().size());
  return std::ranges::find(operators, KeyOperator::ANY) == operators.end();
}

// The order of the index. Most indexes have one integer segment, whose whole keys compare as the
// numbers they hold without the general walk over the segments.
int key_order(const rvs_key_dsc& dsc, std::string_view a, std::string_view b) {
  const rvs_key_segment& segment = dsc.segments[0];
  if (dsc.segments_used == 1 && a.size() == segment.size) {
    const std::optional<int> order =
        rvs_index_key_integer_compare(segment.type, text_bytes(a), text_bytes(b));
    if (order) return segment.ascending != 0 ? *order : -*order;
  }
  return index_key_order(dsc, a, b);
}

}  // namespace

bool RvIndexEntrySet::Order::operator()(const RvIndexEntry& a, const RvIndexEntry& b) const {
  const int order = key_order(*dsc, a.key, b.key);
  return order != 0 ? order < 0 : a.oid < b.oid;
}

bool RvIndexEntrySet::Order::operator()(const RvIndexEntry& entry, std::string_view key) const {
  return key_order(*dsc, entry.key, key) < 0;
}

bool RvIndexEntrySet::Order::operator()(std::string_view key, const RvIndexEntry& entry) const {
  return key_order(*dsc, key, entry.key) < 0;
}

void RvIndexEntrySet::RemoveFirst(size_t count) {
  entries_.erase(entries_.begin(), std::next(entries_.begin(), static_cast<ptrdiff_t>(count)));
}

std::vector<RvIndexEntry> RvIndexEntrySet::Collect(const KeyBound& lower, const KeyBound& upper,
                                                   std::span<const oid_t> classes) const {
  const Order order = entries_.key_comp();
  const rvs_key_dsc& dsc = *order.dsc;
  const bool has_end = limits_every_segment(dsc, upper);

  std::vector<RvIndexEntry> found;
  auto entry = limits_every_segment(dsc, lower) ? entries_.lower_bound(as_text(lower.key))
                                                : entries_.begin();
  for (; entry != entries_.end() && !(has_end && order(as_text(upper.key), *entry)); ++entry) {
    const bool wanted =
        classes.empty() || std::ranges::find(classes, entry->class_id) != classes.end();
    if (wanted && index_key_in_range(dsc, text_bytes(entry->key), lower, upper)) {
      found.push_back(*entry);
    }
  }
  return found;
}

}  // namespace rv
