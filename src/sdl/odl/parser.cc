// Each rule of the grammar is a function of the same name. Lists are read with loops, and each
// nesting rule counts its depth, so that no input can exhaust the stack.

#include "sdl/odl/parser.h"

#include <string>

#include "sdl/model/elements.h"
#include "sdl/odl/parser_rules.h"
#include "sdl/session/session.h"

namespace rv {
namespace odl_grammar {

// Returns the scanner's pushes with the token instead of putting them on the stack, so that
// looking ahead does not disturb the texts of the current token. odl_yylex() must run first, as
// the other two calls report on the token it has just read.
Token scan() {
  Token token;
  token.code = odl_yylex();
  token.pushed = odl_scanner_pushed();
  token.text = std::string(odl_scanner_token_text());
  return token;
}

// ---- File and definitions

void Parser::specification() {
  bool had_header = false;
  bool ends_with_directive = false;
  while (tok() == CXX_INCLUDE || tok() == LINE_DIRECTIVE || tok() == IDENT_DIRECTIVE ||
         tok() == CLASS_SEPARATOR) {
    had_header = true;
    // Only the last item decides: a separator setting followed by an include may end the file,
    // while an include followed by a separator setting may not. Empty input is accepted.
    ends_with_directive = header_item();
  }
  // A header must be followed by a definition; a directive can be one itself.
  if (tok() == kOdlEnd) {
    if (had_header && !ends_with_directive) fail();
    return;
  }
  while (tok() != kOdlEnd) definition();
}

// True for a directive, false for a class separator setting, which cannot stand as the whole file.
bool Parser::header_item() {
  if (tok() == CLASS_SEPARATOR) {
    take();
    expect('=');
    expect(STRING_LITERAL);
    // Pops the text that the string literal has just pushed.
    odl_set_class_separator(context_);
    expect(';');
    return false;
  }
  if (tok() == CXX_INCLUDE) {
    include_directive();
  } else {
    line_directive();
  }
  return true;
}

// Directives take no semicolon and return at once. Cases that build an element return after
// odl_end_element; the ones that break share the semicolon and the clearing of the stack at the
// end.
void Parser::definition() {
  switch (tok()) {
    case LINE_DIRECTIVE:
    case IDENT_DIRECTIVE:
      return line_directive();
    case CXX_INCLUDE:
      return include_directive();
    case TYPEDEF:
    case STRUCT:
    case UNION:
    case ENUM:
      type_dcl();
      break;
    case CONST:
      const_dcl();
      break;
    case EXCEPTION:
      except_dcl();
      break;
    case MODULE:
      module_def();
      break;
    case INTERFACE: {
      const bool persistent = interface();
      expect(';');
      // A forward declaration or a transient class leaves no element to end here.
      if (persistent) odl_end_element(context_);
      return;
    }
    case READONLY:
    case ATTRIBUTE:
    case RV_ATTRIBUTE:
    case RELATIONSHIP:
    case RV_RELATIONSHIP:
      attribute_def();
      expect(';');
      odl_end_element(context_);
      return;
    case RV_INDEX:
      index_def(true);
      expect(';');
      odl_end_element(context_);
      return;
    case RV_ENTRY_POINT_DICTIONARY:
      entry_point_dict_def();
      expect(';');
      odl_end_element(context_);
      return;
    default:
      fail();
  }
  expect(';');
  // IDL declarations leave their texts behind; without this, the actions of the next definition
  // could pop them.
  odl_clear_texts(context_);
}

void Parser::line_directive() {
  if (accept(IDENT_DIRECTIVE)) {
    expect(STRING_LITERAL);
    pop();
    return;
  }
  // Noted before take(), which scans the following token and may move the scanner to a later line.
  context_.directiveLine = odl_scanner_line();
  take();  // LINE_DIRECTIVE
  const int number = static_cast<int>(integer());
  std::optional<std::string> file;
  if (accept(STRING_LITERAL)) file = pop();
  // The flags of a marker; a preprocessor may write several.
  while (file && tok() == INTEGER_LITERAL) integer();
  // A directive with a number alone passes null for the file.
  odl_action_line_directive(context_, number, file ? &*file : nullptr);
}

void Parser::include_directive() {
  take();  // CXX_INCLUDE
  if (accept('<')) {
    if (tok() != IDENTIFIER && tok() != DOTTED_NAME) fail();
    take();
    std::string name = pop();
    expect('>');
    odl_action_include(context_, name, false);
    return;
  }
  expect(STRING_LITERAL);
  odl_action_include(context_, pop(), true);
}

void Parser::module_def() {
  // Modules nest through definition(), so the depth is counted here.
  const Nesting nesting(*this);
  take();  // MODULE
  if (tok() != IDENTIFIER && tok() != STRING_LITERAL) fail();
  take();
  odl_action_module_head(context_);
  expect('{');
  while (tok() != '}') {
    if (tok() == kOdlEnd) fail();
    definition();
  }
  take();
  odl_action_module_end(context_);
}

// Leaves the name on the stack for the caller's action and describes it in the literal fields as a
// single plain string.
void Parser::element_name() {
  if (!is_name_token(tok())) fail();
  take();
  literal_kind(kOdlString, kOdlShapeSingle, kOdlPlain);
}

// Returns how many names now lie on the stack, so that an action can pop exactly its own.
size_t Parser::element_name_list() {
  size_t count = 0;
  do {
    element_name();
    ++count;
  } while (accept(','));
  return count;
}

// True for a persistent class, which stays the current element until its definition ends.
bool Parser::interface() {
  take();  // INTERFACE
  // Noted before the name is taken. Only a plain identifier can be forward declared; a dotted or
  // quoted name followed by a semicolon goes on and fails at the opening brace.
  const bool identifier = tok() == IDENTIFIER;
  element_name();
  if (identifier && tok() == ';') {
    odl_clear_texts(context_);  // a forward declaration
    return false;
  }
  odl_action_interface_head(context_);
  // A colon introduces either the base classes or the persistence, and the token after it decides.
  // In "A : B (extent Bs) : persistent" this branch takes B, and the second colon is left for the
  // test below.
  if (tok() == ':' && peek() != PERSISTENT && peek() != TRANSIENT) {
    take();
    odl_action_inheritance(context_, element_name_list());
  }
  if (tok() == '(') type_property_list();
  if (tok() == ':' && peek() == PERSISTENT) {
    take();
    take();
    odl_action_persistent_header(context_);
    expect('{');
    persistent_body();
    return true;
  }
  // Any colon still here must introduce "transient"; with no colon the class is transient as well.
  if (tok() == ':') {
    take();
    expect(TRANSIENT);
  }
  odl_action_transient_header(context_);
  expect('{');
  interface_body();
  return false;
}

// The extent must come before the keys, and both may be absent. KEY and KEYS read alike, each
// taking one key or several, and a key is a name or a parenthesized group such as (a, b).
void Parser::type_property_list() {
  take();  // (
  if (accept(EXTENT)) {
    expect(IDENTIFIER);
    odl_action_extent(context_);
  }
  if (tok() == KEY || tok() == KEYS) {
    take();
    do {
      if (accept('(')) {
        do expect(IDENTIFIER);
        while (accept(','));
        expect(')');
      } else {
        expect(IDENTIFIER);
      }
    } while (accept(','));
    odl_action_keys(context_);
  }
  expect(')');
}

// Cases that continue have read their own semicolon and ended their element, if they made one.
// Those that break are IDL declarations, which share the semicolon and the clearing below. End of
// input falls to the default case and fails.
void Parser::persistent_body() {
  while (!accept('}')) {
    switch (tok()) {
      case LINE_DIRECTIVE:
      case IDENT_DIRECTIVE:
        line_directive();
        continue;
      case READONLY:
      case ATTRIBUTE:
      case RV_ATTRIBUTE:
      case RELATIONSHIP:
      case RV_RELATIONSHIP:
        attribute_def();
        expect(';');
        odl_end_element(context_);
        continue;
      case RV_INDEX:
        index_def(false);
        expect(';');
        odl_end_element(context_);
        continue;
      case RV_ENTRY_POINT_DICTIONARY:
        entry_point_dict_def();
        expect(';');
        odl_end_element(context_);
        continue;
      case RV_METHOD:
        take();
        expect(STRING_LITERAL);
        odl_action_sql_method(context_);
        expect(';');
        odl_end_element(context_);
        continue;
      case RV_INSTANCE_OF:
      case RV_PROPERTY:
        // A setting makes no element of its own, so none is ended and the class stays current.
        property_setting();
        expect(';');
        continue;
      case TYPEDEF:
      case STRUCT:
      case UNION:
      case ENUM:
        odl_action_nested_declaration(context_, "Type");
        type_dcl();
        break;
      case CONST:
        odl_action_nested_declaration(context_, "Const");
        const_dcl();
        break;
      case EXCEPTION:
        odl_action_nested_declaration(context_, "Exception");
        except_dcl();
        break;
      default:
        // An operation has no keyword of its own: it is recognized by ONEWAY or by a token that
        // can start its result type.
        if (tok() == ONEWAY || tok() == IDENTIFIER || tok() == VOID || starts_basic_type(tok()) ||
            starts_collection_type(tok())) {
          operation_def();
          expect(';');
          odl_end_element(context_);
          continue;
        }
        fail();
    }
    expect(';');
    odl_clear_texts(context_);
  }
}

}  // namespace odl_grammar

void odl_yyerror(OdlParseContext& context, std::string_view message) {
  odl_yyerror(context, message, odl_scanner_token_text());
}

void odl_yyerror(OdlParseContext& context, std::string_view message, std::string_view text) {
  // An empty token text stands for the end of input, giving "syntax error near the end of the
  // descriptor".
  sdl_log_error(context.session.log, "%s near %s", message,
                text.empty() ? std::string_view("the end of the descriptor") : text);
}

// An Abort from any depth of the rules ends here, already logged. What the actions built before it
// stays in the context.
int odl_yyparse(OdlParseContext& context) {
  try {
    odl_grammar::Parser(context).specification();
    return 0;
  } catch (const odl_grammar::Abort& abort) {
    return abort.result;
  }
}

}  // namespace rv
