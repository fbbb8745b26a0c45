// What the parser accepts and refuses. Without a connection only the syntax is checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "support/sql_client.h"

namespace rv::test {
namespace {

// Pairs a statement with the type that the client must report once it has parsed. The text must be
// complete, since the parser gets it exactly as it stands here.
struct Form {
  RvSQLStmtType type;
  const char* text;
};

// Together they go through every rule.
constexpr Form kForms[] = {
    {RVSQL_SELECT, "select * from Person"},
    {RVSQL_SELECT, "/* a **\n**/ -- b\n SELECT a FROM T;; -- c\n /* d */ ; -- e"},
    {RVSQL_SELECT,
     "SELECT PARALLEL (4) UNFILTERED DISTINCT p.*, NULL AS nothing, a b INTO v, w "
     "FROM ONLY ns.Person AS p, Company c WHERE a = 1 GROUP BY a, p.b HAVING count(*) > 1 "
     "ORDER BY a DESC, b, c ASC LIMIT ALL OFFSET skipped INTO found"},
    {RVSQL_SELECT,
     "SELECT a FROM (A JOIN B ON (A.b = B.OID)) NATURAL INNER JOIN C c ON (A.c) = c.OID JOIN D"},
    {RVSQL_SELECT, "SELECT a FROM UPDATED (Person p, AFTER snap) LIMIT 10K"},
    {RVSQL_SELECT, "SELECT a FROM DELETED (Person, BEFORE CURRENT)"},
    {RVSQL_SELECT, "SELECT FILTERED a FROM SELF"},
    {RVSQL_SELECT,
     "SELECT a FROM SELECTION(s UNION (t EXCEPT u) INTERSECT SELECTION(), p.friends, '0x1000') P"},
    {RVSQL_SELECT,
     "SELECT -a + +b * ~-c / 2 % 3 & 4 | 5 ^ 6 << 7 >> 8 - -0x1f, .5, 5., 1e-3, (a AS ns.C).m(1), "
     "(p.friend).name, p.Order, p.\"a b\", p.friends.(ONLY Employee).name, ns.C::m(), m(1).b, "
     "SELF.m(1, 2).other() FROM T"},
    {RVSQL_SELECT,
     "SELECT 'a', N'b', _UTF8'c', _UTF16'd', X'0aFF', TRUE, FALSE, DATE '2010-01-02', "
     "TIMESTAMP '2010-01-02 03:04:05' AT UTC, INTERVAL '1 02:03:04', CURRENT_TIMESTAMP, NOW(), "
     "CURRENT_DATE(), CURDATE() FROM T"},
    {RVSQL_SELECT,
     "SELECT PI(), CARDINALITY(l), REF(p), EXTRACT(year FROM t), LOOKUP(ns.C, 'k'), "
     "CAST(a AS NUMERIC(10, 2)), CAST(a AS ns.C), LIST(INTEGER)(1, 2), LIST(STRING)() FROM T"},
    {RVSQL_SELECT,
     "SELECT a FROM T WHERE NOT ((a + b) > c OR (d) IS NOT NULL) IS NOT FALSE AND a IN (1, 2) "
     "AND a NOT IN l AND a IN (p AS C).friends AND a NOT BETWEEN 1 AND 2 AND a <> ALL (1, 2) "
     "AND a NOT LIKE 'a\\%' ESCAPE '\\' AND p IS OF (ONLY A, B) AND a IS DEFAULT "
     "AND (ANY p.friends IN SELECTION(s)) AND ENTRY_POINT(ns.d) = 'k' AND a <= 1 IS TRUE"},
    {RVSQL_INSERT, "INSERT INTO T (a, b, c) VALUES (1, DEFAULT, NULL) RETURNING REF(T) INTO s"},
    {RVSQL_UPDATE, "UPDATE T t SET t.a = a + 1, r = SELECTION(s) WHERE a < 2 RETURNING INTO s"},
    {RVSQL_DELETE, "DELETE FROM T WHERE a >= 1"},

    {RVSQL_CREATE, "CREATE TABLE t ()"},
    {RVSQL_CREATE,
     "CREATE CLASS IF NOT EXISTS SCHEMA_OBJECT(ENTRY_POINT DICTIONARY, ns.d) ns.C UNDER A, B ("
     "a INT DEFAULT -1 NOT NULL, b TEXT(64K) CHARACTER SET UTF8 NULL, c NCHAR(10) DEFAULT NULL, "
     "d LIST(NVARCHAR(8), 3) DEFAULT LIST(STRING)('a', 'b'), e DOUBLE PRECISION, f ANY, "
     "g CHARACTER VARYING, h BLOB(2M), i DECIMAL, j LIST(CHARACTER VARYING CHARACTER SET UTF16), "
     "r READONLY REFERENCES SET (D) CARDINALITY (0, -1) INVERSE D.s, q (D), "
     "CONSTRAINT k PRIMARY KEY (a DESC, b), UNIQUE (c), FOREIGN KEY (a, b) REFERENCES D (e, f))"},
    {RVSQL_CREATE, "CREATE UNIQUE INDEX i ON C (a DESC 20, b)"},
    {RVSQL_CREATE, "CREATE ENTRY_POINT DICTIONARY d ON C (a) CASE SENSITIVE MAKE_ENTRY \"f\""},
    {RVSQL_CREATE, "CREATE NAMESPACE a.b"},
    {RVSQL_CREATE,
     "CREATE STATIC METHOD m (IN a INTEGER, b ns.C, c SELECTION(C)) "
     "RETURNS TABLE(a INTEGER b ns.C, c DATE) FOR C BEGIN SELECT a, b, c FROM C; END"},
    {RVSQL_ALTER_ADD, "ALTER CLASS C ADD ATTRIBUTE r (D)"},
    {RVSQL_ALTER_ADD, "ALTER TABLE IF EXISTS C ADD INHERIT ns.B"},
    {RVSQL_ALTER_DROP, "ALTER CLASS C DROP UNDER B"},
    {RVSQL_ALTER_ALTER, "ALTER CLASS C ALTER ATTRIBUTE a VARCHAR(10)"},
    {RVSQL_ALTER_RENAME, "ALTER CLASS C RENAME RELATIONSHIP a TO b"},
    {RVSQL_ALTER_RENAME, "ALTER CLASS C RENAME TO ns.D"},
    {RVSQL_ALTER_RENAME, "ALTER NAMESPACE a.b RENAME TO c"},
    {RVSQL_DROP, "DROP CLASS C"},
    {RVSQL_DROP, "DROP INDEX IF EXISTS SCHEMA_OBJECT(CLASS, C) i"},
    {RVSQL_DROP, "DROP ENTRY_POINT DICTIONARY d"},
    {RVSQL_DROP, "DROP METHOD m FOR C"},
    {RVSQL_DROP, "DROP NAMESPACE a"},
    {RVSQL_DROP_SELECTION, "DROP SELECTION s"},

    {RVSQL_BLOCK, "BEGIN END"},
    {RVSQL_BLOCK,
     "BEGIN IF NOT a = 1 THEN RETURN; ELSEIF (a > 1) IS FALSE THEN RETURN NULL; "
     "ELSE RETURN a;; END IF; END"},
    {RVSQL_BLOCK,
     "BEGIN DECLARE a, b INTEGER DEFAULT 0; DECLARE p ns.C; DECLARE c CONDITION FOR 77; "
     "DECLARE EXIT HANDLER FOR c, RVEXCEPTION, DIVISION_BY_ZERO, NULL_OBJECT RESIGNAL; "
     "outer: LOOP LEAVE outer; END LOOP outer; w: WHILE a < 1 DO ITERATE w; END WHILE; "
     "REPEAT SET l[a] = l[b]; UNTIL a > 1 END REPEAT; SET s = SELECTION(p); SET a = NULL; "
     "FOR o AS SELECT REF(t) FROM T t DO o.m(1); END FOR; SIGNAL c SET MESSAGE_TEXT = 'oh'; "
     "ADD(l, 1); REMOVE(l, 1); INSERT(l, 1, 2); PSM_OUTPUT.PRINT(a); BEGIN END; "
     "INSERT INTO T VALUES (1); UPDATE T SET a = 1; DELETE FROM T; SELECT a FROM T; END"},
    {RVSQL_CALL, "CALL ns.C::m(1, C::other(2))"},
    {RVSQL_CALL, "CALL LOOKUP(C, '0x1000').m()"},
    {RVSQL_COMPILE, "COMPILE ALL METHODS"},
    {RVSQL_COMPILE, "COMPILE METHOD m FOR C"},

    {RVSQL_EVENT, "EVENT SUBSCRIBE 5"},
    {RVSQL_EVENT, "EVENT UNSUBSCRIBE"},
    {RVSQL_EVENT, "EVENT WAIT -1"},
    {RVSQL_SET_TRANSACTION, "SET TRANSACTION READ ONLY snap"},
    {RVSQL_SET_TRANSACTION, "SET TRANSACTION READ WRITE 3"},
    {RVSQL_SET_OPTION, "SET CURRENT_NAMESPACE select.from"},
    {RVSQL_SET_OPTION, "SET MEMORY_QUOTA 100M"},
    {RVSQL_COMMIT, "COMMIT WORK VERSION \"work\""},
    {RVSQL_ROLLBACK, "ROLLBACK WORK"},
    {RVSQL_ALLOCATED, "SET CONNECTION other"},
    {RVSQL_ALLOCATED, ""},
};

// Parses the whole table with one client, so anything that a statement left behind in the client
// would show up in a later one. The client is local to the call, which lets several threads run
// this function at once without sharing anything but the constant table.
void expect_every_form_to_parse() {
  SqlClient client;
  for (const Form& form : kForms) {
    // Both expectations below report this text when they fail. The trace belongs to the thread
    // that sets it, so the threads of the concurrent test do not mix up their statements.
    SCOPED_TRACE(form.text);
    EXPECT_ANSWER(client, RAVONEL_SUCCESS, client.TryParse(form.text))
        << " at column " << client.info(RVSQL_INFO_ERROR_COLUMN);
    EXPECT_EQ(client.type(), form.type);
  }
}

// Joins the given number of copies of the text. A count of zero or less gives an empty string, and
// the caller's count is untouched because it is passed by value.
std::string repeat(const std::string& text, int times) {
  std::string result;
  while (times-- > 0) result += text;
  return result;
}

TEST(SqlParse, GivesTheTypeOfEveryFormOfStatement) { expect_every_form_to_parse(); }

// Runs the full table on eight threads, each with a client of its own, so state shared between
// parsers would make a form fail or report the wrong type.
TEST(SqlParse, ThreadsCompileOnTheirOwnContexts) {
  // A jthread joins in its destructor, so leaving the test destroys the vector and waits for all
  // eight threads. With plain threads an explicit join would be needed, or the program would
  // terminate.
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back(expect_every_form_to_parse);
}

// Each case carries its own expected position: the backquote is removed before parsing, and the
// place where it stood gives the line and column that the error must name. To add a case, put
// exactly one backquote before the token that the parser should complain about.
TEST(SqlParse, ASyntaxErrorNamesTheOffendingTokenAndPrintsNothing) {
  // A backquote stands before the offending token.
  const std::string cases[] = {
      "SELECT a,\n  b\nFROM T WHERE a = `= 1 ORDER BY a",
      "SELECT a FROM T `?",
      "`FROM T",
      "/* one\n two */ SELECT a -- three\r\n  `WHERE a = 1",
      "SELECT a FROM T WHERE ((a + b) > c OR (d > `) AND e = 1)",
      "SELECT a FROM T WHERE (a + b) `OR c = 1",
      "SELECT a FROM T WHERE a = `NULL",
      "SELECT a FROM T WHERE `METHOD IS COMPILED",
      "SELECT abs(a `= 1) FROM T",
      "SELECT -`'a' FROM T",
      "SELECT `1E FROM T",
      "SELECT '`\\x' FROM T",
      "SELECT '`\\u12G4' FROM T",
      "SELECT '`no end FROM T",
      "SELECT DISTINCT `FILTERED a FROM T",
      "SELECT a FROM T OFFSET 5 `LIMIT 10",
      "SELECT a FROM T LIMIT `-1",
      "SELECT a FROM A, B `JOIN C",
      "SELECT a FROM (A JOIN B) `WHERE a = 1",
      "SELECT a FROM A JOIN B ON a = b `AND c = d",
      "SELECT a FROM SELECTION(f`(a))",
      "CREATE CLASS C (`UNIQUE (a), a INTEGER)",
      "CREATE CLASS C (a CHARACTER`(10))",
      "CREATE CLASS C (a LIST(`BYTE))",
      "CREATE CLASS C (a TEXT CHARACTER SET `UTF32)",
      "BEGIN `; END",
      "BEGIN\n  l: LOOP\n    BEGIN SET a `1; END;\n  END LOOP;\nEND",
      "SET TRANSACTION READ ONLY `K",
      "EVENT NOTIFY `-1",
      // Only blanks and comments may follow a statement.
      "SELECT a FROM T; `DELETE FROM T",
      "UPDATE T SET a = 1; -- set\n`garbage here",
      "COMMIT;; `x",
      "EVENT WAIT 5; /* waits */ `5",
      "SET MEMORY_QUOTA 100M; `'",
      "BEGIN END; `END",
      "SELECT a FROM T; `/* open",
      "SELECT a FROM T;\n  `/* open\n*",
      "SELECT a FROM T `/* open",
  };
  SqlClient client;
  // The capture starts before the first parse and covers the whole loop, so one message for any of
  // the cases is enough to fail the comparison after it. GoogleTest allows one capture of a stream
  // at a time, so it has to be ended before another begins.
  testing::internal::CaptureStderr();
  // The loop variable is a copy on purpose: the marker is erased from it, while the table stays
  // constant.
  for (std::string text : cases) {
    SCOPED_TRACE(text);
    // This is also the index of the offending token in the text that is parsed, because erasing
    // the marker moves the token into its place.
    const size_t offset = text.find('`');
    text.erase(offset, 1);
    const std::string before = text.substr(0, offset);
    const auto line = 1 + std::ranges::count(before, '\n');
    // Columns count from 1 after the last line feed. In the first case the marker is at 31 and the
    // last line feed at 13, which gives 1 + 31 - 14 = 18. Without a line feed rfind returns npos,
    // and adding 1 wraps it to 0, so a marker at 16 gives column 17.
    const size_t column = 1 + offset - (before.rfind('\n') + 1);

    EXPECT_ANSWER(client, RAVONEL_SYNTAX_ERROR, client.TryParse(text));
    EXPECT_EQ(client.type(), RVSQL_FAILED);
    EXPECT_EQ(client.info(RVSQL_INFO_ERROR_LINE), std::to_string(line));
    EXPECT_EQ(client.info(RVSQL_INFO_ERROR_COLUMN), std::to_string(column));
  }
  // Ends the capture and returns all that was written since it began.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // After dozens of refusals the same client still accepts a sound statement, so an error does not
  // stick to it.
  EXPECT_ANSWER(client, RAVONEL_SUCCESS, client.TryParse("COMMIT"));
}

// A script is cut where the lexer ends each statement, so that each piece parses alone.
TEST(SqlParse, AScriptIsCutWhereTheLexerEndsEachStatement) {
  // The pieces are hard to cut for different reasons. A backslash escapes a quote in ordinary
  // strings and quoted names, but after the word ESCAPE a lone backslash, or a lone quote, is the
  // whole string. The column T.escape is not that word, so the string after it follows the
  // ordinary rule. Semicolons within strings, quoted names, comments and blocks do not cut, and a
  // comment after the semicolon stays with its statement.
  const std::vector<std::string> statements = {
      "SELECT a FROM T WHERE a LIKE 'a\\%b' ESCAPE '\\';\n",
      "SELECT a FROM T WHERE a LIKE 'a_' escape\n'\\' OR a LIKE '%\\'' ESCAPE ''';\n",
      "SELECT 'it\\'s;', '\\\\', T.escape FROM T WHERE a = '\\';';\n",
      "SELECT \"a\"\";\", \"b\\\";\" FROM T; -- ;\n",
      "BEGIN\n  IF 'x;' LIKE 'x' ESCAPE '\\' THEN\n    RETURN 1;\n  END IF;\nEND;\n",
      "COMMIT;\n",
  };
  std::string script;
  for (const std::string& statement : statements) script += statement;
  char** texts = nullptr;
  uint32_t count = 0;
  // An assertion that stops the test, because the array and the count mean nothing if the split
  // failed.
  ASSERT_EQ(RvSQLMSplitCommand(script.c_str(), &texts, &count), RAVONEL_SUCCESS);
  // The strings are copied out before the array is freed in the next step; swapping the two would
  // read freed memory.
  const std::vector<std::string> pieces(texts, texts + count);
  RvMFree(texts);
  // Since the script is just the statements joined, equality also proves that no blank, comment or
  // line feed is lost or moved to a neighbour.
  EXPECT_EQ(pieces, statements);

  SqlClient client;
  for (const std::string& piece : pieces) {
    SCOPED_TRACE(piece);
    EXPECT_ANSWER(client, RAVONEL_SUCCESS, client.TryParse(piece))
        << " at column " << client.info(RVSQL_INFO_ERROR_COLUMN);
  }
}

// The token has 1 << 20, or 1048576, letters. It must lead to the same error code as a short word
// in that place, whatever the parser does with the token's text when it reports it.
TEST(SqlParse, ALongTokenInTheWrongPlaceIsAnOrdinaryError) {
  SqlClient client;
  EXPECT_ANSWER(client, RAVONEL_SYNTAX_ERROR, client.TryParse("DROP " + std::string(1 << 20, 'a')));
}

// The values lie beyond the range of their places, and several would look harmless if they were
// cut to 32 bits: 4294967297 is 2^32 + 1 and would become 1, and 4294967296 would become 0. The
// offset 2147483648 is one more than a signed 32-bit integer holds. The syntax is right in all of
// them, so the answer must not be a syntax error.
TEST(SqlParse, NumbersThatDoNotFitAreRefused) {
  SqlClient client;
  for (const char* text : {
           "SELECT a FROM T LIMIT 4294967297",
           "SELECT a FROM T OFFSET 2147483648",
           "SELECT PARALLEL (99999999999999999999) a FROM T",
           "CREATE CLASS C (a BLOB(4096M))",
           "CREATE CLASS C (a NUMERIC(266, 2))",
           "CREATE CLASS C (r (D) CARDINALITY (0, 4294967297))",
           "BEGIN DECLARE c CONDITION FOR 4294967297; END",
           "SET TRANSACTION READ WRITE 4294967296",
           "SET CONNECTION_OPTION LOCK_WAIT_TIME 4294967296",
       }) {
    EXPECT_ANSWER(client, RAVONEL_CONSTANT_TOO_LONG, client.TryParse(text)) << text;
  }
  // Shows that the large BLOB above was refused for its size and not for its form.
  EXPECT_ANSWER(client, RAVONEL_SUCCESS, client.TryParse("CREATE CLASS C (a BLOB(2047M))"));
}

// Nests one construct at a time, first to a depth that must work and then to one that must be
// refused with an error of its own. Without a bound, a parser that recurses would use up its stack
// on the deeper text.
TEST(SqlParse, EveryKindOfNestingIsBounded) {
  // The text is the head, the opening part once per level, the core, the closing part once per
  // level, and the tail. The core or the closing part may be empty, as in the ELSEIF chain, where
  // the levels have no end of their own.
  struct Nesting {
    const char *head, *open, *core, *close, *tail;
  };
  constexpr Nesting kNestings[] = {
      {"SELECT ", "(", "1", ")", " FROM T"},
      {"SELECT ", "abs(", "1", ")", " FROM T"},
      {"SELECT ", "p.m(", "1", ")", " FROM T"},
      {"SELECT a FROM T WHERE ", "(", "a = 1", ")", ""},
      {"SELECT a FROM T WHERE ", "(", "a", ")", " = 1"},
      {"SELECT a FROM ", "(", "A JOIN B", ") JOIN C", ""},
      {"SELECT a FROM SELECTION(", "(", "s", ")", ")"},
      {"SELECT a FROM ", "SELECTION(", "s", ")", ""},
      {"CREATE CLASS C (a ", "TABLE(a ", "INT", ")", ")"},
      {"BEGIN ", "l: BEGIN ", "", "END; ", "END"},
      {"BEGIN ", "DECLARE EXIT HANDLER FOR c ", "RETURN", "", "; END"},
      {"BEGIN IF a = 1 THEN ", "ELSEIF a = 1 THEN ", "", "", "END IF; END"},
  };
  SqlClient client;
  for (const Nesting& nesting : kNestings) {
    // For the row with joins, a depth of 2 gives "SELECT a FROM ((A JOIN B) JOIN C) JOIN C".
    const auto parse = [&](int depth) {
      return client.TryParse(nesting.head + repeat(nesting.open, depth) + nesting.core +
                             repeat(nesting.close, depth) + nesting.tail);
    };
    // At this depth a parser that tries each level twice would never finish.
    EXPECT_ANSWER(client, RAVONEL_SUCCESS, parse(100)) << nesting.open;
    // The text is still well formed at this depth, so the answer has to speak of complexity and
    // not of syntax.
    EXPECT_ANSWER(client, RAVONEL_STMT_TOO_COMPLEX, parse(100'000)) << nesting.open;
  }
}

}  // namespace
}  // namespace rv::test
