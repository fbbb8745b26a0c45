// The ODL grammar: a recursive-descent parser over the scanner's tokens that runs the grammar's
// actions on the current parse context.
//
// The first syntax error ends the parse; nesting deeper than the parser's bound ends it with
// "memory exhausted". Either is logged as an error of the session.

#pragma once

#include <string_view>

namespace rv {

class OdlParseContext;

inline constexpr int kOdlMaxNesting = 1000;

// Parses the scanner's whole input. 0 when it was accepted, 1 after a syntax error, 2 when the
// nesting was too deep.
int odl_yyparse(OdlParseContext& context);

// Logs "<message> near <token>" at the current position.
void odl_yyerror(OdlParseContext& context, std::string_view message);
// The same near a token of the caller's.
void odl_yyerror(OdlParseContext& context, std::string_view message, std::string_view text);

}  // namespace rv
