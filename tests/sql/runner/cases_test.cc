// Makes a test of each case file; ../README.md describes them.

#include <gmock/gmock.h>
#include <cstdlib>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "runtime/files.h"
#include "runtime/status.h"
#include "runtime/text.h"
#include "sql/runner/case_file.h"
#include "sql/runner/rows.h"
#include "support/server.h"

namespace rv::test {
namespace {

namespace fs = std::filesystem;

// By number; the empty names are not in use.
constexpr std::string_view kInfoFields[] = {"",
                                            "SELECTION",
                                            "RESULT_CLASS",
                                            "OPTION",
                                            "OPTION_VALUE",
                                            "NUM_OBJECTS",
                                            "NUM_QUALIFIED",
                                            "ERROR_COLUMN",
                                            "ERROR_LINE",
                                            "STACK_TRACE",
                                            "FORMER_TYPE",
                                            "",
                                            "",
                                            "",
                                            "READ_ONLY",
                                            "VERSION",
                                            "PRIORITY",
                                            "NAMESPACE",
                                            "CLASS",
                                            "SUPERCLASS",
                                            "ATTRIBUTE",
                                            "RELATIONSHIP",
                                            "METHOD",
                                            "INDEX",
                                            "DICTIONARY"};
// Indexed by the number that client().type() gives, so a name's position matters: an entry put in
// the middle shifts the ones after it.
constexpr std::string_view kStatementTypes[] = {
    "",           "ALLOCATED",      "SELECT",       "SET_TRANSACTION",
    "SET_OPTION", "DROP_SELECTION", "COMMIT",       "ROLLBACK",
    "UPDATE",     "DELETE",         "INSERT",       "ALTER_ADD",
    "ALTER_DROP", "ALTER_ALTER",    "ALTER_RENAME", "DROP",
    "CREATE",     "EVENT",          "CALL",         "BLOCK",
    "COMPILE",    "PARSING",        "FAILED"};

std::string status_name(sts_status status) {
  const sts_message* message = sts_getmsg(status);
  return message ? std::string(message->name) : std::to_string(status);
}

// A statement that fails unexpectedly ends the case, since the records after it build on it.
class SqlCase : public testing::Test {
 public:
  explicit SqlCase(std::string path) : path_(std::move(path)) {}

  // A fatal failure in PlayFile() returns from here at once and skips the server check. Otherwise
  // the clients are destroyed before the check runs.
  void TestBody() override {
    ASSERT_NO_FATAL_FAILURE(PlayFile(path_));
    clients_.clear();
    server_.check();
  }

 private:
  // Plays included files too, through Play(), so their records share this test's server, clients
  // and current connection. A file without records is a failure, not an empty pass.
  void PlayFile(const std::string& path) {
    std::string text;
    ASSERT_TRUE(succeeded(ft_readfile(path, ReadMode::kText, text))) << path;
    const std::vector<Record> records = parse_case_file(text);
    ASSERT_FALSE(records.empty());
    for (const Record& record : records) {
      const testing::ScopedTrace trace(path.c_str(), record.line, record.sql);
      try {
        Play(record);
      } catch (const std::exception& error) {
        FAIL() << error.what();
      }
      // ASSERT and FAIL leave just the function they stand in, so the failure has to be looked for
      // here; that also stops the files that included this one. After a failed EXPECT the next
      // record still plays.
      if (HasFatalFailure()) return;
    }
  }

  void Play(const Record& record) {
    if (record.directive == "include") {
      // Resolved against the case's own path, even for an include within an included file: with
      // path_ "a/b.test", the argument "c.inc" opens "a/c.inc".
      return PlayFile(fs::path(path_).replace_filename(record.arguments));
    }
    if (record.directive == "statement") return Statement(record);
    if (record.directive == "script") return Script(record);
    if (record.directive == "query") return Query(record);
    if (record.directive == "values") return Values(record);
    if (record.directive == "info") return Info(record.arguments);
    if (record.directive == "connection") {
      // Opens nothing yet; client() connects when a later record first needs this name.
      current_ = record.arguments;
    } else if (record.directive == "restart") {
      clients_.clear();
      server_.restart();
    } else if (record.directive == "crash") {
      server_.crash_and_restart();
      clients_.clear();
    } else {
      FAIL() << "unknown record: " << record.directive;
    }
  }

  SqlClient& client() {
    // A client is built just for a name not yet in the map, so the option is set once per client.
    // Records play one after another: a client waiting for a lock would hold up the record that
    // could release it.
    const auto [entry, is_new] = clients_.try_emplace(current_, server_.name());
    if (is_new) entry->second.SetOption(RV_LOCK_WAIT_TIME, 0);
    return entry->second;
  }

  void Statement(const Record& record) {
    std::string_view rest = record.arguments;
    const std::string_view expectation = take_word(rest);
    ASSERT_THAT(expectation, testing::AnyOf("", "count", "error"));
    ASSERT_THAT(record.rows, testing::IsEmpty()) << "only a query has rows";
    sts_status status = client().TryRun(record.sql);
    Strings rows;
    // Reading the rows can fail as well, and that status then counts as the statement's. The rows
    // themselves are dropped.
    if (succeeded(status) && client().type() == RVSQL_SELECT) status = read_rows(client(), rows);

    if (expectation == "error") {
      // take_word() shortens `rest`, so the status name must come off before the next check uses
      // the remainder. "error SOME_NAME near x" expects the status SOME_NAME and a message
      // containing "near x"; with nothing after the name, any message fits.
      EXPECT_EQ(status_name(status), take_word(rest)) << (failed(status) ? client().error() : "");
      EXPECT_THAT(client().error(), testing::HasSubstr(std::string(rest)));
      return;
    }
    client().Check(status);
    if (expectation == "count") {
      EXPECT_EQ(client().info(RVSQL_INFO_NUM_OBJECTS), rest);
    }
  }

  void Script(const Record& record) {
    char** texts = nullptr;
    uint32_t count = 0;
    RvSQLMSplitCommand(record.sql.c_str(), &texts, &count);
    // Copied into strings first, because the array is released before the statements run.
    const Strings statements(texts, texts + count);
    RvMFree(texts);
    for (const std::string& statement : statements) {
      ASSERT_TRUE(succeeded(client().TryRun(statement))) << statement << client().error();
    }
  }

  void Query(const Record& record) {
    bool is_sorted = false;
    bool has_header = false;
    for (std::string_view rest = record.arguments; !rest.empty();) {
      const std::string_view option = take_word(rest);
      ASSERT_THAT(option, testing::AnyOf("sorted", "header"));
      (option == "sorted" ? is_sorted : has_header) = true;
    }

    client().Run(record.sql);
    ASSERT_THAT(client().type(), testing::AnyOf(RVSQL_SELECT, RVSQL_CALL, RVSQL_BLOCK));
    Strings actual;
    if (has_header) actual.push_back(read_header(client()));
    client().Check(read_rows(client(), actual));
    Strings expected;
    // Given the same spacing as read_stream() gives its rows, so a case file may line up its
    // columns freely.
    for (const std::string& row : record.rows) expected.push_back(normalized_row(row));

    const auto as_lines = [&](Strings& rows) {
      // has_header adds 0 or 1 to begin(), which keeps the header on top. Without the check for
      // empty, a case that asks for a header but lists no rows would step past the end.
      if (is_sorted && !rows.empty()) std::sort(rows.begin() + has_header, rows.end());
      std::string lines;
      for (const std::string& row : rows) lines += row + '\n';
      return lines;
    };
    const std::string got = as_lines(actual);
    const std::string wanted = as_lines(expected);
    EXPECT_TRUE(got == wanted) << "rows:\n" << got << "instead of:\n" << wanted;
  }

  // For the row "1 + 1  2" and the argument C, "SELECT 2 FROM C" sets the expected text, and
  // selecting 1 + 1 must match it with and without UNFILTERED. Counting where 1 + 1 = 2 must then
  // give 1, and where 1 + 1 <> 2 must give 0, so C has to yield exactly one row.
  void Values(const Record& record) {
    const std::string from = " FROM " + record.arguments;
    for (const std::string& row : record.rows) {
      SCOPED_TRACE(row);
      // The first two spaces in a row end the expression, so it cannot contain a double space
      // itself.
      const size_t gap = row.find("  ");
      ASSERT_NE(gap, std::string::npos);
      const std::string expression = row.substr(0, gap);
      const std::string value(aoctrim(std::string_view(row).substr(gap)));
      const bool fails = value.starts_with("error ");
      const std::string shown = fails ? value : Answer("SELECT " + value + from);
      ASSERT_EQ(shown.starts_with("error "), fails) << client().error();
      EXPECT_EQ(Answer("SELECT " + expression + from), shown);
      EXPECT_EQ(Answer("SELECT UNFILTERED " + expression + from), shown);

      // A DOUBLE is shown rounded, and equals only the number itself.
      std::string exact = value;
      if (!fails) {
        const std::string every_digit = Answer("SELECT " + expression + from, read_exact_rows);
        // A number that reads differently with more digits is a DOUBLE: one third is shown as
        // 0.333333333333 but compared as 3.3333333333333331e-01.
        if (every_digit != shown && is_real_number(every_digit)) exact = every_digit;
      }
      const std::string count_where = "SELECT COUNT(*)" + from + " WHERE " + expression;
      // In SQL, = and <> are never true against NULL, hence IS NULL. An expected error takes that
      // path too, and both counts must then fail with it.
      const bool has_value = !fails && value != "NULL";
      EXPECT_EQ(Answer(count_where + (has_value ? " = " + exact : " IS NULL")),
                fails ? value : "1");
      EXPECT_EQ(Answer(count_where + (has_value ? " <> " + exact : " IS NOT NULL")),
                fails ? value : "0");
    }
  }

  // The whole text has to be used up by strtod(). Empty text would pass that test too, so it is
  // ruled out separately.
  static bool is_real_number(const std::string& text) {
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
  }

  // The one row of a query, or "error" and the status.
  std::string Answer(const std::string& query,
                     sts_status (*read)(SqlClient&, Strings&) = read_rows) {
    Strings rows;
    sts_status status = client().TryRun(query);
    if (succeeded(status)) status = read(client(), rows);
    if (failed(status)) return "error " + status_name(status);
    return rows.size() == 1 ? rows.front() : std::to_string(rows.size()) + " rows";
  }

  // Runs no SQL but asks the current client, so the record belongs after the statement it
  // describes, on the same connection.
  void Info(std::string_view rest) {
    const std::string_view name = take_word(rest);
    if (name == "TYPE") {
      EXPECT_EQ(kStatementTypes[client().type()], rest);
      return;
    }
    const auto field = std::ranges::find(kInfoFields, name);
    ASSERT_NE(field, std::end(kInfoFields)) << "unknown field: " << name;
    EXPECT_EQ(client().info(static_cast<RvSQLStmtInfo>(field - kInfoFields)), rest);
  }

  const std::string path_;
  // Declared before clients_ and so destroyed after them, also when a test ends early.
  TestServer server_;
  std::map<std::string, SqlClient> clients_;
  std::string current_ = "main";
};

// Runs during static initialization, so the tests are registered before main() starts them. The
// paths are sorted because directory iteration has no set order.
[[maybe_unused]] const bool kCasesAreRegistered = [] {
  std::vector<fs::path> paths(fs::recursive_directory_iterator(RAVONEL_SQL_CASES), {});
  std::ranges::sort(paths);
  for (const fs::path& path : paths) {
    if (path.extension() != ".test") continue;
    const fs::path name = path.lexically_relative(RAVONEL_SQL_CASES).replace_extension();
    // "a/b.test" becomes the test "a/b". The factory holds its own copy of the path, since it is
    // called after `paths` is gone; googletest deletes the SqlCase it returns.
    testing::RegisterTest("Sql", name.c_str(), nullptr, nullptr, path.c_str(), 1,
                          [path] { return new SqlCase(path); });
  }
  return true;
}();

}  // namespace
}  // namespace rv::test
