/*
 * Tests the evaluation of SQL values: functions, operators, casts, comparisons and LIKE, then how
 * a value is copied, combined, charged to a quota and written out. The tables build their operands
 * with V, and outcome turns either the result or the raised status into text, so that success and
 * failure are compared with the same kind of expected string. The LIKE and copying tests use a
 * fixed random seed and check against a simple model. The last two tests write values out, read
 * them back, and then expect altered bytes to be refused.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "sql/common/aggregate.h"
#include "sql/common/arithmetic.h"
#include "sql/common/collections.h"
#include "sql/common/compare.h"
#include "sql/common/functions.h"
#include "sql/common/like.h"
#include "sql/common/memory_quota.h"
#include "sql/common/plan_format.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

constexpr int64_t kMinLong = std::numeric_limits<int64_t>::min();
constexpr int64_t kMaxLong = std::numeric_limits<int64_t>::max();

// A value written as a C++ literal.
struct V : SqlValue {
  V() = default;
  // Both integer constructors make a LONG. Without this one, a plain literal such as 7 would
  // convert equally well to int64_t and double, and the call would be ambiguous.
  V(int value) { set_integer(value); }
  V(int64_t value) { set_integer(value); }
  V(double value) { set_real(value); }
  V(const char* text) { set_string(text); }
  V(std::u16string_view text) { set_string(as_text(element_bytes(text)), SqlEncoding::kUtf16); }
  // Gives an empty value of the type, such as a list without elements, or one of the internal
  // codes that sql_compare tests against.
  V(TypeCode type) { reset(type); }
  V(TypeCode type, const char* text, uint8_t scale = 0) {
    // Goes through the cast under test, so a date or a NUMERIC can be written as text. The
    // precision of 30 leaves ample room for the numbers used here.
    sql_cast(V(text), {type, 30, scale}, *this);
  }
};

// The scale is fixed at 2, which is why "1.5" is later expected as "1.50".
V decimal(const char* text) { return V(TypeCode::kNumeric, text, 2); }

V list(TypeCode type, std::initializer_list<V> elements) {
  V value(type);
  for (const V& element : elements) sql_list_append(value, element);
  return value;
}

std::string shown(const SqlValue& value) {
  // Comes before the tests of the type, because a value can carry the null mark and still have an
  // ordinary type.
  if (value.is_null()) return "NULL";
  if (value.is(TypeCode::kIsUnknown)) return "UNKNOWN";
  if (value.is(TypeCode::kDouble)) return sts_format("%g", value.real());
  if (value.is(TypeCode::kOid)) return sts_format("#%d", value.oid());
  SqlValue part;
  std::string text;
  if (value.is_list() || value.is(TypeCode::kSelection)) {
    for (size_t i = 0; i < value.count(); ++i) {
      // Elements are printed by recursion, so a NULL inside a list shows as NULL, while an empty
      // string shows as nothing between its commas.
      value.element(i, part);
      text += (i > 0 ? "," : "") + shown(part);
    }
    return "[" + text + "]";
  }
  sql_cast(value, {TypeCode::kString}, part);
  text = part.text();
  // Drops the zero bytes of UTF-16, so that ASCII characters read plainly. The prefix "u:" then
  // tells such a result from an 8-bit one.
  std::erase(text, '\0');
  return part.encoding() == SqlEncoding::kUtf16 ? "u:" + text : text;
}

// The result, or the name of the status raised.
template <class Compute>
std::string outcome(Compute compute) {
  SqlValue result;
  try {
    compute(result);
  } catch (const sts_error& error) {
    const sts_message* message = sts_getmsg(error.status());
    // A status without a message is shown by its number, which is how a cast can be expected to
    // give "4".
    return message ? message->name : std::to_string(error.status());
  }
  return shown(result);
}

TEST(SqlEvaluation, Functions) {
  using namespace std::string_view_literals;
  const V numbers = list(TypeCode::kLongList, {10, 20, 30});
  const V words = list(TypeCode::kStringList, {"a", V(), "", "a long word, kept in a buffer"});
  // Some cases pin down less obvious rules. INSTR with a start of -3 in "abcabc" searches backward
  // from position 4, so it finds 2 and not 5. The sum of the largest LONG, 1 and -2 succeeds,
  // since only the final total has to fit. Rounding takes halves away from zero: -2.5 gives -3,
  // and -155 at -1 gives -160.
  const struct {
    RvSQLOpcode function;
    std::vector<V> arguments;
    const char* expected;
  } cases[] = {
      {kLength, {u"abc"sv}, "3"},
      {kSubstring, {"abcdef", -3}, "def"},
      {kSubstring, {"abcdef", 0, 2}, "ab"},
      {kSubstring, {u"abcdef"sv, 5, kMaxLong}, "u:ef"},
      {kSubstring, {"abc", 9}, ""},
      {kSubstring, {5, 1}, "UNKNOWN"},
      {kUpper, {u"aZ_"sv}, "u:AZ_"},
      {kReverse, {u"abc"sv}, "u:cba"},
      {kTrim, {"  a b "}, "a b"},
      {kRtrim, {"xyaxyx", "xy"}, "xya"},
      {kLtrim, {" a", V()}, " a"},
      {kConcat, {V(), "ab"}, "ab"},
      {kConcat, {V(), V()}, "NULL"},
      {kInstr, {"banana", "an", 1, 2}, "4"},
      {kInstr, {"abcabc", "bc", -1}, "5"},
      {kInstr, {"abcabc", "bc", -3}, "2"},
      {kInstr, {"abc", "bc", kMinLong}, "0"},
      {kInstr, {"abc", "b", 1, 0}, "NULL"},
      {kLocate, {"an", "banana", 3}, "4"},
      {kReplace, {"aaa", "aa", "b"}, "ba"},
      {kReplace, {"abc", "", "x"}, "abc"},
      {kReplicate, {"ab", 3}, "ababab"},
      {kReplicate, {"x", int64_t{4'000'000'000}}, "QUOTAEXCEEDED"},
      {kRight, {"abc", 2}, "bc"},
      {kLeft, {"abc", -1}, ""},
      {kLpad, {"abc", 6, "xy"}, "xyxabc"},
      {kRpad, {"abc", 6, "xy"}, "abcxyx"},
      {kRpad, {"abc", 2, "xy"}, "ab"},
      {kLpad, {"abc", 9, ""}, "abc"},
      {kCoalesce, {V(), V(), 7}, "7"},
      {kNullIf, {1, 1.0}, "NULL"},
      {kMod, {7, 0}, "7"},
      {kMod, {-7.9, 2}, "-1"},
      {kMod, {kMinLong, -1}, "0"},
      {kListAvg, {numbers}, "20"},
      {kListSum, {list(TypeCode::kLongList, {kMaxLong, 1})}, "SQLNUMOVERFLOW"},
      {kListSum, {list(TypeCode::kLongList, {kMaxLong, 1, -2})}, "9223372036854775806"},
      {kListMax, {list(TypeCode::kNumericList, {decimal("1.5"), -3})}, "1.50"},
      {kListMin, {V(TypeCode::kLongList)}, "NULL"},
      {kElement, {numbers, -1}, "30"},
      {kElement, {numbers, 4}, "NULL"},
      {kSubscript, {numbers, 0}, "SQLOUTOFBOUNDS"},
      {kSublist, {words, 2, 2}, "[NULL,]"},
      {kSublist, {numbers, -9}, "[10,20,30]"},
      {kAbs, {kMinLong}, "SQLNUMOVERFLOW"},
      {kSign, {decimal("0.00")}, "0"},
      {kFloor, {decimal("-1.01")}, "-2"},
      {kLog, {1, 8}, "NULL"},
      {kLog, {2, 8}, "3"},
      {kSqrt, {-1}, "NULL"},
      {kRound, {-2.5}, "-3"},
      {kRound, {1234.5678, -2}, "1200"},
      {kRound, {-155, -1}, "-160"},
      {kRound, {5, -20}, "0"},
      {kRound, {kMaxLong, -1}, "SQLNUMOVERFLOW"},
      {kRound, {decimal("-149.99"), -2}, "-100"},
      {kRound, {decimal("950.00"), -2}, "1000"},
      {kTruncate, {decimal("-49.99"), -2}, "0"},
      {kTruncate, {decimal("1.99"), 1}, "1.9"},
  };
  for (const auto& c : cases) {
    // Copied for each case, because the second run below overwrites the first argument. The
    // pointers refer to the elements of this vector, so it must not grow after they are taken.
    std::vector<V> arguments = c.arguments;
    std::vector<const SqlValue*> pointers;
    for (const V& argument : arguments) pointers.push_back(&argument);
    const SqlCall call = {c.function, pointers};
    SCOPED_TRACE(std::string(RvSQLOpcodeName(c.function)) + " of " + shown(arguments[0]));
    EXPECT_EQ(outcome([&](SqlValue& result) { sql_call_function(call, result); }), c.expected);
    // Runs the call again with its first argument as the result as well, so a function that writes
    // its result before it has finished reading its input fails here. It has to come after the
    // plain run, which needs the argument intact.
    const auto into_first_argument = [&](SqlValue& result) {
      sql_call_function(call, arguments[0]);
      result = arguments[0];
    };
    EXPECT_EQ(outcome(into_first_argument), c.expected);
  }
}

TEST(SqlEvaluation, Operators) {
  using enum SqlOperator;
  const V day(TypeCode::kInterval, "1");
  const V date(TypeCode::kDate, "2024-02-28");
  // The least LONG has no positive counterpart, so dividing it by -1 or negating it overflows.
  // Adding two lists stops at the shorter one: three elements and two give two. The date minus six
  // o'clock on the same day is less than a day below zero, so its sign is shown on a day count of
  // 0.
  const struct {
    V a;
    SqlOperator op;
    V b;
    const char* expected;
  } cases[] = {
      {-1, kAdd, -1, "-2"},
      {kMinLong, kAdd, kMinLong, "SQLNUMOVERFLOW"},
      {kMinLong, kDivide, -1, "SQLNUMOVERFLOW"},
      {kMinLong, kNegate, 0, "SQLNUMOVERFLOW"},
      {1e308, kMultiply, 10, "SQLNUMOVERFLOW"},
      {1, kDivide, decimal("0"), "SQLDIVBYZERO"},
      {1, kDivide, 1e-50, "1e+50"},
      {decimal("1.25"), kMultiply, 2, "2.50"},
      {1, kAdd, V(), "NULL"},
      {-8, kShiftRight, 1, "-4"},
      {1, kShiftLeft, 64, "0"},
      {list(TypeCode::kLongList, {1, 2, 3}), kAdd, list(TypeCode::kDoubleList, {0.5, 0.5}),
       "[1.5,2.5]"},
      {6, kDivide, list(TypeCode::kLongList, {3, 0}), "NULL"},
      {date, kAdd, day, "2024-02-29"},
      {date, kSubtract, V(TypeCode::kTimestamp, "2024-02-28 06:00:00"), "-0 06:00:00.000000"},
      {day, kMultiply, 2.0, "+2 00:00:00.000000"},
      {day, kDivide, 0, "SQLDIVBYZERO"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome([&](SqlValue& result) { sql_calculate(c.op, c.a, c.b, result); }), c.expected)
        << shown(c.a) << " with " << shown(c.b);
  }
}

TEST(SqlEvaluation, Casts) {
  // The double nearest to 2.005 lies slightly below it, yet 2.01 is expected at scale 2. The last
  // case names a day that does not exist, and its "4" is a status number, not a converted value.
  const struct {
    V source;
    TypeCode target;
    const char* expected;
  } cases[] = {
      {"tRue", TypeCode::kBoolean, "TRUE"},
      {"yes", TypeCode::kBoolean, "SQLINVALCASTBOOL"},
      {"12x", TypeCode::kInteger, "SQLINVALCASTNUM"},
      {std::u16string_view(u"0x10"), TypeCode::kShort, "16"},
      {"7", TypeCode::kLong, "7"},
      {"1e400", TypeCode::kDouble, "SQLNUMOVERFLOW"},
      {1e39, TypeCode::kFloat, "SQLNUMOVERFLOW"},
      {255, TypeCode::kByte, "255"},
      {300, TypeCode::kByte, "SQLNUMOVERFLOW"},
      {0x1p63, TypeCode::kLong, "SQLNUMOVERFLOW"},
      {100000.0, TypeCode::kString, "1.0000000000000000E+05"},
      {2.005, TypeCode::kNumeric, "2.01"},
      {12345, TypeCode::kNumeric, "SQLNUMOVERFLOW"},
      {65, TypeCode::kChar, "A"},
      {"2023-02-29", TypeCode::kDate, "4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome([&](SqlValue& result) {
                // Precision 5 and scale 2 are passed for each target, but matter only to NUMERIC.
                // They leave three digits before the point, so 12345 cannot fit.
                sql_cast(c.source, {c.target, 5, 2}, result);
              }),
              c.expected)
        << shown(c.source);
  }
}

TEST(SqlEvaluation, Comparisons) {
  using enum Truth;
  // An empty string that is marked as null: it must compare as NULL and not equal "", although its
  // type is still that of a string.
  V stored_null = "";
  stored_null.marks().null = true;
  // A FLOAT attribute's value, which reads as a DOUBLE.
  const auto stored_float = [](float number) {
    // Widening a float to a double is exact, so the mark alone distinguishes this value from
    // double{0.1f}, which is expected to differ from 0.1.
    V value = double{number};
    value.marks().stored_type = static_cast<uint8_t>(TypeCode::kFloat);
    return value;
  };
  // 16777217 is 2^24 + 1, the first positive integer that a float cannot hold. Against a marked
  // FLOAT it counts as 16777216; between unmarked numbers the two differ. The largest LONG must be
  // less than 2^63, although converting it to a double would make them equal. The pair 0x0100 and
  // 0x00FF shows that UTF-16 is ordered by unit: compared as little-endian bytes, the order would
  // be reversed.
  const struct {
    V a;
    RvSQLOpcode comparison;
    V b;
    Truth expected;
  } cases[] = {
      {stored_float(0.1f), kEqual, 0.1, kTrue},
      {stored_float(0.1f), kNotEqual, 0.1, kFalse},
      {0.1, kEqual, stored_float(0.1f), kTrue},
      {double{0.1f}, kEqual, 0.1, kFalse},
      {2.5, kEqual, 2.5000001, kFalse},
      {16777217.0, kEqual, 16777216, kFalse},
      {16777217.0, kNotEqual, 16777216, kTrue},
      {stored_float(16777216.0f), kEqual, 16777217.0, kTrue},
      {stored_float(0.1f), kGreater, 0.1, kFalse},
      {stored_float(0.1f), kLessOrEqual, 0.1, kTrue},
      {0.1, kLess, stored_float(0.1f), kFalse},
      {stored_float(16777216.0f), kLess, 16777217.0, kFalse},
      {stored_float(16777216.0f), kGreaterOrEqual, 16777217.0, kTrue},
      {stored_float(16777216.0f), kGreater, 16777215.0, kTrue},
      {double{0.1f}, kGreater, 0.1, kTrue},
      {stored_float(1e-45f), kGreater, 0, kTrue},
      {1e300, kEqual, 2e300, kFalse},
      {1e-50, kEqual, 0, kFalse},
      {kMaxLong, kLess, 0x1p63, kTrue},
      {decimal("2.00"), kEqual, 2, kTrue},
      {V(TypeCode::kDate, "2024-01-01"), kLess, V(TypeCode::kTimestamp, "2024-01-01 00:00:30"),
       kTrue},
      {std::u16string_view(u"\u0100"), kGreater, std::u16string_view(u"\u00FF"), kTrue},
      {std::u16string_view(u"a"), kEqual, "a", kUnknown},
      {V(), kEqual, V(), kUnknown},
      {stored_null, kEqual, "", kUnknown},
      {stored_null, kEqual, TypeCode::kIsNull, kTrue},
      {1, kNotEqual, TypeCode::kIsNull, kTrue},
      {1, kEqual, TypeCode::kDefaultTest, kFalse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sql_compare(c.a, c.comparison, c.b), c.expected) << shown(c.a);
  }
  // A NULL element does not hide a match elsewhere in the list, whereas searching for NULL itself
  // is unknown.
  EXPECT_EQ(sql_list_contains(list(TypeCode::kStringList, {V(), ""}), V("")), kTrue);
  EXPECT_EQ(sql_list_contains(list(TypeCode::kLongList, {1, 2}), decimal("2")), kTrue);
  EXPECT_EQ(sql_list_contains(list(TypeCode::kLongList, {1}), V()), kUnknown);
}

// The plain recursive meaning of LIKE, without escapes. It can take exponential time, which is
// acceptable only because the words compared are at most six characters long.
bool like_by_definition(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  // A percent sign first matches nothing. If that fails, it takes one character below and stays in
  // the pattern to take more.
  if (pattern[0] == '%' && like_by_definition(text, pattern.substr(1))) return true;
  if (text.empty()) return false;
  if (pattern[0] == '%') return like_by_definition(text.substr(1), pattern);
  return (pattern[0] == '_' || pattern[0] == text[0]) &&
         like_by_definition(text.substr(1), pattern.substr(1));
}

TEST(SqlEvaluation, LikeFollowsItsDefinition) {
  const auto like = [](std::string_view text, std::string_view pattern) {
    return sql_like_match(text_bytes(text),
                          sql_like_compile(text_bytes(pattern), '\\', SqlEncoding::kAscii),
                          SqlEncoding::kAscii);
  };
  std::mt19937 random(1);
  const auto word = [&](std::string_view alphabet) {
    // Lengths run from 0 to 6, so empty texts and empty patterns occur too.
    std::string text(random() % 7, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    return text;
  };
  for (int i = 0; i < 20'000; ++i) {
    const std::string text = word("ab");
    // The backslash is left out because the model knows no escape; the fixed cases after the loop
    // cover it.
    const std::string pattern = word("ab%_");
    ASSERT_EQ(like(text, pattern), like_by_definition(text, pattern))
        << text << " LIKE " << pattern;
  }
  // The pattern is any one character followed by a literal percent sign.
  EXPECT_TRUE(like("5%", "_\\%"));
  EXPECT_FALSE(like("55", "_\\%"));
  // The text has no 'b', so the match must fail. A matcher that tried each way of dividing 5000
  // characters among the percent signs would practically never finish.
  EXPECT_FALSE(like(std::string(5000, 'a'), "%a%a%a%a%a%a%a%a%b"));
}

TEST(SqlValue, AChangeNeverShowsInACopy) {
  std::mt19937 random(1);
  V value(TypeCode::kStringList);
  std::vector<std::string> model;
  for (int step = 0; step < 2000; ++step) {
    // On odd steps a copy is alive while the value changes, on even steps none is, so both
    // situations are exercised.
    const SqlValue copy = step % 2 ? value : V();
    const std::string before = shown(copy);
    const size_t position = random() % (model.size() + 1);
    // The position just past the end can only be inserted at. Erasing becomes likelier as the list
    // grows, and from eight elements on it is certain for any other position, which keeps the list
    // short.
    if (position < model.size() && random() % 8 < model.size()) {
      sql_list_erase(value, position);
      model.erase(model.begin() + position);
    } else {
      // Lengths from 0 to 11, with a letter that changes from step to step, so that a mixed-up
      // element shows.
      const std::string text(random() % 12, static_cast<char>('a' + step % 26));
      sql_list_put(value, position, 0, V(text.c_str()));
      model.insert(model.begin() + position, text);
    }
    ASSERT_EQ(shown(copy), before);
    std::string expected;
    for (const std::string& text : model) expected += "," + text;
    // Removes the leading comma. The empty list needs its own case, because substr(1) of an empty
    // string throws.
    ASSERT_EQ(shown(value), "[" + (model.empty() ? "" : expected.substr(1)) + "]");
  }
}

TEST(SqlValue, SelectionsCombineInPlace) {
  const auto combined = [](RvSQLOpcode operation) {
    SqlValue a;
    SqlValue b;
    // Unsorted on purpose, with 3 twice and a 0. The expected selections are in ascending order,
    // without repeats and without the 0.
    a.set_ids(std::vector<oid_t>{9, 3, 1, 3, 0, 8, 7, 6});
    b.set_ids(std::vector<oid_t>{3, 2, 9});
    // The result is also the first operand, so the ids of a must not be lost before they have been
    // used.
    sql_selection_combine(operation, a, b, a);
    return shown(a);
  };
  EXPECT_EQ(combined(kSelUnion), "[#1,#2,#3,#6,#7,#8,#9]");
  EXPECT_EQ(combined(kSelExcept), "[#1,#6,#7,#8]");
  EXPECT_EQ(combined(kSelIntersect), "[#3,#9]");
}

TEST(SqlValue, StaysWithinItsQuotaAndGivesItBack) {
  const auto quota = std::make_shared<MemoryQuota>(10'000);
  const MemoryQuota::Scope scope(quota);
  {
    V ids(TypeCode::kSelection);
    // Fills the value outside and ignores the parameter, so that the value outlives the failure
    // and can be examined.
    const auto fill = [&](SqlValue&) {
      for (oid_t id = 1; id < 10'000; ++id) ids.append_id(id);
    };
    EXPECT_EQ(outcome(fill), "QUOTAEXCEEDED");
    // The ids run 1, 2, 3 and so on, so the last one equals the count only if the refused append
    // left nothing half done.
    EXPECT_EQ(ids.ids().back(), ids.count());
  }
  // The block above has ended and destroyed the value, so the whole quota must be available again.
  EXPECT_EQ(quota->remaining(), 10'000);
}

TEST(SqlValue, SurvivesItsRecordAndADamagedOneIsRefused) {
  const V words = list(TypeCode::kStringList, {"one", V(), "three"});
  ValueRecord record = sql_value_record(words, 0);
  // Captures the record by reference, so each later change to it is seen by the next read.
  const auto read = [&](SqlValue& result) { sql_read_value(record, words.bytes(), result); };
  EXPECT_EQ(outcome(read), "[one,NULL,three]");
  // One byte less no longer agrees with the list's contents, and the read must fail instead of
  // giving a shortened list.
  --record.data_size;
  EXPECT_EQ(outcome(read), "BADFORMAT");
  record = sql_value_record(words, ~uint64_t{0});
  EXPECT_EQ(outcome(read), "BADFORMAT");
  // The bytes passed in still belong to the list of words, so the NUMERIC has to come from the
  // record itself.
  record = sql_value_record(decimal("-1.5"), 0);
  EXPECT_EQ(outcome(read), "-1.50");
}

TEST(SqlValue, TravelsInARowEntryAndADamagedOneIsRefused) {
  V character("x");
  // This mark makes a cast to an integer give the character's code, so losing it on the way would
  // change later results.
  character.marks().from_char = true;
  const V values[] = {V(u"\u20ac"), V(kMinLong), decimal("-1.5"), character,
                      list(TypeCode::kLongList, {V(1), V(2)})};
  V entries(TypeCode::kStringList);
  for (const V& value : values) sql_append_row_entry(entries, value);
  for (size_t i = 0; i < std::size(values); ++i) {
    SqlValue entry;
    entries.element(i, entry);
    const auto read = [&](SqlValue& result) { sql_read_row_entry(entry.bytes(), result); };
    EXPECT_EQ(outcome(read), shown(values[i]));
    SqlValue result;
    read(result);
    // The printed form cannot tell a CHAR from a string or a number from its digits, so type and
    // mark are compared separately.
    EXPECT_EQ(result.type(), values[i].type());
    EXPECT_EQ(result.marks().from_char, values[i].marks().from_char);
  }

  SqlValue entry;
  // Entry 1 is the LONG, a scalar with a fixed size, which makes a changed type detectable.
  entries.element(1, entry);
  const auto damaged = [&](size_t at, auto change) {
    ByteVector bytes(entry.bytes().begin(), entry.bytes().end());
    store(bytes, at, change);
    // The reader keeps its own copy of the altered bytes, because the local vector is gone by the
    // time outcome calls it.
    return [bytes](SqlValue& result) { sql_read_row_entry(bytes, result); };
  };
  EXPECT_EQ(outcome(damaged(0, TypeCode::kInteger)), "BADFORMAT");  // a scalar of the wrong size
  EXPECT_EQ(outcome(damaged(0, TypeCode{200})), "BADFORMAT");
  EXPECT_EQ(outcome(damaged(4, uint8_t{7})), "BADFORMAT");  // no such encoding
  // An entry cut off after five bytes must be refused without reading past its end.
  EXPECT_EQ(outcome([&](SqlValue& result) { sql_read_row_entry(entry.bytes().first(5), result); }),
            "BADFORMAT");
}

}  // namespace
}  // namespace rv
