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

bool has_integer_key(const rvs_key_dsc& dsc, std::string_view key) {
  const rvs_key_segment& segment = dsc.segments[0];
  return dsc.segments_used == 1 && key.size() == segment.size &&
         rvs_index_key_integer_compare(segment.type, text_bytes(key), text_bytes(key)).has_value();
}

// Mixes the key's bits away from the object id's.
constexpr size_t kHashSpread = 0x9E3779B97F4A7C15;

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

// The keys of one whole integer segment are equal only as the same bytes. Others may be equal in
// the order and differ (in a part that the order does not read), so only their object counts.
size_t RvIndexEntrySet::Hash::operator()(const RvIndexEntry& entry) const {
  const size_t oid_hash = std::hash<oid_t>{}(entry.oid);
  if (!has_integer_key(*dsc, entry.key)) return oid_hash;
  return oid_hash ^ (std::hash<std::string_view>{}(entry.key) * kHashSpread);
}

bool RvIndexEntrySet::Same::operator()(const RvIndexEntry& a, const RvIndexEntry& b) const {
  return a.oid == b.oid && key_order(*dsc, a.key, b.key) == 0;
}

void RvIndexEntrySet::Add(RvIndexEntry entry) {
  Purge();
  const auto [member, added] = members_.insert(std::move(entry));
  if (added && !stale_) ordered_.push_back(*member);
}

bool RvIndexEntrySet::Remove(const RvIndexEntry& entry) {
  Purge();
  const auto member = members_.find(entry);
  if (member == members_.end()) return false;
  if (!stale_ && sorted_ < ordered_.size() && Same{dsc_}(ordered_.back(), entry)) {
    ordered_.pop_back();
  } else {
    stale_ = true;
  }
  members_.erase(member);
  return true;
}

void RvIndexEntrySet::RemoveFirst(size_t count) {
  Sort();
  first_ += std::min(count, ordered_.size() - first_);
  if (first_ == ordered_.size()) Clear();
}

void RvIndexEntrySet::Purge() const {
  for (size_t i = purged_; i < first_; ++i) members_.erase(ordered_[i]);
  purged_ = first_;
}

void RvIndexEntrySet::Clear() {
  members_.clear();
  ordered_.clear();
  first_ = sorted_ = purged_ = 0;
  stale_ = false;
}

RvIndexEntrySet::Entries::const_iterator RvIndexEntrySet::begin() const {
  Sort();
  return ordered_.begin() + static_cast<ptrdiff_t>(first_);
}

RvIndexEntrySet::Entries::const_iterator RvIndexEntrySet::end() const {
  Sort();
  return ordered_.end();
}

void RvIndexEntrySet::Sort() const {
  const Order order{dsc_};
  if (stale_) {
    Purge();
    ordered_.assign(members_.begin(), members_.end());
    first_ = sorted_ = purged_ = 0;
    stale_ = false;
  }
  if (sorted_ == ordered_.size()) return;
  const auto first = ordered_.begin() + static_cast<ptrdiff_t>(first_);
  const auto middle = ordered_.begin() + static_cast<ptrdiff_t>(std::max(first_, sorted_));
  std::sort(middle, ordered_.end(), order);
  std::inplace_merge(first, middle, ordered_.end(), order);
  sorted_ = ordered_.size();
}

std::vector<RvIndexEntry> RvIndexEntrySet::Collect(const KeyBound& lower, const KeyBound& upper,
                                                   std::span<const oid_t> classes) const {
  const Order order{dsc_};
  const rvs_key_dsc& dsc = *dsc_;
  const bool has_end = limits_every_segment(dsc, upper);

  std::vector<RvIndexEntry> found;
  auto entry = limits_every_segment(dsc, lower)
                   ? std::lower_bound(begin(), end(), as_text(lower.key), order)
                   : begin();
  for (; entry != end() && !(has_end && order(as_text(upper.key), *entry)); ++entry) {
    const bool wanted =
        classes.empty() || std::ranges::find(classes, entry->class_id) != classes.end();
    if (wanted && index_key_in_range(dsc, text_bytes(entry->key), lower, upper)) {
      found.push_back(*entry);
    }
  }
  return found;
}

}  // namespace rv
