// A hand-written longest-match scanner. The order of the tests below is the order of the rules'
// priorities: between two matches of one length the keyword wins over the identifier.

#include "sdl/odl/scanner.h"

#include <cstdlib>
#include <unordered_map>

#include "runtime/text.h"
#include "sdl/odl/parse_context.h"

namespace rv {
namespace {

// The whole position of one scan, replaced as a single value by odl_scanner_restart and
// odl_scanner_cleanup. Since `token` is a view into `input`, what odl_scanner_token_text hands out
// is good only until one of those two runs.
struct ScannerState {
  std::string input;
  size_t position = 0;
  bool at_line_start = true;
  std::vector<OdlTextEntry> pushed;  // by the last token
  std::string_view token;            // into `input`
};

ScannerState state;
int line = 1;

// kText pushes one text: the keyword's `pushed`, or the spelling found in the input when that is
// null. So RV_TRUE pushes "RV_TRUE", while RV_CLASS pushes "RvClass". kThenMarker has no such
// fallback and needs `pushed` to be set.
enum class Push { kNothing, kText, kThenMarker };

struct Keyword {
  int token;
  Push push = Push::kNothing;
  const char* pushed = nullptr;  // what kThenMarker pushes before the marker
};

// Built on the first call and shared by scan_word and OdlIsIdentifier, so the two cannot disagree
// on which words are reserved. The keys view string literals, which live as long as the program.
// Lookup is case-sensitive: "Set" is a keyword, "set" an identifier.
const std::unordered_map<std::string_view, Keyword>& keywords() {
  static const std::unordered_map<std::string_view, Keyword> table = {
      {"NULL", {ODL_NULL}},
      {"RvNull", {ODL_NULL}},
      {"RV_NULL", {ODL_NULL}},
      {"RV_CLASS_SEPARATOR", {CLASS_SEPARATOR}},
      {"Any", {ANY}},
      {"RvAny", {ANY}},
      {"Array", {ARRAY}},
      {"attribute", {ATTRIBUTE}},
      {"attribute_list", {ATTRIBUTE_LIST}},
      {"Bag", {BAG}},
      {"Boolean", {BOOLEAN}},
      {"RvBoolean", {BOOLEAN}},
      {"case", {CASE}},
      {"case_sensitive", {CASE_SENSITIVE, Push::kThenMarker, "RvCaseSensitive"}},
      {"Char", {CHAR}},
      {"RvChar", {CHAR}},
      {"class", {CLASS}},
      {"const", {CONST}},
      {"context", {CONTEXT}},
      {"criteria", {CRITERIA}},
      {"CXX_INCLUDE", {CXX_INCLUDE}},
      {"default", {DEFAULT}},
      {"Double", {DOUBLE}},
      {"RvDouble", {DOUBLE}},
      {"Enum", {ENUM}},
      {"entry_point_of", {ENTRY_POINT_OF}},
      {"exception", {EXCEPTION}},
      {"extent", {EXTENT}},
      {"FALSE", {ODL_FALSE, Push::kText}},
      {"RV_FALSE", {ODL_FALSE, Push::kText}},
      {"make_entry_function", {MAKE_ENTRY_FUNCTION}},
      {"Float", {FLOAT}},
      {"RvFloat", {FLOAT}},
      {"in", {IN}},
      {"inout", {INOUT}},
      {"interface_list", {INTERFACE_LIST}},
      {"interface", {INTERFACE}},
      {"inverse", {INVERSE}},
      {"key", {KEY}},
      {"keys", {KEYS}},
      {"List", {LIST}},
      {"Integer", {INTEGER}},
      {"RvInteger", {INTEGER}},
      {"Long", {LONG}},
      {"RvLong", {LONG}},
      {"module", {MODULE}},
      {"rv_attribute", {RV_ATTRIBUTE}},
      {"rv_classes", {RV_CLASSES}},
      {"rv_index", {RV_INDEX}},
      {"rv_entry_point_dictionary", {RV_ENTRY_POINT_DICTIONARY}},
      {"rv_instance_of", {RV_INSTANCE_OF}},
      {"rv_property", {RV_PROPERTY}},
      {"rv_relationship", {RV_RELATIONSHIP}},
      {"rv_method", {RV_METHOD}},
      {"rv_container_parameters", {RV_CONTAINER_PARAMETERS}},
      {"RV_ASCEND", {ASCEND}},
      {"Date", {DATE}},
      {"RvDate", {DATE}},
      {"RV_DESCEND", {DESCEND}},
      {"Interval", {INTERVAL}},
      {"RvInterval", {INTERVAL}},
      {"Numeric", {NUMERIC}},
      {"RvNumeric", {NUMERIC}},
      {"Timestamp", {TIMESTAMP}},
      {"RvTimestamp", {TIMESTAMP}},
      {"Byte", {BYTE}},
      {"Octet", {BYTE}},
      {"RvByte", {BYTE}},
      {"oneway", {ONEWAY}},
      {"order_by", {ORDER_BY}},
      {"out", {OUT}},
      {"property_list", {PROPERTY_LIST}},
      {"persistent", {PERSISTENT}},
      {"raises", {RAISES}},
      {"readonly", {READONLY}},
      {"relationship_list", {RELATIONSHIP_LIST}},
      {"relationship", {RELATIONSHIP}},
      {"Sequence", {SEQUENCE}},
      {"Set", {SET}},
      {"Short", {SHORT}},
      {"RvShort", {SHORT}},
      {"String", {STRING}},
      {"RvString", {STRING}},
      {"UTF8", {UTF8}},
      {"UTF16", {UTF16}},
      {"Text", {TEXT}},
      {"RvText", {TEXT}},
      {"Audio", {AUDIO}},
      {"RvAudio", {AUDIO}},
      {"Image", {IMAGE}},
      {"RvImage", {IMAGE}},
      {"Video", {VIDEO}},
      {"RvVideo", {VIDEO}},
      {"Bytes", {BYTES}},
      {"RvBytes", {BYTES}},
      {"Nullable", {NULLABLE}},
      {"RvNullable", {NULLABLE}},
      {"Struct", {STRUCT}},
      {"switch", {SWITCH}},
      {"transient", {TRANSIENT}},
      {"TRUE", {ODL_TRUE, Push::kText}},
      {"RV_TRUE", {ODL_TRUE, Push::kText}},
      {"typedef", {TYPEDEF}},
      {"union", {UNION}},
      {"unique_key", {UNIQUE_KEY, Push::kThenMarker, "RvUniqueKey"}},
      {"void", {VOID}},
      // Meta names: string literals that push the meta-schema's name.
      {"RV_CLASS", {STRING_LITERAL, Push::kText, "RvClass"}},
      {"RV_ATTRIBUTE", {STRING_LITERAL, Push::kText, "RvAttribute"}},
      {"RV_RELATIONSHIP", {STRING_LITERAL, Push::kText, "RvRelationship"}},
      {"RV_INDEX", {STRING_LITERAL, Push::kText, "RvIndex"}},
      {"RV_METHOD", {STRING_LITERAL, Push::kText, "RvMethod"}},
      {"RV_NAME", {STRING_LITERAL, Push::kText, "RvName"}},
      {"RV_BASIC_TYPE", {STRING_LITERAL, Push::kText, "RvBasicType"}},
      {"RV_DEFAULT_VALUE", {STRING_LITERAL, Push::kText, "RvDefaultValue"}},
      {"RV_CARDINALITY", {STRING_LITERAL, Push::kText, "RvCardinality"}},
      {"RV_CRITERIA_ORDER", {STRING_LITERAL, Push::kText, "RvCriteriaOrder"}},
      {"RV_UNIQUE_KEY", {STRING_LITERAL, Push::kText, "RvUniqueKey"}},
      {"RV_CASE_SENSITIVE", {STRING_LITERAL, Push::kText, "RvCaseSensitive"}},
      {"RV_MAKE_ENTRY_FUNCTION", {STRING_LITERAL, Push::kText, "RvMakeEntryFunction"}},
      {"RV_ATTRIBUTES", {STRING_LITERAL, Push::kText, "RvAttributes"}},
      {"RV_RELATIONSHIPS", {STRING_LITERAL, Push::kText, "RvRelationships"}},
      {"RV_SUCCESSOR_OF", {STRING_LITERAL, Push::kText, "RvSuccessorOf"}},
      {"RV_SUPERCLASSES", {STRING_LITERAL, Push::kText, "RvSuperclasses"}},
      {"RV_SUBCLASSES", {STRING_LITERAL, Push::kText, "RvSubclasses"}},
      {"RV_ATTRIBUTE_OF", {STRING_LITERAL, Push::kText, "RvAttributeOf"}},
      {"RV_RELATIONSHIP_OF", {STRING_LITERAL, Push::kText, "RvRelationshipOf"}},
      {"RV_INVERSE_RELATIONSHIP", {STRING_LITERAL, Push::kText, "RvInverseRelationship"}},
      {"RV_SUCCESSORS", {STRING_LITERAL, Push::kText, "RvSuccessors"}},
      {"RV_CLASSES", {STRING_LITERAL, Push::kText, "RvClasses"}},
      {"RV_INDEXES", {STRING_LITERAL, Push::kText, "RvIndexes"}},
      {"RV_CRITERIA", {STRING_LITERAL, Push::kText, "RvCriteria"}},
      {"RV_CRITERION_OF", {STRING_LITERAL, Push::kText, "RvCriterionOf"}},
      {"RV_ENTRY_POINT", {STRING_LITERAL, Push::kText, "RvEntryPoint"}},
      {"RV_ENTRY_POINT_OF", {STRING_LITERAL, Push::kText, "RvEntryPointOf"}},
  };
  return table;
}

bool is_word_start(char c) { return is_ascii_letter(c) || c == '_'; }
bool is_word_char(char c) { return is_word_start(c) || is_ascii_digit(c); }
bool is_hex_digit(char c) {
  return is_ascii_digit(c) || (ascii_upper(c) >= 'A' && ascii_upper(c) <= 'F');
}
bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

// Gives '\0' past the end, so callers can compare characters ahead without a bounds check. A NUL
// inside the input looks the same, which is why the end of the input is tested with more()
// instead.
char peek(size_t ahead = 0) {
  const size_t at = state.position + ahead;
  return at < state.input.size() ? state.input[at] : '\0';
}
bool more(size_t ahead = 0) { return state.position + ahead < state.input.size(); }

// Consumes `length` characters as the token's text, counting its newlines.
std::string_view take(size_t length) {
  // substr cuts a length that runs past the end, so `position` can reach the input's size but
  // never pass it.
  const std::string_view text = std::string_view(state.input).substr(state.position, length);
  for (const char c : text) {
    if (c == '\n') ++line;
  }
  state.position += text.size();
  // Only the last character consumed counts: after "\n" the flag is true, after an indenting space
  // it is false again. An empty take changes nothing.
  if (!text.empty()) state.at_line_start = text.back() == '\n';
  state.token = text;
  return text;
}

void push_text(std::string_view text) { state.pushed.push_back({std::string(text)}); }
// A default-built entry serves as the marker; an entry built from a string is a text.
void push_marker() { state.pushed.emplace_back(); }

// `at` is an offset from the current position, not from the start of the input. Nothing is
// consumed.
size_t digits_from(size_t at) {
  size_t count = 0;
  while (more(at + count) && is_ascii_digit(peek(at + count))) ++count;
  return count;
}

// [+-]?[0-9]+ and what may follow it: the longest of rules 177 to 184. 0 when none matches.
int scan_number(size_t& length) {
  // The sign alone is no number: without a digit after it the result is 0 and `length` stays
  // untouched.
  size_t at = (peek() == '+' || peek() == '-') ? 1 : 0;
  const size_t integer = digits_from(at);
  if (integer == 0) return 0;
  at += integer;
  // Length of an exponent at offset `from`, or 0 when no digit follows the E and its sign. In
  // "2E+3" the call at offset 1 gives 3; in "2E+" it gives 0, so the number ends as the integer 2
  // and the E starts the next token.
  const auto exponent = [&](size_t from) -> size_t {
    if (ascii_upper(peek(from)) != 'E') return 0;
    size_t sign = (peek(from + 1) == '+' || peek(from + 1) == '-') ? 1 : 0;
    const size_t count = digits_from(from + 1 + sign);
    return count ? 1 + sign + count : 0;
  };
  if (peek(at) == '.') {
    const size_t fraction = digits_from(at + 1);
    if (fraction > 0) {
      const size_t end = at + 1 + fraction;
      // For "1.5E3" the integer and fraction are one digit each, so `end` is 3, the exponent adds
      // 2, and the token is 5 characters long. An N is looked for only when there is no exponent.
      if (const size_t e = exponent(end)) {
        length = end + e;
        return FLOAT_LITERAL;
      }
      if (peek(end) == 'N') {
        length = end + 1;
        return NUMERIC_LITERAL;
      }
      length = end;
      return FLOAT_LITERAL;
    }
    // No digit follows the point: "12.N" is a numeric of 4 characters and "12." a float of 3. The
    // exponent is not tried here, so "1.E5" gives the float "1." and then the identifier E5.
    if (peek(at + 1) == 'N') {
      length = at + 2;
      return NUMERIC_LITERAL;
    }
    length = at + 1;
    return FLOAT_LITERAL;
  }
  if (const size_t e = exponent(at)) {
    length = at + e;
    return FLOAT_LITERAL;
  }
  if (peek(at) == 'N') {
    length = at + 1;
    return NUMERIC_LITERAL;
  }
  length = at;
  return INTEGER_LITERAL;
}

// A character literal: its length and value, or 0 when none starts here.
size_t scan_char(char& value) {
  // Three escape forms are tried in turn, and each must be closed by a quote to count. A form that
  // fails falls through to the next one and at last to the plain character below.
  if (peek(1) == '\\') {
    static constexpr std::string_view kEscapes = "ntvbrfa'\\\"";
    static constexpr char kValues[] = {'\n', '\t', '\v', '\b', '\r', '\f', '\a', '\'', '\\', '"'};
    const size_t escape = kEscapes.find(peek(2));
    if (more(2) && escape != std::string_view::npos && peek(3) == '\'') {
      value = kValues[escape];
      return 4;
    }
    // For '\x41' the digits end at offset 5, where the quote stands; "41" in base 16 is 65, the
    // letter A, and the length is 6 with both quotes.
    if (peek(2) == 'x') {
      size_t end = 3;
      while (more(end) && is_hex_digit(peek(end))) ++end;
      if (peek(end) == '\'') {
        const std::string digits = state.input.substr(state.position + 3, end - 3);
        value = static_cast<char>(std::strtol(digits.c_str(), nullptr, 16));
        return end + 1;
      }
    }
    // Octal digits start one place earlier than hex ones, as there is no x: '\101' is 65 as well.
    if (is_octal_digit(peek(2))) {
      size_t end = 2;
      while (more(end) && is_octal_digit(peek(end))) ++end;
      if (peek(end) == '\'') {
        const std::string digits = state.input.substr(state.position + 2, end - 2);
        value = static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
        return end + 1;
      }
    }
  }
  // A backslash can get here too: a quoted single backslash with no further quote behind it
  // matches no escape form and yields the backslash itself. A raw newline between the quotes is
  // refused.
  if (more(2) && peek(1) != '\n' && peek(2) == '\'') {
    value = peek(1);
    return 3;
  }
  return 0;
}

// The body of a string literal after its opening quote, up to the closing one or the end.
std::string read_string() {
  std::string value;
  while (more()) {
    char c = peek();
    // Consuming through take() keeps the line count right for a literal that spans several lines.
    take(1);
    if (c == '"') break;
    // A backslash that is the input's last character has nothing to escape and is kept as it is.
    if (c == '\\' && more()) {
      const char escaped = peek();
      take(1);
      switch (escaped) {
        case 'a':
          c = '\a';
          break;
        case 'b':
          c = '\b';
          break;
        case 'f':
          c = '\f';
          break;
        case 'n':
          c = '\n';
          break;
        case 'r':
          c = '\r';
          break;
        case 't':
          c = '\t';
          break;
        case 'v':
          c = '\v';
          break;
        case 'u':
          value += '\\';
          c = 'u';
          break;
        // Covers the escaped quote and backslash, and drops the backslash before any other
        // character. An escaped newline therefore stays in the value as a newline.
        default:
          c = escaped;
          break;
      }
    }
    value += c;
  }
  return value;
}

void skip_block_comment() {
  take(2);
  while (more()) {
    if (peek() == '*' && peek(1) == '/') {
      take(2);
      return;
    }
    take(1);
  }
}

int scan_word() {
  size_t word = 0;
  while (more(word) && is_word_char(peek(word))) ++word;
  // A dotted name is longer than the word it begins with.
  size_t dotted = 0;
  bool has_dot = false;
  if (is_word_start(peek()) || peek() == '.') {
    while (more(dotted) && (is_word_char(peek(dotted)) || peek(dotted) == '.')) {
      has_dot |= peek(dotted) == '.';
      ++dotted;
    }
  }
  // Dotted names are settled before the keyword lookup, so "Set.x" is one DOTTED_NAME and not SET
  // followed by more. A lone "." also ends up here, with `word` 0 and `dotted` 1.
  if (has_dot && dotted > word) {
    push_text(take(dotted));
    return DOTTED_NAME;
  }
  const std::string_view text = take(word);
  const auto found = keywords().find(text);
  if (found == keywords().end()) {
    push_text(text);
    return IDENTIFIER;
  }
  const Keyword& keyword = found->second;
  // push_text copies into a string of its own, so the entry does not depend on the input buffer.
  if (keyword.push == Push::kText) push_text(keyword.pushed ? keyword.pushed : text);
  if (keyword.push == Push::kThenMarker) {
    push_text(keyword.pushed);
    push_marker();
  }
  return keyword.token;
}

int scan_token() {
  while (more()) {
    const char c = peek();
    // Cleared on each round, so the text of skipped blanks and comments never passes for the
    // token's.
    state.token = {};
    if (c == '\n' || c == '\t' || c == ' ') {
      take(1);
      continue;
    }
    if (c == '/' && peek(1) == '/') {
      // The end of the input also ends the comment.
      size_t end = 2;
      while (more(end) && peek(end) != '\n') ++end;
      take(end);
      continue;
    }
    if (c == '/' && peek(1) == '*') {
      skip_block_comment();
      continue;
    }
    if (c == '#') {
      const std::string_view rest = std::string_view(state.input).substr(state.position);
      // These are prefix tests and hold anywhere on a line: "#lineage" gives LINE_DIRECTIVE and
      // leaves "age" to be scanned next.
      if (rest.starts_with("#ident")) {
        take(6);
        return IDENT_DIRECTIVE;
      }
      if (rest.starts_with("#line")) {
        take(5);
        return LINE_DIRECTIVE;
      }
      // Any other '#' counts only as the first character of a line; just that character is
      // consumed and the rest of the line is scanned as usual. Elsewhere it is dropped.
      if (state.at_line_start) {
        take(1);
        return LINE_DIRECTIVE;
      }
      take(1);
      continue;
    }
    if (c == ':' && peek(1) == ':') {
      take(2);
      return SCOPE;
    }
    if (c == '\'') {
      char value = 0;
      if (const size_t length = scan_char(value)) {
        take(length);
        // Built with an explicit length of 1, so that a value of '\0' still gives a text of one
        // character.
        push_text(std::string(1, value));
        return CHAR_LITERAL;
      }
      take(1);
      continue;
    }
    size_t length = 0;
    // A sign belongs to the number whenever a digit follows it directly: "a-1" scans as `a` and
    // the integer -1, while "a - 1" gives three tokens.
    if (is_ascii_digit(c) || ((c == '+' || c == '-') && is_ascii_digit(peek(1)))) {
      const int token = scan_number(length);
      push_text(take(length));
      return token;
    }
    if (c == '"') {
      const size_t start = state.position;
      take(1);
      const std::string value = read_string();
      // read_string consumes piece by piece and each take() overwrites the token, so the whole
      // span is set again here, quotes included.
      state.token = std::string_view(state.input).substr(start, state.position - start);
      state.pushed.push_back({value});
      return STRING_LITERAL;
    }
    if (is_word_start(c) || c == '.') return scan_word();
    static constexpr std::string_view kSingles = "%&()*+,-/:;<=>[]^{|}";
    // '/' and ':' arrive here only when they begin no comment and no "::". Each '>' is a token of
    // its own, so the end of "Set<String<20>>" needs no special care in the parser.
    take(1);
    if (kSingles.find(c) != std::string_view::npos) return static_cast<unsigned char>(c);
    // Any other character is dropped without a word.
  }
  state.token = {};
  return kOdlEnd;
}

}  // namespace

int odl_scanner_line() { return line; }
void odl_scanner_reset_line() { line = 1; }
void odl_scanner_set_line(int value) { line = value; }

void odl_scanner_restart(std::string text) {
  state = ScannerState{};
  state.input = std::move(text);
}

int odl_yylex() {
  // Texts that nobody fetched for the previous token are thrown away here, so they cannot mix with
  // the new token's.
  state.pushed.clear();
  return scan_token();
}

// Moves the list out: a second call for the same token returns an empty one.
std::vector<OdlTextEntry> odl_scanner_pushed() { return std::move(state.pushed); }

std::string_view odl_scanner_token_text() { return state.token; }

void odl_scanner_cleanup() { state = ScannerState{}; }

bool OdlIsIdentifier(std::string_view word) {
  if (word.empty() || !is_word_start(word.front())) return false;
  for (const char c : word) {
    if (!is_word_char(c)) return false;
  }
  // A dotted name has already failed in the loop, because '.' is no word character. What remains
  // is an identifier unless the scanner's own table reserves it.
  return !keywords().contains(word);
}

}  // namespace rv
