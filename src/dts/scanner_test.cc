/*
 * Checks the CSV reader and writer from both ends by feeding literal texts in and comparing what
 * comes out. The scanner tests put their bytes into a temporary file, since the scanner reads a
 * FILE*, and drain it with next_token() until CSV_EOF, most of them through scan(), which turns
 * the token stream into comparable strings. The value tests call the conversion functions
 * directly, with no scanner between, and pair accepted texts with near misses. The last test
 * covers the column paths an export header is built from.
 */
#include "dts/scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dts/select_names.h"
#include "dts/values.h"
#include "dts/writer.h"

namespace rv::dts {
namespace {

// The tokens of a text, each value token with its text: "7:a" is a CSV_TEXT "a".
std::vector<std::string> scan(const std::string& text, char delimiter = 0) {
  // Written by length, not as a C string, so that NUL bytes in the text reach the scanner. The
  // rewind is also what allows reading after writing on the same stream.
  FILE* file = tmpfile();
  fwrite(text.data(), 1, text.size(), file);
  rewind(file);
  // A scanner of its own, not the process-wide one, so nothing carries over from one text to the
  // next.
  CsvScanner scanner;
  scanner.restart(file, delimiter, '"');
  std::vector<std::string> tokens;
  for (int token; (token = scanner.next_token()) != CSV_EOF;) {
    if (token == CSV_NEWLINE) {
      tokens.push_back("NL");
    } else if (token == CSV_DELIMITER) {
      tokens.push_back("D");
    } else {
      // text() lasts only until the next call, so it is copied here. The unclosed flag has a
      // meaning only after a CSV_QUOTED, hence the test of the token beside it.
      tokens.push_back(std::to_string(token) + ":" + scanner.text() +
                       (scanner.quote_unclosed() && token == CSV_QUOTED ? "(open)" : ""));
    }
  }
  fclose(file);
  return tokens;
}

using Tokens = std::vector<std::string>;

TEST(CsvScanner, SplitsFieldsAndDetectsTheDelimiterOnce) {
  // The semicolon comes first and is taken for the whole file, so the later comma is plain text:
  // "b,c" is one value.
  EXPECT_EQ(scan("a;b,c\n"), (Tokens{"7:a", "D", "7:b,c", "NL"}));
  // Detection goes on past a line feed while no delimiter has been met; here the comma of the
  // second line settles it.
  EXPECT_EQ(scan("x\r\n,y"), (Tokens{"7:x", "NL", "D", "7:y"}));
  // With the comma given, a tab is no delimiter and stays inside the value.
  EXPECT_EQ(scan("a\tb", ','), (Tokens{"7:a\tb"}));
  EXPECT_EQ(scan(""), Tokens{});
  // An empty field gives no token at all; it shows only as a delimiter with no value before it.
  EXPECT_EQ(scan(",,\n", ','), (Tokens{"D", "D", "NL"}));
  // A CR ends a text value; what follows is a second value token of the same field.
  EXPECT_EQ(scan("ab\rcd", ','), (Tokens{"7:ab", "7:cd"}));
}

TEST(CsvScanner, ClassifiesUnquotedValuesByTheirWholeText) {
  // Many entries are near misses of a form: one trailing blank turns "5 " into text, ".5" lacks
  // the digit before the point, and a fraction of three digits is no timestamp where six digits
  // are.
  struct Case {
    const char* text;
    int token;
  } cases[] = {
      {"yes", CSV_TRUE},
      {"tRuE", CSV_TRUE},
      {"No", CSV_FALSE},
      {"NULL", CSV_NULL},
      {"Null", CSV_TEXT},
      {"null", CSV_NULLPTR},
      {"nullelt", CSV_NULLELT},
      {"-12", CSV_INTEGER},
      {"5 ", CSV_TEXT},
      {"12 34", CSV_TEXT},
      {"1.5", CSV_REAL},
      {"-2.", CSV_REAL},
      {"1.5e-3", CSV_REAL},
      {"1E5", CSV_REAL},
      {".5", CSV_TEXT},
      {"1.e5", CSV_TEXT},
      {"12N", CSV_NUMERIC},
      {"-3.25N", CSV_NUMERIC},
      {"5.N", CSV_NUMERIC},
      {"N", CSV_TEXT},
      {"2020/01-02", CSV_DATE},
      {"12-31-99", CSV_DATE},
      {"31/12/2020", CSV_DATE},
      {"2020-1-02", CSV_TEXT},
      {"+2020-01-02", CSV_TEXT},
      {"2020-01-02x", CSV_TEXT},
      {"2020-01-02 10:11:12.123456", CSV_TIMESTAMP},
      {"2020-01-02 10:11:12.123", CSV_TEXT},
      {"2020-01-02 10:11:12", CSV_TIMESTAMP},
      {"1 05:00:00", CSV_INTERVAL},
      {"0 99:99:99", CSV_TEXT},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_classify(c.text), c.token) << c.text;
}

TEST(CsvScanner, ReadsQuotedFieldsAndReportsAnUnclosedOne) {
  // Both a doubled quote and a backslash before a quote stand for one quote inside the field.
  EXPECT_EQ(scan("\"a\"\"b\""), Tokens{"6:a\"b"});
  EXPECT_EQ(scan("\"c\\\"d\""), Tokens{"6:c\"d"});
  // A backslash before another character stays as written: the text holds a backslash and an "n",
  // not a line feed.
  EXPECT_EQ(scan("\"e\\nf\""), Tokens{"6:e\\nf"});
  // A single quote opens a quoted field too, although the qualifier given is the double quote.
  EXPECT_EQ(scan("'x,y'\n"), (Tokens{"6:x,y", "NL"}));
  // Text after the closing quote is a second token of the field, which the loader refuses.
  EXPECT_EQ(scan("\"abc\"def"), (Tokens{"6:abc", "7:def"}));
  // Without a closing quote the field swallows the delimiter and the line feed up to the end of
  // the input.
  EXPECT_EQ(scan("\"open,\nrest"), Tokens{"6:open,\nrest(open)"});

  FILE* file = tmpfile();
  fputs("\"two\nlines\"\nnext", file);
  rewind(file);
  CsvScanner scanner;
  scanner.restart(file, ',', '"');
  EXPECT_EQ(scanner.next_token(), CSV_QUOTED);
  EXPECT_EQ(scanner.line_number(), 2);
  EXPECT_EQ(scanner.next_token(), CSV_NEWLINE);
  EXPECT_EQ(scanner.line_number(), 3);
  fclose(file);
}

// A row is named by the line on which it begins, also when a quoted field before it held line
// feeds; a final line feed ends the last line and begins none.
TEST(CsvScanner, NamesEachRowByItsFirstLineAndCountsTheLinesOfTheFile) {
  struct Case {
    std::string text;
    std::vector<int> row_lines;  // at each value token and at each line feed that ends a record
    int lines;
  };
  const Case cases[] = {
      {"", {}, 0},
      {"a", {1}, 1},
      {"a\n", {1, 1}, 1},
      {"a\nb\n", {1, 1, 2, 2}, 2},
      {"a\n\nb", {1, 1, 2, 3}, 3},
      {"\"x\ny\"\nb\n", {1, 1, 3, 3}, 3},
      {"a,\"1\n2\n3\",c\nd\r\n", {1, 1, 1, 1, 4, 4}, 4},
      {"a\n  ", {1, 1}, 2},
  };
  for (const Case& c : cases) {
    FILE* file = tmpfile();
    fwrite(c.text.data(), 1, c.text.size(), file);
    rewind(file);
    CsvScanner scanner;
    scanner.restart(file, ',', '"');
    std::vector<int> row_lines;
    for (int token; (token = scanner.next_token()) != CSV_EOF;) {
      if (token != CSV_DELIMITER) row_lines.push_back(scanner.row_line());
    }
    EXPECT_EQ(row_lines, c.row_lines) << c.text;
    // Asked only after CSV_EOF, because lines() counts just what has been read so far.
    EXPECT_EQ(scanner.lines(), c.lines) << c.text;
    fclose(file);
  }
}

TEST(CsvScanner, KeepsALongQuotedFieldWhole) {
  const std::string content(3 << 20, 'z');
  const Tokens tokens = scan("\"" + content + "\",1");
  ASSERT_EQ(tokens.size(), 3u);
  // The two extra characters are the "6:" label. Comparing sizes keeps megabytes of text out of a
  // failure message.
  EXPECT_EQ(tokens[0].size(), content.size() + 2);
}

// Any bytes scan to the end: every line feed outside quotes is one newline token, and the text of
// the tokens never holds more than the input.
TEST(CsvScanner, ScansRandomBytesToTheEnd) {
  // The seed differs from run to run and is printed on failure, so that the failing input can be
  // generated again.
  const unsigned seed = static_cast<unsigned>(std::random_device{}());
  std::mt19937 random(seed);
  static constexpr char kBytes[] = "a1.-:/ \t,;\"'\\\n\r\x00\xff NULLnullTRUE";
  // Built with an explicit length because the alphabet holds a NUL, at which a C string would end;
  // the 1 taken off is the terminating NUL.
  const std::string alphabet(kBytes, sizeof kBytes - 1);
  for (int round = 0; round < 200; ++round) {
    std::string input;
    const size_t length = random() % 400;
    for (size_t i = 0; i < length; ++i) input.push_back(alphabet[random() % alphabet.size()]);
    size_t text = 0;
    for (const std::string& token : scan(input)) text += token.size();
    // A token takes at least one input byte and its label adds at most three characters, as in
    // "14:", which gives the factor 4. The 8 covers "6:" and "(open)" of a quote left unclosed.
    EXPECT_LE(text, input.size() * 4 + 8) << "seed " << seed;
  }
}

TEST(CsvValues, NumbersConvertWholeAndFitTheirType) {
  int64_t value = 0;
  EXPECT_TRUE(dts_parse_integer("0x1F", INT32_MIN, INT32_MAX, value));
  EXPECT_EQ(value, 31);
  EXPECT_TRUE(dts_parse_integer("-7  ", INT32_MIN, INT32_MAX, value));
  EXPECT_EQ(value, -7);
  // The whole text must be a number: trailing letters, an empty or blank text, and 2147483648, one
  // past INT32_MAX, all fail.
  for (const char* bad : {"12abc", "abc", "08", "", "2147483648", " "}) {
    EXPECT_FALSE(dts_parse_integer(bad, INT32_MIN, INT32_MAX, value)) << bad;
  }
  // The caller's bounds decide: 40000 is a valid number but exceeds INT16_MAX, 32767.
  EXPECT_FALSE(dts_parse_integer("40000", INT16_MIN, INT16_MAX, value));
  EXPECT_TRUE(dts_parse_long("9223372036854775807", value));
  EXPECT_FALSE(dts_parse_long("9223372036854775808", value));

  double d = 0;
  EXPECT_TRUE(dts_parse_double("3,5", ',', d));
  EXPECT_EQ(d, 3.5);
  EXPECT_FALSE(dts_parse_double("3,5", '.', d));
  EXPECT_FALSE(dts_parse_double("1e999", '.', d));
}

TEST(CsvValues, DoublesAreWrittenSoThatTheyReadBackTheSame) {
  // Padded on the left to a width of 11: eight blanks and "3.5".
  EXPECT_EQ(dts_format_double(3.5), "        3.5");
  const double subnormal = std::numeric_limits<double>::denorm_min();
  for (double v : {0.1 + 0.2, 1.0 / 3, 1e300, -2.5e-300, 123456789.123456789, 1e-310, -subnormal,
                   std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                   std::numeric_limits<double>::min()}) {
    const std::string text = dts_format_double(v);
    double read = 0;
    EXPECT_TRUE(dts_parse_double(text.substr(text.find_first_not_of(' ')), '.', read)) << text;
    EXPECT_EQ(read, v) << text;
  }
  double d = 0;
  EXPECT_FALSE(dts_parse_double("1e-400", '.', d));  // underflows to zero
  // The digits are zero themselves, so a zero result is exact and not an underflow.
  EXPECT_TRUE(dts_parse_double("0e-400", '.', d));
  // What the export writes for the values that are not numbers reads back as them.
  for (double v :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    const std::string text = dts_format_double(v);
    double read = 0;
    EXPECT_TRUE(dts_parse_double(text.substr(text.find_first_not_of(' ')), '.', read)) << text;
    // Compared as bytes because a NaN is not equal to itself.
    EXPECT_EQ(std::memcmp(&read, &v, sizeof v), 0) << text;
  }
}

TEST(CsvValues, HexTextMustBeWholeBytes) {
  std::string bytes;
  // The prefix may be there or not; an odd number of digits or a character that is no hex digit is
  // refused.
  EXPECT_TRUE(dts_hex_to_bytes("0x0A0b", "0x", bytes));
  EXPECT_EQ(bytes, "\x0a\x0b");
  EXPECT_TRUE(dts_hex_to_bytes("0A0B", "0x", bytes));
  EXPECT_EQ(bytes.size(), 2u);
  EXPECT_FALSE(dts_hex_to_bytes("0x0A0", "0x", bytes));
  EXPECT_FALSE(dts_hex_to_bytes("0xZZ", "0x", bytes));
}

TEST(CsvValues, DatesFollowTheOrderAndTimesReadFromTheLeft) {
  CsvFormat dmy;
  dmy.dateOrder = DateOrder::kDMY;
  dmy.yearDigits = 2;
  dmy.dateDelimiter = '/';
  const RvTimestamp date = dts_extract_date("31/12/99", dmy);
  // A two-digit year is placed in the 2000s, so 99 is 2099.
  EXPECT_EQ(date.year, 2099);
  EXPECT_EQ(date.month, 12);
  EXPECT_EQ(date.day, 31);
  EXPECT_TRUE(dts_is_date_text("31/12/99 10:15:30.250 p.m.", dmy));
  EXPECT_FALSE(dts_is_date_text("31-12-99", dmy));
  EXPECT_FALSE(dts_is_date_text("31/12/99 10:15:", dmy));

  // 12 AM is hour 0, and missing seconds are 0. A fraction is scaled by its place, so ".25" is
  // 250000 microseconds, and digits after the sixth are cut, not rounded.
  struct Case {
    const char* text;
    int hour, minute, second, microsecond;
  } cases[] = {
      {"10:15:30 p.m.", 22, 15, 30, 0},  {"12:05:00 AM", 0, 5, 0, 0},
      {"10:15", 10, 15, 0, 0},           {"01:02:03.25", 1, 2, 3, 250000},
      {"01:02:03.250", 1, 2, 3, 250000}, {"01:02:03.123456789", 1, 2, 3, 123456},
  };
  for (const Case& c : cases) {
    const TimeOfDay t = dts_extract_time(c.text, ':');
    EXPECT_EQ(t.hour, c.hour) << c.text;
    EXPECT_EQ(t.minute, c.minute) << c.text;
    EXPECT_EQ(t.second, c.second) << c.text;
    EXPECT_EQ(t.microsecond, c.microsecond) << c.text;
  }
}

TEST(CsvValues, EscapesDecodeAndOthersStay) {
  EXPECT_EQ(dts_unescape("a\\tb\\\\c\\u20AC\\q"), "a\tb\\c\\u20AC\\q");
}

}  // namespace
}  // namespace rv::dts

namespace rv::dts {
namespace {

// The header names a path column by its path from the selected class, which an import reads back.
TEST(CsvHeader, PathColumnsAreNamedByTheirPaths) {
  using Names = std::vector<std::optional<std::string>>;
  // "f.staff.name" loses the range variable and becomes "staff.name", while "f.name" shrinks to
  // one name and gives nothing. An alias or a function call is no path, and the comma inside
  // LEFT(...) does not split the item.
  const struct {
    const char* statement;
    size_t columns;
    Names names;
  } cases[] = {
      {"SELECT f.name, f.staff.name, f.staff.k FROM Firm f",
       3,
       {std::nullopt, "staff.name", "staff.k"}},
      {"select DISTINCT h.firm.name, COUNT(*) from Hand AS h where h.k > 1",
       2,
       {"firm.name", std::nullopt}},
      {"SELECT name, firm.name, firm.name AS n, 'a.b', LEFT(x.y, 2) FROM Hand",
       5,
       {std::nullopt, "firm.name", std::nullopt, std::nullopt, std::nullopt}},
      {"SELECT * FROM Hand", 4, Names(4)},
      {"SELECT OID, Hand.firm.name FROM Hand", 2, {std::nullopt, "firm.name"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dts_select_path_names(c.statement, c.columns), c.names) << c.statement;
  }
  using Path = std::optional<std::vector<std::string>>;
  // Here single names count as paths too. The last column is called "k", but its item "k + 1" is
  // no path, so the given name does not help it.
  EXPECT_EQ(dts_select_column_paths("SELECT name, h.k, h.firm.tags, k + 1 FROM Hand h",
                                    {"name", "k", "tags", "k"}),
            (std::vector<Path>{std::vector<std::string>{"name"}, std::vector<std::string>{"k"},
                               std::vector<std::string>{"firm", "tags"}, std::nullopt}));
  // For "*" the paths come from the given column names, as the statement names none.
  EXPECT_EQ(dts_select_column_paths("SELECT * FROM Hand", {"OID", "k"}),
            (std::vector<Path>{std::vector<std::string>{"OID"}, std::vector<std::string>{"k"}}));
}

}  // namespace
}  // namespace rv::dts
