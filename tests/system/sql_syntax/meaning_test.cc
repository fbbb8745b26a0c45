// That what is written is what runs: texts, precedence, negation, and the place of a failure.

#include <gmock/gmock.h>

#include <string>
#include <thread>
#include <vector>

#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

// T has the rows (1, 10), (2, 10) and (3, 20).
class SqlMeaningTest : public ::testing::Test {
 protected:
  // The class is committed before rows go into it, and the rows before any test reads them.
  SqlMeaningTest() {
    client_.Run("CREATE CLASS T (a INTEGER, b INTEGER)", "COMMIT", "INSERT INTO T VALUES (1, 10)",
                "INSERT INTO T VALUES (2, 10)", "INSERT INTO T VALUES (3, 20)", "COMMIT");
  }

  // The server comes first because the client takes its name on construction, and it outlives the
  // client on destruction.
  TestServer server_;
  SqlClient client_{server_.name()};
};

TEST_F(SqlMeaningTest, TextsAndNamesArriveByteForByte) {
  const std::string large(1 << 20, 'z');
  // Covers the ways a quote can be written. After C++ has read its own escapes, the third value is
  // 'a\\''b\tc' in SQL: an escaped backslash, a doubled quote and a tab, stored as a\'b, a tab and
  // c. The byte ff is not valid UTF-8 and must still come back unchanged.
  client_.Run(
      "CREATE CLASS Note (a STRING, b STRING, c STRING, d STRING, e STRING, \"select\" STRING, "
      "f STRING)",
      "COMMIT",
      "insert into Note\n  (a, b, c, d, e, \"select\", f)\nvalues ('Two\nlines',\n"
      "  'It''s, it\\'s',\n  'a\\\\''b\\tc',\n  'Gr\xc3\xbc\xc3\x9f \xe2\x82\xac\xff',\n  '" +
          large + "',\n  '-- no /* comment;',\n  'MiXed')",
      "COMMIT");

  const std::pair<const char*, std::string> columns[] = {
      {"a", "Two\nlines"},  {"b", "It's, it's"},
      {"c", "a\\'b\tc"},    {"d", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac\xff"},
      {"e", large},         {"o.select", "-- no /* comment;"},
      {"o.\"F\"", "MiXed"},
  };
  for (const auto& [column, value] : columns) {
    const Strings rows = client_.QueryStrings(std::string("SELECT ") + column + " FROM Note o");
    // Compared as a plain truth value, which keeps the megabyte of column e out of the message
    // when it fails.
    EXPECT_TRUE(rows == Strings{value}) << column;
  }
}

// Inside a quoted name a doubled quote and a backslash with a quote both give one quote. Before a
// doubled quote the backslash stays, and \n remains two characters, as the last case shows.
TEST_F(SqlMeaningTest, AQuotedNameLosesOnlyItsQuoting) {
  const std::pair<std::string, const char*> cases[] = {
      {"myName", "myName"},    {R"("From")", "From"},         {R"("a""b")", R"(a"b)"},
      {R"("a\"b")", R"(a"b)"}, {R"("a\""b\n")", R"(a\"b\n)"},
  };
  for (const auto& [written, label] : cases) {
    client_.Run("SELECT a AS " + written + " FROM T");
    RvTypeCode type = RV_NULL;
    char name[16] = {};
    uint32_t size = sizeof name;
    client_.Check(RvCtxSQLGetColumnInfo(client_, client_.statement(), 1, &type, name, &size));
    EXPECT_STREQ(name, label);
  }
}

// Every expression is worked out on the row a = 3, b = 20. The operators & and >> bind more
// tightly than +: b + a & 1 is 20 + (3 & 1) = 21, and 1 + b >> 2 is 1 + 5 = 6.
TEST_F(SqlMeaningTest, OperatorsHaveTheirPrecedence) {
  const std::pair<const char*, int64_t> cases[] = {
      {"b - a - 1", 16},   {"1 + a * b", 61},
      {"(1 + a) * b", 80}, {"a * 2 + b * 2", 46},
      {"b + a & 1", 21},   {"1 + b >> 2", 6},
      {"b % a * 2", 4},    {"-a * b", -60},
      {"b -a", 17},        {"~-a", 2},
      {"- (a - b)", 17},   {"abs(a - b) + mod(b, a)", 19},
      {"a - -0x10", 19},   {"a * 0 + -9223372036854775808", INT64_MIN},
  };
  for (const auto& [expression, value] : cases) {
    EXPECT_EQ(client_.QueryIntegers(std::string("SELECT ") + expression + " FROM T WHERE a = 3"),
              Integers{value})
        << expression;
  }
}

// The expected values are the rows of T by a. In NOT a = 1 IS NOT TRUE OR b = 20 the test holds
// for 2 and 3, NOT leaves 1, and b = 20 adds 3. Were NOT to cover the OR as well, no row would be
// left.
TEST_F(SqlMeaningTest, ANegationAppliesToItsOwnCondition) {
  const std::pair<const char*, Integers> cases[] = {
      {"a = 1 OR a = 2 AND b = 20", {1}},
      {"(a = 1 OR a = 3) AND b = 20", {3}},
      {"(a + 1) * 5 = b", {1, 3}},
      {"((a + 1) * 5 = b)", {1, 3}},
      {"NOT (a = 1 OR a = 3) AND b = 10", {2}},
      {"a = 1 IS TRUE", {1}},
      {"a = 1 IS NOT FALSE", {1}},
      {"a = 1 IS FALSE AND b = 10", {2}},
      {"NOT a = 1 IS NOT TRUE OR b = 20", {1, 3}},
      {"(a = 1 OR b = 20) IS FALSE OR a = 3", {2, 3}},
      {"NOT (a BETWEEN 2 AND 3 IS FALSE OR b = 20)", {2}},
      {"a NOT IN (1, 2) IS FALSE AND a > 1", {2}},
  };
  for (const auto& [condition, rows] : cases) {
    EXPECT_EQ(
        client_.QueryIntegers(std::string("SELECT a FROM T WHERE ") + condition + " ORDER BY a"),
        rows)
        << condition;
  }
}

// Row 3 has the largest b. Rows 1 and 2 share b = 10 and follow in ascending order of a; a DESC
// that reached both items would give 3, 2, 1.
TEST_F(SqlMeaningTest, EachOrderItemHasItsOwnDirection) {
  EXPECT_EQ(client_.QueryIntegers("SELECT a FROM T ORDER BY b DESC, a"), (Integers{3, 1, 2}));
}

// Lines and columns of a syntax error count from 1: in the first case b is the thirteenth
// character of the third line. A refused request that has no place in the text leaves both empty.
TEST_F(SqlMeaningTest, AFailureLeavesItsPlaceAndAHandleThatWorks) {
  struct Case {
    const char* text;
    sts_status status;
    const char *line, *column;
  };
  constexpr Case kCases[] = {
      {"DELETE\nFROM T\nWHERE a = 1 b = 2", RAVONEL_SYNTAX_ERROR, "3", "13"},
      {"DELETE FROM T ?", RAVONEL_SYNTAX_ERROR, "1", "15"},
      {"SELECT a\nFROM Missing\n\nWHERE a = 1", RAVONEL_NOSUCHCLASS, "2", "6"},
      // The action runs a line after the name that it fails over.
      {"SELECT a FROM T WHERE missing(a\n) = 1", RAVONEL_NO_SUCH_FUNCTION, "1", "0"},
      // A newline between quotes is not counted.
      {"SELECT 'a\nb' ? FROM T", RAVONEL_SYNTAX_ERROR, "1", "14"},
      {";", RAVONEL_INVALID_REQUEST, "", ""},
      {"SET CONNECTION other", RAVONEL_INVALID_REQUEST, "", ""},
      // What follows a statement is not run.
      {"SELECT a FROM T; DELETE FROM T", RAVONEL_SYNTAX_ERROR, "1", "18"},
      {"DELETE FROM T;\n-- all of it\nCOMMIT", RAVONEL_SYNTAX_ERROR, "3", "1"},
  };
  for (const Case& failure : kCases) {
    SCOPED_TRACE(failure.text);
    EXPECT_ANSWER(client_, failure.status, client_.TryRun(failure.text));
    EXPECT_EQ(client_.info(RVSQL_INFO_ERROR_LINE), failure.line);
    EXPECT_EQ(client_.info(RVSQL_INFO_ERROR_COLUMN), failure.column);
    // The same client must still answer after the failure. The count of 3 also proves that no
    // DELETE took effect, including the ones written before or after the mistake.
    EXPECT_EQ(client_.QueryIntegers("SELECT count(*) FROM T; -- no more"), Integers{3});
  }
}

TEST_F(SqlMeaningTest, ALongChainIsRefusedBeforeItsTreeIsWalked) {
  struct Chain {
    const char *head, *link, *tail;
  };
  constexpr Chain kChains[] = {
      {"SELECT a", " + a", " FROM T"},
      {"SELECT a FROM T WHERE a = 1", " OR a = 1", ""},
      {"SELECT a FROM T WHERE a = 1", " AND a = 1", ""},
      {"SELECT a FROM T WHERE a IN (1", ", 1", ")"},
      {"SELECT a FROM SELECTION(s", " UNION s", ")"},
      {"SELECT a FROM T t WHERE t", ".a", " = 1"},
  };
  // Stores the selection s, which the UNION chain names over and over.
  client_.Run("SELECT REF(t) FROM T t INTO s");
  for (const Chain& chain : kChains) {
    std::string text = chain.head;
    // Each link adds one more operator, value or step, so 100,000 of them make a tree far too deep
    // or long to accept.
    for (int i = 0; i < 100'000; ++i) text += chain.link;
    EXPECT_ANSWER(client_, RAVONEL_STMT_TOO_COMPLEX, client_.TryRun(text + chain.tail))
        << chain.link;
    // The message says what was too much.
    EXPECT_THAT(client_.error(), testing::ContainsRegex("too complex; [a-zA-Z]")) << chain.link;
  }
}

// Wraps one UPDATE in 25 blocks. The change to row 1 shows that the innermost statement ran.
TEST_F(SqlMeaningTest, NestedBlocksRun) {
  std::string block = "UPDATE T SET b = 0 WHERE a = 1";
  for (int depth = 0; depth < 25; ++depth) block = "BEGIN " + block + "; END";
  client_.Run(block);
  EXPECT_EQ(client_.QueryIntegers("SELECT b FROM T ORDER BY a"), (Integers{0, 10, 20}));
}

TEST_F(SqlMeaningTest, ThreadsQueryOnTheirOwnContexts) {
  // A jthread joins when it is destroyed, so the vector waits for all threads before the fixture
  // takes the server down.
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    // i is copied, since the loop changes it while the threads run. Only row 3 has b above 10, so
    // the thread with i = 5 expects 8.
    threads.emplace_back([this, i] {
      SqlClient client(server_.name());
      for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(client.QueryIntegers("SELECT a + " + std::to_string(i) + " FROM T WHERE b > 10"),
                  Integers{3 + i});
        // A failure between the queries, so the next round also checks that this client recovers
        // while others are at work.
        EXPECT_ANSWER(client, RAVONEL_SYNTAX_ERROR, client.TryRun("SELECT a FROM T WHERE"));
      }
    });
  }
}

}  // namespace
}  // namespace rv::test
