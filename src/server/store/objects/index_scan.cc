#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "rpc/keys/key_range.h"
#include "server/store/objects/indexes.h"
#include "server/store/objects/support.h"
#include "server/store/trees/tree.h"

namespace rv {
namespace {

// A bound on a string index without the zeros that pad it.
Bytes unpadded(const rvs_key_segment& segment, Bytes key) {
  if (!segment.is_utf16()) {
    return !key.empty() && key.back() == 0 ? text_bytes(terminated_text(key)) : key;
  }
  for (size_t offset = 0; offset + sizeof(char16_t) <= key.size(); offset += sizeof(char16_t)) {
    if (load<char16_t>(key, offset) == 0) return key.first(offset);
  }
  return key;
}

// The most keys of a range that a scan locks one by one; a longer range keeps its leaves locked.
constexpr uint64_t kMostRangeKeys = 16;

// The integers from one limit to the other, both included once a strict one has been moved in.
// Nothing when there are more than kMostRangeKeys.
template <class T>
std::optional<std::vector<IndexKeyBytes>> integers_between(Bytes lower, bool above, Bytes upper,
                                                           bool below) {
  using Limits = std::numeric_limits<T>;
  T low = load<T>(lower, 0);
  T high = load<T>(upper, 0);
  std::vector<IndexKeyBytes> keys;
  if ((above && low == Limits::max()) || (below && high == Limits::min())) return keys;
  if (above) ++low;
  if (below) --high;
  if (low > high) return keys;
  using Unsigned = std::make_unsigned_t<T>;
  if (static_cast<Unsigned>(static_cast<Unsigned>(high) - static_cast<Unsigned>(low)) >=
      kMostRangeKeys) {
    return std::nullopt;
  }
  for (T value = low;; ++value) {
    IndexKeyBytes& key = keys.emplace_back(sizeof(T), '\0');
    std::memcpy(key.data(), &value, sizeof(T));
    if (value == high) break;
  }
  return keys;
}

template <class T>
void store_extreme(MutableBytes bytes, bool largest) {
  using Limits = std::numeric_limits<T>;
  if constexpr (std::is_floating_point_v<T>) {
    store<T>(bytes, 0, largest ? Limits::quiet_NaN() : -Limits::infinity());
  } else {
    store<T>(bytes, 0, largest ? Limits::max() : Limits::min());
  }
}

// Writes the value that comes first, or last, in the order of the index.
void fill_extreme(const rvs_key_segment& segment, MutableBytes bytes, bool last) {
  const bool largest = last == (segment.ascending != 0);
  switch (segment.type) {
    case SegmentType::kInt8:
      return store_extreme<int8_t>(bytes, largest);
    case SegmentType::kInt16:
      return store_extreme<int16_t>(bytes, largest);
    case SegmentType::kInt32:
      return store_extreme<int32_t>(bytes, largest);
    case SegmentType::kInt64:
      return store_extreme<int64_t>(bytes, largest);
    case SegmentType::kFloat:
      return store_extreme<float>(bytes, largest);
    case SegmentType::kDouble:
      return store_extreme<double>(bytes, largest);
    default:
      std::ranges::fill(bytes, largest ? std::numeric_limits<uint8_t>::max() : 0);
  }
}

}  // namespace

IndexScan::Limit::Limit(const rvs_key_dsc& dsc, const IndexBound& bound, KeyOperator excluding)
    : operators(bound.operators), excluding_operator(excluding) {
  const Bytes key = dsc.is_string_key() ? unpadded(dsc.segments[0], bound.key) : bound.key;
  length = std::min(key.size(), bytes.size());
  store_bytes(bytes, 0, key.first(length));
  if (dsc.is_string_key()) return;

  // Only a string may be given in part, as a prefix.
  for (size_t i = 0; i < dsc.used().size(); ++i) {
    const rvs_key_segment& segment = dsc.segments[i];
    const size_t needed = segment.type == SegmentType::kString ? 1 : segment.size;
    if (dsc.key_offset(i) + needed > length) operators[i] = KeyOperator::ANY;
  }
}

IndexScan::IndexScan(oid_t tree, const rvs_key_dsc& dsc, const IndexBound& lower,
                     const IndexBound& upper, bool forward, Ids classes)
    : tree_(tree),
      dsc_(dsc),
      lower_(dsc, lower, KeyOperator::GT),
      upper_(dsc, upper, KeyOperator::LT),
      forward_(forward),
      classes_(classes),
      of_one_key_(is_one_key(dsc, lower_, upper_)),
      range_keys_(of_one_key_ ? std::nullopt : keys_of_range(dsc, lower_, upper_)) {}

// The keys of a range of a few integers in an ascending index of one integer segment: an entry in
// range has one of them, and nothing else can be in range.
std::optional<std::vector<IndexKeyBytes>> IndexScan::keys_of_range(const rvs_key_dsc& dsc,
                                                                   const Limit& lower,
                                                                   const Limit& upper) {
  using enum KeyOperator;
  if (dsc.is_string_key() || dsc.used().size() != 1 || !dsc.segments[0].ascending ||
      lower.length != dsc.key_length || upper.length != dsc.key_length) {
    return std::nullopt;
  }
  const KeyOperator low = lower.operators[0];
  const KeyOperator high = upper.operators[0];
  if ((low != EQ && low != GE && low != GT) || (high != EQ && high != LE && high != LT)) {
    return std::nullopt;
  }
  const bool above = low == GT;
  const bool below = high == LT;
  switch (dsc.segments[0].type) {
    case SegmentType::kInt8:
      return integers_between<int8_t>(lower.key(), above, upper.key(), below);
    case SegmentType::kInt16:
      return integers_between<int16_t>(lower.key(), above, upper.key(), below);
    case SegmentType::kInt32:
      return integers_between<int32_t>(lower.key(), above, upper.key(), below);
    case SegmentType::kInt64:
      return integers_between<int64_t>(lower.key(), above, upper.key(), below);
    case SegmentType::kUInt8:
      return integers_between<uint8_t>(lower.key(), above, upper.key(), below);
    case SegmentType::kUInt16:
      return integers_between<uint16_t>(lower.key(), above, upper.key(), below);
    case SegmentType::kUInt32:
      return integers_between<uint32_t>(lower.key(), above, upper.key(), below);
    case SegmentType::kUInt64:
      return integers_between<uint64_t>(lower.key(), above, upper.key(), below);
    default:
      return std::nullopt;
  }
}

// Whether both limits hold every segment to the same value. Every key of a string index is whole.
bool IndexScan::is_one_key(const rvs_key_dsc& dsc, const Limit& lower, const Limit& upper) {
  const bool whole =
      dsc.is_string_key() || (lower.length == dsc.key_length && upper.length == dsc.key_length);
  if (!whole || !std::ranges::equal(lower.key(), upper.key())) return false;
  for (size_t i = 0; i < dsc.used().size(); ++i) {
    using enum KeyOperator;
    const KeyOperator low = lower.operators[i];
    const KeyOperator high = upper.operators[i];
    if ((low != EQ && low != GE) || (high != EQ && high != LE)) return false;
  }
  return true;
}

// Only the leading segments that have a bound narrow the search, and one that excludes its own
// value is the last to do so. The others get the value that lets the search begin early enough, or,
// after an excluded value, pass all of its entries.
void IndexScan::seek(rur_task& task) {
  const Limit& near = forward_ ? lower_ : upper_;
  cursor_ = {};
  if (near.operators[0] == KeyOperator::ANY) {
    mir_tree_cursor_start(task, tree_, cursor_, std::nullopt, KeyOperator::GE, forward_);
    return;
  }

  size_t bounded = 1;
  while (bounded < dsc_.used().size() && !near.excludes(bounded - 1) &&
         near.operators[bounded] != KeyOperator::ANY) {
    ++bounded;
  }
  const bool excluded = near.excludes(bounded - 1);

  std::array<uint8_t, kMaxKeyLength> whole;
  Bytes key = near.key();
  if (!dsc_.is_string_key()) {
    for (size_t i = 0; i < dsc_.used().size(); ++i) {
      const MutableBytes segment =
          slice(MutableBytes(whole), dsc_.key_offset(i), dsc_.segments[i].size);
      fill_extreme(dsc_.segments[i], segment, excluded == forward_);
    }
    const size_t end = dsc_.key_offset(bounded - 1) + dsc_.segments[bounded - 1].size;
    store_bytes(whole, 0, key.first(std::min(end, key.size())));
    key = Bytes(whole).first(dsc_.key_length);
  }
  const KeyOperator including = forward_ ? KeyOperator::GE : KeyOperator::LE;
  mir_tree_cursor_start(task, tree_, cursor_, key, excluded ? near.excluding_operator : including,
                        forward_);
}

// Whether no entry from here on can match, by the leading segments that the far limit bounds.
bool IndexScan::past_far_limit() const {
  const Limit& far = forward_ ? upper_ : lower_;
  const auto ours = rvs_index_key_get_segments(dsc_, key());
  const auto theirs = rvs_index_key_get_segments(dsc_, far.key());
  for (size_t i = 0; i < dsc_.used().size() && far.operators[i] != KeyOperator::ANY; ++i) {
    const rvs_key_segment& segment = dsc_.segments[i];
    const int order =
        dsc_.is_string_key()
            ? index_key_order(dsc_, as_text(key()), as_text(far.key()))
            : rvs_index_key_segment_compare(segment.type, segment.unit, ours[i], theirs[i]) *
                  (segment.ascending ? 1 : -1);
    if (order != 0) return (order > 0) == forward_;
    if (far.excludes(i)) return true;
  }
  return false;
}

sts_status IndexScan::test_class(rur_task& task, bool& selected) const {
  selected = classes_.empty();
  if (selected) return sts::OK;
  oid_t class_id = cursor_.second_value;
  const sts_status status = class_id != 0 ? sts::OK : oos_check_instance(task, oid(), &class_id);
  selected = std::ranges::find(classes_, class_id) != classes_.end();
  return status;
}

sts_status IndexScan::next(rur_task& task) {
  if (state_ == State::kEnded) return sts::rvs::ENDOFSTREAM;
  if (state_ == State::kUnstarted && range_keys_ && !keys_locked_) {
    std::vector<Bytes> keys;
    for (const IndexKeyBytes& key : *range_keys_) keys.push_back(text_bytes(key));
    keys_locked_ = mir_tree_lock_keys(task, tree_, keys);
  }
  const ScopedValue<bool> key_lookup(task.key_lookup, of_one_key_);
  const ScopedValue<bool> keys_locked(task.keys_locked, keys_locked_);
  if (state_ == State::kUnstarted) {
    seek(task);
    state_ = State::kRunning;
  } else {
    mir_cursor_step(task, cursor_);
  }

  for (; cursor_.on_entry(); mir_cursor_step(task, cursor_)) {
    if (index_key_in_range(dsc_, key(), {lower_.key(), lower_.operators},
                           {upper_.key(), upper_.operators})) {
      bool selected = false;
      const sts_status status = test_class(task, selected);
      if (failed(status) || selected) return status;
    } else if (past_far_limit()) {
      break;
    }
  }
  state_ = State::kEnded;
  return sts::rvs::ENDOFSTREAM;
}

}  // namespace rv
