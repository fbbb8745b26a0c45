// The ODL scanner: the tokens of an ODL file, their texts on the parse context's token-text stack,
// and the line counter that every diagnostic names.
//
// The scanner is process-wide, like the parse that uses it: one parse runs at a time.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sdl/odl/parse_context.h"

namespace rv {

enum OdlToken : int {
  kOdlEnd = 0,
  // Single characters are their own code.
  CHAR_LITERAL = 258,
  SCOPE,
  FLOAT_LITERAL,
  NUMERIC_LITERAL,
  IDENTIFIER,
  DOTTED_NAME,
  INTEGER_LITERAL,
  // 265 is reserved.
  ODL_NULL = 266,
  // 267 is reserved.
  STRING_LITERAL = 268,
  LINE_DIRECTIVE,
  IDENT_DIRECTIVE,
  CLASS_SEPARATOR,
  ANY,
  ARRAY,
  ATTRIBUTE,
  ATTRIBUTE_LIST,
  BAG,
  BOOLEAN,
  CASE,
  CASE_SENSITIVE,
  CHAR,
  CLASS,
  CONST,
  CONTEXT,
  CRITERIA,
  CXX_INCLUDE,
  DEFAULT,
  DOUBLE,
  ENUM,
  ENTRY_POINT_OF,
  EXCEPTION,
  EXTENT,
  ODL_FALSE,
  MAKE_ENTRY_FUNCTION,
  FLOAT,
  IN,
  INOUT,
  INTERFACE_LIST,
  INTERFACE,
  INVERSE,
  KEY,
  KEYS,
  LIST,
  INTEGER,
  LONG,
  MODULE,
  RV_ATTRIBUTE,
  RV_CLASSES,
  RV_INDEX,
  RV_ENTRY_POINT_DICTIONARY,
  RV_INSTANCE_OF,
  RV_PROPERTY,
  RV_RELATIONSHIP,
  RV_METHOD,
  RV_CONTAINER_PARAMETERS,
  ASCEND,
  DATE,
  DESCEND,
  INTERVAL,
  NUMERIC,
  TIME,  // the grammar has it; no spelling gives it
  TIMESTAMP,
  BYTE,
  ONEWAY,
  ORDER_BY,
  OUT,
  PROPERTY_LIST,
  PERSISTENT,
  RAISES,
  READONLY,
  RELATIONSHIP_LIST,
  RELATIONSHIP,
  SEQUENCE,
  SET,
  SHORT,
  STRING,
  UTF8,
  UTF16,
  TEXT,
  AUDIO,
  IMAGE,
  VIDEO,
  BYTES,
  NULLABLE,
  STRUCT,
  SWITCH,
  TRANSIENT,
  ODL_TRUE,
  TYPEDEF,
  UNION,
  UNIQUE_KEY,
  VOID,
};

// The scanner's current line: 1 at the start of a parse, plus each newline read since.
int odl_scanner_line();
void odl_scanner_reset_line();
void odl_scanner_set_line(int line);

// Starts scanning `text`.
void odl_scanner_restart(std::string text);
// The next token; kOdlEnd at the end of the input.
int odl_yylex();
// What the last token puts on the token-text stack, oldest first. The parser pushes it when it
// takes the token, so that a lookahead's texts never lie above those of the rule being reduced.
std::vector<OdlTextEntry> odl_scanner_pushed();
// The text that the last token was made of; empty at the end of the input.
std::string_view odl_scanner_token_text();
// Forgets the input.
void odl_scanner_cleanup();

// Whether the scanner returns the word as IDENTIFIER (and not as a keyword or meta name).
bool OdlIsIdentifier(std::string_view word);

}  // namespace rv

namespace rv {
static_assert(INTEGER_LITERAL == 264 && LINE_DIRECTIVE == 269 && INTERFACE == 298 && TIME == 320 &&
              VOID == 351);
}  // namespace rv
