#include "server/store/trees/key_program.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/raised.h"

namespace rv {
namespace {

using enum SegmentType;
using test::raised;

rvs_key_dsc describe(const std::vector<SegmentSpec>& segments) {
  rvs_key_dsc dsc;
  EXPECT_EQ(rvs_index_key_dsc_init_v(dsc, segments), sts::OK);
  EXPECT_EQ(rvs_index_key_dsc_classify(dsc), sts::OK);
  return dsc;
}

TEST(KeyProgram, CompilesToItsStoredForm) {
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
  EXPECT_EQ(mir_key_compare(full, key, text_bytes("aabbbccccdddde")), 1);
  EXPECT_EQ(mir_key_compare(full, key, key, 3, 5), -1);
  EXPECT_EQ(mir_key_compare({4, 13, 4}, text_bytes("abcd"), text_bytes("ab")), 1);
  EXPECT_EQ(mir_key_compare({4, 14, 4}, text_bytes("abcd"), text_bytes("ab"), 3, 5), 0);
  EXPECT_EQ(raised([&] { mir_key_compare({4, 27}, key, key); }), sts::mir::INVKEYTYP);
}

TEST(KeyProgram, ComparesStringsByContentThenLengthThenValue) {
  const Bytes ab = text_bytes("ab");
  EXPECT_EQ(mir_vkey_compare({9, 13, 9}, ab, text_bytes("abc"), 9, 1), -1);
  EXPECT_EQ(mir_vkey_compare({9, 14, 9}, ab, ab, 9, 1), -1);
  EXPECT_EQ(mir_vkey_compare({8, 15, 4}, bytes_of(u'\u00FF'), bytes_of(u'\u0100')), -1);
  EXPECT_EQ(raised([&] { mir_vkey_compare({4, 5}, ab, ab); }), sts::mir::INVKEYTYP);
}

}  // namespace
}  // namespace rv
