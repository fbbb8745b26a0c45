/*
 * Builds, checks and takes apart the descriptors of index keys. Initialization lays the segments
 * out one after another and ends in rvs_index_key_dsc_check, the same test that
 * rvs_index_key_dsc_classify makes before it fills in comparison classes. What a segment may be is
 * decided by kSegmentTraits, which is indexed by the numeric segment type and so must keep the
 * order of that enum.
 */
#include "rpc/keys/key_descriptor.h"

#include <algorithm>

namespace rv {
namespace {

struct SegmentTraits {
  uint16_t size;  // 0: any
  ComparisonClass comparison;
};

// Indexed by SegmentType.
constexpr std::array<SegmentTraits, 13> kSegmentTraits = {{
    {0, ComparisonClass::kNone},
    {1, ComparisonClass::kUnsigned},
    {1, ComparisonClass::kSigned},
    {2, ComparisonClass::kUnsigned},
    {2, ComparisonClass::kSigned},
    {4, ComparisonClass::kUnsigned},
    {4, ComparisonClass::kSigned},
    {8, ComparisonClass::kUnsigned},
    {8, ComparisonClass::kSigned},
    {4, ComparisonClass::kFloating},
    {8, ComparisonClass::kFloating},
    {0, ComparisonClass::kBytes},
    {8, ComparisonClass::kTimestamp},
}};

// A type beyond the table gets row 0, whose class kNone makes is_valid refuse it.
const SegmentTraits& traits_of(SegmentType type) {
  const auto index = static_cast<size_t>(type);
  return kSegmentTraits[index < kSegmentTraits.size() ? index : 0];
}

// A string may have any size but zero; every other type needs exactly its own, so a kInt32 of 2
// bytes is refused.
bool is_valid(const rvs_key_segment& segment) {
  const SegmentTraits& traits = traits_of(segment.type);
  return traits.comparison != ComparisonClass::kNone && segment.size > 0 &&
         (traits.size == 0 || segment.size == traits.size);
}

}  // namespace

size_t rvs_key_dsc::key_offset(size_t index) const {
  size_t offset = 0;
  // Given the number of used segments, this yields the sum of their sizes, which the check
  // compares with key_length. Summing in size_t keeps large 16-bit sizes from wrapping round to a
  // valid total.
  for (size_t i = 0; i < std::min(index, kMaxKeySegments); ++i) offset += segments[i].size;
  return offset;
}

sts_status rvs_index_key_dsc_init_v(rvs_key_dsc& dsc, std::span<const SegmentSpec> segments) {
  if (segments.empty() || segments.size() > kMaxKeySegments) return sts::rvs::INVNUMSEG;
  // Clears what an earlier use left behind, so that unused segments are zero and equal descriptors
  // compare equal.
  dsc = {};
  for (const SegmentSpec& spec : segments) {
    const bool unlimited = spec.type == SegmentType::kString && spec.size == kUnlimitedSegmentSize;
    const size_t size = unlimited ? kMaxKeyLength : spec.size;
    // Refused before the casts below, which would drop the high bits. Only a string may ask for
    // kUnlimitedSegmentSize; with another type that value is simply too large. A refusal here
    // leaves dsc partly filled.
    if (size > kMaxKeyLength) return sts::rvs::INVKEYDSC;
    dsc.segments[dsc.segments_used++] = {
        .size = static_cast<uint16_t>(size),
        .offset = static_cast<uint16_t>(sizeof(rvs_key_dsc) + dsc.key_length),
        .type = spec.type,
        .ascending = spec.ascending,
        .unit = spec.unit};
    // At most four times 256 is added, so the sum fits 16 bits and the final check can still see
    // that it exceeds the limit.
    dsc.key_length = static_cast<uint16_t>(dsc.key_length + size);
  }
  dsc.segments_declared = dsc.segments_used;
  dsc.entry_length = static_cast<uint16_t>(align_up(sizeof(rvs_key_dsc) + dsc.key_length, 2));
  return rvs_index_key_dsc_check(dsc);
}

sts_status rvs_index_key_dsc_check(const rvs_key_dsc& dsc) {
  const bool valid = dsc.segments_used >= 1 && dsc.segments_used <= kMaxKeySegments &&
                     std::ranges::all_of(dsc.used(), is_valid) && dsc.key_length <= kMaxKeyLength &&
                     dsc.key_offset(dsc.segments_used) == dsc.key_length;
  return valid ? sts::OK : sts::rvs::INVKEYDSC;
}

sts_status rvs_index_key_dsc_classify(rvs_key_dsc& dsc) {
  if (const sts_status status = rvs_index_key_dsc_check(dsc); failed(status)) return status;
  for (rvs_key_segment& segment : std::span(dsc.segments).first(dsc.segments_used)) {
    // Replaces whatever class the descriptor came with, so the order always follows from the type.
    segment.comparison = traits_of(segment.type).comparison;
  }
  return sts::OK;
}

std::array<Bytes, kMaxKeySegments> rvs_index_key_get_segments(const rvs_key_dsc& dsc, Bytes key) {
  std::array<Bytes, kMaxKeySegments> parts;
  for (size_t i = 0; i < dsc.used().size(); ++i) {
    // Takes what is left when the key runs out: six bytes under two segments of four give parts of
    // four and two bytes, and any later part is empty.
    parts[i] = key.first(std::min<size_t>(dsc.segments[i].size, key.size()));
    key = key.subspan(parts[i].size());
  }
  return parts;
}

}  // namespace rv
