#include "client/objects/indexes/index_entry_set.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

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

// The place of an integer key in the index's order, as an unsigned number; nothing for other keys.
std::optional<uint64_t> integer_rank(const rvs_key_dsc& dsc, std::string_view key) {
  const rvs_key_segment& segment = dsc.segments[0];
  if (dsc.segments_used != 1 || key.size() != segment.size) return std::nullopt;
  const auto read = [&]<class Number>(Number number) {
    std::memcpy(&number, key.data(), sizeof number);
    return number;
  };
  constexpr uint64_t kSignBit = uint64_t{1} << 63;
  uint64_t rank = 0;
  switch (segment.type) {
    case SegmentType::kInt32:
      if (key.size() != sizeof(int32_t)) return std::nullopt;
      rank = static_cast<uint64_t>(int64_t{read(int32_t{})}) ^ kSignBit;
      break;
    case SegmentType::kUInt32:
      if (key.size() != sizeof(uint32_t)) return std::nullopt;
      rank = read(uint32_t{});
      break;
    case SegmentType::kInt64:
      if (key.size() != sizeof(int64_t)) return std::nullopt;
      rank = static_cast<uint64_t>(read(int64_t{})) ^ kSignBit;
      break;
    case SegmentType::kUInt64:
      if (key.size() != sizeof(uint64_t)) return std::nullopt;
      rank = read(uint64_t{});
      break;
    default:
      return std::nullopt;
  }
  return segment.ascending != 0 ? rank : ~rank;
}

// Sorts entries of integer keys by their ranks, which costs a fraction of comparing the keys
// through the order each time. False, and nothing moved, when a key is not such a key.
bool sort_integer_keys(const rvs_key_dsc& dsc, std::vector<RvIndexEntry>::iterator first,
                       std::vector<RvIndexEntry>::iterator last) {
  struct Ranked {
    uint64_t rank;
    oid_t oid;
    uint32_t place;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(static_cast<size_t>(last - first));
  for (auto entry = first; entry != last; ++entry) {
    const std::optional<uint64_t> rank = integer_rank(dsc, entry->key);
    if (!rank) return false;
    ranked.push_back({*rank, entry->oid, static_cast<uint32_t>(ranked.size())});
  }
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.oid < b.oid;
  });
  // The entry for position k is at ranked[k].place: each cycle of that permutation moves in place,
  // and a position that has its entry points at itself.
  for (uint32_t start = 0; start < ranked.size(); ++start) {
    if (ranked[start].place == start) continue;
    RvIndexEntry held = std::move(first[start]);
    uint32_t to = start;
    for (uint32_t from = ranked[to].place; from != start; from = ranked[to].place) {
      first[to] = std::move(first[from]);
      ranked[to].place = to;
      to = from;
    }
    first[to] = std::move(held);
    ranked[to].place = to;
  }
  return true;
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
  const std::optional<uint64_t> rank = integer_rank(*dsc, entry.key);
  if (!rank) return oid_hash;
  return oid_hash ^ static_cast<size_t>(*rank * kHashSpread);
}

bool RvIndexEntrySet::Same::operator()(const RvIndexEntry& a, const RvIndexEntry& b) const {
  return a.oid == b.oid && key_order(*dsc, a.key, b.key) == 0;
}

// -- The table

uint64_t RvIndexEntrySet::Table::HashOf(const RvIndexEntry& entry) const {
  // Spread into the high half, which both the home slot and the check of a slot read.
  return hash_(entry) * kHashSpread;
}

size_t RvIndexEntrySet::Table::Find(const RvIndexEntry& entry) const {
  if (entries_.empty()) return kNone;
  const uint64_t hash = HashOf(entry);
  const uint64_t high = hash >> kPlaceBits;
  const size_t mask = slots_.size() - 1;
  for (size_t slot = Home(hash);; slot = (slot + 1) & mask) {
    const uint64_t value = slots_[slot];
    if (value == 0) return kNone;
    const size_t place = static_cast<uint32_t>(value) - 1;
    if ((value >> kPlaceBits) == high && same_(entries_[place], entry)) return slot;
  }
}

size_t RvIndexEntrySet::Table::FindPlace(uint64_t hash, size_t place) const {
  const size_t mask = slots_.size() - 1;
  size_t slot = Home(hash);
  while (static_cast<uint32_t>(slots_[slot]) != place + 1) slot = (slot + 1) & mask;
  return slot;
}

bool RvIndexEntrySet::Table::Insert(const RvIndexEntry& entry) {
  if (Find(entry) != kNone) return false;
  // At most half full, so that a probe ends soon.
  if (2 * (entries_.size() + 1) > slots_.size()) Grow();
  const uint64_t hash = HashOf(entry);
  const size_t mask = slots_.size() - 1;
  size_t slot = Home(hash);
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  entries_.push_back(entry);
  slots_[slot] = (hash >> kPlaceBits << kPlaceBits) | entries_.size();
  return true;
}

bool RvIndexEntrySet::Table::Erase(const RvIndexEntry& entry) {
  const size_t slot = Find(entry);
  if (slot == kNone) return false;
  const size_t place = static_cast<uint32_t>(slots_[slot]) - 1;
  EraseSlot(slot);
  // The last entry fills the place, and its slot follows it.
  const size_t last = entries_.size() - 1;
  if (place != last) {
    const size_t moved = FindPlace(HashOf(entries_[last]), last);
    slots_[moved] = (slots_[moved] >> kPlaceBits << kPlaceBits) | (place + 1);
    entries_[place] = std::move(entries_[last]);
  }
  entries_.pop_back();
  return true;
}

void RvIndexEntrySet::Table::EraseSlot(size_t hole) {
  const size_t mask = slots_.size() - 1;
  // Each slot that follows in the run and whose home is not between the hole and itself moves
  // into the hole, so that a probe from its home still reaches it.
  for (size_t next = (hole + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
    const size_t home = Home(slots_[next]);
    const bool reachable =
        hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    if (reachable) continue;
    slots_[hole] = slots_[next];
    hole = next;
  }
  slots_[hole] = 0;
}

void RvIndexEntrySet::Table::Clear() {
  entries_ = {};
  slots_ = {};
  shift_ = 64;
}

void RvIndexEntrySet::Table::Grow() {
  constexpr size_t kFirstSlots = 16;
  const std::vector<uint64_t> old =
      std::exchange(slots_, std::vector<uint64_t>(std::max(kFirstSlots, 2 * slots_.size())));
  shift_ = 64 - std::countr_zero(slots_.size());
  const size_t mask = slots_.size() - 1;
  for (const uint64_t value : old) {
    if (value == 0) continue;
    size_t slot = Home(value);
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = value;
  }
}

// -- The set

void RvIndexEntrySet::Add(RvIndexEntry entry) {
  Purge();
  if (members_.Insert(entry) && !stale_) ordered_.push_back(std::move(entry));
}

bool RvIndexEntrySet::Remove(const RvIndexEntry& entry) {
  Purge();
  if (!members_.Contains(entry)) return false;
  if (!stale_ && sorted_ < ordered_.size() && Same{dsc_}(ordered_.back(), entry)) {
    ordered_.pop_back();
  } else {
    stale_ = true;
  }
  members_.Erase(entry);
  return true;
}

void RvIndexEntrySet::RemoveFirst(size_t count) {
  Sort();
  first_ += std::min(count, ordered_.size() - first_);
  if (first_ == ordered_.size()) Clear();
}

void RvIndexEntrySet::Purge() const {
  for (size_t i = purged_; i < first_; ++i) members_.Erase(ordered_[i]);
  purged_ = first_;
}

void RvIndexEntrySet::Clear() {
  members_.Clear();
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
    ordered_.assign(members_.entries().begin(), members_.entries().end());
    first_ = sorted_ = purged_ = 0;
    stale_ = false;
  }
  if (sorted_ == ordered_.size()) return;
  const auto first = ordered_.begin() + static_cast<ptrdiff_t>(first_);
  const auto middle = ordered_.begin() + static_cast<ptrdiff_t>(std::max(first_, sorted_));
  if (!sort_integer_keys(*dsc_, middle, ordered_.end())) std::sort(middle, ordered_.end(), order);
  if (first != middle) std::inplace_merge(first, middle, ordered_.end(), order);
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
