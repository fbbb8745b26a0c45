#pragma once

// The description of an index key, as it travels in calls and plans and as trees store it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/bytes.h"
#include "runtime/status.h"
#include "runtime/type_code.h"

namespace rv {

inline constexpr size_t kMaxKeyLength = 256;
inline constexpr size_t kMaxKeySegments = 4;
// As the size of a string segment: the longest that a key can be.
inline constexpr uint32_t kUnlimitedSegmentSize = 0xFFFFFFFF;

enum class SegmentType : uint8_t {
  kNone = 0,
  kUInt8 = 1,
  kInt8 = 2,
  kUInt16 = 3,
  kInt16 = 4,
  kUInt32 = 5,
  kInt32 = 6,
  kUInt64 = 7,
  kInt64 = 8,
  kFloat = 9,
  kDouble = 10,
  kString = 11,
  kTimestamp = 12,  // two unsigned words, minutes first
};

// How a tree orders a segment. Clients leave it kNone; the server fills it in from the type.
enum class ComparisonClass : uint8_t {
  kNone = 0,
  kBytes = 1,
  kUnsigned = 2,
  kFloating = 3,
  kSigned = 4,
  kTimestamp = 5,
};

// What a string segment is made of. Anything but kUtf16 is compared as bytes.
enum class StringUnit : uint8_t { kNone = 0, kUtf16 = 1, kByte = 2 };

struct rvs_key_segment {
  uint16_t size = 0;
  uint16_t offset = 0;  // counted from the start of a descriptor that the key bytes follow
  SegmentType type = SegmentType::kNone;
  ComparisonClass comparison = ComparisonClass::kNone;
  uint8_t ascending = 0;  // non-zero for ascending
  StringUnit unit = StringUnit::kNone;

  bool is_utf16() const { return unit == StringUnit::kUtf16; }
  bool operator==(const rvs_key_segment&) const = default;
};

// Little-endian; part of the wire, plan and datafile formats.
struct rvs_key_dsc {
  uint8_t segments_used = 0;
  uint8_t segments_declared = 0;
  uint16_t entry_length = 0;  // descriptor and key together, rounded up to even
  uint16_t key_length = 0;
  std::array<rvs_key_segment, kMaxKeySegments> segments{};

  // The segments in use; never more than there are, whatever the count says.
  std::span<const rvs_key_segment> used() const {
    return {segments.data(), segments_used < kMaxKeySegments ? segments_used : kMaxKeySegments};
  }
  // Where segment `index` starts within the key bytes.
  size_t key_offset(size_t index) const;
  // A single string segment: such keys have varying lengths and live in a dictionary tree.
  bool is_string_key() const {
    return segments_declared == 1 && segments[0].type == SegmentType::kString;
  }
  bool operator==(const rvs_key_dsc&) const = default;
};
static_assert(sizeof(rvs_key_dsc) == 38);

// One segment as its maker describes it.
struct SegmentSpec {
  SegmentType type;
  uint32_t size;  // bytes, or kUnlimitedSegmentSize for a string
  bool ascending = true;
  StringUnit unit = StringUnit::kByte;
};

// Fills and checks a descriptor. rvs::INVNUMSEG unless there are one to four segments, otherwise
// the status of rvs_index_key_dsc_check.
sts_status rvs_index_key_dsc_init_v(rvs_key_dsc& dsc, std::span<const SegmentSpec> segments);

// sts::OK, or rvs::INVKEYDSC unless one to four segments are used, each has a known type and that
// type's size (1 to 256 for a string), and the sizes add up to a key length of at most 256.
sts_status rvs_index_key_dsc_check(const rvs_key_dsc& dsc);

// Checks the descriptor and fills in its comparison classes, as a tree needs them.
sts_status rvs_index_key_dsc_classify(rvs_key_dsc& dsc);

// The bytes of each used segment of `key`; those that a short key does not reach are empty.
std::array<Bytes, kMaxKeySegments> rvs_index_key_get_segments(const rvs_key_dsc& dsc, Bytes key);

// How the values of one type become key segments. A list type has the row of its elements.
struct rvs_key_limits {
  SegmentType segment_type = SegmentType::kNone;  // kNone: the type cannot be part of a key
  uint32_t size = 0;                              // 0: variable
  Bytes smallest;                                 // `size` bytes; 256 for a string
  Bytes largest;
  bool counted = false;  // a stored value begins with its element count
};

// An unknown type has the empty row.
const rvs_key_limits& rvs_index_key_limits(TypeCode type);

}  // namespace rv
