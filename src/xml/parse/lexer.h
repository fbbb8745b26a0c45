// The lexer of XML data documents and document type definitions: a mode-switching automaton.
// Markup is read in one mode and element content in another, so that one character means
// different things in a tag and in text. In each mode a token is the longest run of characters
// that the mode's automaton can go on with, without backing up to a shorter match; a keyword wins
// over a name of the same text.
//
// Characters that no token of the mode can take are a lexical error: they are reported on the
// diagnostics stream and come as one LEXICAL_ERROR token, which no rule of the parser accepts.
// Inside comments a lexical error is only reported. End of input inside a comment is an error too.
// No token is ever cut: a text of any length is one token.

#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "xml/parse/input_source.h"
#include "xml/parse/token.h"

namespace rv {

class XMLLexer {
 public:
  enum class Mode {
    START,  // the prolog and the inside of tags
    COMMENT,
    XMLDECL,
    PITARGET,
    PIDATA,
    DOCTYPE,
    ELEMENTDECL,
    ATTLISTDECL,
    DEFAULTVALUE_S,
    DEFAULTVALUE_D,
    TAGVALUE,
    TAGVALUE_S,
    TAGVALUE_D,
    CONTENT,  // between tags
  };

  // `input` must outlive the lexer.
  // A word that a mode reads as a token of its own.
  struct Keyword;

  explicit XMLLexer(XmlInputSource& input);

  SimpleToken NextToken();

  // The line of the character read last, from 1. Every line feed counts.
  uint32_t line() const { return line_; }
  uint32_t lexicalErrors() const { return errors_; }

  // Where lexical errors and the parser's own messages are reported; null for nowhere. Lexers
  // start with the process's default, standard error unless set.
  void SetDiagnostics(FILE* stream) { diagnostics_ = stream; }
  static void SetDefaultDiagnostics(FILE* stream);
  FILE* diagnostics() const { return diagnostics_; }

 private:
  enum class Step { kToken, kDrop, kError };

  int Peek();
  void Take();
  template <class Predicate>
  void TakeWhile(Predicate accepts);
  bool TakeRest(std::string_view rest);
  void TakeLineFeed();

  Step Scan(int c);
  Step ScanStart(int c);
  Step ScanComment(int c);
  std::optional<Step> ScanMarkup(int c, std::span<const Keyword> keywords, TokenType name);
  Step ScanXmlDecl(int c);
  Step ScanPiTarget(int c);
  Step ScanPiData(int c);
  Step ScanDoctype(int c);
  Step ScanElementDecl(int c);
  Step ScanAttlistDecl(int c);
  Step ScanQuoted(int c, char quote, TokenType quote_token, TokenType value_token, Mode after);
  Step ScanTagValue(int c);
  Step ScanContent(int c);

  bool Blanks(int c);
  Step CommentOnly();
  Step OpenComment();
  Step Emit(TokenType type, Mode next);
  Step Emit(TokenType type) { return Emit(type, mode_); }
  void Report(std::string_view what);

  XmlInputSource& input_;
  std::string_view block_;
  size_t at_ = 0;
  bool at_end_ = false;

  Mode mode_ = Mode::START;
  Mode declaration_return_ = Mode::DOCTYPE;  // where the end of a declaration goes back to
  Mode comment_return_ = Mode::START;        // where the end of a comment goes back to
  uint32_t line_ = 1;
  uint32_t comment_line_ = 1;  // where the open comment began
  uint32_t errors_ = 0;
  FILE* diagnostics_;

  std::string text_;  // of the token being read
  TokenType type_ = TokenType::Eof;
};

// Whether the lexer reads `name` as one NAME in a tag: a letter or "_", then letters, digits, ".",
// "_" and "-", and not the keyword RvPrimaryKey. The writer checks every tag that it makes.
bool Xml_IsTagName(std::string_view name);

}  // namespace rv
