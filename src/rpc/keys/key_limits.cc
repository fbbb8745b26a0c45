/*
 * Holds the table that tells, for each value type, which segment it becomes and the smallest and
 * largest key bytes it can have. The table is built on the first lookup and indexed by type code;
 * its rows point at constants with static storage, so they stay valid for the whole run.
 */
#include <limits>

#include "rpc/keys/key_descriptor.h"

namespace rv {
namespace {

using LimitsTable = std::array<rvs_key_limits, 70>;

// lowest() rather than min(), which for floating types is the smallest positive number.
template <class T>
constexpr T kLowest = std::numeric_limits<T>::lowest();
template <class T>
constexpr T kHighest = std::numeric_limits<T>::max();

// Times and intervals are both ordered as two unsigned words.
constexpr std::array<uint32_t, 2> kEarliest = {0, 0};
constexpr std::array<uint32_t, 2> kLatest = {kHighest<uint32_t>, kHighest<uint32_t>};

// Strings have no fixed size, so their limits fill the longest key: 256 bytes of 0x00 or of 0xFF.
constexpr std::array<uint8_t, kMaxKeyLength> filled_key(uint8_t byte) {
  std::array<uint8_t, kMaxKeyLength> key{};
  key.fill(byte);
  return key;
}
constexpr auto kFirstString = filled_key(0x00);
constexpr auto kLastString = filled_key(0xFF);

template <class T>
rvs_key_limits number(SegmentType type) {
  return {type, sizeof(T), bytes_of(kLowest<T>), bytes_of(kHighest<T>)};
}

LimitsTable make_table() {
  // Rows not set below keep the kNone segment type, which bars their types from keys.
  LimitsTable table;
  const auto scalar = [&](TypeCode type, const rvs_key_limits& row) {
    table[static_cast<size_t>(type)] = row;
  };
  // A list type must have the code right after its scalar's. The row is a copy, so setting counted
  // leaves the scalar's entry as it was stored.
  const auto with_list = [&](TypeCode type, rvs_key_limits row) {
    scalar(type, row);
    row.counted = true;
    table[static_cast<size_t>(type) + 1] = row;
  };
  const rvs_key_limits time{SegmentType::kTimestamp, sizeof(kLatest), bytes_of(kEarliest),
                            bytes_of(kLatest)};

  scalar(TypeCode::kOid, number<uint32_t>(SegmentType::kUInt32));
  scalar(TypeCode::kChar, number<uint8_t>(SegmentType::kUInt8));
  scalar(TypeCode::kByte, number<uint8_t>(SegmentType::kUInt8));
  with_list(TypeCode::kBoolean, number<bool>(SegmentType::kUInt8));
  with_list(TypeCode::kString, {SegmentType::kString, 0, kFirstString, kLastString});
  with_list(TypeCode::kDouble, number<double>(SegmentType::kDouble));
  with_list(TypeCode::kFloat, number<float>(SegmentType::kFloat));
  with_list(TypeCode::kDate, number<uint32_t>(SegmentType::kUInt32));
  with_list(TypeCode::kTimestamp, time);
  with_list(TypeCode::kInterval, time);
  with_list(TypeCode::kShort, number<int16_t>(SegmentType::kInt16));
  with_list(TypeCode::kInteger, number<int32_t>(SegmentType::kInt32));
  with_list(TypeCode::kLong, number<int64_t>(SegmentType::kInt64));
  with_list(TypeCode::kNumeric, number<int64_t>(SegmentType::kInt64));
  // These types cannot be part of a key, but readers of their stored values still need to know
  // about the leading count.
  for (const TypeCode type :
       {TypeCode::kAudio, TypeCode::kImage, TypeCode::kVideo, TypeCode::kBytes}) {
    table[static_cast<size_t>(type)].counted = true;
  }
  return table;
}

}  // namespace

const rvs_key_limits& rvs_index_key_limits(TypeCode type) {
  static const LimitsTable table = make_table();
  const auto index = static_cast<size_t>(type);
  // A code outside the table shares row 0.
  return table[index < table.size() ? index : 0];
}

}  // namespace rv
