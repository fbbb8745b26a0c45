#pragma once

// The order of index keys. Client, server and trees all compare through these functions, so that a
// bound tested on one side means what it means on the other. Results are -1, 0 or 1.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "rpc/keys/key_descriptor.h"
#include "runtime/bytes.h"

namespace rv {

// What a search or a bound asks for. Travels as a byte or a word.
enum class KeyOperator : uint8_t {
  EQ = 1,   // the first entry equal to the key
  GE = 2,   // the first entry not less than the key
  GT = 3,   // the first entry greater than the key
  LE = 4,   // the last entry not greater than the key
  LT = 5,   // the last entry less than the key
  ANY = 6,  // in a bound: this segment is not constrained
};

// One operator for each segment of a bound.
using KeyOperators = std::array<KeyOperator, kMaxKeySegments>;

// Whether `code`, as it came from a client, is one of EQ to LT.
constexpr bool is_search_operator(uint32_t code) {
  return code >= static_cast<uint32_t>(KeyOperator::EQ) &&
         code <= static_cast<uint32_t>(KeyOperator::LT);
}

// The fourth result of the range comparisons: some segments are less and others greater.
inline constexpr int kSegmentsDisagree = 2;

// A total order: NaN equals only NaN and sorts above every number.
template <typename Number>
int rvs_index_key_number_compare(Number a, Number b) {
  if constexpr (std::is_floating_point_v<Number>) {
    if (std::isnan(a) || std::isnan(b)) return int{std::isnan(a)} - int{std::isnan(b)};
  }
  return int{a > b} - int{a < b};
}

// The sign of `a` minus `b`, ascending, when both are whole keys of one segment of a 32- or 64-bit
// integer `type`: the numbers are read in place, as the segment comparison reads them, without its
// dispatch. Nothing for other types or widths. Trees call it for every comparison of such keys.
template <typename Number>
[[gnu::always_inline]] inline std::optional<int> rvs_index_key_integer_compare_as(Bytes a,
                                                                                  Bytes b) {
  if (a.size() != sizeof(Number) || b.size() != sizeof(Number)) return std::nullopt;
  Number x;
  Number y;
  std::memcpy(&x, a.data(), sizeof x);
  std::memcpy(&y, b.data(), sizeof y);
  return int{x > y} - int{x < y};
}

[[gnu::always_inline]] inline std::optional<int> rvs_index_key_integer_compare(SegmentType type,
                                                                               Bytes a, Bytes b) {
  switch (type) {
    case SegmentType::kInt32:
      return rvs_index_key_integer_compare_as<int32_t>(a, b);
    case SegmentType::kUInt32:
      return rvs_index_key_integer_compare_as<uint32_t>(a, b);
    case SegmentType::kInt64:
      return rvs_index_key_integer_compare_as<int64_t>(a, b);
    case SegmentType::kUInt64:
      return rvs_index_key_integer_compare_as<uint64_t>(a, b);
    default:
      return std::nullopt;
  }
}

// Compares over the shorter length, as unsigned bytes or as unsigned 16-bit units.
int rvs_index_key_bytes_compare(Bytes a, Bytes b, StringUnit unit);

// Compares two values of one segment type in ascending order, over the shorter length. Values too
// short for their type, and values of an unknown type, are equal.
int rvs_index_key_segment_compare(SegmentType type, StringUnit unit, Bytes a, Bytes b);

// Compares two keys over the shorter length, in index order: the first differing segment decides.
int rvs_index_key_compare(const rvs_key_dsc& dsc, Bytes a, Bytes b);

// The same, but every segment has a say: kSegmentsDisagree when they differ in both directions.
int rvs_index_key_compare_range(const rvs_key_dsc& dsc, Bytes a, Bytes b);

// Compare a key with a bound. A segment under ANY is skipped; one that is equal counts as less
// under GT and as greater under LT, before the segment's direction is applied.
int idx_key_compare(const rvs_key_dsc& dsc, Bytes key, Bytes bound, const KeyOperators& operators);
int idx_key_compare_range(const rvs_key_dsc& dsc, Bytes key, Bytes bound,
                          const KeyOperators& operators);

// The same for a string key, where a proper prefix is less. Without a descriptor units are bytes.
int idx_key_compare_bytes(const rvs_key_dsc* dsc, Bytes key, Bytes bound, KeyOperator op,
                          bool ascending);

}  // namespace rv
