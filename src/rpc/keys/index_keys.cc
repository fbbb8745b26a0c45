#include "rpc/keys/index_keys.h"

#include <algorithm>

#include "rpc/keys/key_compare.h"

namespace rv {
namespace {

// The distinct encodings of one criterion's value; none when the value cannot be in the key.
std::vector<IndexKeyBytes> segment_choices(const rvs_key_dsc& dsc, const rvs_key_segment& segment,
                                           const StoredValue& value) {
  const rvs_key_limits& limits = rvs_index_key_limits(value.type);
  if (limits.segment_type != segment.type || value.is_null) return {};
  // A scalar of a fixed size is one element, and needs no list of them.
  const bool holds_strings = value.type == TypeCode::kStringList ||
                             value.type == TypeCode::kString || value.type == TypeCode::kText;
  if (!holds_strings && limits.size != 0 && !limits.counted) {
    std::vector<IndexKeyBytes> choices(1);
    index_append_segment(dsc, segment, slice(value.data, 0, limits.size), choices[0]);
    return choices;
  }

  std::vector<StoredElement> elements = stored_elements(value);
  if (elements.empty()) {
    elements.emplace_back(segment.type == SegmentType::kString ? Bytes{} : limits.smallest);
  }
  std::vector<IndexKeyBytes> choices(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    index_append_segment(dsc, segment, elements[i], choices[i]);
  }

  if (choices.size() < 2) return choices;
  // Equal as the tree sees them: the two zeros of a float are one key, and so are two strings that
  // differ only beyond the segment.
  const auto order = [&](const IndexKeyBytes& a, const IndexKeyBytes& b) {
    if (dsc.is_string_key()) return index_key_order(dsc, a, b);
    return rvs_index_key_segment_compare(segment.type, segment.unit, text_bytes(a), text_bytes(b));
  };
  std::ranges::stable_sort(choices, [&](const auto& a, const auto& b) { return order(a, b) < 0; });
  const auto repeats =
      std::ranges::unique(choices, [&](const auto& a, const auto& b) { return order(a, b) == 0; });
  choices.erase(repeats.begin(), repeats.end());
  return choices;
}

std::vector<IndexKeyBytes> product(const std::vector<IndexKeyBytes>& prefixes,
                                   const std::vector<IndexKeyBytes>& choices) {
  std::vector<IndexKeyBytes> keys;
  keys.reserve(prefixes.size() * choices.size());
  for (const IndexKeyBytes& prefix : prefixes) {
    for (const IndexKeyBytes& choice : choices) keys.push_back(prefix + choice);
  }
  return keys;
}

}  // namespace

std::vector<IndexKeyBytes> index_make_keys(const rvs_key_dsc& dsc,
                                           std::span<const StoredValue> values) {
  const std::span<const rvs_key_segment> segments = dsc.used();
  if (segments.empty() || values.size() != segments.size()) return {};

  std::vector<IndexKeyBytes> keys = segment_choices(dsc, segments[0], values[0]);
  for (size_t i = 1; i < segments.size() && !keys.empty(); ++i) {
    keys = product(keys, segment_choices(dsc, segments[i], values[i]));
  }
  return keys;
}

bool index_append_segment(const rvs_key_dsc& dsc, const rvs_key_segment& segment,
                          const StoredElement& element, IndexKeyBytes& key) {
  const std::string_view bytes = as_text(element.value_or(Bytes{}));
  const size_t end = key.size() + segment.size;
  key.append(bytes.substr(0, segment.size));
  if (!dsc.is_string_key()) {
    key.resize(end);
    // A last byte of 1 behind zeros is no string's encoding, so it can stand for the NULL string.
    if (!element && segment.size > 1) key.back() = 1;
  }
  return bytes.size() <= segment.size;
}

int index_key_order(const rvs_key_dsc& dsc, std::string_view a, std::string_view b) {
  if (!dsc.is_string_key()) return rvs_index_key_compare(dsc, text_bytes(a), text_bytes(b));
  return idx_key_compare_bytes(&dsc, text_bytes(a), text_bytes(b), KeyOperator::EQ,
                               dsc.segments[0].ascending != 0);
}

}  // namespace rv
