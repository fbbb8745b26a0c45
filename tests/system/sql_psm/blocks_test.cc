// What the SQL case files cannot show of blocks and methods: the log, the parts of an exception,
// traces, object ids, and texts of generated size.

#include <fmt/core.h>
#include <gmock/gmock.h>

#include <sstream>

#include "rpc/connection.h"
#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

using testing::ContainsRegex;
using testing::ElementsAre;
using testing::HasSubstr;

// `pattern` for each number from 1 to `count`.
std::string Repeat(int count, const char* pattern, const char* separator = " ") {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    // The separator goes before every piece but the first, so Repeat(3, "p{}", ",") gives
    // "p1,p2,p3". The pattern is not a constant here, hence fmt::runtime. It may use the number
    // twice with {0}, or not at all: "ab" is then simply repeated.
    text += (i > 1 ? separator : "") + fmt::format(fmt::runtime(pattern), i);
  }
  return text;
}

// Each test gets a server of its own and a client connected to it. Text and Integer read what the
// last statement on sql left behind, so they have to be called before the next statement runs.
class BlocksTest : public testing::Test {
 protected:
  // The buffer starts zeroed, so a text shorter than it is terminated whatever the call writes
  // after the last character.
  std::string Text(int32_t parameter) {
    char text[256] = {};
    uint32_t size = sizeof text;
    RvTypeCode type = RV_NULL;
    sql.Check(RvCtxSQLGetParamValue(sql, sql.statement(), parameter, &type, text, &size));
    return text;
  }

  // The buffer takes 32 bits. A LONG result needs an int64_t, as in LongMethodRunsAfterARestart.
  int32_t Integer(int32_t parameter) {
    int32_t number = 0;
    uint32_t size = sizeof number;
    RvTypeCode type = RV_NULL;
    sql.Check(RvCtxSQLGetParamValue(sql, sql.statement(), parameter, &type, &number, &size));
    return number;
  }

  // Goes through the whole log of the server and keeps what follows the prefix, wherever in the
  // line the prefix stands. Lines without it are dropped, so other log entries do not disturb the
  // tests.
  Strings Output() const {
    constexpr std::string_view kPrefix = "PSM Output: ";
    Strings lines;
    std::istringstream log(server.log());
    for (std::string line; std::getline(log, line);) {
      const size_t at = line.find(kPrefix);
      if (at != std::string::npos) lines.push_back(line.substr(at + kPrefix.size()));
    }
    return lines;
  }

  // The order matters: sql is initialized with the name of the server, and is destroyed before it.
  TestServer server;
  SqlClient sql{server.name()};
};

// At i = 3 the CONTINUE handler prints without ending the line and the block goes on to print 3,
// which gives "skipped 3". At i = 4 the EXIT handler leaves the inner block, so no 4 appears, but
// the loop continues to 5. The last line shows that changing b left a alone; b itself is printed
// after DISABLE and must not appear.
TEST_F(BlocksTest, OutputFollowsLoopsAndHandlers) {
  sql.Run(R"(BEGIN
    DECLARE i INTEGER DEFAULT 0;
    DECLARE a, b STRING DEFAULT 'same';
    DECLARE skip CONDITION;
    DECLARE stop CONDITION;
    PSM_OUTPUT.ENABLE();
    counting: LOOP
      SET i = i + 1;
      IF i = 2 THEN ITERATE counting; ELSEIF i = 5 THEN LEAVE counting; END IF;
      BEGIN
        DECLARE CONTINUE HANDLER FOR skip PSM_OUTPUT.PRINT('skipped ');
        DECLARE EXIT HANDLER FOR stop PSM_OUTPUT.PRINT_LINE('stopped');
        IF i = 3 THEN SIGNAL skip; ELSEIF i = 4 THEN SIGNAL stop; END IF;
        PSM_OUTPUT.PRINT_LINE(i);
      END;
    END LOOP counting;
    SET b = a;
    SET b = CONCAT(b, ' no more');
    PSM_OUTPUT.PRINT_LINE(a);
    PSM_OUTPUT.DISABLE();
    PSM_OUTPUT.PRINT_LINE(b);
  END)");
  EXPECT_THAT(Output(), ElementsAre("1", "skipped 3", "stopped", "same"));
}

TEST_F(BlocksTest, OutputShowsValuesByTheirTypes) {
  sql.Run(R"(BEGIN
    DECLARE long_text STRING DEFAULT '';
    DECLARE seven LONG DEFAULT 7;
    DECLARE l LIST(INTEGER) DEFAULT LIST(INTEGER)(1, 2);
    DECLARE names LIST(STRING) DEFAULT LIST(STRING)('x', 'y');
    WHILE LENGTH(long_text) < 2000 DO SET long_text = CONCAT(long_text, 'ab'); END WHILE;
    PSM_OUTPUT.ENABLE();
    PSM_OUTPUT.PRINT('one ');
    PSM_OUTPUT.PRINT('line');
    PSM_OUTPUT.PRINT_LINE(l);
    PSM_OUTPUT.PRINT_LINE(names);
    PSM_OUTPUT.PRINT_VARIABLE(seven);
    PSM_OUTPUT.PRINT_LINE(long_text);
    PSM_OUTPUT.PRINT('unfinished');
    PSM_OUTPUT.DISABLE();
  END)");
  const Strings lines = Output();
  // Fatal, because the lines are indexed below.
  ASSERT_EQ(lines.size(), 5u);
  // PRINT leaves the line open, so both pieces and the list that follows share one line. The
  // INTEGER list is shown as a list of LONG.
  EXPECT_EQ(lines[0], "one lineLIST(LONG,2)(1, 2)");
  EXPECT_EQ(lines[1], "LIST(STRING,2)('x', 'y')");
  // The variable appears as V and a number instead of its declared name, and the pattern leaves
  // the number open.
  EXPECT_THAT(lines[2], ContainsRegex("^V[0-9]+ \\(RV_LONG\\) = 7$"));
  // The loop builds 2000 characters. The log gives that full length but shows 480 times "ab", 960
  // characters, before the mark of the cut.
  EXPECT_EQ(lines[3], "STRING(2000)('" + Repeat(480, "ab", "") + "' [...])");
  EXPECT_EQ(lines[4], "unfinished");
}

TEST_F(BlocksTest, FailureInANestedCallReachesTheApplication) {
  sql.Run("CREATE CLASS Bank (unused INTEGER)",
          "CREATE STATIC METHOD debit(k INTEGER) RETURNS INTEGER FOR Bank BEGIN\n"
          "  DECLARE overdrawn CONDITION FOR 77;\n"
          "  IF k > 10 THEN SIGNAL overdrawn SET MESSAGE_TEXT = 'too much'; END IF;\n"
          "  RETURN 10 / k;\n"
          "END",
          "CREATE STATIC METHOD transfer(k INTEGER) RETURNS INTEGER FOR Bank BEGIN\n"
          "  RETURN Bank::debit(k);\n"
          "END",
          "COMMIT");

  ASSERT_EQ(sql.TryRun("CALL Bank::transfer(11)"), RAVONEL_USER_EXCEPTION);
  EXPECT_EQ(Text(RVSQL_EXCEPTION_NAME), "overdrawn");
  EXPECT_EQ(Integer(RVSQL_EXCEPTION_CODE), 77);
  EXPECT_EQ(Text(RVSQL_EXCEPTION_TEXT), "too much");

  // 0 passes the check for more than 10 and so reaches the division. The trace names the innermost
  // method first.
  ASSERT_EQ(sql.TryRun("CALL Bank::transfer(0)"), RAVONEL_DIVISION_BY_ZERO);
  EXPECT_THAT(sql.info(RVSQL_INFO_STACK_TRACE), ContainsRegex("debit.*line 4.*transfer.*line 2"));
}

TEST_F(BlocksTest, CallOnAnObjectIdRunsTheMethodOfItsClass) {
  sql.Run("CREATE CLASS Animal (name STRING)", "CREATE CLASS Dog UNDER Animal (age INTEGER)",
          "CREATE METHOD sound() RETURNS STRING FOR Animal BEGIN RETURN 'silence'; END",
          "CREATE METHOD sound() RETURNS STRING FOR Dog BEGIN RETURN CONCAT(name, ' barks'); END",
          "COMMIT", "INSERT INTO Dog (name) VALUES ('Rex')",
          "INSERT INTO Animal (name) VALUES ('Nemo')");
  // The id is searched for in Animal, which also finds the rows of Dog, its subclass. The class
  // given to LOOKUP is chosen separately from the class of the object.
  const auto call = [&](const char* class_name, const char* name) {
    const Strings ids =
        sql.QueryStrings(fmt::format("SELECT OID FROM Animal WHERE name = '{}'", name));
    return sql.TryRun(fmt::format("CALL LOOKUP({}, '{}').sound()", class_name, ids.at(0)));
  };
  // Rex is looked up as an Animal but answers with the method of Dog. Nemo is no Dog, so looking
  // it up as one fails.
  ASSERT_EQ(call("Animal", "Rex"), RAVONEL_SUCCESS) << RvCtxError(sql);
  EXPECT_EQ(Text(RVSQL_RESULT), "Rex barks");
  EXPECT_EQ(call("Dog", "Nemo"), RAVONEL_INVALID_CLASS) << RvCtxError(sql);
}

TEST_F(BlocksTest, LimitsOfARoutine) {
  struct Limit {
    int most;
    const char* statement;
    const char* message;
  };
  for (const auto& [most, statement, message] :
       {Limit{255, "l{0}: BEGIN LEAVE l{0}; END;", "too many labels"},
        Limit{999, "BEGIN DECLARE c{} CONDITION; END;", "too many conditions"}}) {
    // The blocks stand side by side and are not nested, so the limit counts over the whole
    // routine. The largest number allowed must run and one more must be refused.
    sql.Run("BEGIN " + Repeat(most, statement) + " END");
    EXPECT_EQ(sql.TryRun("BEGIN " + Repeat(most + 1, statement) + " END"),
              RAVONEL_STMT_TOO_COMPLEX);
    EXPECT_THAT(RvCtxError(sql), HasSubstr(message));
  }
  EXPECT_EQ(sql.TryRun("BEGIN " + Repeat(600, "DECLARE v{0} LONG; SET v{0} = 1;") + " END"),
            RAVONEL_STMT_TOO_COMPLEX);

  // The method returns its last parameter: m127 has p1 to p127 and returns p127. Called with the
  // numbers 1 to 127, it gives 127 only if the last argument arrived in its place.
  const auto define = [](int count) {
    return fmt::format(
        "CREATE STATIC METHOD m{0}({1}) RETURNS INTEGER FOR Wide "
        "BEGIN RETURN p{0}; END",
        count, Repeat(count, "p{} INTEGER", ","));
  };
  // Both methods can be created. The limit on parameters shows when m128 is called.
  sql.Run("CREATE CLASS Wide (unused INTEGER)", define(127), define(128), "COMMIT",
          "CALL Wide::m127(" + Repeat(127, "{}", ",") + ")");
  EXPECT_EQ(Integer(RVSQL_RESULT), 127);
  EXPECT_EQ(sql.TryRun("CALL Wide::m128(" + Repeat(128, "{}", ",") + ")"),
            RAVONEL_STMT_TOO_COMPLEX);
  EXPECT_THAT(RvCtxError(sql), HasSubstr("too many method parameters"));
}

// Its plan is larger than a request, so it is written in pieces and read back whole after the
// restart has emptied the server's cache.
TEST_F(BlocksTest, LongMethodRunsAfterARestart) {
  constexpr int kPieces = 3;
  const std::string text(kPieces * kRpcDefaultMessageSize, 'x');
  sql.Run("CREATE CLASS Sums (unused INTEGER)",
          "CREATE STATIC METHOD total() RETURNS LONG FOR Sums BEGIN RETURN LENGTH(CONCAT('" + text +
              "', 'y')); END",
          "COMMIT");
  server.restart();
  // The first client connected before the restart, so the call goes through a new one.
  SqlClient again{server.name()};
  again.Run("CALL Sums::total()");
  int64_t total = 0;
  uint32_t size = sizeof total;
  RvTypeCode type = RV_NULL;
  again.Check(RvCtxSQLGetParamValue(again, again.statement(), RVSQL_RESULT, &type, &total, &size));
  // One more than the text, for the 'y' appended to it.
  EXPECT_EQ(total, static_cast<int64_t>(text.size()) + 1);
}

}  // namespace
}  // namespace rv::test
