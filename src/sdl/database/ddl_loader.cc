#include "sdl/database/ddl_loader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <regex>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/status.h"
#include "runtime/text.h"
#include "sdl/database/connection.h"
#include "sdl/database/schema_refusal.h"
#include "sdl/session/session.h"
#include "sql/common/script_scanner.h"

namespace rv {
namespace {

constexpr int kLineBufferSize = 32768;
constexpr size_t kReportedStatementLength = 4096;
constexpr uint32_t kCaretLimit = 129;
constexpr uint32_t kSeverityMask = 7;

enum Severity : uint32_t { kWarning = 0, kError = 2, kInformation = 3, kFatal = 4 };

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// A field of the statement's information; nothing when the statement has none.
std::optional<std::string> info(RvContext context, RvCtxHandle statement, RvSQLStmtInfo field) {
  char buffer[512] = {};
  uint32_t size = sizeof buffer;
  if (RvCtxSQLGetStmtInfo(context, statement, field, buffer, &size) != sts::SUCCESS ||
      buffer[0] == '\0') {
    return std::nullopt;
  }
  return std::string(buffer);
}

// A line holding only semicolons and blanks, with at least one semicolon.
bool only_semicolons(std::string_view line) {
  return line.find(';') != std::string_view::npos &&
         line.find_first_not_of("; \t\r\n") == std::string_view::npos;
}

bool only_blanks(const char* text) {
  for (; *text; ++text) {
    if (!std::isspace(static_cast<unsigned char>(*text))) return false;
  }
  return true;
}

void sdl_ddl_count_statement(SDLManager& session, RvCtxHandle statement) {
  RvSQLStmtType type = 0;
  if (RvCtxSQLGetStmtType(session.context, statement, &type) != sts::SUCCESS ||
      type != RVSQL_CREATE) {
    return;
  }
  const auto counted = [&](const char* what, const std::string& name) {
    if (session.verbosity >= 4) sdl_log_message(session.log, "Imported %s %s", what, name);
  };
  if (const auto dictionary = info(session.context, statement, RVSQL_INFO_DICTIONARY)) {
    ++session.dictionaryCount;
    counted("Entry Point Dictionary", *dictionary);
    return;
  }
  if (const auto index = info(session.context, statement, RVSQL_INFO_INDEX)) {
    ++session.indexCount;
    counted("Index", *index);
  } else if (const auto method = info(session.context, statement, RVSQL_INFO_METHOD)) {
    ++session.methodCount;
    counted("Method", *method);
    return;
  }
  if (const auto class_name = info(session.context, statement, RVSQL_INFO_CLASS)) {
    ++session.classCount;
    counted("Class", *class_name);
  }
}

// Whether a failed statement ends the script.
bool fatal(RvContext context, sts_status status, bool parse_only) {
  const uint32_t severity = status & kSeverityMask;
  if (severity == kWarning || severity == kInformation) return false;
  if (status == sts::NOSUCHMETHOD) return false;
  if (status == sts::CHECKERRORABORT && RvCtxGetCheckErrorStatus(context) == sts::CLASSEXISTS) {
    // That status ends the transaction, and with it every statement before this one.
    if (parse_only) return false;
    RvBoolean open = 0;
    (void)RvCtxIsTransactionInProgress(context, &open);
    return !open;
  }
  return true;
}

// The class that a statement makes or changes as it writes it, when its information does not name
// it; empty for a statement of no class.
std::string class_written_in(const std::string& statement) {
  static const std::regex kClassStatement(
      R"(^\s*(CREATE|ALTER|DROP)\s+CLASS\s+"?([A-Za-z0-9_.$]+)|\bON\s+"?([A-Za-z0-9_.$]+)|\bFOR\s+"?([A-Za-z0-9_.$]+))",
      std::regex::icase);
  std::smatch match;
  if (!std::regex_search(statement, match, kClassStatement)) return "";
  for (const int group : {2, 3, 4}) {
    if (match[group].matched) return match[group].str();
  }
  return "";
}

bool is_commit(const std::string& statement) {
  static const std::regex kCommit(R"(^\s*COMMIT\b)", std::regex::icase);
  return std::regex_search(statement, kCommit);
}

// The statement that just ran, with the schema objects that its information names.
DdlChange change_made(RvContext context, RvCtxHandle statement, int line, const std::string& text) {
  DdlChange change{line, info(context, statement, RVSQL_INFO_CLASS).value_or(""), text, {}};
  if (change.className.empty()) change.className = class_written_in(text);
  const auto add = [&](sts_status status, RvOid oid) {
    if (status == sts::SUCCESS && oid != 0) change.named.push_back(oid);
  };
  RvOid oid = 0;
  const std::string& cls = change.className;
  if (!cls.empty()) add(RvCtxGetClass(context, &oid, cls.c_str()), oid);
  if (const auto attribute = info(context, statement, RVSQL_INFO_ATTRIBUTE);
      attribute && !cls.empty()) {
    add(RvCtxGetClassAttribute(context, &oid, cls.c_str(), attribute->c_str()), oid);
  }
  if (const auto relationship = info(context, statement, RVSQL_INFO_RELATIONSHIP);
      relationship && !cls.empty()) {
    add(RvCtxGetClassRelationship(context, &oid, cls.c_str(), relationship->c_str()), oid);
  }
  if (const auto index = info(context, statement, RVSQL_INFO_INDEX)) {
    add(RvCtxGetIndex(context, &oid, index->c_str()), oid);
  }
  if (const auto dictionary = info(context, statement, RVSQL_INFO_DICTIONARY)) {
    add(RvCtxGetEntryPointDictionary(context, &oid, dictionary->c_str()), oid);
  }
  if (const auto method = info(context, statement, RVSQL_INFO_METHOD); method && !cls.empty()) {
    add(RvCtxGetClassMethod(context, &oid, cls.c_str(), method->c_str()), oid);
  }
  return change;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Whether `text` holds `word` between characters that no identifier takes, in any case.
bool holds_word(const std::string& text, const std::string& word) {
  if (word.empty()) return false;
  const auto is_name = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
  };
  for (size_t at = 0; at + word.size() <= text.size(); ++at) {
    if (!same_name(std::string_view(text).substr(at, word.size()), word)) continue;
    const bool before = at == 0 || !is_name(text[at - 1]);
    const bool after = at + word.size() == text.size() || !is_name(text[at + word.size()]);
    if (before && after) return true;
  }
  return false;
}

// The first line of the statement that made the change that `refusal` tells: the last one that
// names the member (the first quoted name of the words) among those of its class, else the last one
// of its class; 0 when none is.
int line_of_change(const std::vector<DdlChange>& changes, const SchemaRefusal& refusal) {
  if (refusal.fullClass.empty()) return 0;
  const std::string_view full = refusal.fullClass;
  const std::string_view simple =
      full.substr(full.rfind('.') == std::string_view::npos ? 0 : full.rfind('.') + 1);
  std::string member;
  if (const size_t open = refusal.text.find('"'); open != std::string::npos) {
    const size_t close = refusal.text.find('"', open + 1);
    if (close != std::string::npos) member = refusal.text.substr(open + 1, close - open - 1);
  }
  int line = 0, named = 0;
  for (const DdlChange& change : changes) {
    if (!same_name(change.className, full) && !same_name(change.className, simple)) continue;
    line = change.line;
    if (member != change.className && holds_word(change.text, member)) named = change.line;
  }
  return named != 0 ? named : line;
}

// The last statement that made or changed the first object of the message that any statement did.
const DdlChange* change_naming(const std::vector<DdlChange>& changes, std::string_view message) {
  for (const RvOid oid : sdl_objects_named_in(message)) {
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
      if (std::find(change->named.begin(), change->named.end(), oid) != change->named.end()) {
        return &*change;
      }
    }
  }
  return nullptr;
}

// The names that the script gives the classes of a refusal that the database can no longer read:
// a class as the last statement that made or changed it names it, or as the failing statement names
// the class that it removes.
SchemaRefusalNames names_in_script(const std::vector<DdlChange>& changes,
                                   const std::string& failing, const std::string& message) {
  SchemaRefusalNames names;
  names.name = [&changes, failing, message](RvOid object) {
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
      if (!change->className.empty() && !change->named.empty() && change->named.front() == object) {
        return change->className;
      }
    }
    static const std::regex kDropClass(R"(^\s*DROP\s+CLASS\s+([^\s;]+))", std::regex::icase);
    std::smatch match;
    const bool described = message.find(sts_format("<RvClass 0x%x>", object)) != std::string::npos;
    if (described && std::regex_search(failing, match, kDropClass)) return match[1].str();
    return std::string();
  };
  return names;
}

// A refusal at a commit, told at the line of the statement that made what it refuses: in the
// schema's words for a change that the instances of a class cannot follow.
bool sdl_ddl_refusal_at_statement(SDLManager& session, sts_status status,
                                  const std::string& message,
                                  const std::vector<DdlChange>& changes) {
  if (const std::optional<SchemaRefusal> refusal = sdl_schema_refusal(
          session.context, status, message, names_in_script(changes, "", message))) {
    if (const int line = line_of_change(changes, *refusal); line != 0) {
      sdl_set_messagel(sts_format("\"%s\" : Execution failed at line %d\n%s\n", session.schemaFile,
                                  line, refusal->text));
      return true;
    }
  }
  const DdlChange* change = change_naming(changes, message);
  if (!change) return false;
  std::string shown = change->text;
  if (shown.size() > kReportedStatementLength) {
    shown = shown.substr(0, kReportedStatementLength) + " ...";
  }
  sdl_set_messagel(sts_format("\"%s\" : Execution failed at line %d\n%s\n%s\n", session.schemaFile,
                              change->line, message, shown));
  return true;
}

}  // namespace

std::string sdl_ddl_error_text(SDLManager& session, RvCtxHandle statement, const std::string& error,
                               int lines_read, int first_line, const std::string& statement_text,
                               bool warning) {
  RvContext context = session.context;
  std::string position, caret, lines, compilation;
  long column_at = 0;
  if (const auto column = info(context, statement, RVSQL_INFO_ERROR_COLUMN)) {
    const long at = std::atol(column->c_str());
    if (at > 0) {
      position = sts_format(" - Position %s", *column);
      if (static_cast<uint32_t>(at) < kCaretLimit) {
        column_at = at;
        caret = "^";
      }
    }
  }
  RvSQLStmtType type = 0;
  (void)RvCtxSQLGetStmtType(context, statement, &type);
  const std::optional<std::string> line = info(context, statement, RVSQL_INFO_ERROR_LINE);
  // The report names the line of the fault where it is known, not the statement's last.
  int at_line = lines_read;
  if (type == RVSQL_FAILED && line) {
    const std::optional<std::string> former = info(context, statement, RVSQL_INFO_FORMER_TYPE);
    const int former_type = former ? std::atoi(former->c_str()) : 0;
    if (former_type == RVSQL_SELECT || former_type == RVSQL_CREATE ||
        former_type == RVSQL_PARSING) {
      at_line = std::atoi(line->c_str()) + first_line;
      lines = sts_format(" - File Line %d", at_line);
    }
  }
  if (line) lines += sts_format(" - Statement Line %s", *line);
  if (type == RVSQL_COMPILE) {
    compilation = sts_format("Compilation error in method \"%s\" for \"%s\"",
                             info(context, statement, RVSQL_INFO_METHOD).value_or(""),
                             info(context, statement, RVSQL_INFO_CLASS).value_or(""));
    caret.clear();
  }
  const char* kind = warning ? "Warning" : "Execution failed";
  if (position.empty() && lines.empty() && compilation.empty()) {
    return sts_format("\"%s\" : %s at line %d\n%s\n", session.schemaFile, kind, at_line, error);
  }
  // The caret stands under the statement's line that holds the fault.
  std::string shown = warning ? "" : statement_text;
  const int statement_line = line ? std::atoi(line->c_str()) : 0;
  size_t caret_at = shown.size();
  if (!caret.empty() && statement_line > 0) {
    size_t end = shown.find('\n');
    for (int n = 1; n < statement_line && end != std::string::npos; ++n) {
      end = shown.find('\n', end + 1);
    }
    if (end != std::string::npos) caret_at = end;
  }
  if (!caret.empty()) {
    const size_t start = caret_at == 0 ? std::string::npos : shown.rfind('\n', caret_at - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    const std::string_view line = std::string_view(shown).substr(from, caret_at - from);
    caret = caret_indent(line, static_cast<size_t>(column_at - 1)) + caret;
  }
  const std::string before = shown.substr(0, caret_at);
  const std::string after = caret_at < shown.size() ? shown.substr(caret_at) : "";
  return sts_format("\"%s\" : %s at line %d\n%s\n%s%s%s\n%s\n%s%s\n", session.schemaFile, kind,
                    at_line, error, compilation, lines, position, before, caret, after);
}

int sdl_ddl_run_statements(SDLManager& session, bool parse_only, std::vector<DdlChange>* changes) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(session.schemaFile.c_str(), "r"));
  if (!file) {
    sdl_set_messagel(std::strerror(errno));
    return 0;
  }
  RvContext context = session.context;
  RvCtxHandle statement = 0;
  if (!sdl_check_status(session.log, RvCtxSQLAllocStmt(context, &statement), context)) return 0;
  session.classCount = session.indexCount = session.dictionaryCount = session.methodCount = 0;

  std::vector<char> line(kLineBufferSize);
  std::string text;
  int lines_read = 0, statement_lines = 0, blank_lines = 0, first_line = 0;
  // Cuts the statements where the SQL lexer ends them: a method's body is one statement up to the
  // END of its BEGIN, wherever on their lines the two stand.
  StatementScanner scanner;
  // Runs the statement in `text`; false when it ends the script.
  const auto run = [&]() {
    uint32_t comment_lines = 0;
    const char* cleared = RvSQLClearHeaderComments(text.c_str(), &comment_lines);
    // The statement without the terminator and the line end after it, which are the script's: a
    // method keeps the source that it was written with, and exports again as it was.
    std::string statement_text = cleared ? cleared : "";
    while (!statement_text.empty() &&
           std::isspace(static_cast<unsigned char>(statement_text.back()))) {
      statement_text.pop_back();
    }
    if (!statement_text.empty() && statement_text.back() == ';') statement_text.pop_back();
    const char* body = statement_text.c_str();
    const sts_status status = parse_only ? RvCtxSQLParse(context, statement, body)
                                         : RvCtxSQLExecDirect(context, statement, body);
    if (status != sts::SUCCESS && (status & 1) == 0) {
      const char* message = RvCtxError(context);
      const std::string error = message ? message : sts_msgl(status);
      if (fatal(context, status, parse_only)) {
        // What a commit refuses is told at the line of the statement that made it; any other
        // statement's refusal at its own, in the schema's words where it has them.
        const int first = first_line + blank_lines + static_cast<int>(comment_lines) + 1;
        if (changes && is_commit(statement_text) &&
            sdl_ddl_refusal_at_statement(session, status, error, *changes)) {
          return false;
        }
        if (!parse_only && !is_commit(statement_text)) {
          static const std::vector<DdlChange> kNoChanges;
          if (const std::optional<SchemaRefusal> refusal = sdl_schema_refusal(
                  session.context, status, error,
                  names_in_script(changes ? *changes : kNoChanges, statement_text, error))) {
            sdl_set_messagel(sts_format("\"%s\" : Execution failed at line %d\n%s\n",
                                        session.schemaFile, first, refusal->text));
            return false;
          }
        }
        std::string shown = body;
        if (shown.size() > kReportedStatementLength) {
          shown = shown.substr(0, kReportedStatementLength) + " ...";
        }
        sdl_set_messagel(sdl_ddl_error_text(
            session, statement, error, lines_read,
            first_line + blank_lines + static_cast<int>(comment_lines), shown, false));
        return false;
      }
      sdl_log_messagel(
          session.log,
          sdl_ddl_error_text(session, statement, error, lines_read,
                             first_line + blank_lines + static_cast<int>(comment_lines), "", true));
    }
    sdl_ddl_count_statement(session, statement);
    if (changes) {
      const int first = first_line + blank_lines + static_cast<int>(comment_lines) + 1;
      if (is_commit(statement_text)) {
        changes->clear();
      } else {
        changes->push_back(change_made(context, statement, first, statement_text));
      }
    }
    text.clear();
    scanner = StatementScanner();
    first_line = lines_read;
    blank_lines = 0;
    statement_lines = 0;
    return true;
  };
  // A statement that has ended runs once a line shows what follows it: a further ';' on a line of
  // its own still belongs to it, as the scanner would have it in one piece. A method whose source
  // ends with its own ';' is written so, with the script's terminator on the next line.
  bool ended = false;
  int held_blank_lines = 0;
  const auto run_ended = [&]() {
    ended = false;
    if (!run()) return false;
    blank_lines = held_blank_lines;
    lines_read += std::exchange(held_blank_lines, 0);
    return true;
  };
  bool completed = true;
  while (RvSQLReadQuery(line.data(), kLineBufferSize, file.get())) {
    const size_t length = std::strlen(line.data());
    const bool whole_line = length < static_cast<size_t>(kLineBufferSize - 1) ||
                            (length > 0 && line[length - 1] == '\n');
    if (ended && std::strcmp(line.data(), "\n") == 0) {
      ++held_blank_lines;
      continue;
    }
    if (ended && only_semicolons(line.data())) {
      text.append(static_cast<size_t>(held_blank_lines), '\n');
      lines_read += std::exchange(held_blank_lines, 0);
      ended = false;
    } else if (ended && !(completed = run_ended())) {
      break;
    }
    if (whole_line) ++lines_read;
    if (text.empty() && std::strcmp(line.data(), "\n") == 0) {
      ++blank_lines;
      continue;
    }
    text += line.data();
    if (whole_line) ++statement_lines;
    scanner.Feed(line.data());
    ended = scanner.is_at_end();
  }
  if (completed && ended) completed = run_ended();
  if (completed && !text.empty()) {
    // A last statement without its terminator runs too, unless it is only blanks and comments.
    const char* body = RvSQLClearHeaderComments(text.c_str(), nullptr);
    if (body && !only_blanks(body)) completed = run();
  }
  const sts_status freed = RvCtxSQLFreeStmt(context, statement);
  if (!completed) return 0;
  return sdl_check_status(session.log, freed, context);
}

int sdl_ddl_execute_script(SDLManager& session) {
  if (std::unique_ptr<FILE, FileCloser> file(std::fopen(session.schemaFile.c_str(), "r")); !file) {
    sdl_set_messagel(std::strerror(errno));
    return 0;
  }
  const sts_status connected = sdl_connect(session, SdlAccess::kDefinition);
  if (connected != sts::SUCCESS) {
    sdl_check_status(session.log, connected, session.context);
    sdl_disconnect(session);
    return 0;
  }
  std::vector<DdlChange> changes;
  int result = sdl_ddl_run_statements(session, false, &changes);
  if (result == 1) {
    RvBoolean open = 0;
    (void)RvCtxIsTransactionInProgress(session.context, &open);
    // The schema is checked at the commit, so its failure fails the load.
    if (open) {
      const std::string reason = sdl_message_buffer();
      const sts_status committed = RvCtxCommitTransaction(session.context, nullptr, nullptr);
      const char* refusal = committed == sts::SUCCESS ? nullptr : RvCtxError(session.context);
      if (refusal && sdl_ddl_refusal_at_statement(session, committed, refusal, changes)) {
        result = 0;
      } else {
        result = sdl_check_status(session.log, committed, session.context);
      }
      if (result == 1) sdl_set_messagel(reason);
    }
  }
  sdl_disconnect(session);
  return result;
}

int sdl_ddl_check_script(SDLManager& session) {
  if (!sdl_check_status(session.log, RvCtxAllocateContext(&session.context), nullptr)) return 0;
  RvContext context = session.context;
  const bool configured =
      sdl_check_status(session.log, RvCtxSetConnectionOption(context, RV_TOOL_FLAG, 0), context) &&
      sdl_check_status(session.log,
                       RvCtxSetConnectionOption(context, RV_DATA_ACCESS_MODE, DATA_DEFINITION),
                       context) &&
      sdl_check_status(session.log, RvCtxSetConnectionOption(context, RV_LOCK_WAIT_TIME, -1),
                       context);
  const int result = configured ? sdl_ddl_run_statements(session, true) : 0;
  const bool freed = sdl_check_status(session.log, RvCtxFreeContext(context), nullptr);
  session.context = nullptr;
  return result == 1 && freed ? 1 : 0;
}

}  // namespace rv
