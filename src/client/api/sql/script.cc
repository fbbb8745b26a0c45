// The exported functions that cut SQL scripts into statements, and the one that reads the help.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "client/api/frame.h"
#include "client/api/sql/text_block.h"
#include "client/api/utility_frame.h"
#include "ravonel/sql.h"
#include "runtime/environment.h"
#include "runtime/files.h"
#include "runtime/text.h"
#include "sql/common/script_scanner.h"

using namespace rv;

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kBlanksAndReturns = " \t\r";
constexpr std::string_view kBlanksAndLineEnds = " \t\r\n";

// Takes the first line, with its newline, off `text`.
std::string_view take_line(std::string_view& text) {
  // With no newline, find gives npos and the whole text is the line. For an empty text size() - 1
  // wraps to npos as well, and the + 1 brings it back to 0.
  const std::string_view line = text.substr(0, std::min(text.find('\n'), text.size() - 1) + 1);
  text.remove_prefix(line.size());
  return line;
}

bool starts_ignoring_case(std::string_view text, std::string_view start) {
  return equal_ignoring_case(text.substr(0, start.size()), start);
}

// Finds the ';' that ends a text, as the lexer sees it.
class Scanner {
 public:
  bool is_in_code() const { return quotes_.is_in_code(); }

  // Gives the position of the ';' of `text` after which it has only blanks and comments.
  std::optional<size_t> Scan(std::string_view text) {
    std::optional<size_t> semicolon;
    // Later code overwrites the answer, so in "BEGIN a; END" the ';' is forgotten again and the
    // result is empty.
    quotes_.Scan(text, [&](size_t at, char c) {
      if (kBlanksAndLineEnds.find(c) != std::string_view::npos) return;
      after_semicolon_ = c == ';';
      semicolon = after_semicolon_ ? std::optional(at) : std::nullopt;
    });
    return semicolon;
  }

  // A comment that opens after the ';' belongs to the statement up to the line that closes it.
  bool EndsStatement(std::string_view line) {
    Scan(line);
    // While a quote or comment is open, the && stops before the exchange and the flag waits for a
    // later line. Once reported it is cleared, or a blank line after "COMMIT;" would end a second
    // statement.
    return is_in_code() && std::exchange(after_semicolon_, false);
  }

 private:
  QuoteScanner quotes_;
  bool after_semicolon_ = false;
};

// Whether the line is `word`, followed by one of the characters `followers`.
bool is_lone_word(std::string_view line, std::string_view word, std::string_view followers) {
  line = aoctrimleft(line, kBlanksAndReturns);
  if (!starts_ignoring_case(line, word)) return false;
  line = aoctrimleft(line.substr(word.size()), kBlanksAndReturns);
  // A bare word needs its newline: "BEGIN\n" matches and "BEGIN" does not. "END IF;" fails on the
  // 'I', and "BEGIN;" on the ';'.
  return !line.empty() && followers.find(line.front()) != followers.npos;
}

bool opens_block(std::string_view line) { return is_lone_word(line, "BEGIN", "\n-/"); }
bool closes_block(std::string_view line) { return is_lone_word(line, "END", "\n;"); }

// Joins lines until one ends the statement outside any BEGIN block. Only blank lines and
// indentation before a statement are dropped; inside it, line ends and comments stay.
std::vector<std::string> split_script(std::string script) {
  // Trailing blanks become a newline, so that the last line of "BEGIN\nEND \r" still counts as a
  // lone END.
  const size_t visible = aoctrimright(script, kBlanksAndReturns).size();
  if (visible != script.size()) script.replace(visible, script.npos, "\n");

  std::vector<std::string> statements;
  std::string statement;
  Scanner scanner;
  size_t depth = 0;
  for (std::string_view rest = script; !rest.empty();) {
    std::string_view line = take_line(rest);
    if (statement.empty()) {
      if (aoctrimleft(line, kBlanksAndLineEnds).empty()) continue;
      line = aoctrimleft(line, kBlanks);
    }
    statement += line;
    // Asks for the state before this line is scanned, so a BEGIN inside a quote or comment opened
    // on an earlier line does not count.
    if (scanner.is_in_code() && opens_block(line)) ++depth;
    // The END line of the outermost block ends the statement, with its ';' or without.
    const bool closes = scanner.is_in_code() && closes_block(line) && depth != 0 && --depth == 0;
    // Runs for lines inside a block too, because the scanner must see them all to follow the
    // quotes. Their ';' has no effect while `depth` is not 0.
    const bool ends = scanner.EndsStatement(line);
    if ((ends || (closes && scanner.is_in_code())) && depth == 0)
      statements.push_back(std::exchange(statement, {}));
  }
  // What is left never ended: a last statement without ';', an open quote or an unclosed block.
  if (!statement.empty()) statements.push_back(statement);
  return statements;
}

// -- Help

constexpr std::string_view kTopicPrefix = "sql> help";

std::string heading_of(std::string_view topic) {
  std::string words;
  for (const char c : topic) {
    const bool is_blank = kBlanks.find(c) != kBlanks.npos;
    // A run of blanks becomes one space, so "Drop \t class" gives "sql> help Drop class\n".
    if (!is_blank || !words.ends_with(' ')) words += is_blank ? ' ' : c;
  }
  return std::string(kTopicPrefix) + ' ' + words + '\n';
}

// The lines that fit in `size`, where each counts for one byte more than it has.
std::optional<std::string> find_topic(std::string_view help, std::string_view topic, size_t size) {
  const std::string heading = heading_of(topic);
  // Whole lines are compared, so the topic "drop class" passes over "sql> help drop". The loop
  // leaves `help` just below the heading.
  do {
    if (help.empty()) return std::nullopt;
  } while (!equal_ignoring_case(take_line(help), heading));

  std::string text;
  for (size_t total = 0; !help.empty() && !starts_ignoring_case(help, kTopicPrefix);) {
    const std::string_view line = take_line(help);
    // Grows for a line that is left out too, so no shorter line after it can slip in. With size
    // 15, "first\n" makes 7 and "second\n" makes 15, which is not below 15.
    total += line.size() + 1;
    if (total < size) text += line;
  }
  return text;
}

sts_status read_help_file(std::string& help) {
  const std::string homes = rvs_getenv_registry("RAVONEL_HOME").value_or("");
  for (const std::string_view home : split(homes, ';')) {
    const std::string path = std::string(home) + "/lib/sqlhelp.txt";
    // Opened to learn the kind of error: a missing or forbidden file passes the search on to the
    // next home, any other error ends it.
    const SystemError error = File().open(path);
    if (error.is_not_found() || error.is_access_denied()) continue;
    if (error || failed(ft_readfile(path, ReadMode::kText, help))) {
      return RvMakeError(nullptr, sts::OPDENIED);
    }
    return sts::SUCCESS;
  }
  return RvMakeError(nullptr, sts::NOTIMPLEMENTED);
}

}  // namespace

char* RvSQLReadQuery(char* buffer, int size, FILE* stream) {
  if (!buffer || !stream || !std::fgets(buffer, size, stream) || buffer[0] == '\0') return nullptr;
  const std::string_view line = buffer;
  // Blanks are cut only when the newline was read with room to spare. In a piece of a longer line
  // they may stand between two words.
  if (line.ends_with('\n') && line.size() + 1 < static_cast<size_t>(size)) {
    std::strcpy(buffer + aoctrimright(line, kBlanksAndLineEnds).size(), "\n");
  }
  return buffer;
}

int RvSQLEndOfSQLStmt(const char* line) {
  // Keeps its state from call to call, so the lines of a script must come in order and on one
  // thread.
  thread_local Scanner scanner;
  return line && scanner.EndsStatement(line);
}

int RvSQLIsCompoundBEGIN(const char* line) { return line && opens_block(line); }

int RvSQLIsCompoundEND(const char* line) { return line && closes_block(line); }

void RvSQLRemoveTerminatingSemiColon(char* text) {
  if (!text) return;
  // A new scanner starts in code, so `text` must begin outside quotes. Comments after the ';' are
  // cut off with it.
  if (const std::optional<size_t> semicolon = Scanner().Scan(text)) text[*semicolon] = '\0';
}

char* RvSQLClearHeaderComments(const char* text, uint32_t* lines) {
  if (!text) return nullptr;
  std::string_view rest = text;
  while (true) {
    // `rest` stays a suffix of `text`, so its data() points into the caller's string, at the
    // closing NUL when nothing but comments and blanks was there.
    rest.remove_prefix(std::min(rest.find_first_not_of(kBlanksAndLineEnds), rest.size()));
    if (!rest.starts_with("--")) break;
    take_line(rest);
  }
  if (lines) *lines = static_cast<uint32_t>(std::count(text, rest.data(), '\n'));
  return const_cast<char*>(rest.data());
}

sts_status RvSQLMSplitCommand(const char* script, char*** statements, uint32_t* count) {
  return api_call([&] {
    if (!script || !statements || !count) return RvMakeError(nullptr, sts::NULLPOINTER);
    *statements = nullptr;
    *count = 0;
    const std::vector<std::string> texts = split_script(script);
    *statements = make_text_block(texts).release();
    *count = static_cast<uint32_t>(texts.size());
    return sts::SUCCESS;
  });
}

sts_status RvSQLGetSQLHelp(const char* topic, char* buffer, uint32_t size) {
  return api_call([&] {
    if (!topic || !buffer) return RvMakeError(nullptr, sts::NULLPOINTER);
    std::string help;
    RV_TRY(read_help_file(help));
    const std::optional<std::string> text = find_topic(help, topic, size);
    if (!text) return RvMakeError(nullptr, sts::NOTIMPLEMENTED);
    deliver_text(*text, buffer, size);
    return sts::SUCCESS;
  });
}
