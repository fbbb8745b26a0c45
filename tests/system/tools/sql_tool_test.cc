/*
 * Runs the rv_server, rv_sql, rv_version and rv_user programs for real and compares the text they
 * print with what users are told to expect. The fixture sets up a database named demo, pipes a
 * script into rv_sql and hands back the output, in which the tests look for pieces in a given
 * order. Its create() has to come first in a test, since it makes the database and commits the one
 * row, Ada aged 36, on which later row counts rest. Every call of sql() is a new run of rv_sql, so
 * a change reaches the next call only if its script commits. The quickstart test stands apart: it
 * ties the README, the example script and the real output together.
 */
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "support/managed_installation.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Root of the source tree, from which the README, the quickstart script and the tour are taken.
const std::string kSources = RAVONEL_SOURCE_DIR;

// Every block of the README in `language`, in order.
std::vector<std::string> readme_blocks(const std::string& language) {
  const std::string readme = file_text(kSources + "/README.md");
  // The newline is part of the fence, so that asking for "sql" does not match a longer language
  // name that begins with it, and so that a block starts with its first line of text.
  const std::string fence = "```" + language + "\n";
  std::vector<std::string> blocks;
  for (size_t at = 0; (at = readme.find(fence, at)) != std::string::npos;) {
    at += fence.size();
    // The length is the distance to the closing fence. With no closing fence, find gives npos and
    // substr stops at the end of the file, so the block is simply the rest.
    blocks.push_back(readme.substr(at, readme.find("```", at) - at));
  }
  // An empty list would let expect_in_order pass without comparing anything.
  EXPECT_FALSE(blocks.empty());
  return blocks;
}

// Each search starts where the previous part was found, not where it ended, so neighbouring parts
// may share characters: in "abc", "ab" and then "bc" are both found. This lets one part end with a
// newline and the next begin with the same one.
void expect_in_order(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    at = text.find(part, at);
    // The assertion leaves this helper at the first missing part, as a search from npos could find
    // none of the rest. The calling test itself goes on.
    ASSERT_NE(at, std::string::npos) << part << "is missing from\n" << text;
  }
}

TEST(Quickstart, PrintsWhatTheReadmeSaysAndKeepsTheData) {
  Installation outer;
  outer.set_variable("RAVONEL_BIN", program_path(""));
  // Both calls pass the same "var" path, so the second run works on what the first one left there.
  const auto quickstart = [&](const std::string& input) {
    const ProgramResult result =
        outer.run({kSources + "/scripts/quickstart", outer.path("var")}, input);
    EXPECT_EQ(result.status, 0) << result.output;
    // Printed columns are padded with spaces that the README does not carry. "Initech   " at the
    // end of a line becomes "Initech", which the part "\nInitech\n" below needs.
    return std::regex_replace(result.output, std::regex(" +\n"), "\n");
  };
  const std::string tour = file_text(kSources + "/examples/tour.sql");
  // The SQL in the README has to occur in the tour in the same order; the next check then holds
  // the output of that tour against the README's text blocks.
  expect_in_order(tour, readme_blocks("sql"));
  expect_in_order(quickstart(tour), readme_blocks("text"));
  // This input inserts nothing, so Initech can only come from the data kept by the first run.
  expect_in_order(quickstart("help drop selection\nSELECT name FROM Company;\n"),
                  {"Frees a", "\nInitech\n"});
}

// GoogleTest builds a new fixture for each test, so every test has its own installation and the
// shared name demo does not carry rows from one test to another.
class SqlTool : public testing::Test {
 protected:
  // The options are added to the create command of rv_server. The class is declared with
  // VARCHAR(32), a limit that the refused commits below depend on.
  void create(const std::string& options = "") {
    home_.ok("rv_server -d demo create " + options);
    home_.ok("rv_server -d demo -s init");
    sql("CREATE CLASS Person (name VARCHAR(32), age INTEGER);\nCOMMIT;\n"
        "INSERT INTO Person (name, age) VALUES ('Ada', 36);\nCOMMIT;\n");
  }

  // The login text replaces the default as a whole, so it has to name the database itself and may
  // carry other flags, as "-d bob:demo -p pw" does. A failed SQL statement does not fail the run,
  // so tests find such errors in the returned text.
  std::string sql(const std::string& script, const std::string& login = "-d demo") {
    return home_.ok("rv_sql " + login, script);
  }

  ManagedInstallation home_;
};

TEST_F(SqlTool, GoesOnAfterErrorsAndLosesNoStatement) {
  create();
  // The 35 spaces are 5 for the prompt "sql> " and 30 for "SELECT name FROM Person WHERE ", which
  // puts the caret under the second WHERE. The block yields 41 + 1 = 42, and the last COMMIT runs
  // although a comment follows it and no newline ends the input.
  expect_in_order(
      sql("SELECT name FROM Person WHERE WHERE;\n"
          "END;\n"
          "BEGIN\n  DECLARE k INTEGER DEFAULT 41;\n  SET k = k + 1;\n  RETURN k;\nEND;\n"
          "UPDATE Person SET name = '';\n"
          "COMMIT; -- and no more"),
      {std::string(35, ' ') + "^\n>>> Error at line 1", ">>> Error", "42", "updated",
       "Transaction committed"});
  // The number has 28 digits before the point and 2 after it, more than a double can hold, so it
  // prints whole only if it is kept as an exact decimal.
  const std::string rows = sql("SELECT name, 1234567890123456789012345678.91 FROM Person;");
  EXPECT_THAT(rows, HasSubstr(" 1234567890123456789012345678.91"));
  EXPECT_THAT(rows, Not(testing::ContainsRegex("NULL|Ada")));
  EXPECT_EQ(sql("SELECT name FROM Person;\n", "-q -d demo"), "");
  home_.expect_consistent("demo");
}

// A commit that a check refuses leaves the transaction open with the object at fault, and says
// so: a later commit succeeds once the object is corrected or deleted, or after a rollback.
TEST_F(SqlTool, ARefusedCommitLeavesItsTransactionToBeCorrected) {
  create();
  // 40 characters against the 32 that name allows. The INSERT itself is accepted; the size is
  // checked at the COMMIT.
  const std::string too_long = "'" + std::string(40, 'x') + "'";
  const std::string refused = "Invalid size 40 for attribute <RvAttribute \"name\"";
  const std::string open =
      "The transaction stays open with the object that the commit refused: correct it or delete "
      "it and COMMIT again, or ROLLBACK\n";
  // The long name aged 50 blocks its own commit and then Bob's as well, since both are in one
  // transaction. Renaming it to Eve lets the next COMMIT store both. The long name aged 52 is
  // refused again, and the ROLLBACK discards it so that Kim can be committed.
  expect_in_order(
      sql("INSERT INTO Person (name, age) VALUES (" + too_long + ", 50);\nCOMMIT;\n" +
          "INSERT INTO Person (name, age) VALUES ('Bob', 51);\nCOMMIT;\n" +
          "UPDATE Person SET name = 'Eve' WHERE age = 50;\nCOMMIT;\n" +
          "INSERT INTO Person (name, age) VALUES (" + too_long + ", 52);\nCOMMIT;\n" +
          "ROLLBACK;\nINSERT INTO Person (name, age) VALUES ('Kim', 53);\nCOMMIT;\n"),
      {refused, open, refused, open, "1 Person object(s) updated\nsql> Transaction committed\n",
       refused, open, "sql> Transaction aborted\n",
       "1 Person object inserted\nsql> Transaction committed\n"});
  // Ordered by age the survivors are 36, 50, 51 and 53; a row aged 52 would make five.
  expect_in_order(sql("SELECT name FROM Person ORDER BY age;\n"),
                  {"Ada", "Eve", "Bob", "Kim", "4 Person object(s) selected"});
}

// A commit whose connection is lost leaves no transaction open, and nothing tells whether it took
// effect: rv_sql says so, rather than offering to commit again.
TEST_F(SqlTool, ACommitThatLosesItsServerSaysThatItsOutcomeIsNotKnown) {
  create();
  const std::string input = home_.path("input");
  const std::string output = home_.path("output");
  // A named pipe keeps rv_sql waiting for input between two statements, which gives the test time
  // to stop the server while a transaction is open.
  ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
  const std::unique_ptr<Process> shell = home_.spawn({"rv_sql", "-d", "demo"}, output, input);
  // Opening a pipe for writing blocks until a reader has opened it, so rv_sql has to be started
  // before this line.
  std::ofstream statements(input);
  // std::endl flushes the stream. With a plain newline the statement could stay in the buffer and
  // the wait below would run out.
  statements << "INSERT INTO Person (name, age) VALUES ('Lee', 40);" << std::endl;
  // The server may go only after the INSERT has answered; otherwise the INSERT would meet the lost
  // connection instead of the COMMIT.
  ASSERT_TRUE(
      eventually([&] { return file_text(output).find("object inserted") != std::string::npos; }));
  // rv_sql is still connected here. A stop without -k is refused in that state, as
  // AKilledServerKeepsWhatWasCommitted shows.
  home_.ok("rv_server -d demo -s stop -k");
  statements << "COMMIT;" << std::endl;
  // Closing the pipe gives rv_sql its end of input; without it the wait on the next line would not
  // return.
  statements.close();
  EXPECT_EQ(shell->wait(), 0);
  const std::string said = file_text(output);
  EXPECT_THAT(said, HasSubstr("CONNLOST"));
  EXPECT_THAT(said, HasSubstr("The connection was lost before the commit answered: whether the "
                              "transaction was committed is not known\n"));
  EXPECT_THAT(said, Not(HasSubstr("stays open")));
}

TEST_F(SqlTool, RunsEveryStatementOfALine) {
  create();
  // The second WHERE is at position 92: the INSERT takes 52 characters, COMMIT with the spaces
  // around it brings that to 61, and "SELECT name FROM Person WHERE " adds 30. No prompt appears
  // between the answers to statements on one line. A ';' inside the method body, the literal 'a;b'
  // or the comment does not end a statement.
  expect_in_order(
      sql("INSERT INTO Person (name, age) VALUES ('Grace', 45); COMMIT; "
          "SELECT name FROM Person WHERE WHERE;\n"
          "CREATE STATIC METHOD two() RETURNS INTEGER FOR Person BEGIN RETURN 2; END; COMMIT;"
          " CALL Person::two(); SELECT 'a;b' FROM Person WHERE age = 45 -- ;\n;\n"),
      {"1 Person object inserted\nTransaction committed\n",
       std::string(5 + 91, ' ') + "^\n>>> Error at line 1, position 92",
       "Method \"two\" created\nTransaction committed\n2 ", "\na;b ", "1 Person object(s)"});
  EXPECT_THAT(sql("SELECT name FROM Person;\n"), HasSubstr("2 Person object(s) selected"));
}

// An END where END IF belongs closes the IF and leaves the method open, so the method fails as one
// statement, at the ';' after that END, and the statements after it run.
TEST_F(SqlTool, AnEndThatClosesNoBlockFailsAtItsPlace) {
  create();
  const std::string output =
      sql("CREATE STATIC METHOD pick() RETURNS INTEGER FOR Person\nBEGIN\n  IF 1 = 1 THEN\n"
          "    RETURN 1;\n  END;\n  RETURN 2;\nEND;\n"
          "CREATE STATIC METHOD three() RETURNS INTEGER FOR Person BEGIN\n"
          "  WHILE 1 = 0 DO RETURN 0; END WHILE;\n  RETURN 3;\nEND;\nCOMMIT;\n"
          "CALL Person::three();\n");
  expect_in_order(output, {std::string(6, ' ') + "^\n>>> Error at line 5, position 6: ",
                           "SYNTAX_ERROR", "Method \"three\" created", "3 "});
  // The first and the last error are at the same place, so there is exactly one: the leftover
  // "RETURN 2;" and "END;" were not run as statements of their own.
  EXPECT_EQ(output.find(">>> Error"), output.rfind(">>> Error")) << output;
  EXPECT_THAT(output, Not(HasSubstr("\"pick\" created")));
}

// A block runs at the line of its END, with a ';' or without, and a ';' on a line of its own
// after it runs nothing more.
TEST_F(SqlTool, ABlockRunsAtTheLineOfItsEnd) {
  create();
  // The cases also cover lower case, a comment after END, an END IF that must not close the outer
  // block, and a nested block whose final END is the last text of the input, without a newline.
  const char* const blocks[] = {
      "BEGIN\n  DECLARE k INTEGER;\n  SET k = 1;\nEND\n",
      "BEGIN\n  DECLARE k INTEGER;\n  SET k = 1;\nEND;\n",
      "BEGIN END\n",
      "begin\nend -- empty\n",
      "BEGIN\n  DECLARE k INTEGER;\n  IF 1 = 1 THEN\n    SET k = 1;\n  END IF;\nEND\n;\n",
      "BEGIN\n  BEGIN\n  END;\nEND",
  };
  for (const char* block : blocks) {
    SCOPED_TRACE(block);
    // The follow-up SELECT needs a line of its own, so the block without a final newline is run
    // alone and checked only for errors. Comparing script with block further down tells the two
    // kinds apart.
    const std::string script = std::string(block).ends_with('\n')
                                   ? block + std::string("SELECT name FROM Person;\n")
                                   : block;
    const std::string output = sql(script);
    EXPECT_THAT(output, Not(HasSubstr("Error"))) << output;
    if (script != block) {
      EXPECT_THAT(output, HasSubstr("1 Person object(s) selected")) << output;
    }
  }
  // The UPDATE takes effect only if the block runs at its END, without a ';', and COMMIT is then
  // read as a separate statement. The next run of rv_sql finds the new age.
  EXPECT_THAT(sql("BEGIN\n  UPDATE Person SET age = 37;\nEND\nCOMMIT;\n"),
              HasSubstr("Transaction committed"));
  EXPECT_THAT(sql("SELECT name FROM Person WHERE age = 37;\n"),
              HasSubstr("1 Person object(s) selected"));
}

// A script that the end of the input cuts off fails, and its last statement is not run; a
// statement that fails leaves the exit status as it is.
TEST_F(SqlTool, RunsNoStatementThatTheInputCutsOff) {
  create();
  // Each pair holds a script and the first line of the statement left unfinished. In the third,
  // the backslash keeps the quote from closing the literal, so COMMIT is part of the string; in
  // the fourth and fifth, an open block and an open comment swallow what follows.
  const std::pair<std::string, std::string> cut_off[] = {
      {"UPDATE Person SET age = 1; COMMIT", "COMMIT"},
      {"UPDATE Person SET age = 2;\nSELECT name FROM Person\n", "SELECT name FROM Person"},
      {"UPDATE Person SET name = 'it\\'s;\nCOMMIT;\n", "UPDATE Person SET name = 'it\\'s;"},
      {"UPDATE Person SET age = 3;\nBEGIN\n  RETURN 1;\n", "BEGIN"},
      {"UPDATE Person SET age = 4;\n/* COMMIT;\n", "/* COMMIT;"},
  };
  for (const auto& [script, rest] : cut_off) {
    SCOPED_TRACE(script);
    // The run has to fail here, so it goes through refused() rather than sql().
    const std::string output = home_.refused("rv_sql -d demo", script);
    EXPECT_THAT(
        output,
        HasSubstr("the input ends before the statement does, which is not run: " + rest + "\n"));
    // The UPDATE before the cut did run but was not committed, so it must leave no trace.
    EXPECT_THAT(output, Not(HasSubstr("committed")));
    EXPECT_THAT(output, Not(HasSubstr("selected")));
  }
  // Age 36 shows that none of the updates above was kept. The unknown attribute in the second
  // statement is an error, yet sql() still requires the run to succeed.
  EXPECT_THAT(sql("SELECT age FROM Person WHERE age = 36;\nSELECT nothing FROM Person;\n"),
              HasSubstr("1 Person object(s) selected"));
}

// The one character of ESCAPE '\' needs no escape, so the statements after it run.
TEST_F(SqlTool, ABackslashAfterEscapeEndsItsLiteral) {
  create();
  // After the C++ escapes the query reads LIKE 'a\%b' ESCAPE '\', which matches a real percent
  // sign and so finds only 'a%b'. If the backslash escaped the closing quote, the literal would
  // run on into the INSERT that follows.
  expect_in_order(sql("INSERT INTO Person (name) VALUES ('a%b');\n"
                      "SELECT name FROM Person WHERE name LIKE 'a\\%b' ESCAPE '\\';\n"
                      "INSERT INTO Person (name) VALUES ('x');\nCOMMIT;\n"),
                  {"\na%b ", "1 Person object(s) selected", "1 Person object inserted",
                   "Transaction committed"});
  // Ada, 'a%b' and 'x' make three.
  EXPECT_THAT(sql("SELECT name FROM Person;\n"), HasSubstr("3 Person object(s) selected"));
}

// Each number with every digit that its type holds, and each statement with what it did.
TEST_F(SqlTool, SaysAllThatEachStatementDid) {
  create();
  // With six significant digits the REAL would print as -1.22377e+06; all seven are wanted. The
  // DOUBLE is -1223768 / 3 with 16 digits.
  expect_in_order(sql("UPDATE Person SET age = -1223768;\n"
                      "SELECT CAST(age AS REAL), CAST(age AS DOUBLE) / 3 FROM Person;\n"
                      "EVENT SUBSCRIBE 5;\nEVENT NOTIFY 4;\nEVENT UNSUBSCRIBE;\n"),
                  {" -1223768 ", " -407922.6666666667 ", "Subscribed to events 5\n",
                   "Events 4 notified\n", "Unsubscribed from events\n"});
  // The ROLLBACK drops the changed age before the schema statements start. Two renames carry a
  // comment with a false target, "x" and y, which must not be reported as the new name. The IF
  // EXISTS and IF NOT EXISTS forms have to say that they did nothing.
  expect_in_order(
      sql("ROLLBACK;\nCREATE CLASS Base (b INTEGER);\nCREATE CLASS Leaf (l INTEGER);\n"
          "COMMIT;\nALTER CLASS Leaf ADD UNDER Base;\nCOMMIT;\n"
          "ALTER CLASS Leaf DROP UNDER Base;\nCOMMIT;\n"
          "ALTER CLASS Leaf RENAME TO Twig;\nCOMMIT;\n"
          "ALTER CLASS Twig RENAME ATTRIBUTE l TO \"Len\" -- to \"x\"\n;\nCOMMIT;\n"
          "CREATE NAMESPACE ns1;\nCREATE NAMESPACE ns1.inner;\nCOMMIT;\n"
          "ALTER NAMESPACE IF EXISTS ns1.inner RENAME /* TO y */ TO deep;\nCOMMIT;\n"
          "ALTER CLASS IF EXISTS Nope RENAME TO Other;\n"
          "ALTER CLASS IF EXISTS Nope ADD ATTRIBUTE c INTEGER;\n"
          "DROP CLASS IF EXISTS Nope;\nCREATE CLASS IF NOT EXISTS Base (b INTEGER);\n"),
      {"Superclass \"Base\" of class \"Leaf\" added\n",
       "Superclass \"Base\" of class \"Leaf\" dropped\n", "Class \"Leaf\" renamed to \"Twig\"\n",
       "Attribute \"l\" in class \"Twig\" renamed to \"Len\"\n",
       "Namespace \"ns1.inner\" renamed to \"deep\"\n",
       "Class \"Nope\" does not exist: nothing renamed\n",
       "Class \"Nope\" does not exist: nothing added\n",
       "Class \"Nope\" does not exist: nothing dropped\n",
       "Class \"Base\" exists already: nothing created\n"});
}

TEST_F(SqlTool, AKilledServerKeepsWhatWasCommitted) {
  create();
  {
    // The client lives in this inner scope so that it is gone before the server is started again.
    // Its INSERT is not committed, and its connection is what makes the plain stop fail with
    // NONEXCLUSIVE.
    SqlClient client("demo");
    client.Run("INSERT INTO Person (name, age) VALUES ('Grace', 45)");
    EXPECT_THAT(home_.refused("rv_server -d demo -s stop"), HasSubstr("NONEXCLUSIVE"));
    home_.refused("rv_server -d demo -s init");
    home_.refused("rv_server -d demo@192.0.2.1 init");
    ::kill(home_.servers().at(0), SIGKILL);
    // The kill call can return before the process has ended, so the test waits until the server is
    // no longer listed.
    ASSERT_TRUE(eventually([&] { return home_.servers().empty(); }));
  }
  home_.refused("rv_sql -d demo");
  home_.ok("rv_server -d demo -s start");
  // Only Ada is left: the restart does not bring back Grace, who was never committed.
  expect_in_order(sql("SELECT name FROM Person;\n"), {"\nAda ", "1 Person object(s) selected"});
  home_.expect_consistent("demo");
}

TEST_F(SqlTool, ASnapshotOutlivesACollection) {
  create();
  // The version is declared before the UPDATE, so snap1 fixes the state in which Ada is 36. The
  // collection runs after the change is committed, when only the snapshot still needs the old
  // value.
  home_.ok("rv_version -d demo declare -n snap1");
  sql("UPDATE Person SET age = 37;\nCOMMIT;\n");
  home_.ok("rv_server -d demo -s collect -l 2");
  // The first SELECT reads the current state and gives 37; the one after SET TRANSACTION reads
  // snap1 and gives 36.
  expect_in_order(
      sql("SELECT age FROM Person;\nSET TRANSACTION READ ONLY snap1;\nSELECT age FROM Person;\n"),
      {" 37 ", " 36 "});
  home_.expect_consistent("demo");
}

TEST_F(SqlTool, AReaderWritesOnlyOnceGranted) {
  create("-s");
  home_.ok("rv_user -d demo add -u bob -p pw -r");
  const std::string bob = "-d bob:demo -p pw";
  // One script serves before and after the grant, so the right to write is all that changes: the
  // count is 1 while the INSERT fails and 2 once it works.
  const std::string insert =
      "INSERT INTO Person (name) VALUES ('Bob');\nCOMMIT;\nSELECT name FROM Person;\n";
  home_.refused("rv_sql -d bob:demo -p wrong");
  expect_in_order(sql(insert, bob), {">>> Error", "1 Person object(s) selected"});
  home_.ok("rv_user -d demo grant -u bob -w");
  EXPECT_THAT(sql(insert, bob), HasSubstr("2 Person object(s) selected"));
  home_.expect_consistent("demo");
}

// A list column takes the width of a list, so that the empty list shows whole beside the elements.
// The caret stands under the fault where a terminal shows the typed line after its prompt: a tab
// before the fault stays a tab, a character of several bytes takes one place, and a line of its own
// or of an earlier statement on the same line counts from its own margin.
TEST_F(SqlTool, DrawsTheCaretUnderTheFaultAsTheLineIsShown) {
  create();
  const std::string prompt(5, ' ');
  const std::string where(18, ' ');  // "FROM Person WHERE "
  // The position counts bytes from the start of the line, while the caret counts places on the
  // screen. The accented letter is two bytes in one place, so its case has 29 places before the
  // caret yet position 31. In the last case 24 characters, a tab and 30 more put the fault at
  // position 56.
  const struct {
    std::string typed;
    std::string caret;  // before the "^"
    std::string at;
  } cases[] = {
      {"SELECT name FROM Person WHERE WHERE;", prompt + std::string(30, ' '), "1, position 31"},
      {"SELECT\tname\tFROM Person WHERE WHERE;", prompt + "      \t    \t" + where,
       "1, position 31"},
      {"SELECT '\xc3\xa9' FROM Person WHERE WHERE;", prompt + std::string(29, ' '),
       "1, position 31"},
      {"SELECT name\n\tFROM Person WHERE WHERE;", prompt + "\t" + where, "2, position 20"},
      {"SELECT name FROM Person;\tSELECT name FROM Person WHERE WHERE;",
       prompt + std::string(24, ' ') + "\t" + std::string(30, ' '), "1, position 56"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // The colon closes the number, so that position 31 is not matched by a longer one such as 310.
    EXPECT_THAT(sql(c.typed + "\n"), HasSubstr(c.caret + "^\n>>> Error at line " + c.at + ":"));
  }
}

TEST_F(SqlTool, RefusesANumberThatAFloatWouldMakeZero) {
  create();
  sql("CREATE CLASS Speck (k INTEGER, f FLOAT);\nCOMMIT;\n");
  // The smallest FLOAT above zero is about 1.4e-45. 1e-50 would round to 0 and is refused, while
  // 1e-40 can still be held, with less precision, and is stored.
  const std::string output =
      sql("INSERT INTO Speck VALUES (1, 1e-50);\nSELECT CAST(1e-50 AS FLOAT) FROM Speck;\n"
          "INSERT INTO Speck VALUES (2, 1e-40);\nCOMMIT;\nSELECT k FROM Speck;\n");
  const std::string refusal =
      "INVALID_CAST, RAVONEL SQL invalid casting: a number other than 0 too small for a FLOAT, "
      "which would make it 0, cannot be converted into RV_FLOAT";
  expect_in_order(output, {refusal, "1 Speck object inserted", "\n          2 \n",
                           "1 Speck object(s) selected"});
  EXPECT_THAT(output, Not(HasSubstr("\n          1 \n")));
}

// A column is wide enough for "null", which it shows whole as every other column does.
TEST_F(SqlTool, ShowsANullCharWhole) {
  create();
  sql("CREATE CLASS Mark (k INTEGER, c CHAR);\nCOMMIT;\n"
      "INSERT INTO Mark VALUES (1, NULL);\nINSERT INTO Mark VALUES (2, 'q');\nCOMMIT;\n");
  // The column is four wide, the length of "null", plus one space after it; 'q' with its quotes is
  // three characters and gets one space in front.
  EXPECT_THAT(sql("SELECT c FROM Mark ORDER BY k;\n"),
              HasSubstr("c    \n---- \nnull \n 'q' \n2 Mark object(s) selected"));
}

TEST_F(SqlTool, PrintsAListColumnWhole) {
  create();
  sql("CREATE CLASS Bag (k INTEGER, l LIST(INTEGER));\nCOMMIT;\n"
      "INSERT INTO Bag VALUES (4, LIST(INTEGER)());\n"
      "INSERT INTO Bag VALUES (5, LIST(INTEGER)(1, 2));\nCOMMIT;\n");
  const std::string output =
      sql("SELECT k, l FROM Bag WHERE k = 4;\nSELECT k, l FROM Bag WHERE k = 5;\n");
  // The list column is 24 wide. "()" stands at its left, followed by 22 spaces and the separator,
  // while an element stands at its right edge. A list of two elements takes two rows, each
  // repeating k.
  expect_in_order(output, {"\n          4 ()" + std::string(23, ' ') + "\n",
                           "\n          5" + std::string(24, ' ') + "1 \n",
                           "\n          5" + std::string(24, ' ') + "2 \n"});
}

// The summary counts objects where the client makes the rows, and rows where the server makes them.
TEST_F(SqlTool, SummarisesObjectsAndRowsByWhoMadeTheRows) {
  create();
  // The two classes name each other, so both are created before the COMMIT. RETURNING keeps a
  // reference in a or b, which the Emp rows use: A gets x1 and x2, B gets y1.
  sql("CREATE CLASS Emp (name VARCHAR(32), dept RELATIONSHIP (Dept) CARDINALITY (0, 1) INVERSE "
      "Dept.staff);\n"
      "CREATE CLASS Dept (name VARCHAR(32), staff RELATIONSHIP (Emp) INVERSE Emp.dept);\nCOMMIT;\n"
      "INSERT INTO Dept (name) VALUES ('A') RETURNING REF(Dept) INTO a;\n"
      "INSERT INTO Dept (name) VALUES ('B') RETURNING REF(Dept) INTO b;\n"
      "INSERT INTO Emp (name, dept) VALUES ('x1', a);\n"
      "INSERT INTO Emp (name, dept) VALUES ('x2', a);\n"
      "INSERT INTO Emp (name, dept) VALUES ('y1', b);\nCOMMIT;\n");
  const std::string output =
      sql("SELECT d.name, d.staff.name FROM Dept d;\n"
          "SELECT d.name, d.staff.name FROM Dept d WHERE d.staff.name = 'x1';\n"
          "SELECT FILTERED d.name, d.staff.name FROM Dept d WHERE d.staff.name = 'x1';\n"
          "SELECT UNFILTERED d.name, d.staff.name FROM Dept d WHERE d.staff.name = 'x1';\n");
  // Without a condition there are 2 departments and 3 staff rows. Asking for x1 keeps only A but
  // still shows both of its staff, hence 1 object and 2 rows. FILTERED and UNFILTERED print a
  // single number, 1 and 2.
  expect_in_order(
      output, {"\n2 Dept object(s) selected, 3 row(s)\n", "\n1 Dept object(s) selected, 2 row(s)\n",
               "\n1 Dept object(s) selected\n", "\n2 Dept object(s) selected\n"});

  // A selection names the class of what it holds; a query over no class names none.
  expect_in_order(
      sql("SELECT REF(e) FROM Dept d, Emp e WHERE e.dept = d.OID INTO picked;\n"
          "SELECT COUNT(*) FROM SELECTION();\n"),
      {"> 3 Emp object(s) selected into picked\n", "\n0 object(s) selected, 1 row(s)\n"});
}

// A join's rows combine objects, so its summary counts them as rows, whichever order its sources
// are written in; into a selection, its objects are those that the rows name.
TEST_F(SqlTool, SummarisesAJoinByWhatItProduced) {
  create();
  // Three employees are over 60: e1 and e3 in D1, and e4 in D2. e2, aged 20, is there to be left
  // out.
  sql("CREATE CLASS Emp (name VARCHAR(32), age INTEGER, dept RELATIONSHIP (Dept) CARDINALITY (0, "
      "1) INVERSE Dept.emps);\n"
      "CREATE CLASS Dept (name VARCHAR(32), emps RELATIONSHIP (Emp) INVERSE Emp.dept);\nCOMMIT;\n"
      "INSERT INTO Dept (name) VALUES ('D1') RETURNING REF(Dept) INTO a;\n"
      "INSERT INTO Dept (name) VALUES ('D2') RETURNING REF(Dept) INTO b;\n"
      "INSERT INTO Emp (name, age, dept) VALUES ('e1', 70, a);\n"
      "INSERT INTO Emp (name, age, dept) VALUES ('e2', 20, a);\n"
      "INSERT INTO Emp (name, age, dept) VALUES ('e3', 80, a);\n"
      "INSERT INTO Emp (name, age, dept) VALUES ('e4', 65, b);\nCOMMIT;\n");
  const std::string output =
      sql("SELECT d.name FROM Dept d, Emp e WHERE e.age > 60;\n"
          "SELECT e.name FROM Emp e, Dept d WHERE e.age > 60 AND e.dept = d.OID;\n"
          "SELECT COUNT(*) FROM Dept d, Emp e WHERE e.age > 60;\n"
          "SELECT COUNT(*) FROM Emp e, Dept d WHERE e.age > 60 AND e.dept = d.OID;\n"
          "SELECT REF(d) FROM Dept d, Emp e WHERE e.age > 60 INTO picked;\n"
          "SELECT d.name, d.emps.name FROM Dept d;\n");
  // Joining Dept and Emp without a written link still gives 3 rows, not 2 x 3 = 6. The selection
  // holds 2 objects from 3 qualified rows because D1 is named twice. The last query is no join, so
  // it counts 2 departments and all 4 employees.
  expect_in_order(output, {"\nD1 ", "\nD1 ", "\nD2 ", "\n0 Dept object(s) selected, 3 row(s)\n",
                           "\ne1 ", "\ne3 ", "\ne4 ", "\n3 Emp object(s) selected\n", " 3 \n",
                           "\n0 Dept object(s) selected, 1 row(s)\n", " 3 \n",
                           "\n0 Emp object(s) selected, 1 row(s)\n",
                           "> 2 Dept object(s) selected (3 qualified) into picked\n",
                           "\n2 Dept object(s) selected, 4 row(s)\n"});
}

}  // namespace
}  // namespace rv::test
