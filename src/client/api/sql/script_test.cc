/*
 * Checks the script functions through the exported API: splitting, the search for a statement's
 * end line by line, the trimming calls and the help lookup. The inputs mix quotes, comments and
 * nested blocks, where a ';' or an END must not be mistaken for the end of a statement. The help
 * test builds its own home directory and points RAVONEL_HOME at it.
 */
#include <gmock/gmock.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ravonel/ravonel.h"
#include "runtime/files.h"
#include "support/scratch.h"

namespace rv {
namespace {

using testing::ElementsAre;

// Copies the texts before the block that holds them is freed.
std::vector<std::string> split_command(const char* script) {
  char** statements = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(RvSQLMSplitCommand(script, &statements, &count), RAVONEL_SUCCESS);
  std::vector<std::string> texts(statements, statements + count);
  RvMFree(statements);
  return texts;
}

TEST(SqlScript, IsSplitOnlyAtSemicolonsThatEndAStatement) {
  const std::vector<std::string> statements = {
      "INSERT INTO t (a) VALUES ('5\" disk');\n",
      "SELECT \"it's\" FROM t WHERE a = 'x;\nEND;\nBEGIN\n' OR a = 'it\\'s';\n",
      "DELETE FROM t; -- not 'closed\n",
      "COMMIT; /* and a comment;\nBEGIN\n*/\n",
      "END;\n",
      "BEGIN\n  begin -- inner\n    SET a = 1;\n  END;\n  IF a THEN\n  END IF;\nEND;\n",
      "SELECT 'never closed",
  };
  std::string script;
  // The blank line and the indentation put before each statement must be gone from the result.
  for (const std::string& statement : statements) script += "\r\n \t" + statement;
  EXPECT_EQ(split_command(script.c_str()), statements);
  // The last statement leaves a quote open. A second call gives the same result because each split
  // starts with a scanner of its own.
  EXPECT_EQ(split_command(script.c_str()), statements);

  EXPECT_THAT(split_command("BEGIN\nEND \r"), ElementsAre("BEGIN\nEND\n"));
  EXPECT_THAT(split_command("SELECT a FROM t;\n\n   UPDATE t SET a = 1;\nBEGIN\n  SET a = 1;\n"
                            "  SET b = 2;\nEND;\n  COMMIT"),
              ElementsAre("SELECT a FROM t;\n", "UPDATE t SET a = 1;\n",
                          "BEGIN\n  SET a = 1;\n  SET b = 2;\nEND;\n", "COMMIT"));
  // The END line of the outermost block ends it, with its ';' or without; an inner one does not.
  EXPECT_THAT(split_command("BEGIN\n  SET a = 1;\nEND\nSELECT 1;\n"),
              ElementsAre("BEGIN\n  SET a = 1;\nEND\n", "SELECT 1;\n"));
  EXPECT_THAT(split_command("BEGIN\nBEGIN\nEND\nEND\nCOMMIT;\n"),
              ElementsAre("BEGIN\nBEGIN\nEND\nEND\n", "COMMIT;\n"));
  EXPECT_THAT(split_command("\n  \n"), ElementsAre());
}

TEST(SqlScript, AnOpenQuoteCarriesOverWithinItsThread) {
  EXPECT_FALSE(RvSQLEndOfSQLStmt("SELECT 'a;\n"));
  // Another thread has its own scanner and does not see the quote opened above.
  std::thread([] { EXPECT_TRUE(RvSQLEndOfSQLStmt("COMMIT;\n")); }).join();
  EXPECT_FALSE(RvSQLEndOfSQLStmt(";\n"));
  // The quote closes before the ';', which also leaves this thread's scanner in code for later
  // calls.
  EXPECT_TRUE(RvSQLEndOfSQLStmt("'; \r\n"));
  // The end was already reported, so an empty line does not report it again.
  EXPECT_FALSE(RvSQLEndOfSQLStmt("\n"));
}

TEST(SqlScript, OnlyATerminatingSemicolonIsRemoved) {
  const std::pair<std::string, std::string> cases[] = {
      {"COMMIT; -- done; really\n", "COMMIT"},
      {"BEGIN a; END ; /* ; */", "BEGIN a; END "},
      {"DELETE FROM t /* ; */ WHERE a = ';'", "DELETE FROM t /* ; */ WHERE a = ';'"},
      {"BEGIN a; END", "BEGIN a; END"},
  };
  // Taken by value, since the call writes into `text`.
  for (auto [text, expected] : cases) {
    RvSQLRemoveTerminatingSemiColon(text.data());
    // Compared as a C string: the call puts a NUL in place of the ';' but the std::string keeps
    // its size.
    EXPECT_EQ(text.c_str(), expected);
  }
}

TEST(SqlScript, LinesLoseTrailingBlanksAndNothingElse) {
  char input[] = "a = 1 \t\r\n  \nlong line  \nx ;";
  std::FILE* file = fmemopen(input, sizeof input - 1, "r");
  std::vector<std::string> lines;
  // Eleven bytes hold ten characters and the NUL. "long line  \n" therefore comes in two pieces:
  // "long line " keeps its blank for want of a newline, and the rest is trimmed to "\n".
  for (char line[11]; RvSQLReadQuery(line, sizeof line, file);) lines.push_back(line);
  std::fclose(file);
  EXPECT_THAT(lines, ElementsAre("a = 1\n", "\n", "long line ", "\n", "x ;"));

  uint32_t skipped = 0;
  EXPECT_STREQ(RvSQLClearHeaderComments("\n-- one\n  -- two\n SELECT", &skipped), "SELECT");
  EXPECT_EQ(skipped, 3u);
  EXPECT_STREQ(RvSQLClearHeaderComments("-- only", &skipped), "");
}

TEST(SqlScript, HelpComesFromTheFirstHomeThatHasTheFile) {
  const test::ScratchDirectory home;
  rvs_create_directory(home / "lib");
  ft_replacefile(home / "lib/sqlhelp.txt",
                 "sql> help drop\nno\nsql> help drop class\nfirst\nsecond\nSQL> HELP last\nend");
  // The first home does not exist, so the search has to go on to the second.
  const test::ScopedVariable homes("RAVONEL_HOME", home / "missing;" + home.path());

  char text[32];
  EXPECT_EQ(RvSQLGetSQLHelp("Drop \t class", text, sizeof text), RAVONEL_SUCCESS);
  EXPECT_STREQ(text, "first\nsecond\n");
  // The two lines count 7 and 8, and their sum of 15 is not below the size.
  EXPECT_EQ(RvSQLGetSQLHelp("drop class", text, 15), RAVONEL_SUCCESS);
  EXPECT_STREQ(text, "first\n");
  EXPECT_EQ(RvSQLGetSQLHelp("last", text, sizeof text), RAVONEL_SUCCESS);
  EXPECT_STREQ(text, "end");
  // Part of a heading does not match: "class" is not "drop class".
  EXPECT_EQ(RvSQLGetSQLHelp("class", text, sizeof text), RAVONEL_NOTIMPLEMENTED);
}

}  // namespace
}  // namespace rv
