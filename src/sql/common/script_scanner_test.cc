#include "sql/common/script_scanner.h"

#include <gmock/gmock.h>

#include <random>

#include "runtime/text.h"

namespace rv {
namespace {

using testing::ElementsAreArray;

struct Scanned {
  std::vector<std::string> statements;
  bool is_at_end;
  bool has_pending_code;
};

// Fed a line at a time, as a prompt reads it.
Scanned scan(const std::string& text) {
  StatementScanner scanner;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    scanner.Feed(std::string_view(text).substr(at, end - at));
    at = end;
  }
  const std::vector<std::string_view> statements = scanner.Statements(text);
  return {{statements.begin(), statements.end()}, scanner.is_at_end(), scanner.has_pending_code()};
}

TEST(StatementScanner, EndsStatementsOnlyWhereTheLexerWould) {
  struct Case {
    std::vector<std::string> statements;
    bool is_at_end = true;
  };
  const Case cases[] = {
      {{"INSERT INTO t (a) VALUES (1);", " COMMIT;\n"}},
      {{"SELECT 'a;b', \"c;\" FROM t WHERE a = 'it\\'s;';", " COMMIT; -- done; really\n"}},
      {{"DELETE FROM t /* ; \n ; */ WHERE a = 1;\n"}},
      {{"SELECT 1;;", " SELECT 2; ;\n"}},
      {{"SELECT 1;", " SELECT\n  2 FROM t;\n"}},
      {{"BEGIN DECLARE k INTEGER; SET k = 1; RETURN k; END;", " SELECT 1;\n"}},
      {{"CREATE STATIC METHOD m() RETURNS INTEGER FOR t\nBEGIN\n  IF a THEN\n    SET a = 1;\n"
        "  END IF;\n  WHILE a DO SET a = 2; END WHILE;\n  x: BEGIN SET a = 3; END x;\n"
        "  RETURN t.end;\nEND;",
        " COMMIT;\n"}},
      // Every control statement is closed by an END: one where END IF belongs leaves the method
      // open, for the parser to point at the ';' after it.
      {{"CREATE STATIC METHOD m() RETURNS INTEGER FOR t\nBEGIN\n  IF a THEN\n    RETURN 1;\n"
        "  END;\n  RETURN 2;\nEND;",
        " COMMIT;\n"}},
      {{"BEGIN\n  FOR r AS SELECT a FROM t DO SET b = r.a; END FOR;\n  a: LOOP LEAVE a; END LOOP "
        "a;\n  REPEAT SET b = 1; UNTIL b = 1 END REPEAT;\n  IF a THEN SET b = 1; ELSEIF b THEN "
        "SET b = 2; ELSE SET b = 3; END IF;\nEND;",
        " SELECT 1;\n"}},
      // FOR opens only a loop, and IF neither a condition nor IF EXISTS.
      {{"BEGIN DECLARE c CONDITION FOR 5; DECLARE EXIT HANDLER FOR c SET b = 1; RETURN 1; END;",
        " SELECT 1;\n"}},
      {{"BEGIN DROP CLASS IF EXISTS t; CREATE CLASS IF NOT EXISTS u (a INTEGER); END;",
        " COMMIT;\n"}},
      {{"CREATE TABLE IF NOT EXISTS t (a INTEGER);", " SELECT a FROM t WHERE a IF;", " END;\n"}},
      // A stray END closes nothing, and BEGIN of a transaction opens nothing.
      {{"END;", " BEGIN;", " BEGIN TRANSACTION;", " BEGIN\nSET a = 1; END;\n"}},
      {{"SELECT begin_date, \"BEGIN\", 'BEGIN' FROM t -- BEGIN\n WHERE a /* BEGIN */ = 1;\n"}},
      // The character of ESCAPE is one, a backslash too; elsewhere a backslash escapes.
      {{"SELECT a FROM t WHERE a LIKE 'a\\%b;' ESCAPE '\\';", "\nINSERT INTO t (a) VALUES (1);\n"}},
      {{"SELECT a FROM t WHERE a LIKE 'a' escape\n'\\' OR a LIKE 'b' ESCAPE'\'';", " COMMIT;\n"}},
      {{"SELECT t.escape FROM t WHERE t. ESCAPE = '\\';';", " SELECT '\\\\', 'it\\'s;' FROM t;\n"}},
      // A quoted name goes on as long as its quotes are doubled, or behind backslashes.
      {{"SELECT \"a\"\";\" FROM t;", " SELECT \"a\\\";\" FROM t;\n"}},
      {{"SELECT 1;", " SELECT 'open;\n"}, false},
      {{"SELECT \"C:\\\";\n"}, false},
      {{"SELECT 1;", " /* open;\n"}, false},
      // The END of the outermost block ends it with its line; one followed on its line by more
      // waits for the ';', and a ';' on a line of its own still belongs to the block.
      {{"BEGIN\n  DECLARE x INTEGER;\n  SET x = 1;\nEND\n", "SELECT 1 FROM RvClass;\n"}},
      {{"BEGIN END\n", "begin end -- empty\n", "BEGIN /* a */ END /* b */\n", "SELECT 1;\n"}},
      {{"BEGIN\nEND\n;", "\nBEGIN\nEND x\n;", " SELECT 1;\n"}},
      {{"BEGIN\n  IF a THEN\n    RETURN 1;\n  END\n  RETURN 2;\nEND\n", "COMMIT;\n"}},
      {{"BEGIN\n  BEGIN\n  END\nEND\n", "BEGIN\n  IF a THEN\n  END\n  RETURN 1;\nEND;\n"}},
      {{"END\nSELECT 1;\n"}},
      {{"BEGIN\nEND /* open\n"}, false},
      {{"BEGIN\n  SET a = 1;\n"}, false},
      {{"SELECT 1"}, false},
      {{"COMMIT"}, false},
      {{"SELECT 1;", " COMMIT"}, false},
  };
  for (const Case& c : cases) {
    std::string text;
    for (const std::string& statement : c.statements) text += statement;
    SCOPED_TRACE(text);
    const Scanned scanned = scan(text);
    EXPECT_THAT(scanned.statements, ElementsAreArray(c.statements));
    EXPECT_EQ(scanned.is_at_end, c.is_at_end);
  }
}

TEST(StatementScanner, EndsABlockWhoseEndHasNoLineEndAtTheEndOfInput) {
  StatementScanner scanner;
  const std::string text = "SELECT 1;\nBEGIN\n  SET a = 1;\nEND";
  scanner.Feed(text);
  EXPECT_FALSE(scanner.is_at_end());
  scanner.EndInput();
  EXPECT_TRUE(scanner.is_at_end());
  EXPECT_THAT(scanner.Statements(text),
              testing::ElementsAre("SELECT 1;", "\nBEGIN\n  SET a = 1;\nEND"));

  StatementScanner open;
  open.Feed("BEGIN\n  IF a THEN\n  END");
  open.EndInput();
  EXPECT_FALSE(open.is_at_end());
}

TEST(StatementScanner, TellsWhetherCodeIsLeftOver) {
  EXPECT_FALSE(scan("SELECT 1; -- done\n").has_pending_code);
  EXPECT_FALSE(scan("  /* nothing */\n").has_pending_code);
  EXPECT_THAT(scan("  /* nothing */\n").statements, testing::IsEmpty());
  EXPECT_TRUE(scan("SELECT 1; SELECT 2\n").has_pending_code);
  EXPECT_TRUE(scan("SELECT 1; /* 2\n */ x\n").has_pending_code);
  EXPECT_TRUE(scan("SELECT 1; x").has_pending_code);
}

TEST(StatementScanner, LosesNoTextOfARandomScript) {
  constexpr std::string_view kPieces[] = {"BEGIN", "END", "IF", "x",  ".",  ";", "'",
                                          "\"",    "\\",  "--", "/*", "*/", " ", "\n"};
  const uint32_t seed = std::random_device()();
  SCOPED_TRACE(seed);
  std::mt19937 random(seed);
  for (int script = 0; script < 1000; ++script) {
    std::string text;
    for (int piece = random() % 40; piece > 0; --piece)
      text += kPieces[random() % std::size(kPieces)];
    const Scanned scanned = scan(text);
    std::string joined;
    for (const std::string& statement : scanned.statements) joined += statement;
    if (scanned.statements.empty() && !scanned.has_pending_code) continue;
    ASSERT_EQ(joined, text);
    // Each ends at a ';', or with the line of the END of a block.
    for (size_t i = 0; i + 1 < scanned.statements.size(); ++i) {
      const std::string& statement = scanned.statements[i];
      ASSERT_TRUE(statement.ends_with(';') ||
                  (statement.ends_with('\n') && statement.find("END") != statement.npos))
          << text;
    }
  }
}

}  // namespace
}  // namespace rv
