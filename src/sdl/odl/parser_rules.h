// The parser's rules, shared by the files that define them: parser.cc (files, definitions and
// classes), schema_rules.cc (attributes, types, relationships, indexes, dictionaries and
// operations), literal_rules.cc (property settings and literals) and idl_rules.cc (IDL
// declarations, which build nothing). Only those files include this header.

#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "sdl/odl/actions.h"
#include "sdl/odl/parse_context.h"
#include "sdl/odl/parser.h"
#include "sdl/odl/scanner.h"

namespace rv::odl_grammar {

// Thrown by fail() once the error is logged; result becomes the return value of odl_yyparse.
struct Abort {
  int result;
};

struct Token {
  int code = kOdlEnd;
  // Entries held back until the parser takes the token; only then do they reach the context's
  // stack.
  std::vector<OdlTextEntry> pushed;
  std::string text;
};

// The next token of the scanner, with what it pushes.
Token scan();

inline bool is_name_token(int code) {
  return code == IDENTIFIER || code == DOTTED_NAME || code == STRING_LITERAL;
}

inline bool starts_basic_type(int code) {
  switch (code) {
    case STRING:
    case INTERVAL:
    case NUMERIC:
    case TIMESTAMP:
    case TIME:
    case DATE:
    case TEXT:
    case AUDIO:
    case IMAGE:
    case VIDEO:
    case BYTES:
    case BOOLEAN:
    case FLOAT:
    case DOUBLE:
    case INTEGER:
    case LONG:
    case SHORT:
    case BYTE:
    case ANY:
      return true;
    default:
      return false;
  }
}

inline bool starts_collection_type(int code) {
  return code == BAG || code == LIST || code == SET || code == ARRAY || code == SEQUENCE;
}

// CHAR and ODL_NULL count here but not as basic types, so persistent_body does not take them for
// the start of an operation.
inline bool starts_value_type(int code) {
  return starts_basic_type(code) || starts_collection_type(code) || code == CHAR ||
         code == ODL_NULL;
}

// Works with one current token, scanned but not yet taken, and at most one token beyond it. A rule
// tests tok(), takes what it accepts and then runs an action on the texts pushed so far.
class Parser {
 public:
  // Scans the first token at once, so the scanner must hold its input before a parser is made.
  explicit Parser(OdlParseContext& context) : context_(context) { current_ = scan(); }

  void specification();

 private:
  // ---- Tokens
  int tok() const { return current_.code; }
  // Repeated calls scan only once, and the texts of the token ahead stay off the stack until it is
  // itself taken.
  int peek() {
    if (!ahead_) ahead_ = scan();
    return ahead_->code;
  }
  // Takes the current token: its texts go on the stack.
  void take() {
    // Pushed before current_ is replaced, and in the scanner's order, so the last text of the
    // token is the first to be popped.
    for (OdlTextEntry& entry : current_.pushed) context_.PushEntry(std::move(entry));
    if (ahead_) {
      current_ = std::move(*ahead_);
      ahead_.reset();
    } else {
      current_ = scan();
    }
  }
  [[noreturn]] void fail(std::string_view message = "syntax error", int result = 1) {
    // Names the current token explicitly, because after a peek() the scanner's own text belongs to
    // the one ahead.
    odl_yyerror(context_, message, current_.text);
    throw Abort{result};
  }
  void expect(int code) {
    if (tok() != code) fail();
    take();
  }
  // On success the token's texts are on the stack, and the caller has to pop or clear them.
  bool accept(int code) {
    if (tok() != code) return false;
    take();
    return true;
  }
  // A marker, a null string and an empty stack all read as an empty string.
  std::string pop() { return context_.PopText().value_or(""); }
  // An INTEGER_LITERAL taken and its value.
  int64_t integer() {
    expect(INTEGER_LITERAL);
    // A value beyond the range of int64_t is clamped to its limit by strtoll.
    return std::strtoll(pop().c_str(), nullptr, 10);
  }

  // Counts one level of nesting for as long as it lives, so a rule that can contain itself
  // declares one first.
  struct Nesting {
    explicit Nesting(Parser& parser) : parser(parser) {
      // Level 1000 passes and level 1001 fails with result 2. When fail() throws here the
      // destructor does not run, but the Abort ends the parse and the count is not used again.
      if (++parser.depth_ > kOdlMaxNesting) parser.fail("memory exhausted", 2);
    }
    ~Nesting() { --parser.depth_; }
    Parser& parser;
  };

  // ---- Rules
  bool header_item();
  void definition();
  void line_directive();
  void include_directive();
  void module_def();
  bool interface();
  void element_name();
  size_t element_name_list();
  void name_list_braced() {
    expect('{');
    element_name_list();
    expect('}');
  }
  void persistent_body();
  void interface_body();
  void type_property_list();
  void attribute_def();
  void class_attribute(bool read_only);
  void attribute_settings();
  void attribute_type();
  void value_type();
  void basic_type();
  void collection_type();
  void relationship_def(bool read_only);
  size_t relationship_target();
  size_t target_classes();
  void boolean_clause();
  // at_top is true for an index written as a definition of its own and false inside a class body.
  void index_def(bool at_top);
  void criterion();
  void entry_point_dict_def();
  void operation_def();
  void result_type();
  void property_setting();
  void reference_list_value();
  void literal_value();
  void scalar_literal();
  void typed_literal(uint32_t kind, int value_token, bool may_be_null = false);
  void list_literal(uint32_t kind, int value_token, uint32_t shape);
  void string_value_list(int wrapper);
  void boolean_literal();
  // IDL declarations, which build nothing.
  void type_dcl();
  void const_dcl();
  void except_dcl();
  void const_exp();
  void primary_expr();
  void scoped_name();
  void type_spec();
  void simple_type_spec();
  void declarators();
  void member_list();
  void export_dcl();
  void attr_dcl();
  void rel_dcl();
  void op_dcl();

  // Sets all three fields together, so that no shape or encoding of an earlier literal remains.
  void literal_kind(uint32_t kind, uint32_t shape = kOdlShapeSingle,
                    uint32_t encoding = kOdlNoEncoding) {
    context_.literalKind = kind;
    context_.literalShape = shape;
    context_.literalEncoding = encoding;
  }

  OdlParseContext& context_;
  Token current_;
  // Filled by peek() and emptied by the next take().
  std::optional<Token> ahead_;
  // Shared by all the nesting rules, so the bound applies to their combined depth.
  int depth_ = 0;
};

}  // namespace rv::odl_grammar
