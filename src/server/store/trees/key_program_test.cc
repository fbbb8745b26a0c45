/*
 * Checks the compiled words of key programs and the order they produce. Descriptors come from
 * describe() or are filled in by hand where a segment must be invalid, while several comparison
 * tests spell out the program words, so that they do not depend on the builder. Expected words
 * follow the stored format: key length, then instructions, with unset words 0.
 */
#include "server/store/trees/key_program.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "support/raised.h"

namespace rv {
namespace {

using enum SegmentType;
using test::raised;

rvs_key_dsc describe(const std::vector<SegmentSpec>& segments) {
  rvs_key_dsc dsc;
  EXPECT_EQ(rvs_index_key_dsc_init_v(dsc, segments), sts::OK);
  // Fills in the comparison classes, by which the builder chooses its instructions.
  EXPECT_EQ(rvs_index_key_dsc_classify(dsc), sts::OK);
  return dsc;
}

TEST(KeyProgram, CompilesToItsStoredForm) {
  // The first case merges 1 + 10 bytes into one run, and the third keeps two bytes apart because
  // their directions differ. The last needs 1 + 4 * 2 words, which fills the array and leaves no
  // kEnd. A changed expectation here means a changed datafile format.
  const std::pair<std::vector<SegmentSpec>, mir_key_program> cases[] = {
      {{{kString, 1}, {kString, 10}}, {11, 13, 11}},
      {{{kUInt16, 2, false}, {kUInt16, 2, false}}, {4, 16, 2}},
      {{{kUInt8, 1}, {kUInt8, 1, false}}, {2, 1, 2}},
      {{{kInt32, 4, false}, {kDouble, 8}, {kTimestamp, 8}, {kInt8, 1}}, {21, 22, 11, 25, 17}},
      {{{kString, 20, true, StringUnit::kUtf16}, {kUInt64, 8}}, {28, 15, 10, 7}},
      {{{kString, 2}, {kString, 3, false}, {kString, 4}, {kString, 5, false}},
       {14, 13, 2, 14, 3, 13, 4, 14, 5}},
  };
  for (const auto& [segments, program] : cases) {
    EXPECT_EQ(mir_key_program_make(describe(segments)), program);
  }
  EXPECT_EQ(mir_key_program_make(describe({{kString, 1}}), KeyForm::kVariable),
            (mir_key_program{1, 13, 1}));
}

TEST(KeyProgram, RefusesBadSegments) {
  // Each size breaks a different rule: 257 exceeds the longest key, 3 is no power of two, 16 is
  // one but exceeds 8 bytes, and 2 is neither a float nor a double. The last class reaches the
  // raise after the switch.
  const std::tuple<ComparisonClass, uint16_t, sts_status> cases[] = {
      {ComparisonClass::kBytes, 257, sts::mir::INVKEYSEGSIZE},
      {ComparisonClass::kSigned, 3, sts::mir::INVINTKEYSIZE},
      {ComparisonClass::kUnsigned, 16, sts::mir::INVINTKEYSIZE},
      {ComparisonClass::kFloating, 2, sts::mir::INVFLOATKEYSIZE},
      {ComparisonClass{6}, 4, sts::mir::INVKEYTYP},
  };
  for (const auto& [comparison, size, status] : cases) {
    rvs_key_dsc dsc{.segments_used = 1};
    dsc.segments[0] = {.size = size, .comparison = comparison};
    EXPECT_EQ(raised([&] { mir_key_program_make(dsc); }), status);
  }
}

TEST(KeyProgram, ComparesWholeAndPartialKeys) {
  const mir_key_program full = {14, 13, 2, 14, 3, 13, 4, 14, 5};
  const Bytes key = text_bytes("aabbbccccddddd");
  // The keys differ in the last byte, d against e, inside a descending run, so the smaller byte
  // gives 1.
  EXPECT_EQ(mir_key_compare(full, key, text_bytes("aabbbccccdddde")), 1);
  EXPECT_EQ(mir_key_compare(full, key, key, 3, 5), -1);
  EXPECT_EQ(mir_key_compare({4, 13, 4}, text_bytes("abcd"), text_bytes("ab")), 1);
  // The search key ends inside a descending run, so the result is 0 although the values 3 and 5
  // differ.
  EXPECT_EQ(mir_key_compare({4, 14, 4}, text_bytes("abcd"), text_bytes("ab"), 3, 5), 0);
  EXPECT_EQ(raised([&] { mir_key_compare({4, 27}, key, key); }), sts::mir::INVKEYTYP);
}

// A key of one integer segment is compared by a shorter path: its order must stay the numbers'.
TEST(KeyProgram, OrdersLoneIntegerKeysAsNumbers) {
  // Comparing little-endian bytes in sequence would put 256 (00 01) before 255 (FF 00). The
  // negative numbers tell signed from unsigned order, and cutting the extremes to 32 bits turns
  // the least into 0 and the greatest into -1.
  const int64_t numbers[] = {std::numeric_limits<int64_t>::min(), -70000, -1, 0, 1, 255, 256, 70000,
                             std::numeric_limits<int64_t>::max()};
  const auto sign = [](auto a, auto b) { return int{a > b} - int{a < b}; };
  for (const bool ascending : {true, false}) {
    const int direction = ascending ? 1 : -1;
    const auto program = [&](SegmentType type, uint16_t size) {
      return mir_key_program_make(describe({{type, size, ascending}}));
    };
    for (const int64_t a : numbers) {
      for (const int64_t b : numbers) {
        const auto a32 = static_cast<int32_t>(a), b32 = static_cast<int32_t>(b);
        const auto ua32 = static_cast<uint32_t>(a), ub32 = static_cast<uint32_t>(b);
        const auto ua64 = static_cast<uint64_t>(a), ub64 = static_cast<uint64_t>(b);
        EXPECT_EQ(mir_key_compare(program(kInt32, 4), bytes_of(a32), bytes_of(b32)),
                  direction * sign(a32, b32));
        EXPECT_EQ(mir_key_compare(program(kUInt32, 4), bytes_of(ua32), bytes_of(ub32)),
                  direction * sign(ua32, ub32));
        EXPECT_EQ(mir_key_compare(program(kInt64, 8), bytes_of(a), bytes_of(b)),
                  direction * sign(a, b));
        // This type goes through the prefix comparison, so that its use of the integer path is
        // covered too.
        EXPECT_EQ(mir_key_compare_prefix(program(kUInt64, 8), bytes_of(ua64), bytes_of(ub64)),
                  direction * sign(ua64, ub64));
      }
    }
    // Equal keys: the values decide, in ascending order whatever the key's direction.
    const int32_t seven = 7;
    EXPECT_EQ(mir_key_compare(program(kInt32, 4), bytes_of(seven), bytes_of(seven), 3, 5), -1);
    EXPECT_EQ(mir_key_compare_prefix(program(kInt32, 4), bytes_of(seven), bytes_of(seven)), 0);
  }
}

TEST(KeyProgram, ComparesStringsByContentThenLengthThenValue) {
  const Bytes ab = text_bytes("ab");
  // Length decides before the values: ab is shorter than abc, so 9 against 1 does not count.
  EXPECT_EQ(mir_vkey_compare({9, 13, 9}, ab, text_bytes("abc"), 9, 1), -1);
  EXPECT_EQ(mir_vkey_compare({9, 14, 9}, ab, ab, 9, 1), -1);
  // The units are compared as numbers. Byte by byte, FF 00 against 00 01 would give the opposite
  // sign.
  EXPECT_EQ(mir_vkey_compare({8, 15, 4}, bytes_of(u'\u00FF'), bytes_of(u'\u0100')), -1);
  // Code 5 is a 32-bit integer, not a run, so it is refused whatever the keys hold.
  EXPECT_EQ(raised([&] { mir_vkey_compare({4, 5}, ab, ab); }), sts::mir::INVKEYTYP);
}

}  // namespace
}  // namespace rv
