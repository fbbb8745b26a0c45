// SQL DDL literals and type names: values as the SQL lexer reads them back, and the type of an
// attribute's type object as its DDL text.

#pragma once

#include <ravonel/ravonel.h>

#include <string>

#include "sdl/export/odl_printers.h"

namespace rv {

// Whether the type has a DEFAULT form that the SQL DDL reads back. A value without one is left out
// with a warning.
bool ddl_has_literal(RvTypeCode type, const OdlValueRef& ref);

// The literal of a value; ddl_has_literal must hold.
void ddl_print_value(std::string& out, RvTypeCode type, const OdlValueRef& ref);

// The literal of a value held by an ANY attribute, which takes the type that SQL gives the
// literal: a real is written with an exponent, which SQL reads as a double where a number without
// one is a numeric.
void ddl_print_any_value(std::string& out, RvTypeCode type, const OdlValueRef& ref);

// The type that SQL gives the literal of a value of `type` held by an ANY attribute, when it is
// not `type` itself ("long" for an integer); null when the literal keeps the type.
const char* ddl_any_literal_type(RvTypeCode type);

// `quote` around the text: "'" for values, with the lexer's escapes and the apostrophe doubled;
// '"' for names, where only the quote is doubled. A null text is NULL.
void ddl_write_quoted(std::string& out, const char* text, char quote);
void ddl_write_quoted_utf16(std::string& out, const uint16_t* text);

// Whether a name may stand unquoted: a letter, then letters, digits and "_", and neither an ODL
// word nor an SQL keyword in any letter case.
bool ddl_is_plain_identifier(const std::string& name);
// The name, quoted when it is not plain.
void ddl_write_name_text(std::string& out, const std::string& name);

}  // namespace rv
