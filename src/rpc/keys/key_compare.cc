/*
 * Compares index keys segment by segment, in the order that the index gives them. The whole-key
 * functions differ only in the operators and the Combine mode they hand to idx_key_compare_core,
 * which settles equal segments with break_tie. A string key goes through idx_key_compare_bytes
 * instead, because there the length counts too.
 */
#include "rpc/keys/key_compare.h"

#include <algorithm>
#include <cstring>

namespace rv {
namespace {

constexpr KeyOperators kAllEqual = {KeyOperator::EQ, KeyOperator::EQ, KeyOperator::EQ,
                                    KeyOperator::EQ};

template <typename Number>
int compare_at(Bytes a, Bytes b, size_t offset = 0) {
  // Bytes too short for the number count as equal, so a value cut off in the middle is not read
  // past its end.
  if (std::min(a.size(), b.size()) < offset + sizeof(Number)) return 0;
  return rvs_index_key_number_compare(load<Number>(a, offset), load<Number>(b, offset));
}

// Under a strict operator an equal key falls on the wrong side of the bound.
int break_tie(int order, KeyOperator op) {
  if (order != 0) return order;
  // GT turns a tie into -1 and LT into 1; EQ, GE and LE leave it at 0. Key 5 against bound 5 under
  // GT is thus -1, as if it lay before the bound.
  return int{op == KeyOperator::LT} - int{op == KeyOperator::GT};
}

enum class Combine { kFirstDecides, kAllMustAgree };

int idx_key_compare_core(const rvs_key_dsc& dsc, Bytes a, Bytes b, const KeyOperators& operators,
                         Combine combine) {
  const size_t length = std::min(a.size(), b.size());
  int result = 0;
  size_t offset = 0;
  // The step also runs after a skipped segment, which keeps offset in line with i. The walk stops
  // where the shorter key ends: a bound of one segment gives the second no say, even under GT.
  for (size_t i = 0; i < kMaxKeySegments && offset < length; offset += dsc.segments[i++].size) {
    const rvs_key_segment& segment = dsc.segments[i];
    if (operators[i] == KeyOperator::ANY) continue;
    const size_t size = std::min<size_t>(segment.size, length - offset);
    int order =
        break_tie(rvs_index_key_segment_compare(segment.type, segment.unit, a.subspan(offset, size),
                                                b.subspan(offset, size)),
                  operators[i]);
    if (order == 0) continue;
    // The flip follows the tie-break, so an equal descending segment under GT ends up as 1.
    if (!segment.ascending) order = -order;
    if (combine == Combine::kFirstDecides) return order;
    // True only once an earlier segment has decided the other way. Key (5, 5) against bound (4,
    // 6), both ascending, gives 1 and then -1.
    if (result == -order) return kSegmentsDisagree;
    result = order;
  }
  return result;
}

}  // namespace

int rvs_index_key_bytes_compare(Bytes a, Bytes b, StringUnit unit) {
  const size_t length = std::min(a.size(), b.size());
  // An empty span may hold a null pointer, which memcmp must not be given.
  if (length == 0) return 0;
  if (unit != StringUnit::kUtf16) {
    return rvs_index_key_number_compare(std::memcmp(a.data(), b.data(), length), 0);
  }
  // Units are compared as numbers because their low byte comes first: U+00FF is FF 00 and U+0100
  // is 00 01, which memcmp would put the wrong way round. An odd last byte has no say.
  for (size_t offset = 0; offset < length; offset += sizeof(uint16_t)) {
    if (const int order = compare_at<uint16_t>(a, b, offset)) return order;
  }
  return 0;
}

int rvs_index_key_segment_compare(SegmentType type, StringUnit unit, Bytes a, Bytes b) {
  switch (type) {
    case SegmentType::kUInt8:
      return compare_at<uint8_t>(a, b);
    case SegmentType::kInt8:
      return compare_at<int8_t>(a, b);
    case SegmentType::kUInt16:
      return compare_at<uint16_t>(a, b);
    case SegmentType::kInt16:
      return compare_at<int16_t>(a, b);
    case SegmentType::kUInt32:
      return compare_at<uint32_t>(a, b);
    case SegmentType::kInt32:
      return compare_at<int32_t>(a, b);
    case SegmentType::kUInt64:
      return compare_at<uint64_t>(a, b);
    case SegmentType::kInt64:
      return compare_at<int64_t>(a, b);
    case SegmentType::kFloat:
      return compare_at<float>(a, b);
    case SegmentType::kDouble:
      return compare_at<double>(a, b);
    case SegmentType::kString:
      return rvs_index_key_bytes_compare(a, b, unit);
    case SegmentType::kTimestamp:
      if (const int minutes = compare_at<uint32_t>(a, b)) return minutes;
      return compare_at<uint32_t>(a, b, sizeof(uint32_t));
    case SegmentType::kNone:
      break;
  }
  return 0;
}

int rvs_index_key_compare(const rvs_key_dsc& dsc, Bytes a, Bytes b) {
  return idx_key_compare_core(dsc, a, b, kAllEqual, Combine::kFirstDecides);
}

int rvs_index_key_compare_range(const rvs_key_dsc& dsc, Bytes a, Bytes b) {
  return idx_key_compare_core(dsc, a, b, kAllEqual, Combine::kAllMustAgree);
}

int idx_key_compare(const rvs_key_dsc& dsc, Bytes key, Bytes bound, const KeyOperators& operators) {
  return idx_key_compare_core(dsc, key, bound, operators, Combine::kFirstDecides);
}

int idx_key_compare_range(const rvs_key_dsc& dsc, Bytes key, Bytes bound,
                          const KeyOperators& operators) {
  return idx_key_compare_core(dsc, key, bound, operators, Combine::kAllMustAgree);
}

int idx_key_compare_bytes(const rvs_key_dsc* dsc, Bytes key, Bytes bound, KeyOperator op,
                          bool ascending) {
  if (op == KeyOperator::ANY) return 0;
  int order =
      rvs_index_key_bytes_compare(key, bound, dsc ? dsc->segments[0].unit : StringUnit::kByte);
  // With the shared length equal, one string is a prefix of the other and the sizes decide: "ab"
  // against "abc" is 2 against 3, so -1. The operator matters only when the sizes match as well.
  if (order == 0) order = break_tie(rvs_index_key_number_compare(key.size(), bound.size()), op);
  return ascending ? order : -order;
}

}  // namespace rv
