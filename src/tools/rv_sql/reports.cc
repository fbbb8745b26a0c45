/*
 * Writes what the shell says after a statement: its result, the outcome of a parse, or an error
 * with a caret under the place at fault. report_result and report_parsed choose by statement type,
 * and the wording comes from the fields that Shell::info reads, where an empty string means that a
 * field is not there. Names come from those fields too, except in a RENAME, where tokens_of and
 * written_name take one from the statement's text. report_error turns a line and column within the
 * statement into those of the whole input.
 */
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "runtime/retry.h"
#include "runtime/text.h"
#include "sql/common/script_scanner.h"
#include "tools/rv_sql/shell.h"

namespace rv {
namespace {

constexpr std::string_view kUnknownResult = "**** Unknown result ****\n";

// After printed rows the line can read `3 Person object(s) selected (5 qualified), 4 row(s)`: the
// objects, the qualified count where it differs, and the rows where they outnumber the objects.
// With a selection no rows are printed, and the line ends in `into` and its name. When print_rows
// gives no count, no summary follows.
void report_query(const Shell& shell) {
  const std::string selection = shell.info(RVSQL_INFO_SELECTION);
  const std::optional<uint64_t> rows = selection.empty() ? print_rows(shell) : 0;
  if (!rows) return;

  const std::string objects = shell.info(RVSQL_INFO_NUM_OBJECTS);
  const std::string source_class = shell.info(RVSQL_INFO_CLASS);
  const std::string qualified = shell.info(RVSQL_INFO_NUM_QUALIFIED);
  const std::string row_class = shell.info(RVSQL_INFO_RESULT_CLASS);
  // A selection holds objects of the class that the query selects, such as REF(e) of a join.
  const std::string& selected_class =
      selection.empty() || row_class.empty() ? source_class : row_class;
  if (selected_class.empty()) {
    tool_print("%s object(s) selected", objects);
  } else {
    tool_print("%s %s object(s) selected", objects, selected_class);
  }
  if (!qualified.empty() && qualified != objects) tool_print(" (%s qualified)", qualified);
  if (!selection.empty()) return tool_print(" into %s\n", selection);

  // Rows of another class than the source are counted even when there are none; other rows only
  // when they outnumber the objects. An empty object count reads as 0 here.
  if (!row_class.empty() && row_class != source_class) {
    tool_print(*rows > 0 ? ", %d object %s row(s)" : ", %d %s row(s)", *rows, row_class);
  } else if (*rows > std::strtoull(objects.c_str(), nullptr, 10)) {
    tool_print(", %d row(s)", *rows);
  }
  tool_write("\n");
}

bool is_read_only(const Shell& shell) {
  return equal_ignoring_case(shell.info(RVSQL_INFO_READ_ONLY), "true");
}

struct SubjectKind {
  RvSQLStmtInfo field;
  const char* noun;
};

constexpr SubjectKind kDictionary = {RVSQL_INFO_DICTIONARY, "Entry Point Dictionary"};
constexpr SubjectKind kClass = {RVSQL_INFO_CLASS, "Class"};
constexpr SubjectKind kMethod = {RVSQL_INFO_METHOD, "Method"};
constexpr SubjectKind kNamespace = {RVSQL_INFO_NAMESPACE, "Namespace"};
constexpr SubjectKind kIndex = {RVSQL_INFO_INDEX, "Index"};
constexpr SubjectKind kAttribute = {RVSQL_INFO_ATTRIBUTE, "Attribute"};
constexpr SubjectKind kRelationship = {RVSQL_INFO_RELATIONSHIP, "Relationship"};
constexpr SubjectKind kSuperclass = {RVSQL_INFO_SUPERCLASS, "Superclass"};

// The first of these that the statement names, as in `Class "Person" `; else empty.
std::string subject(const Shell& shell, std::initializer_list<SubjectKind> kinds) {
  // The order of `kinds` decides when the statement has several of these fields. The result ends
  // in a blank or is empty, so callers can put it straight before a verb.
  for (const SubjectKind& kind : kinds) {
    const std::string name = shell.info(kind.field);
    if (!name.empty()) return sts_format("%s \"%s\" ", kind.noun, name);
  }
  return {};
}

// Of CREATE and DROP. A class may come with an index, and a method has a class.
std::string created_subject(const Shell& shell) {
  // subject takes the first name it finds, so the method has to stand before its class, and the
  // class before an index that comes with it.
  return shell.info(kIndex.field).empty() ? subject(shell, {kDictionary, kMethod, kClass})
                                          : subject(shell, {kDictionary, kClass, kIndex});
}

// IF EXISTS or IF NOT EXISTS has found nothing to do.
bool changed_nothing(const Shell& shell) { return shell.info(RVSQL_INFO_NUM_OBJECTS) == "0"; }

// `what` brings its own trailing blank, as in `Class "Person" exists already: nothing created`.
// For every type but CREATE, nothing to do means that the thing was not there.
void report_nothing_done(std::string_view what, RvSQLStmtType type, std::string_view verb) {
  if (what.empty()) return tool_print("Nothing %s\n", verb);
  tool_print(
      type == RVSQL_CREATE ? "%sexists already: nothing %s\n" : "%sdoes not exist: nothing %s\n",
      what, verb);
}

void report_creation(const Shell& shell, std::string_view verb) {
  std::string what = created_subject(shell);
  if (what.empty()) what = subject(shell, {kNamespace});
  // A count that the library does not give is empty, not "0", and so passes for a change.
  if (changed_nothing(shell)) return report_nothing_done(what, shell.statement_type(), verb);
  tool_print("%s%s\n", what, verb);
}

// The words, names and signs of a statement, as they stand in its text; a quoted name keeps its
// quotes, and a text or a comment is left out.
std::vector<std::string_view> tokens_of(std::string_view text) {
  struct Code {
    size_t at;
    char c;  // a blank for a comment
  };
  std::vector<Code> code;
  // The scanner passes over what is inside quotes, so a jump in `at` shows where it left something
  // out. `RENAME TO "a b";` gives four tokens: RENAME, TO, "a b" with its quotes, and the
  // semicolon.
  QuoteScanner().Scan(text, [&](size_t at, char c) { code.push_back({at, c}); });
  const auto is_word = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
  };
  std::vector<std::string_view> tokens;
  for (size_t i = 0; i < code.size(); ++i) {
    const auto [at, c] = code[i];
    if (c == '"' || c == '\'') {
      // What follows up to the next code is inside the quotes.
      const size_t end = i + 1 < code.size() ? code[i + 1].at : text.size();
      if (c == '"') tokens.push_back(text.substr(at, end - at));
    } else if (is_word(c)) {
      // A word goes on only while the offsets follow each other, so it cannot reach across skipped
      // text.
      size_t last = i;
      while (last + 1 < code.size() && code[last + 1].at == code[last].at + 1 &&
             is_word(code[last + 1].c)) {
        ++last;
      }
      tokens.push_back(text.substr(at, code[last].at + 1 - at));
      i = last;
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      tokens.push_back(text.substr(at, 1));
    }
  }
  return tokens;
}

// A name as it was written, `a.b` or `"a b"`, without the quotes that a name may stand in.
std::string written_name(std::span<const std::string_view> tokens) {
  std::string name;
  for (const std::string_view token : tokens) {
    if (token == ";") break;
    if (!token.starts_with('"')) {
      name += token;
      continue;
    }
    const std::string_view body = token.substr(1, token.size() >= 2 ? token.size() - 2 : 0);
    for (size_t i = 0; i < body.size(); ++i) {
      // A quote inside a name is written doubled or after a backslash: `"a""b"` and `"a\"b"` both
      // give a"b. Other backslashes stay.
      if ((body[i] == '"' || body[i] == '\\') && i + 1 < body.size() && body[i + 1] == '"') ++i;
      name += body[i];
    }
  }
  return name;
}

// Tokens keep their quotes, so a quoted name such as "to" is not taken for the keyword TO.
bool is_keyword(std::string_view token, std::string_view keyword) {
  return equal_ignoring_case(token, keyword);
}

// The name after the last TO of `... RENAME ... TO name`.
std::string new_name(std::string_view text) {
  const std::vector<std::string_view> tokens = tokens_of(text);
  const auto to = std::find_if(tokens.rbegin(), tokens.rend(),
                               [](std::string_view token) { return is_keyword(token, "TO"); });
  if (to == tokens.rend()) return {};
  // The base of a reverse iterator is the token after the one it shows, so the name starts right
  // behind TO; written_name ends it at a semicolon.
  return written_name({to.base(), tokens.end()});
}

// The name before RENAME in `ALTER NAMESPACE a.b RENAME TO c`.
std::string renamed_name(std::string_view text) {
  const std::vector<std::string_view> tokens = tokens_of(text);
  const auto rename = std::ranges::find_if(
      tokens, [](std::string_view token) { return is_keyword(token, "RENAME"); });
  if (rename == tokens.begin() || rename == tokens.end()) return {};
  // Steps back over one dot and one name at a time. In `ALTER NAMESPACE a.b RENAME TO c` it starts
  // at token 4 (from 0), `b`, finds the dot at 3, moves to `a` at 2, and stops because NAMESPACE
  // stands before that.
  auto begin = std::prev(rename);
  while (begin - tokens.begin() >= 2 && *std::prev(begin) == ".") begin -= 2;
  return written_name({begin, rename});
}

// Gives `Attribute "age" in class "Person" added`, `Superclass "Base" of class "Person" dropped`
// or `Class "Person" altered`. Without a class, the verb follows the name of a dictionary or a
// namespace.
void report_alteration(const Shell& shell, std::string_view verb) {
  const std::string owner = shell.info(kClass.field);
  if (changed_nothing(shell)) {
    const std::string what =
        owner.empty() ? subject(shell, {kDictionary, kNamespace}) : subject(shell, {kClass});
    return report_nothing_done(what, shell.statement_type(), verb);
  }
  if (owner.empty()) return tool_print("%s%s\n", subject(shell, {kDictionary, kNamespace}), verb);
  const std::string property = subject(shell, {kAttribute, kRelationship});
  const std::string superclass = subject(shell, {kSuperclass});
  if (!property.empty()) {
    tool_print("%sin class \"%s\" ", property, owner);
  } else if (!superclass.empty()) {
    tool_print("%sof class \"%s\" ", superclass, owner);
  } else {
    tool_print("Class \"%s\" ", owner);
  }
  tool_print("%s\n", verb);
}

// The library names what a RENAME renamed, and its new name stands last in the statement. That of
// a namespace is the one that the library names, and the old one stands before RENAME.
void report_rename(const Shell& shell, std::string_view text) {
  if (changed_nothing(shell)) return report_alteration(shell, "renamed");
  const std::string renamed = new_name(text);
  if (shell.info(kClass.field).empty() && !shell.info(kNamespace.field).empty()) {
    return tool_print("Namespace \"%s\" renamed to \"%s\"\n", renamed_name(text),
                      shell.info(kNamespace.field));
  }
  // When the text has no TO, the report does without the new name.
  if (renamed.empty()) return report_alteration(shell, "renamed");
  report_alteration(shell, sts_format("renamed to \"%s\"", renamed));
}

void report_commit(const Shell& shell) {
  const std::string version = shell.info(RVSQL_INFO_VERSION);
  tool_write("Transaction committed");
  tool_print(version.empty() ? "\n" : " (version %s)\n", version);
}

void report_compilation(const Shell& shell) {
  tool_print("%scompiled\n",
             shell.info(kMethod.field) == "__ALL__" ? "All methods " : subject(shell, {kMethod}));
}

// The mask of the events subscribed to or notified, or the time that a wait could take.
void report_event(const Shell& shell) {
  const std::string operation = shell.info(RVSQL_INFO_OPTION);
  const std::string value = shell.info(RVSQL_INFO_OPTION_VALUE);
  if (operation == "subscribe") return tool_print("Subscribed to events %s\n", value);
  if (operation == "unsubscribe") return tool_write("Unsubscribed from events\n");
  if (operation == "notify") return tool_print("Events %s notified\n", value);
  tool_print("Waited for events (time-out %s)\n", value);
}

// CREATE and DROP are not in the table because report_parsed names their subject itself. For
// another type that is not here the result is null, and report_parsed writes kUnknownResult.
const char* parsed_statement_name(RvSQLStmtType type) {
  static constexpr std::pair<RvSQLStmtType, const char*> kNames[] = {
      {RVSQL_SELECT, "Select"},
      {RVSQL_SET_TRANSACTION, "Set Transaction"},
      {RVSQL_SET_OPTION, "Set Option"},
      {RVSQL_DROP_SELECTION, "Drop Selection"},
      {RVSQL_COMMIT, "Commit Transaction"},
      {RVSQL_ROLLBACK, "Rollback Transaction"},
      {RVSQL_UPDATE, "Update"},
      {RVSQL_DELETE, "Delete"},
      {RVSQL_INSERT, "Insert"},
      {RVSQL_ALTER_ADD, "Alter Add"},
      {RVSQL_ALTER_DROP, "Alter Drop"},
      {RVSQL_ALTER_ALTER, "Alter Alter"},
      {RVSQL_ALTER_RENAME, "Alter Rename"},
      {RVSQL_CALL, "Call Method"},
      {RVSQL_BLOCK, "Block"},
      {RVSQL_COMPILE, "Compile Method"}};
  for (const auto& [named_type, name] : kNames) {
    if (named_type == type) return name;
  }
  return nullptr;
}

void print_status(sts_status status, std::string_view text) {
  tool_print(
      status == sts::UNRESOLVED_METHOD ? "Ravonel Warning %x: %s\n" : "Ravonel Error %x: %s\n",
      status, text);
}

// A commit that a check refuses leaves the transaction open, with the object at fault, so that it
// can be corrected: every later commit fails until it is, or until the transaction is rolled back.
// A commit that lost its connection leaves nothing open, and may have taken effect.
void report_open_transaction(const Shell& shell, sts_status status) {
  if (sts_is_connection_lost(status)) {
    tool_write(
        "The connection was lost before the commit answered: whether the transaction was "
        "committed is not known\n");
    return;
  }
  RvConnectionState state = RV_STATE_CONNECTED;
  if (failed(RvCtxGetConnectionState(shell.context, &state))) return;
  // In any other state no transaction is open, so there is nothing to advise.
  if (state != RV_STATE_TRANSACTION && state != RV_STATE_TRANNOMODIF) return;
  if (RvCtxGetInvalidObject(shell.context) != 0) {
    tool_write(
        "The transaction stays open with the object that the commit refused: correct it or "
        "delete it and COMMIT again, or ROLLBACK\n");
  } else {
    tool_write("The transaction stays open: COMMIT again, or ROLLBACK\n");
  }
}

}  // namespace

RvSQLStmtType Shell::statement_type() const {
  RvSQLStmtType type = 0;
  RvCtxSQLGetStmtType(context, statement, &type);
  return type;
}

// A failed call gives an empty string, which the reports take as "not there". It can also replace
// the message in the context, so a caller that needs the message has to read it first.
std::string Shell::info(RvSQLStmtInfo field) const {
  char text[2048];
  uint32_t size = sizeof text;
  return succeeded(RvCtxSQLGetStmtInfo(context, statement, field, text, &size)) ? text : "";
}

// Expects a statement that has run. `text` is the source of that statement, which only a RENAME
// needs.
void report_result(const Shell& shell, std::string_view text) {
  const auto report_count = [&](std::string_view format) {
    tool_print(format, shell.info(RVSQL_INFO_NUM_OBJECTS), shell.info(RVSQL_INFO_CLASS));
  };
  switch (shell.statement_type()) {
    case RVSQL_SELECT:
      return report_query(shell);
    case RVSQL_SET_TRANSACTION:
      return is_read_only(shell)
                 ? tool_print("Transaction read only started %s\n", shell.info(RVSQL_INFO_VERSION))
                 : tool_print("Transaction read write started %s\n",
                              shell.info(RVSQL_INFO_PRIORITY));
    case RVSQL_SET_OPTION:
      return tool_print("Option %s set: %s\n", shell.info(RVSQL_INFO_OPTION),
                        shell.info(RVSQL_INFO_OPTION_VALUE));
    case RVSQL_DROP_SELECTION:
      return tool_print("Selection \"%s\" dropped\n", shell.info(RVSQL_INFO_SELECTION));
    case RVSQL_COMMIT:
      return report_commit(shell);
    case RVSQL_ROLLBACK:
      return tool_write("Transaction aborted\n");
    case RVSQL_UPDATE:
      return report_count("%s %s object(s) updated\n");
    case RVSQL_DELETE:
      return report_count("%s %s object(s) deleted\n");
    case RVSQL_INSERT:
      return report_count("%s %s object inserted\n");
    case RVSQL_ALTER_ADD: {
      // The field that marks a read-only transaction is also set for some relationships: adding
      // one of these is reported as defined, anything else as added.
      const bool defines = !shell.info(kRelationship.field).empty() && is_read_only(shell);
      return report_alteration(shell, defines ? "defined" : "added");
    }
    case RVSQL_ALTER_DROP:
      return report_alteration(shell, "dropped");
    case RVSQL_ALTER_ALTER:
      return report_alteration(shell, "altered");
    case RVSQL_ALTER_RENAME:
      return report_rename(shell, text);
    case RVSQL_DROP:
      return report_creation(shell, "dropped");
    case RVSQL_CREATE:
      return report_creation(shell, "created");
    case RVSQL_CALL:
    case RVSQL_BLOCK:
      return print_returned_value(shell);
    case RVSQL_COMPILE:
      return report_compilation(shell);
    case RVSQL_EVENT:
      return report_event(shell);
    default:
      return tool_write(kUnknownResult);
  }
}

void report_parsed(const Shell& shell, std::string_view) {
  const RvSQLStmtType type = shell.statement_type();
  if (type == RVSQL_DROP || type == RVSQL_CREATE) {
    const std::string what = created_subject(shell);
    if (!what.empty())
      tool_print("%s %ssuccessfully parsed\n", type == RVSQL_DROP ? "Drop" : "Create", what);
  } else if (const char* name = parsed_statement_name(type)) {
    tool_print("%s statement successfully parsed\n", name);
  } else {
    tool_write(kUnknownResult);
  }
}

void report_status(const Shell& shell, sts_status status) {
  print_status(status, RvCtxError(shell.context));
}

namespace {

// A caret under the byte at `column` (from 1) of the statement's line `line` (from 1), where the
// terminal shows that line after its prompt.
std::string caret_line(const TypedStatement& statement, int line, int column) {
  std::string_view text = statement.text;
  for (int n = 1; n < line && text.find('\n') != std::string_view::npos; ++n) {
    text.remove_prefix(text.find('\n') + 1);
  }
  const std::string typed = (line == 1 ? statement.leading : "") + std::string(text);
  return std::string(prompt_text(statement.lines_before + line).size(), ' ') +
         caret_indent(typed, static_cast<size_t>(column - 1)) + "^\n";
}

}  // namespace

void report_error(const Shell& shell, const TypedStatement& statement, sts_status status) {
  // Asking for information that the statement lacks would replace the message.
  const std::string text = RvCtxError(shell.context);
  // atoi makes 0 of an empty field, so 0 stands for a place that is not known.
  int position = std::atoi(shell.info(RVSQL_INFO_ERROR_COLUMN).c_str());
  int line = std::atoi(shell.info(RVSQL_INFO_ERROR_LINE).c_str());
  // The line of a compile error is shown as the library counts it, without a shift and without a
  // caret.
  if (shell.statement_type() == RVSQL_COMPILE) {
    return tool_print(">>> Compile error at line %d in method %s for %s: %x [%s]\n", line,
                      shell.info(kMethod.field), shell.info(kClass.field), status, text);
  }
  if (position > 0 && line == 1) position += statement.columns_before;
  if (position > 0) tool_write(caret_line(statement, std::max(line, 1), position));
  if (line > 0) line += statement.lines_before;

  if (line == 0) {
    print_status(status, text);
  } else if (position > 0) {
    tool_print(">>> Error at line %d, position %d: %x [%s]\n", line, position, status, text);
  } else {
    tool_print(">>> Error at line %d: %x [%s]\n", line, status, text);
  }
  if (const std::string trace = shell.info(RVSQL_INFO_STACK_TRACE); !trace.empty()) {
    tool_print("Stack Trace: %s\n", trace);
  }
  // info gives the type as text, hence the comparison with to_string. Only after a failed commit
  // does the user also need to know what became of the transaction.
  if (shell.info(RVSQL_INFO_FORMER_TYPE) == std::to_string(RVSQL_COMMIT)) {
    report_open_transaction(shell, status);
  }
}

// Shows the first line of the statement, up to 60 characters. The dots mean that this line goes
// on, not that more lines follow.
void report_unfinished(const TypedStatement& statement) {
  constexpr size_t kShown = 60;
  std::string_view start = statement.text;
  start = start.substr(0, start.find('\n'));
  tool_print(">>> Error: the input ends before the statement does, which is not run: %s%s\n",
             start.substr(0, kShown), start.size() > kShown ? "..." : "");
}

}  // namespace rv
