// rv_odbc over a real driver manager and driver.

#include <gmock/gmock.h>

#include <fstream>

#include "support/server.h"

namespace rv::test {
namespace {

using testing::HasSubstr;

class OdbcTest : public testing::Test {
 protected:
  OdbcTest() {
    std::ofstream(installation_.path("odbc.ini"))
        << "[testdsn]\nDriver=" SQLITE_ODBC_DRIVER "\nDatabase=" << installation_.path("t.db")
        << "\n";
    std::ofstream(installation_.path("odbcinst.ini")) << "";
    installation_.set_variable("ODBCINI", installation_.path("odbc.ini"));
    installation_.set_variable("ODBCSYSINI", installation_.home());
  }

  ProgramResult odbc(const std::string& input, const std::string& source = "testdsn") {
    return installation_.run({"rv_odbc", source}, input);
  }

  Installation installation_;
};

TEST_F(OdbcTest, CreatesInsertsAndSelectsInOneRun) {
  const ProgramResult result = odbc(
      "CREATE TABLE t (id integer, nm varchar(40),\n"
      "  x double) ;  \n"
      "INSERT INTO t VALUES (1, 'abcdefghijklmnopqrstuvwxyz', 2.5);\n"
      "\n"
      "INSERT INTO t VALUES (2, NULL, NULL);\n"
      "INSERT INTO t VALUES (3, '', 1e10);\n"
      "SELECT * FROM t;\n"
      "SELECT id AS n FROM t WHERE id > 10;\n");
  EXPECT_EQ(result.status, 0) << result.output;
  // The two-line statement prompts for its second line; the empty line is skipped.
  EXPECT_THAT(result.output, testing::StartsWith("rv_odbc>      2>rv_odbc>rv_odbc>rv_odbc>"));
  EXPECT_THAT(result.output, HasSubstr("id          nm                   x              \n"
                                       "----------- -------------------- -------------- \n"
                                       "          1 abcdefghijklmnopqrst            2.5 \n"
                                       "          2 NULL                           NULL \n"
                                       "          3 NULL                          1e+10 \n"
                                       "\n"));
  // No rows: the header, the dashes and an empty line.
  EXPECT_THAT(result.output, HasSubstr("rv_odbc>n           \n----------- \n\nrv_odbc>"));
  EXPECT_THAT(result.output, testing::Not(HasSubstr("Error")));
}

TEST_F(OdbcTest, IntegersAreShownAsStoredAndWhole) {
  const ProgramResult result = odbc(
      "CREATE TABLE w (v integer);\n"
      "INSERT INTO w VALUES (1099511627776);\n"
      "INSERT INTO w VALUES (-9223372036854775808);\n"
      "INSERT INTO w VALUES (-42);\n"
      "SELECT v FROM w;\n");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("v           \n"
                                       "----------- \n"
                                       "1099511627776 \n"
                                       "-9223372036854775808 \n"
                                       "        -42 \n"));

  // The driver keeps what a narrower column is given at 64 bits as well.
  for (const std::string type : {"smallint", "tinyint"}) {
    const ProgramResult narrow = odbc("CREATE TABLE " + type + "s (v " + type +
                                      ");\n"
                                      "INSERT INTO " +
                                      type +
                                      "s VALUES (1099511627776);\n"
                                      "INSERT INTO " +
                                      type +
                                      "s VALUES (-32769);\n"
                                      "INSERT INTO " +
                                      type +
                                      "s VALUES (300);\n"
                                      "INSERT INTO " +
                                      type +
                                      "s VALUES (-1);\n"
                                      "SELECT v FROM " +
                                      type + "s;\n");
    EXPECT_EQ(narrow.status, 0) << narrow.output;
    EXPECT_THAT(narrow.output,
                testing::ContainsRegex("-+ \n1099511627776 \n-32769 \n *300 \n *-1 \n"))
        << type;
  }
}

TEST_F(OdbcTest, TheContinuationPromptsNumberEveryLine) {
  std::string statement = "SELECT 1 AS one\n";
  for (int line = 2; line <= 1000; ++line) statement += "\n";
  const ProgramResult result = odbc(statement + ";\n");
  EXPECT_EQ(result.status, 0) << result.output;
  for (const char* prompt : {"rv_odbc>      2>", "      9>     10>", "     99>    100>",
                             "    999>    1000>    1001>one"}) {
    EXPECT_THAT(result.output, HasSubstr(prompt));
  }
}

TEST_F(OdbcTest, AFailedStatementIsReportedAndTheRunGoesOn) {
  const ProgramResult result = odbc("SELEC 1;\nSELECT 7 AS seven;\nquit\nSELECT 8;\n");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr(">>> Error : -1\nSTATE "));
  EXPECT_THAT(result.output, HasSubstr("syntax error"));
  EXPECT_THAT(result.output, HasSubstr("seven"));
  EXPECT_THAT(result.output, testing::Not(HasSubstr("8 ")));
}

TEST_F(OdbcTest, ABadSourceEndsTheProgramWithStatusOne) {
  const ProgramResult result = odbc("SELECT 1;\n", "nosuchsource");
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_THAT(result.output, HasSubstr("SQL ERROR: -1 at LINE 784\n>>> Error : -1\nSTATE IM002"));

  const ProgramResult usage = installation_.run({"rv_odbc"});
  EXPECT_EQ(usage.status, 0);
  EXPECT_EQ(usage.output, "rv_odbc <Data Source Name>\n");
}

TEST_F(OdbcTest, HelpComesFromTheInstallationsHelpFile) {
  EXPECT_THAT(odbc("help select\n").output, HasSubstr("help file not found\n"));
  std::filesystem::create_directories(installation_.path("lib"));
  std::ofstream(installation_.path("lib/sqlhelp.txt"))
      << "sql> help select\nSELECT picks rows.\nsql> help insert\nINSERT adds rows.\n";
  const std::string output = odbc("  HELP select\nhelp nothing\n").output;
  EXPECT_THAT(output, HasSubstr("SELECT picks rows.\n"));
  EXPECT_THAT(output, testing::Not(HasSubstr("INSERT adds")));
  EXPECT_THAT(output, HasSubstr("No help found for 'nothing'\n"));
}

}  // namespace
}  // namespace rv::test
