/*
 * Checks the text helpers together with name scanning, password hashing and sorting. Most tests
 * run a table of inputs against literal results and print the input on failure, so a new case is
 * usually one more row. The sort test instead compares with the standard library and with the
 * untouched input.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <random>

#include "runtime/names.h"
#include "runtime/password.h"
#include "runtime/sort.h"

namespace rv {
namespace {

TEST(Text, ReadsIntegersToTheirLimits) {
  using enum ParseResult;
  // The lowest value is written as -kMax - 1 in the table because its digits without the sign do
  // not fit an int64_t.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const struct {
    const char* text;
    int base;
    ParseResult result;
    int64_t value;
  } cases[] = {
      {"-9223372036854775808", 10, kOk, -kMax - 1},
      {"9223372036854775808", 10, kOutOfRange, kMax},
      {"99999999999999999999", 10, kOutOfRange, kMax},
      {" +0x1F", 0, kOk, 31},
      {"017", 0, kOk, 15},
      {"017", 10, kOk, 17},
      {"12abc", 10, kInvalid, 12},
      {"", 10, kInvalid, 0},
      {"--1", 0, kInvalid, 0},
  };
  for (const auto& c : cases) {
    // Starts at -1, a value no row expects, so the rows with 0 prove that a failed parse stores
    // its result too.
    int64_t value = -1;
    EXPECT_EQ(aocstrtoint64(c.text, value, c.base), c.result) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  uint64_t value;
  EXPECT_EQ(aocstrtouint64("0xFFFFFFFFFFFFFFFF", value, 0), kOk);
  EXPECT_EQ(aocstrtouint64("-1", value, 0), kOutOfRange);
}

TEST(Text, ComparesAndUnescapes) {
  // Folding to upper case puts '_' (0x5F) after 'Z' (0x5A); folded to lower case it would come
  // before 'z' (0x7A).
  EXPECT_GT(aoccasecmp("a_", "AZ"), 0);
  // Holds only if bytes compare unsigned: as a signed char, 0xE9 would be negative.
  EXPECT_GT(aoccasecmp("\xE9", "z"), 0);
  // In the raw string, \t becomes a tab and the double backslash a single one, so the 'n' after it
  // stays a letter. The unknown \q and the final backslash are kept.
  EXPECT_EQ(aocunescapestr(R"(a\tb\\n\q\)"), "a\tb\\n\\q\\");
}

// A tab stays, a character of several bytes takes one place, and a column beyond the line is
// reached with blanks.
TEST(Text, ACaretStandsUnderItsByteAsATerminalShowsTheLine) {
  // In the third row the 12 bytes before the caret include a two-byte character, so 11 blanks are
  // due; the three-byte one in the fourth row leaves 10.
  const struct {
    std::string_view line;
    size_t before;
    std::string_view indent;
  } cases[] = {
      {"SELECT zz", 7, "       "},
      {"\tSELECT\tzz", 8, "\t      \t"},
      {"SELECT '\xc3\xa9', zz", 12, "           "},
      {"SELECT '\xe2\x82\xac' zz", 12, "          "},
      {"ab\ncd", 4, "    "},
      {"ab", 4, "    "},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(caret_indent(c.line, c.before), c.indent) << c.line;
  }
}

TEST(Names, QualifiedNamesSplit) {
  // Gives the message name on failure, otherwise user, database, host and port, with "-" for an
  // absent user or host and 0 for no port.
  const auto scan = [](const char* text) {
    DatabaseAddress a;
    const sts_status status = scan_db_qualified_name(text, a);
    return failed(status) ? sts_getmsg(status)->name
                          : sts_format("%s|%s|%s|%d", a.user.value_or("-"), a.database,
                                       a.host.value_or("-"), a.port);
  };
  // An IPv6 address without brackets takes its port after '/', since its own colons would make ':'
  // ambiguous; in brackets ':' works. Ports may be hexadecimal, and 65536 is one past the largest.
  const std::pair<const char*, const char*> cases[] = {
      {"db", "-|db|-|0"},           {"bob:db@host:7421", "bob|db|host|7421"},
      {"@host/0x10", "-||host|16"}, {"db@[::1]:5", "-|db|::1|5"},
      {"db@host:x", "IVINTNUM"},    {"db@host:65536", "IVINTNUM"},
      {"db@[::1", "BADPARAM"},      {"db@", "BADPARAM"},
      {"a:b:c", "BADPARAM"},        {"db@fe80::1/7421", "-|db|fe80::1|7421"},
      {"db@[::1]", "-|db|::1|0"},   {"db@fe80::1", "-|db|fe80::1|0"},
      {"db@::1", "-|db|::1|0"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(scan(text), expected) << text;
}

TEST(Names, ADatabaseNameCannotLeaveItsDirectory) {
  EXPECT_EQ(check_database_name("Sales_2.x-y"), sts::OK);
  // 32 characters are already too many, and this has its own status, apart from that for bad
  // characters.
  EXPECT_EQ(check_database_name(std::string(32, 'a')), sts::cfg::DBNAMETOOLONG);
  for (const char* name : {"", "1a", "../x", "a/../../x", "a\\b", "a:b", "a@b", "a b", "a\n"}) {
    EXPECT_EQ(check_database_name(name), sts::cfg::INVDATABASENAME) << name;
  }
}

// Clients of other builds must arrive at the same text.
TEST(Password, HashIsFixed) {
  EXPECT_EQ(rvs_hash_password("abc"), "unvFz95Nq+lJXMQtYk3gY6DUOjLYL8b");
  EXPECT_EQ(rvs_hash_password(""), "");
}

TEST(Sort, IsStableAndSurvivesAnInconsistentOrder) {
  // With 1000 positions and ten keys, 100 elements share each key, so a sort that reorders equal
  // ones shows up.
  std::vector<uint32_t> positions(1000);
  std::iota(positions.begin(), positions.end(), 0);
  const std::vector<uint32_t> all = positions;
  const auto by_last_digit = [](uint32_t a, uint32_t b) { return a % 10 < b % 10; };

  std::vector<uint32_t> expected = all;
  std::ranges::stable_sort(expected, by_last_digit);
  quick_sort_cmp(positions, by_last_digit);
  EXPECT_EQ(positions, expected);

  // A random answer is no valid ordering, so the resulting order is not checked. The default seed
  // repeats the same answers on each run.
  quick_sort_cmp(positions, [random = std::mt19937()](uint32_t, uint32_t) mutable {
    return random() % 2 == 0;
  });
  // Sorting back to the full sequence shows that the pass above neither lost nor duplicated an
  // element.
  quick_sort(positions);
  EXPECT_EQ(positions, all);
}

}  // namespace
}  // namespace rv
