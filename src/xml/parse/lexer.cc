/*
 * Turns the blocks of an XmlInputSource into tokens, one for each NextToken call. NextToken peeks
 * at one character and passes it to the scan function of the current mode_, which gathers text in
 * text_ and ends in Emit, fixing the type and the mode for the next token. A scan step may instead
 * drop what it took, and NextToken goes round again, or fail, and NextToken reports it. Comments
 * and declarations stand inside other modes, so a field keeps the mode to go back to. Characters
 * once taken are not given back: a failed match leaves its beginning in the error token.
 */
#include "xml/parse/lexer.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>

#include "runtime/text.h"

namespace rv {

struct XMLLexer::Keyword {
  std::string_view text;
  TokenType type;
};

namespace {

using enum TokenType;
using Mode = XMLLexer::Mode;

// Takes an int so that the -1 which Peek gives at the end of input can be passed and fails the
// test. ASCII only: a byte of 128 or more is no letter, so a name stops before it.
bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_blank(int c) { return c == ' ' || c == '\t'; }
// No XML text holds a NUL byte: one is refused where it stands, and never cuts a value.
constexpr int kNul = 0;

// Names in tags: a letter or "_", then letters, digits, ".", "_" and "-".
bool is_tag_name_start(int c) { return is_letter(c) || c == '_'; }
bool is_tag_name(int c) { return is_letter(c) || is_digit(c) || c == '.' || c == '_' || c == '-'; }
// Names in declarations and instructions also take ":" and may begin with any of them.
bool is_declaration_name(int c) { return is_tag_name(c) || c == ':'; }
// Data of a processing instruction: all but blanks, line ends, "?" and ">".
bool is_pi_data(int c) {
  return !is_blank(c) && c != '\n' && c != '\r' && c != '?' && c != '>' && c != kNul;
}

// "yes" and "no" share one type, so a reader of the token must look at its text to tell them
// apart.
constexpr XMLLexer::Keyword kXmlDeclKeywords[] = {
    {"version", VERSION}, {"encoding", ENCODING}, {"standalone", SDDECL},
    {"yes", YES_NO},      {"no", YES_NO},
};
constexpr XMLLexer::Keyword kDoctypeKeywords[] = {
    {"SYSTEM", SYSTEM}, {"EMPTY", EMPTY}, {"ANY", ANY}};
constexpr XMLLexer::Keyword kElementKeywords[] = {{"EMPTY", EMPTY}, {"ANY", ANY}};
constexpr XMLLexer::Keyword kAttlistKeywords[] = {
    {"CDATA", STRING_TYPE},    {"ID", ID_TYPE},
    {"IDREF", IDREF_TYPE},     {"IDREFS", IDREFS_TYPE},
    {"ENTITY", ENTITY_TYPE},   {"ENTITIES", ENTITIES_TYPE},
    {"NMTOKEN", NMTOKEN_TYPE}, {"NMTOKENS", NMTOKENS_TYPE},
};

// Compares the whole run of name characters, exactly and with case, so a keyword that only begins
// a name does not match: "IDREFS" gives IDREFS_TYPE, but "IDREFSX" and "idrefs" give `otherwise`.
TokenType keyword_or(std::string_view text, std::span<const XMLLexer::Keyword> keywords,
                     TokenType otherwise) {
  for (const XMLLexer::Keyword& keyword : keywords) {
    if (keyword.text == text) return keyword.type;
  }
  return otherwise;
}

// Shared by all lexers of the process and atomic because lexers may be made on one thread while
// another sets it. A lexer copies it once, when constructed, so a later change does not reach
// lexers that already exist.
std::atomic<FILE*> default_diagnostics = stderr;

}  // namespace

XMLLexer::XMLLexer(XmlInputSource& input) : input_(input), diagnostics_(default_diagnostics) {}

void XMLLexer::SetDefaultDiagnostics(FILE* stream) { default_diagnostics = stream; }

int XMLLexer::Peek() {
  // Loads the next block only when the current one is used up. An empty block means the end or a
  // failed read; at_end_ then stays set, so Fill is not asked again, and NextToken asks Failed
  // which of the two it was.
  if (at_ == block_.size()) {
    if (at_end_) return -1;
    block_ = input_.Fill();
    at_ = 0;
    if (block_.empty()) {
      at_end_ = true;
      return -1;
    }
  }
  // Without the cast, a byte of 0xFF would come out as -1 where char is signed and pass for the
  // end of input.
  return static_cast<unsigned char>(block_[at_]);
}

// Takes the character that Peek saw.
void XMLLexer::Take() {
  // Indexes the block unchecked, so a Peek that returned a character must come first: only Peek
  // moves on from a block that is used up.
  const char c = block_[at_++];
  // Only line feeds count: "\r\n" is one line end and a lone carriage return is none.
  if (c == '\n') ++line_;
  text_ += c;
}

// Copies whole runs instead of single characters, and goes on into the next block when a run
// reaches the end of this one. With the blocks "ab" and "c>" and a name predicate, text_ gets
// "ab", then "c", and ">" is left. It may take nothing, so callers that emit a token must know
// that the first character fits.
template <class Predicate>
void XMLLexer::TakeWhile(Predicate accepts) {
  while (Peek() >= 0) {
    const size_t start = at_;
    while (at_ < block_.size() && accepts(static_cast<unsigned char>(block_[at_]))) ++at_;
    const std::string_view taken = block_.substr(start, at_ - start);
    // The run bypasses Take, so its line feeds are counted here.
    line_ += static_cast<uint32_t>(std::ranges::count(taken, '\n'));
    text_ += taken;
    if (at_ < block_.size()) return;
  }
}

// Takes the characters of `rest` while they come; false when another came first.
bool XMLLexer::TakeRest(std::string_view rest) {
  // What matched before the mismatch stays taken and in text_, while the character that differs is
  // left for the next token. At the end of input Peek gives -1, which equals no character, so the
  // result is false.
  for (const char c : rest) {
    if (Peek() != static_cast<unsigned char>(c)) return false;
    Take();
  }
  return true;
}

XMLLexer::Step XMLLexer::Emit(TokenType type, Mode next) {
  type_ = type;
  mode_ = next;
  return Step::kToken;
}

void XMLLexer::Report(std::string_view what) {
  // Counted even when diagnostics_ is null. The message shows line_ as it stands after the text
  // taken, while the token returned carries the line where it began.
  ++errors_;
  if (diagnostics_) {
    fprintf(diagnostics_, "%s near line %u (text was '%.*s')\n", what.data(), line_,
            static_cast<int>(text_.size()), text_.data());
  }
}

SimpleToken XMLLexer::NextToken() {
  for (;;) {
    // Clears what a dropped step left behind, and also gives text_ a known state after the last
    // token moved it out.
    text_.clear();
    const uint32_t line = line_;
    const int c = Peek();
    if (c < 0) {
      // Asked before Eof is returned, so that a document cut short by a failed read does not pass
      // for a complete one.
      if (input_.Failed()) {
        text_ = "read error";
        Report("invalid input");
        return {LEXICAL_ERROR, std::move(text_), line};
      }
      if (mode_ != Mode::COMMENT) return {Eof, {}, line};
      // Leaving the comment mode makes the error come once: the next call finds the same end in
      // another mode and returns Eof.
      mode_ = comment_return_;
      text_ = "<!--";
      Report("unterminated comment");
      return {LEXICAL_ERROR, std::move(text_), comment_line_};
    }
    // Handled before Scan because the runs for instruction data, quoted values and content stop at
    // NUL. Reaching one of them with NUL as the first character would emit an empty token without
    // moving on, again and again. Inside a comment NUL is dropped like other text.
    if (c == kNul && mode_ != Mode::COMMENT) {
      Take();
      text_ = "\\0";
      Report("NUL byte, which is not a character of XML,");
      return {LEXICAL_ERROR, std::move(text_), line};
    }
    switch (Scan(c)) {
      case Step::kToken:
        return {type_, std::move(text_), line};
      case Step::kDrop:
        break;
      case Step::kError:
        Report("invalid token");
        // In a comment the mode is still COMMENT after an error, so scanning goes on and the
        // caller sees no token for it.
        if (mode_ != Mode::COMMENT) return {LEXICAL_ERROR, std::move(text_), line};
        break;
    }
  }
}

XMLLexer::Step XMLLexer::Scan(int c) {
  switch (mode_) {
    case Mode::START:
      return ScanStart(c);
    case Mode::COMMENT:
      return ScanComment(c);
    case Mode::XMLDECL:
      return ScanXmlDecl(c);
    case Mode::PITARGET:
      return ScanPiTarget(c);
    case Mode::PIDATA:
      return ScanPiData(c);
    case Mode::DOCTYPE:
      return ScanDoctype(c);
    case Mode::ELEMENTDECL:
      return ScanElementDecl(c);
    case Mode::ATTLISTDECL:
      return ScanAttlistDecl(c);
    case Mode::DEFAULTVALUE_S:
      return ScanQuoted(c, '\'', S_QUOT, ATTVALUE_S, Mode::ATTLISTDECL);
    case Mode::DEFAULTVALUE_D:
      return ScanQuoted(c, '"', D_QUOT, ATTVALUE_D, Mode::ATTLISTDECL);
    case Mode::TAGVALUE:
      return ScanTagValue(c);
    case Mode::TAGVALUE_S:
      return ScanQuoted(c, '\'', S_QUOT, ATTVALUE_S, Mode::START);
    case Mode::TAGVALUE_D:
      return ScanQuoted(c, '"', D_QUOT, ATTVALUE_D, Mode::START);
    case Mode::CONTENT:
      return ScanContent(c);
  }
  // Takes one character so that the input still moves on if mode_ holds none of the listed values.
  Take();
  return Step::kError;
}

// Blanks, line feeds and carriage returns, which the markup modes drop.
bool XMLLexer::Blanks(int c) {
  if (is_blank(c)) {
    TakeWhile(is_blank);
    return true;
  }
  if (c == '\n' || c == '\r') {
    Take();
    return true;
  }
  return false;
}

XMLLexer::Step XMLLexer::OpenComment() {
  // Must run while mode_ is still the enclosing mode. One field is enough because comments do not
  // nest: "<!--" inside a comment is plain comment text.
  comment_return_ = mode_;
  comment_line_ = line_;
  mode_ = Mode::COMMENT;
  return Step::kDrop;
}

// At "<" where only a comment may begin.
XMLLexer::Step XMLLexer::CommentOnly() {
  Take();
  return TakeRest("!--") ? OpenComment() : Step::kError;
}

XMLLexer::Step XMLLexer::ScanStart(int c) {
  if (Blanks(c)) return Step::kDrop;
  if (is_tag_name_start(c)) {
    TakeWhile(is_tag_name);
    // The keyword matches in any case, but only as the whole name: "rvprimarykeys" stays a NAME.
    const bool key = equal_ignoring_case(text_, "rvprimarykey");
    return Emit(key ? RVPRIMARYKEY : NAME);
  }
  Take();
  switch (c) {
    case '=':
      return Emit(EQ, Mode::TAGVALUE);
    case '>':
      // End tags finish here too, so what follows the last end tag is read as content, where a
      // line feed is an EN token and not dropped.
      return Emit(TAGFOOTER, Mode::CONTENT);
    case '/':
      return TakeRest(">") ? Emit(EMPTYTAGFOOTER, Mode::CONTENT) : Step::kError;
    case '<':
      if (Peek() == '?') {
        Take();
        // A small "x" alone commits to the XML declaration. "<?xsl" therefore fails with "<?x"
        // taken and "sl" read next as a NAME, while "<?XML" is an ordinary instruction.
        if (Peek() != 'x') return Emit(PI_START, Mode::PITARGET);
        return TakeRest("xml") ? Emit(XMLDECL_START, Mode::XMLDECL) : Step::kError;
      }
      if (Peek() == '!') {
        Take();
        if (Peek() == 'D')
          return TakeRest("DOCTYPE") ? Emit(DOCTYPE_START, Mode::DOCTYPE) : Step::kError;
        return TakeRest("--") ? OpenComment() : Step::kError;
      }
      return Emit(TAGHEADER);
    default:
      return Step::kError;
  }
}

XMLLexer::Step XMLLexer::ScanComment(int c) {
  if (c != '-') {
    TakeWhile([](int d) { return d != '-'; });
    return Step::kDrop;
  }
  Take();
  if (Peek() < 0) return Step::kError;
  if (Peek() != '-') {
    Take();
    return Step::kDrop;
  }
  Take();
  // Two hyphens without ">" are an error, but mode_ is unchanged, so the comment stays open: in "a
  // -- b" the pair is reported and " b" is dropped as more comment.
  if (!TakeRest(">")) return Step::kError;
  mode_ = comment_return_;
  return Step::kDrop;
}

// What the declaration modes share: blanks, a name or one of the mode's keywords, and comments.
std::optional<XMLLexer::Step> XMLLexer::ScanMarkup(int c, std::span<const Keyword> keywords,
                                                   TokenType name) {
  // An empty result means that nothing was taken and `c` is the mode's own business, so the caller
  // must still take it.
  if (Blanks(c)) return Step::kDrop;
  if (is_declaration_name(c)) {
    TakeWhile(is_declaration_name);
    return Emit(keyword_or(text_, keywords, name));
  }
  if (c == '<') return CommentOnly();
  return std::nullopt;
}

XMLLexer::Step XMLLexer::ScanXmlDecl(int c) {
  // Quotes do not switch the mode here: a value is read as a name between two QUOT tokens, and
  // both quote characters give the same type. "1.0" fits because these names may begin with a
  // digit.
  if (const auto step = ScanMarkup(c, kXmlDeclKeywords, DECL_DATA)) return *step;
  Take();
  switch (c) {
    case '=':
      return Emit(EQ);
    case '\'':
    case '"':
      return Emit(QUOT);
    case '?':
      return TakeRest(">") ? Emit(XMLDECL_END, Mode::START) : Step::kError;
    default:
      return Step::kError;
  }
}

XMLLexer::Step XMLLexer::ScanPiTarget(int c) {
  // The blank after the target is a token, unlike in the other markup modes, and it is what opens
  // the data. A line feed does the same as NEW_LINE; a carriage return is dropped without changing
  // mode, so "\r\n" comes as one NEW_LINE.
  if (is_blank(c)) {
    TakeWhile(is_blank);
    return Emit(SPACE, Mode::PIDATA);
  }
  if (is_declaration_name(c)) {
    TakeWhile(is_declaration_name);
    return Emit(PI_TARGET);
  }
  if (c == '<') return CommentOnly();
  Take();
  if (c == '\n') return Emit(NEW_LINE, Mode::PIDATA);
  return c == '\r' ? Step::kDrop : Step::kError;
}

XMLLexer::Step XMLLexer::ScanPiData(int c) {
  if (Blanks(c)) return Step::kDrop;
  if (c == '?') {
    Take();
    if (TakeRest(">")) return Emit(PI_END, Mode::START);
    // A "?" that does not close the instruction heads the run after it: "?b" is one PI_CHAR2. The
    // run may be empty, as the "?" alone already makes the token.
    TakeWhile(is_pi_data);
    return Emit(PI_CHAR2);
  }
  if (c == '>') {
    Take();
    return Emit(PI_CHAR3);
  }
  TakeWhile(is_pi_data);
  return Emit(PI_CHAR);
}

// Does not go through ScanMarkup, since "<" may begin a declaration here and not just a comment.
XMLLexer::Step XMLLexer::ScanDoctype(int c) {
  if (Blanks(c)) return Step::kDrop;
  if (is_declaration_name(c)) {
    TakeWhile(is_declaration_name);
    return Emit(keyword_or(text_, kDoctypeKeywords, NAME));
  }
  Take();
  switch (c) {
    case '>':
      return Emit(DOCTYPE_END, Mode::START);
    case '[':
      return Emit(L_BRACK);
    case ']':
      return Emit(R_BRACK);
    case '<':
      if (!TakeRest("!")) return Step::kError;
      if (Peek() == 'E') {
        if (!TakeRest("ELEMENT")) return Step::kError;
        declaration_return_ = Mode::DOCTYPE;
        return Emit(ELEMENT_START, Mode::ELEMENTDECL);
      }
      if (Peek() == 'A') {
        if (!TakeRest("ATTLIST")) return Step::kError;
        declaration_return_ = Mode::DOCTYPE;
        return Emit(ATTLIST_START, Mode::ATTLISTDECL);
      }
      return TakeRest("--") ? OpenComment() : Step::kError;
    default:
      return Step::kError;
  }
}

XMLLexer::Step XMLLexer::ScanElementDecl(int c) {
  if (const auto step = ScanMarkup(c, kElementKeywords, NAME)) return *step;
  // Tested before Take because the text to match includes the "#" itself.
  if (c == '#') return TakeRest("#PCDATA") ? Emit(PCDATA) : Step::kError;
  Take();
  switch (c) {
    case '>':
      return Emit(ELEMENT_END, declaration_return_);
    case '(':
      return Emit(L_PAR);
    case ')':
      return Emit(R_PAR);
    case ',':
      return Emit(COMMA);
    case '?':
      return Emit(QUESTION);
    case '*':
      return Emit(STAR);
    case '+':
      return Emit(PLUS);
    case '|':
      return Emit(OR);
    default:
      return Step::kError;
  }
}

XMLLexer::Step XMLLexer::ScanAttlistDecl(int c) {
  if (const auto step = ScanMarkup(c, kAttlistKeywords, NAME)) return *step;
  Take();
  switch (c) {
    case '>':
      return Emit(ATTLIST_END, declaration_return_);
    case '\'':
      return Emit(S_QUOT, Mode::DEFAULTVALUE_S);
    case '"':
      return Emit(D_QUOT, Mode::DEFAULTVALUE_D);
    case '#':
      // Peek leaves the deciding letter in place, so each word is matched from its first letter.
      switch (Peek()) {
        case 'R':
          return TakeRest("REQUIRED") ? Emit(REQUIRED_DECL) : Step::kError;
        case 'I':
          return TakeRest("IMPLIED") ? Emit(IMPLIED_DECL) : Step::kError;
        case 'F':
          return TakeRest("FIXED") ? Emit(FIXED_DECL) : Step::kError;
        default:
          return Step::kError;
      }
    default:
      return Step::kError;
  }
}

// Inside a quoted value, whose closing quote switches to `after`.
XMLLexer::Step XMLLexer::ScanQuoted(int c, char quote, TokenType quote_token, TokenType value_token,
                                    Mode after) {
  // The quotes and the value are separate tokens, so an empty value is just two quote tokens with
  // nothing between. The other kind of quote is ordinary text.
  if (c == static_cast<unsigned char>(quote)) {
    Take();
    return Emit(quote_token, after);
  }
  // Only the one character becomes an error and the mode stays, so "x&y" gives a value "x", an
  // error "&" and a value "y".
  if (c == '&' || c == '<') {
    Take();
    return Step::kError;
  }
  TakeWhile([quote](int d) {
    return d != static_cast<unsigned char>(quote) && d != '&' && d != '<' && d != kNul;
  });
  return Emit(value_token);
}

XMLLexer::Step XMLLexer::ScanTagValue(int c) {
  if (Blanks(c)) return Step::kDrop;
  if (c == '<') return CommentOnly();
  Take();
  if (c == '\'') return Emit(S_QUOT, Mode::TAGVALUE_S);
  if (c == '"') return Emit(D_QUOT, Mode::TAGVALUE_D);
  return Step::kError;
}

XMLLexer::Step XMLLexer::ScanContent(int c) {
  // Blanks and carriage returns are kept as text, while each line feed is a token: "y\r\n" gives
  // CHARDATA "y\r", then EN.
  if (c != '\n' && c != '&' && c != '<') {
    TakeWhile([](int d) { return d != '\n' && d != '&' && d != '<' && d != kNul; });
    return Emit(CHARDATA);
  }
  Take();
  if (c == '\n') return Emit(EN);
  if (c == '<') {
    // A one-character TakeRest that fails has taken nothing, so these tests can follow one
    // another.
    if (TakeRest("/")) return Emit(ENDTAGHEADER, Mode::START);
    if (TakeRest("!")) return TakeRest("--") ? OpenComment() : Step::kError;
    return Emit(TAGHEADER, Mode::START);
  }
  switch (Peek()) {
    case 'a':
      Take();
      // "amp" and "apos" share their first letter, so it is taken before the choice. "&am;" fails
      // with "&am" taken, and ";" follows as CHARDATA.
      if (Peek() == 'm') return TakeRest("mp;") ? Emit(ENTITY_AMP) : Step::kError;
      return TakeRest("pos;") ? Emit(ENTITY_APOS) : Step::kError;
    case 'l':
      return TakeRest("lt;") ? Emit(ENTITY_LT) : Step::kError;
    case 'g':
      return TakeRest("gt;") ? Emit(ENTITY_GT) : Step::kError;
    case 'q':
      return TakeRest("quot;") ? Emit(ENTITY_QUOT) : Step::kError;
    default:
      return Step::kError;
  }
}

}  // namespace rv

namespace rv {

// Right only while the enumerators run from 0 in the order of RV_XML_TOKENS, since the value is
// used as an index.
std::string_view TokenName(TokenType type) {
  static constexpr std::string_view kNames[] = {
#define RV_XML_TOKEN(name) #name,
      RV_XML_TOKENS(RV_XML_TOKEN)
#undef RV_XML_TOKEN
  };
  return kNames[static_cast<size_t>(type)];
}

// Uses the same predicates and keyword as ScanStart, and the two must change together. "a:b" and
// the empty name are refused, "_a" is taken.
bool Xml_IsTagName(std::string_view name) {
  if (name.empty() || !is_tag_name_start(static_cast<unsigned char>(name[0]))) return false;
  for (const char c : name) {
    if (!is_tag_name(static_cast<unsigned char>(c))) return false;
  }
  return !equal_ignoring_case(name, "rvprimarykey");
}

}  // namespace rv
