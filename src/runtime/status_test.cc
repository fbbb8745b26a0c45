/*
 * Pins down the numeric layout of status codes, the message text built from them and the
 * formatting of arguments. The number tables compare named constants with literal values, so
 * renumbering a constant fails here. The message tests then go from a code through its message
 * table to the printed line, including codes without a message, system errors and a table added at
 * run time.
 */
#include "runtime/status.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "ravonel/status.h"

namespace rv {
namespace {

// Applications, stored plans and peers hold these numbers.
TEST(Status, NumbersAreFixed) {
  using namespace sts;
  const struct {
    sts_status status;
    uint32_t facility, number;
  } others[] = {
      {ss::IVINTNUM, 0x81E, 10},         {ss::BADPARAM, 0x81E, 13},
      {ss::INSFARG, 0x81E, 15},          {cfg::NOTADEVICE, 0x828, 35},
      {dozi::FORKFAILED, 0x833, 19},     {rvs::ENDOFSTREAM, 0x846, 15},
      {rvs::CONNECTNOTFOUND, 0x846, 32}, {rvs::NOSECURITY, 0x846, 118},
      {rur::INVFILEID, 0x84C, 152},      {adm::NOMALLOC, 0x8D2, 16},
  };
  // Comparing pairs makes one failure show both the facility and the number.
  for (const auto& row : others) {
    EXPECT_EQ(std::pair(sts_facility(row.status), sts_number(row.status)),
              std::pair(row.facility, row.number));
  }

  const std::pair<sts_status, uint32_t> errors[] = {
      {ARRAYTOOSMALL, 5},
      {CLASSEXISTS, 7},
      {DEADLOCKABORT, 16},
      {ENDOFSTREAM, 19},
      {ERROR, 20},
      {INCOMPTYPE, 28},
      {INTERNALERROR, 39},
      {INVALATTTYPE, 50},
      {INVALLISTOFFSET, 89},
      {INVALOP, 98},
      {INVALSTMT, 115},
      {INVALSELECTION, 116},
      {INVALSTRINGSIZE, 120},
      {NOSUCCESSORS, 146},
      {NOSUCHATT, 147},
      {NOSUCHCLASS, 148},
      {NOSUCHCLASSATT, 149},
      {NOSUCHCLASSINDEX, 150},
      {NOSUCHCLASSREL, 152},
      {NOSUCHCLASSMETH, 153},
      {NOSUCHINDEX, 157},
      {NOSUCHEPDICT, 158},
      {NOSUCHMETHOD, 160},
      {NOSUCHREL, 161},
      {NOTENOUGHSPACE, 167},
      {NOTIMPLEMENTED, 168},
      {NOTRANORVERSION, 170},
      {NOTRANS, 171},
      {NOVALUE, 172},
      {NULLPOINTER, 174},
      {OBJECTDELETED, 176},
      {OBJECTNOTFOUND, 177},
      {OPDENIED, 178},
      {CHECKERRORABORT, 188},
      {TRANABORTED, 195},
      {INVALID_STMTATT, 260},
      {STMT_TOO_COMPLEX, 289},
      {TOO_MANY_VALUES, 295},
      {TIMEOUT, 304},
      {NOSUCHNAMSPC, 321},
      {NONAMSPC, 325},
  };
  for (const auto& [status, number] : errors) {
    // The shift binds tighter than the '|': the number starts at bit 3, above the severity 2 that
    // prints as E. For ARRAYTOOSMALL, 5 << 3 is 0x28, which gives 0x0864802A.
    EXPECT_EQ(status, 0x08648002 | number << 3) << sts_msg(status);
    EXPECT_TRUE(sts_msg(status).starts_with("-RAVONEL-E-"));
  }
  // Written out in full because their low three bits are 1, 0 and 4, so the formula of the loop
  // does not fit them.
  EXPECT_EQ(std::tuple(SUCCESS, UNRESOLVED_METHOD, MEMORYFAULT),
            std::tuple(0x08648009, 0x08648018, 0x086486BC));
  // A position outside the three of RvWhere is a fault of the program, not of its data.
  EXPECT_EQ(INVALWHERE, 0x08648004 | 203 << 3);
  // Severity 4 prints as F, where the codes of the table above print E.
  EXPECT_TRUE(sts_msg(INVALWHERE).starts_with("-RAVONEL-F-INVALWHERE"));
  // The same codes exist under two sets of names, which have to change together.
  EXPECT_EQ(std::tuple(SUCCESS, UNRESOLVED_METHOD, MEMORYFAULT, NOSUCHATT),
            std::tuple(RAVONEL_SUCCESS, RAVONEL_UNRESOLVED_METHOD, RAVONEL_MEMORYFAULT,
                       RAVONEL_NOSUCHATT));
}

TEST(Status, PrintsItsMessage) {
  EXPECT_EQ(sts_msg(sts::NOSUCHCLASSATT, "age", std::string("Person")),
            "-RAVONEL-E-NOSUCHCLASSATT, Invalid attribute age for class Person");
  EXPECT_EQ(sts_msg(sts::rvs::ENDOFSTREAM),
            "-RVS-W-ENDOFSTREAM, End of stream - all values enumerated");
  EXPECT_EQ(sts_msg(sts::SUCCESS), "-RAVONEL-Ne-SUCCESS, Successful completion");
  // A code that no table knows still yields a line, with the whole code in hexadecimal. Its low
  // three bits are 2, hence the E.
  EXPECT_EQ(sts_msg(0x0123800A), "-NONAME-E-NOMSG, Message number 0x0123800A");
  // A message that grows too long is cut to exactly the limit.
  EXPECT_EQ(sts_msg(sts::NOSUCHATT, std::string(1000, 'x')).size(), kMaxMessageLength);

  const sts_status missing = sts_from_system(File().open("/no/such/file"));
  EXPECT_TRUE(failed(missing));
  // The name in the message is the argument "f", not the path that was given to open.
  EXPECT_EQ(sts_msg(missing, "f"), "-SS-F-SYSCALL, open failed on f: No such file or directory");

  // Static storage keeps the table and its messages valid after this test returns.
  static constexpr sts_message kMessages[] = {{1, "OWN", "Own %d"}};
  static constexpr sts_msgtable kTable = {0x777, "TEST", kMessages};
  // An ASSERT, since the next check means nothing unless the table was added. The severity comes
  // from make_status; the table entry holds only number, name and text.
  ASSERT_TRUE(sts_add_msgtable(kTable));
  EXPECT_EQ(sts_msg(make_status(0x777, 1, Severity::I), 5), "-TEST-I-OWN, Own 5");
}

TEST(Status, FormatsAnyArgumentSafely) {
  // The arguments differ in width and sign from what the placeholders name, yet print in full: 1
  // << 36 is a hexadecimal 1 with nine zeros, and the int 7 goes through "%ld".
  EXPECT_EQ(sts_format("%I64u %I64d %I64x %08X %ld%%", ~uint64_t{0}, int64_t{-1} << 40,
                       uint64_t{1} << 36, 0xBEEFu, 7),
            "18446744073709551615 -1099511627776 1000000000 0000BEEF 7%");
  // The precision 2 cuts "abc" to "ab" before the width 4 pads it on the right.
  EXPECT_EQ(sts_format("[%-4.2s] %.1f %c", "abc", 0.25f * 2, 'x'), "[ab  ] 0.5 x");
  // A number under %s and a text under %d print by their own kind. The third field is empty
  // because its pointer is null, the fourth because no argument is left. "%n" and a lone '%' stay
  // as text.
  EXPECT_EQ(sts_format("%s|%d|%s|%s|%n|%", 5, "text", static_cast<const char*>(nullptr)),
            "5|text|||%n|%");
}

}  // namespace
}  // namespace rv
