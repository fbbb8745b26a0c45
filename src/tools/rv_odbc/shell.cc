/*
 * Reads SQL from standard input, gathers lines until one ends in a semicolon, and runs the
 * statement through a single ODBC session that prints its rows as a table. The loop hands each
 * statement to Session, which describes the columns, fetches row by row and formats each cell with
 * the help of cells.h. A statement that fails is reported and the loop goes on; any other checked
 * ODBC call that fails raises Fatal, which ends the program with status 1. The handles must be
 * made in the order environment, connection, statement, and are released in reverse.
 */
#include "tools/rv_odbc/shell.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "ravonel/sql.h"
#include "runtime/environment.h"
#include "runtime/files.h"
#include "runtime/text.h"
#include "tools/rv_odbc/cells.h"

namespace rv::odbc {
namespace {

// The step of a fatal failure, as it is reported.
enum class Step : int {
  // check prints these values after "LINE", so a changed number changes what users see.
  kAllocEnv = 775,
  kAllocConnect = 779,
  kConnect = 784,
  kAllocStmt = 789,
  kNumResultCols = 629,
  kDescribeCol = 636,
  kFetch = 666,
  kGetData = 673,
  kDisconnect = 839,
  kFreeConnect = 842,
  kFreeEnv = 845,
};

// Passed to SQLError as an SQLSMALLINT, so it must stay below 32768.
constexpr size_t kMessageSize = 8192;
constexpr SQLSMALLINT kColumnNameSize = 257;
constexpr std::string_view kBlanks = " \t";

// SQL_NO_DATA does not count as success here; callers that expect it test for it first.
bool ok(SQLRETURN code) { return code == SQL_SUCCESS || code == SQL_SUCCESS_WITH_INFO; }

// The text is not used as a format, so percent signs in data come out unchanged.
void print(const std::string& text) { std::fputs(text.c_str(), stdout); }

// A fatal ODBC failure; the session ends and the program exits with 1.
struct Fatal {};

struct Column {
  std::string name;
  SQLSMALLINT sql_type;
  int width;
};

// Owns the three ODBC handles. A null handle is one not yet made or already freed, which lets
// close run after a partial open and run twice.
class Session {
 public:
  // After a failure the clean-up is still tried; a failure of it is reported, not raised again.
  ~Session() {
    // An exception that leaves a destructor during unwinding would terminate the program, so Fatal
    // stops here. After a close that succeeded this second call finds nothing to do.
    try {
      close();
    } catch (const Fatal&) {
    }
  }

  void open(const std::string& data_source) {
    check(SQLAllocEnv(&env_), Step::kAllocEnv);
    check(SQLAllocConnect(env_, &dbc_), Step::kAllocConnect);
    std::string name = data_source, empty;
    check(SQLConnect(dbc_, text(name), SQL_NTS, text(empty), SQL_NTS, text(empty), SQL_NTS),
          Step::kConnect);
    // Set only once the connection stands, so that close does not disconnect one that was never
    // made.
    connected_ = true;
    check(SQLAllocStmt(dbc_, &stmt_), Step::kAllocStmt);
  }

  // Frees what open made, in reverse order; a failure is fatal all the same.
  void close() {
    if (stmt_) SQLFreeStmt(std::exchange(stmt_, nullptr), SQL_DROP);
    // The flag and the handles are cleared before the result is checked. If the disconnect fails
    // and raises, the destructor's call to close skips it and goes on to free the connection.
    if (std::exchange(connected_, false)) check(SQLDisconnect(dbc_), Step::kDisconnect);
    if (dbc_) check(SQLFreeConnect(std::exchange(dbc_, nullptr)), Step::kFreeConnect);
    if (env_) check(SQLFreeEnv(std::exchange(env_, nullptr)), Step::kFreeEnv);
  }

  // An error in the statement itself is printed but not raised, so a typing mistake does not end
  // the session. SQL_SUCCESS_WITH_INFO prints its message and then the rows.
  void execute(std::string& statement) {
    const SQLRETURN code = SQLExecDirect(stmt_, text(statement), SQL_NTS);
    // Information about a statement that ran is shown before its rows; "no data" is no error.
    if (code != SQL_SUCCESS && code != SQL_NO_DATA) print_error(code);
    if (ok(code)) print_rows();
    // Closes the cursor but keeps the handle for the next statement; with a cursor still open, the
    // next SQLExecDirect would be refused.
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }

 private:
  static SQLCHAR* text(std::string& value) { return reinterpret_cast<SQLCHAR*>(value.data()); }

  void check(SQLRETURN code, Step step) {
    if (ok(code)) return;
    print(sts_format("SQL ERROR: %d at LINE %d\n", code, static_cast<int>(step)));
    print_error(code);
    throw Fatal{};
  }

  void print_error(SQLRETURN code) {
    print(sts_format(">>> Error : %d\n", code));
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::vector<SQLCHAR> message(kMessageSize);
    SQLSMALLINT length = 0;
    if (ok(SQLError(env_, dbc_, stmt_, state, &native, message.data(),
                    static_cast<SQLSMALLINT>(message.size()), &length))) {
      print(sts_format("STATE %s, native err %d, msg: %s\n", reinterpret_cast<char*>(state), native,
                       reinterpret_cast<char*>(message.data())));
    }
  }

  // ODBC numbers columns from 1. A statement without a result set has a count of 0 and gives an
  // empty list, on which print_rows prints nothing.
  std::vector<Column> describe() {
    SQLSMALLINT count = 0;
    check(SQLNumResultCols(stmt_, &count), Step::kNumResultCols);
    std::vector<Column> columns;
    for (SQLUSMALLINT number = 1; number <= count; ++number) {
      SQLCHAR name[kColumnNameSize] = {};
      SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      check(SQLDescribeCol(stmt_, number, name, kColumnNameSize, &name_length, &type, &size,
                           &digits, &nullable),
            Step::kDescribeCol);
      // The heading may widen a column, up to kNameWidth. An SQL_BIT column needs 1 character, but
      // with a name of 30 it becomes 20 wide; an SQL_INTEGER column named "id" stays at 11.
      const int shown = std::min<int>(name_length, kNameWidth);
      columns.push_back(
          {reinterpret_cast<char*>(name), type, std::max(minimum_width(type), shown)});
    }
    return columns;
  }

  void print_rows() {
    const std::vector<Column> columns = describe();
    if (columns.empty()) return;
    static constexpr std::string_view kDashes = "--------------------------------";
    for (const Column& column : columns) print(left(column.name, column.width));
    print("\n");
    // left cuts the dashes to the column's width, so each rule is as wide as its column up to the
    // length of kDashes.
    for (const Column& column : columns) print(left(kDashes, column.width));
    print("\n");
    while (true) {
      const SQLRETURN code = SQLFetch(stmt_);
      // The end of the rows must be caught before check, which would treat it as fatal.
      if (code == SQL_NO_DATA) break;
      check(code, Step::kFetch);
      for (SQLUSMALLINT number = 1; number <= columns.size(); ++number) {
        print(cell(number, columns[number - 1]));
      }
      print("\n");
    }
    print("\n");
  }

  std::string cell(SQLUSMALLINT number, const Column& column) {
    const SQLSMALLINT c_type = application_type(column.sql_type);
    CellValue value = {};
    SQLLEN indicator = 0;
    // A longer value arrives cut to the buffer with SQL_SUCCESS_WITH_INFO, which check accepts.
    // For text, 33 bytes hold 32 characters and the terminator.
    check(SQLGetData(stmt_, number, c_type, value.bytes, kValueSize, &indicator), Step::kGetData);
    const CellText shown = cell_text(c_type, value, indicator, column.width);
    return field(shown.text, column.width, shown.left_aligned);
  }

  static std::string left(std::string_view text, int width) { return field(text, width, true); }

  // `text` padded to `width` characters, then a blank. Text is cut to the width, but a number
  // is shown whole, since a part of it would be another number.
  static std::string field(std::string_view text, int width, bool left_aligned) {
    if (left_aligned) text = text.substr(0, width);
    // The size is made an int so that a number wider than its column gives a negative difference,
    // which max turns into no padding, and not a huge unsigned one.
    const std::string padding(std::max<int>(width - static_cast<int>(text.size()), 0), ' ');
    return (left_aligned ? std::string(text) + padding : padding + std::string(text)) + ' ';
  }

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
  bool connected_ = false;
};

// Only four characters are compared, the length of both commands, because the line still carries
// its line end and perhaps a topic or a semicolon.
bool is_command(std::string_view line, std::string_view command) {
  return aocncasecmp(aoctrimleft(line, kBlanks), command, 4) == 0;
}

// The variable may list several homes separated by semicolons; one that has the file is enough.
bool help_file_exists() {
  const std::string homes = rvs_getenv_registry("RAVONEL_HOME").value_or("");
  for (const std::string_view home : split(homes, ';')) {
    if (!home.empty() && ft_filexists(std::string(home) + "/lib/sqlhelp.txt")) return true;
  }
  return false;
}

void print_help(std::string_view line) {
  line = aoctrimleft(line, kBlanks);
  // Drops the command word. If nothing follows it, find_first_of gives npos and min turns that
  // into the whole length. "help select;" leaves " select;", which the trim below makes "select".
  line.remove_prefix(std::min(line.size(), line.find_first_of(" \t\n;")));
  std::string topic(aoctrim(line, " \t\n;"));
  if (topic.empty()) topic = "summary";
  if (!help_file_exists()) return print("help file not found\n");
  char text[4096];
  if (succeeded(RvSQLGetSQLHelp(topic.c_str(), text, sizeof text))) return print(text);
  print(sts_format("No help found for '%s'\n", topic));
}

void prompt(int line_number) {
  if (line_number == 1) {
    print("rv_odbc>");
  } else {
    // Up to the hundredth line the number ends below the prompt's '>'.
    const char* format = line_number < 10    ? "      %d>"
                         : line_number < 100 ? "     %d>"
                                             : "    %d>";
    print(sts_format(format, line_number));
  }
  // The prompt has no line end, so a buffered stdout could hold it back while the program waits
  // for input.
  std::fflush(stdout);
}

// A line with its blanks before the line end removed; nothing at the end of the input.
std::optional<std::string> read_line() {
  char piece[8192];
  std::optional<std::string> line;
  // fgets returns a long line in pieces, which are joined until one brings the line end. The
  // optional stays empty only if nothing at all was read, which tells the end of the input from a
  // blank line.
  while (!(line && line->ends_with('\n')) && std::fgets(piece, sizeof piece, stdin) &&
         piece[0] != '\0') {
    (line ? *line : line.emplace()) += piece;
  }
  if (!line) return line;
  const bool ended = line->ends_with('\n');
  line->resize(aoctrimright(*line, " \t\n").size());
  // The trim took the line end too. It is put back so that the lines of a statement stay separated
  // and a blank line equals "\n".
  if (ended) *line += '\n';
  return line;
}

void run_loop(Session& session) {
  std::string statement;
  int line_number = 1;
  while (true) {
    prompt(line_number);
    const std::optional<std::string> line = read_line();
    if (!line) return;
    // Commands count only at the start of a statement; on later lines the same words are part of
    // the SQL.
    if (line_number == 1) {
      if (*line == "\n") continue;
      if (is_command(*line, "quit")) return;
      if (is_command(*line, "help")) {
        print_help(*line);
        continue;
      }
    }
    statement += *line;
    ++line_number;
    if (!aoctrimright(*line, " \t\n").ends_with(';')) continue;
    // The line ends in a semicolon, so the last one in the statement is the terminator. Earlier
    // ones stay: "a; b;" is sent as the single statement "a; b".
    statement.erase(statement.rfind(';'), 1);
    session.execute(statement);
    statement.clear();
    line_number = 1;
  }
}

}  // namespace

int odbc_run(const std::string& data_source) {
  try {
    Session session;
    session.open(data_source);
    run_loop(session);
    // Closed here and not left to the destructor, which would swallow a failure that has to give
    // status 1.
    session.close();
    return 0;
  } catch (const Fatal&) {
    return 1;
  }
}

}  // namespace rv::odbc
