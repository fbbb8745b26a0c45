#include "sdl/odl/parser_rules.h"

namespace rv::odl_grammar {

// The IDL declarations: read, checked and forgotten.

void Parser::scoped_name() {
  accept(SCOPE);
  expect(IDENTIFIER);
  while (accept(SCOPE)) expect(IDENTIFIER);
}

void Parser::const_dcl() {
  take();  // CONST
  switch (tok()) {
    case LONG:
    case SHORT:
    case CHAR:
    case BOOLEAN:
    case FLOAT:
    case DOUBLE:
      take();
      break;
    case STRING:
      take();
      if (accept('<')) {
        const_exp();
        expect('>');
      }
      break;
    default:
      scoped_name();
  }
  expect(IDENTIFIER);
  expect('=');
  const_exp();
}

// or_expr down to mult_expr: binary operators of five levels, left to right.
void Parser::const_exp() {
  const Nesting nesting(*this);
  const auto is_operator = [](int code) {
    return code == '|' || code == '^' || code == '&' || code == '+' || code == '-' || code == '*' ||
           code == '/' || code == '%';
  };
  do {
    if (tok() == '-' || tok() == '+') take();
    primary_expr();
  } while (is_operator(tok()) && (take(), true));
}

void Parser::primary_expr() {
  switch (tok()) {
    case '(':
      take();
      const_exp();
      expect(')');
      return;
    case IDENTIFIER:
    case SCOPE:
      return scoped_name();
    case INTEGER_LITERAL:
    case STRING_LITERAL:
    case CHAR_LITERAL:
    case FLOAT_LITERAL:
    case NUMERIC_LITERAL:
    case ODL_TRUE:
    case ODL_FALSE:
      take();
      return;
    default:
      fail();
  }
}

void Parser::simple_type_spec() {
  switch (tok()) {
    case FLOAT:
    case DOUBLE:
    case LONG:
    case SHORT:
    case CHAR:
    case BOOLEAN:
    case BYTE:
    case ANY:
      take();
      return;
    case SEQUENCE:
    case ARRAY:
      take();
      expect('<');
      simple_type_spec();
      if (accept(',')) const_exp();
      expect('>');
      return;
    case SET:
    case LIST:
    case BAG:
      take();
      expect('<');
      simple_type_spec();
      expect('>');
      return;
    case STRING:
      take();
      if (accept('<')) {
        const_exp();
        expect('>');
      }
      return;
    default:
      scoped_name();
  }
}

void Parser::type_spec() {
  if (tok() == STRUCT || tok() == UNION || tok() == ENUM) return type_dcl();
  simple_type_spec();
}

void Parser::declarators() {
  do {
    expect(IDENTIFIER);
    while (accept('[')) {
      const_exp();
      expect(']');
    }
  } while (accept(','));
}

void Parser::member_list() {
  do {
    type_spec();
    declarators();
    expect(';');
  } while (tok() != '}');
}

void Parser::type_dcl() {
  const Nesting nesting(*this);
  switch (tok()) {
    case TYPEDEF:
      take();
      type_spec();
      declarators();
      return;
    case STRUCT:
      take();
      expect(IDENTIFIER);
      expect('{');
      member_list();
      expect('}');
      return;
    case ENUM:
      take();
      expect(IDENTIFIER);
      expect('{');
      do expect(IDENTIFIER);
      while (accept(','));
      expect('}');
      return;
    default:  // UNION
      take();
      expect(IDENTIFIER);
      expect(SWITCH);
      expect('(');
      if (tok() == ENUM) {
        type_dcl();
      } else if (!accept(LONG) && !accept(SHORT) && !accept(CHAR) && !accept(BOOLEAN)) {
        scoped_name();
      }
      expect(')');
      expect('{');
      do {
        do {
          if (accept(DEFAULT)) {
            expect(':');
          } else {
            expect(CASE);
            const_exp();
            expect(':');
          }
        } while (tok() == CASE || tok() == DEFAULT);
        type_spec();
        expect(IDENTIFIER);
        while (accept('[')) {
          const_exp();
          expect(']');
        }
        expect(';');
      } while (tok() != '}');
      take();
  }
}

void Parser::except_dcl() {
  take();  // EXCEPTION
  expect(IDENTIFIER);
  expect('{');
  if (accept('}')) return;
  member_list();
  expect('}');
}

void Parser::interface_body() {
  while (!accept('}')) {
    export_dcl();
    expect(';');
    odl_clear_texts(context_);
  }
}

void Parser::export_dcl() {
  switch (tok()) {
    case TYPEDEF:
    case STRUCT:
    case UNION:
    case ENUM:
      return type_dcl();
    case CONST:
      return const_dcl();
    case EXCEPTION:
      return except_dcl();
    case READONLY:
    case ATTRIBUTE:
      return attr_dcl();
    case RELATIONSHIP:
      return rel_dcl();
    default:
      return op_dcl();
  }
}

void Parser::attr_dcl() {
  accept(READONLY);
  expect(ATTRIBUTE);
  if (tok() == STRUCT || tok() == ENUM) {
    type_dcl();
  } else {
    simple_type_spec();
  }
  expect(IDENTIFIER);
  if (accept('[')) {
    const_exp();
    expect(']');
  }
}

void Parser::rel_dcl() {
  take();  // RELATIONSHIP
  if (tok() == SET || tok() == LIST || tok() == BAG || tok() == ARRAY) {
    take();
    expect('<');
    expect(IDENTIFIER);
    expect('>');
  } else {
    expect(IDENTIFIER);
  }
  expect(IDENTIFIER);
  if (accept(INVERSE)) {
    expect(IDENTIFIER);
    expect(SCOPE);
    expect(IDENTIFIER);
  }
  if (accept('{')) {
    expect(ORDER_BY);
    do scoped_name();
    while (accept(','));
    expect('}');
  }
}

void Parser::op_dcl() {
  accept(ONEWAY);
  if (!accept(VOID)) simple_type_spec();
  expect(IDENTIFIER);
  expect('(');
  if (!accept(')')) {
    do {
      if (!accept(IN) && !accept(OUT)) expect(INOUT);
      simple_type_spec();
      expect(IDENTIFIER);
      while (accept('[')) {
        const_exp();
        expect(']');
      }
    } while (accept(','));
    expect(')');
  }
  if (accept(RAISES)) {
    expect('(');
    do scoped_name();
    while (accept(','));
    expect(')');
  }
  if (accept(CONTEXT)) {
    expect('(');
    do expect(STRING_LITERAL);
    while (accept(','));
    expect(')');
  }
}

}  // namespace rv::odl_grammar
