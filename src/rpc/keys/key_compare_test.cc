/*
 * Checks the descriptor's byte layout and validation, the comparisons of keys and bounds, and the
 * table of type limits. The tests build keys with key(), which writes raw values back to back, and
 * descriptors with describe(), then compare the results with tables of expected signs.
 */
#include "rpc/keys/key_compare.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace rv {
namespace {

using enum KeyOperator;
using enum SegmentType;

template <class... Parts>
ByteVector key(const Parts&... parts) {
  ByteVector bytes;
  (ByteWriter(bytes).write(parts), ...);
  return bytes;
}

// Uses EXPECT because ASSERT cannot return from a function that has a result; after a failure the
// test goes on with whatever the descriptor holds.
rvs_key_dsc describe(const std::vector<SegmentSpec>& segments) {
  rvs_key_dsc dsc;
  EXPECT_EQ(rvs_index_key_dsc_init_v(dsc, segments), sts::OK);
  return dsc;
}

TEST(KeyDescriptor, HasItsWireLayout) {
  rvs_key_dsc dsc = describe({{kInt32, 4, false}, {kString, 7, true, StringUnit::kUtf16}});
  ASSERT_EQ(rvs_index_key_dsc_classify(dsc), sts::OK);
  // Six bytes of header, then eight for each segment. The key length is 4 + 7 = 11, and 38 + 11 =
  // 49 is rounded up to an entry length of 50. The segments start at 38 and 42.
  ByteVector expected = {2, 2, 50, 0, 11, 0, 4, 0, 38, 0, 6, 4, 0, 2, 7, 0, 42, 0, 11, 1, 1, 1};
  // The 22 bytes above grow to 38 with zeros, which are the two unused segments.
  expected.resize(sizeof(dsc));
  EXPECT_EQ(key(dsc), expected);
}

TEST(KeyDescriptor, RefusesWhatNoTreeCouldHold) {
  const SegmentSpec byte{kUInt8, 1};
  // An unlimited string already takes all 256 bytes, so one more byte is too much. 0x10004 would
  // become a plausible 4 if it were narrowed to 16 bits before the check. Type 13 lies just past
  // the last known one.
  const std::pair<std::vector<SegmentSpec>, sts_status> cases[] = {
      {{{kString, kUnlimitedSegmentSize}}, sts::OK},
      {{}, sts::rvs::INVNUMSEG},
      {{byte, byte, byte, byte, byte}, sts::rvs::INVNUMSEG},
      {{{kString, kUnlimitedSegmentSize}, byte}, sts::rvs::INVKEYDSC},
      {{{kString, 0x10004}}, sts::rvs::INVKEYDSC},
      {{{kString, 0}}, sts::rvs::INVKEYDSC},
      {{{kInt32, 2}}, sts::rvs::INVKEYDSC},
      {{{SegmentType{13}, 4}}, sts::rvs::INVKEYDSC},
  };
  for (const auto& [segments, status] : cases) {
    rvs_key_dsc dsc;
    EXPECT_EQ(rvs_index_key_dsc_init_v(dsc, segments), status);
  }
}

TEST(KeyCompare, OrdersEverySegmentTypeInBothDirections) {
  struct Case {
    SegmentType type;
    ByteVector less;
    ByteVector greater;
    StringUnit unit = StringUnit::kByte;
  };
  // The pairs are picked to fail under a simpler comparison. 0xFF and 0x8000 are stored as FF 00
  // and 00 80, so bytewise order would reverse them; -1 and 0 need a signed reading, and '\xE9'
  // after 'a' an unsigned one. NaN goes above infinity whatever its sign.
  const Case cases[] = {
      {kUInt8, key(uint8_t{1}), key(uint8_t{200})},
      {kInt8, key(int8_t{-1}), key(int8_t{0})},
      {kUInt16, key(uint16_t{0xFF}), key(uint16_t{0x8000})},
      {kInt16, key(int16_t{-1}), key(int16_t{0})},
      {kUInt32, key(0xFFU), key(0x80000000U)},
      {kInt32, key(-1), key(0)},
      {kUInt64, key(uint64_t{0xFF}), key(uint64_t{1} << 63)},
      {kInt64, key(int64_t{-1}), key(int64_t{0})},
      {kFloat, key(-2.0F), key(-1.0F)},
      {kFloat, key(INFINITY), key(NAN)},
      {kDouble, key(std::numeric_limits<double>::infinity()), key(-std::nan(""))},
      {kTimestamp, key(1U, 9U), key(2U, 0U)},
      {kTimestamp, key(1U, 0xFFU), key(1U, 0x100U)},
      {kString, key('a', 'z'), key('\xE9', 'a')},
      {kString, key(u'\u00FF'), key(u'\u0100'), StringUnit::kUtf16},
  };
  for (const auto& [type, less, greater, unit] : cases) {
    SCOPED_TRACE(static_cast<int>(type));
    const auto size = static_cast<uint32_t>(less.size());
    const rvs_key_dsc up = describe({{type, size, true, unit}});
    EXPECT_EQ(rvs_index_key_compare(up, less, greater), -1);
    EXPECT_EQ(rvs_index_key_compare(up, greater, less), 1);
    // For the NaN rows this also checks that NaN equals itself, which the built-in operators would
    // deny.
    EXPECT_EQ(rvs_index_key_compare(up, greater, greater), 0);
    EXPECT_EQ(rvs_index_key_compare(describe({{type, size, false, unit}}), less, greater), 1);
  }
}

TEST(KeyCompare, TestsBoundsSegmentBySegment) {
  const rvs_key_dsc dsc = describe({{kInt32, 4}, {kInt32, 4}});
  struct Case {
    ByteVector bound;
    KeyOperators operators;
    int first;
    int range;
  };
  // The key is (5, 5) throughout. Under ANY the smaller 4 is passed over and only 5 against 6
  // counts, hence -1 from both functions. The last two bounds end early, so the strict operators
  // beyond their end are not applied.
  const Case cases[] = {
      {key(5, 5), {GE, GE}, 0, 0},    {key(5, 5), {GE, GT}, -1, -1},
      {key(5, 5), {LT, LE}, 1, 1},    {key(4, 6), {GE, GE}, 1, kSegmentsDisagree},
      {key(4, 6), {ANY, GE}, -1, -1}, {key(5), {GE, GT}, 0, 0},
      {{}, {GT, GT}, 0, 0},
  };
  for (const auto& [bound, operators, first, range] : cases) {
    EXPECT_EQ(idx_key_compare(dsc, key(5, 5), bound, operators), first);
    EXPECT_EQ(idx_key_compare_range(dsc, key(5, 5), bound, operators), range);
  }
}

TEST(KeyCompare, AStringFollowsItsPrefix) {
  const Bytes ab = text_bytes("ab");
  const Bytes abc = text_bytes("abc");
  EXPECT_EQ(idx_key_compare_bytes(nullptr, ab, abc, GE, true), -1);
  EXPECT_EQ(idx_key_compare_bytes(nullptr, ab, abc, GE, false), 1);
  EXPECT_EQ(idx_key_compare_bytes(nullptr, ab, ab, GT, true), -1);
  EXPECT_EQ(idx_key_compare_bytes(nullptr, ab, abc, ANY, true), 0);
}

TEST(KeyLimits, BoundEveryValueOfTheirType) {
  // Codes run past the end of the table on purpose, to cover the fallback for unknown types.
  for (uint32_t code = 0; code < 100; ++code) {
    const rvs_key_limits& row = rvs_index_key_limits(TypeCode{code});
    if (row.segment_type == SegmentType::kNone) continue;
    const rvs_key_dsc dsc =
        describe({{row.segment_type, row.size != 0 ? row.size : kUnlimitedSegmentSize}});
    // The descriptor is built from the row's own size, or 256 bytes for a string, so a limit of
    // the wrong width shows up here.
    EXPECT_EQ(row.largest.size(), dsc.key_length) << code;
    EXPECT_EQ(rvs_index_key_compare(dsc, row.smallest, row.largest), -1) << code;
  }
  EXPECT_TRUE(rvs_index_key_limits(TypeCode::kIntegerList).counted);
  EXPECT_EQ(rvs_index_key_limits(TypeCode::kBytes).segment_type, SegmentType::kNone);
}

}  // namespace
}  // namespace rv
