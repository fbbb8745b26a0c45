#include "sdl/odl/parser_rules.h"

namespace rv::odl_grammar {

// ---- Property settings and literals

void Parser::property_setting() {
  if (accept(RV_INSTANCE_OF)) {
    element_name();
    odl_action_instance_of(context_);
    return;
  }
  take();  // RV_PROPERTY
  const int line = context_.CurrentLine();
  element_name();
  const std::optional<std::string> property = context_.PopText();
  odl_push_text(context_, property);
  expect('=');
  odl_push_marker(context_);
  switch (tok()) {
    case INTERFACE_LIST:
    case PROPERTY_LIST:
    case ATTRIBUTE_LIST:
    case RELATIONSHIP_LIST:
      return reference_list_value();
    case '{':
      if (peek() == INTERFACE || peek() == ATTRIBUTE || peek() == RELATIONSHIP) {
        return reference_list_value();
      }
      break;
    default:
      break;
  }
  literal_value();
  odl_action_literal(context_);
  odl_action_property_line(context_, property.value_or(""), line);
}

void Parser::reference_list_value() {
  using Kind = OdlReference::Kind;
  const int code = tok();
  take();
  std::vector<OdlReference> list;
  // A name, or a class "::" a name, taken from the stack.
  const auto reference = [&](Kind kind, bool scoped) {
    element_name();
    std::optional<std::string> class_name;
    if (scoped && accept(SCOPE)) {
      element_name();
      const std::string name = context_.PopText().value_or("");
      class_name = odl_class_name(context_, context_.PopText().value_or(""));
      list.push_back({kind, class_name, name});
      return;
    }
    list.push_back({kind, std::nullopt, context_.PopText().value_or("")});
  };
  if (code == '{') {
    do {
      const int kind = tok();
      if (!accept(INTERFACE) && !accept(ATTRIBUTE)) expect(RELATIONSHIP);
      expect('(');
      reference(kind == INTERFACE   ? Kind::kClass
                : kind == ATTRIBUTE ? Kind::kAttribute
                                    : Kind::kRelationship,
                kind != INTERFACE);
      expect(')');
    } while (accept(','));
  } else {
    const Kind kind = code == INTERFACE_LIST   ? Kind::kClass
                      : code == PROPERTY_LIST  ? Kind::kProperty
                      : code == ATTRIBUTE_LIST ? Kind::kAttribute
                                               : Kind::kRelationship;
    expect('{');
    do reference(kind, kind != Kind::kClass);
    while (accept(','));
  }
  expect('}');
  odl_action_reference_list(context_, list);
}

void Parser::boolean_literal() {
  context_.literalBoolean = tok() == ODL_TRUE ? 1 : 0;
  if (!accept(ODL_TRUE)) expect(ODL_FALSE);
}

void Parser::literal_value() {
  if (accept(ODL_NULL)) return literal_kind(kOdlNull);
  if (tok() == '{') {
    // An untyped list: its first value tells integers, floats and strings apart.
    take();
    const int first = tok();
    uint32_t kind = kOdlInteger;
    uint32_t encoding = kOdlNoEncoding;
    if (first == FLOAT_LITERAL) kind = kOdlFloat;
    if (first == STRING_LITERAL || first == ODL_NULL) {
      kind = kOdlString;
      encoding = kOdlPlain;
    }
    if (first == UTF8 || first == UTF16) {
      kind = kOdlString;
      encoding = first == UTF8 ? kOdlUtf8 : kOdlUtf16;
      string_value_list(first);
    } else if (kind == kOdlString) {
      string_value_list(0);
    } else {
      const int value = kind == kOdlFloat ? FLOAT_LITERAL : INTEGER_LITERAL;
      do expect(value);
      while (accept(','));
    }
    expect('}');
    return literal_kind(kind, kOdlShapeList, encoding);
  }
  if (tok() == LIST || tok() == ARRAY) {
    const uint32_t shape = tok() == LIST ? kOdlShapeList : kOdlShapeArray;
    take();
    expect('<');
    static constexpr std::pair<int, uint32_t> kElements[] = {
        {LONG, kOdlLong},         {INTEGER, kOdlInteger},     {SHORT, kOdlShort},
        {BYTE, kOdlByte},         {FLOAT, kOdlFloat},         {DOUBLE, kOdlDouble},
        {BOOLEAN, kOdlBoolean},   {TIMESTAMP, kOdlTimestamp}, {DATE, kOdlDate},
        {INTERVAL, kOdlInterval}, {NUMERIC, kOdlNumeric},     {STRING, kOdlString},
    };
    uint32_t kind = kOdlAny;
    for (const auto& [token, element] : kElements) {
      if (tok() == token) kind = element;
    }
    const bool array_kind = kind == kOdlInteger || kind == kOdlShort || kind == kOdlByte ||
                            kind == kOdlString || kind == kOdlFloat || kind == kOdlDouble;
    if (kind == kOdlAny || (shape == kOdlShapeArray && !array_kind)) fail();
    take();
    int wrapper = 0;
    if (kind == kOdlString && shape == kOdlShapeList && (tok() == UTF8 || tok() == UTF16)) {
      wrapper = tok();
      take();
    }
    expect('>');
    expect('{');
    if (tok() != '}') list_literal(kind, wrapper, shape);
    expect('}');
    const uint32_t encoding = kind != kOdlString ? kOdlNoEncoding
                              : wrapper == UTF8  ? kOdlUtf8
                              : wrapper == UTF16 ? kOdlUtf16
                                                 : kOdlPlain;
    return literal_kind(kind, shape, encoding);
  }
  scalar_literal();
}

void Parser::list_literal(uint32_t kind, int wrapper, uint32_t shape) {
  (void)shape;
  if (kind == kOdlString) return string_value_list(wrapper);
  do {
    switch (kind) {
      case kOdlFloat:
      case kOdlDouble:
        expect(FLOAT_LITERAL);
        break;
      case kOdlBoolean:
        boolean_literal();
        break;
      case kOdlTimestamp:
      case kOdlDate:
      case kOdlInterval:
        expect(kind == kOdlTimestamp ? TIMESTAMP : kind == kOdlDate ? DATE : INTERVAL);
        expect('(');
        expect(STRING_LITERAL);
        expect(')');
        break;
      case kOdlNumeric:
        if (!accept(NUMERIC_LITERAL)) {
          expect(NUMERIC);
          expect('(');
          if (!accept(FLOAT_LITERAL)) expect(INTEGER_LITERAL);
          expect(')');
        }
        break;
      default:
        expect(INTEGER_LITERAL);
    }
  } while (accept(','));
}

void Parser::string_value_list(int wrapper) {
  do {
    if (wrapper) {
      expect(wrapper);
      expect('(');
    }
    if (accept(ODL_NULL)) {
      context_.PushNullString();
    } else {
      expect(STRING_LITERAL);
    }
    if (wrapper) expect(')');
  } while (accept(','));
}

// Type(value): the word, a parenthesis, a value token and its closing parenthesis.
void Parser::typed_literal(uint32_t kind, int value_token, bool may_be_null) {
  take();
  expect('(');
  if (!(may_be_null && accept(ODL_NULL))) expect(value_token);
  expect(')');
  literal_kind(kind);
}

// Type(value) forms whose value is one token.
struct TypedLiteral {
  int word;
  uint32_t kind;
  int value;
};
constexpr TypedLiteral kTypedLiterals[] = {
    {INTEGER, kOdlInteger, INTEGER_LITERAL},
    {LONG, kOdlLong, INTEGER_LITERAL},
    {SHORT, kOdlShort, INTEGER_LITERAL},
    {BYTE, kOdlByte, INTEGER_LITERAL},
    {CHAR, kOdlChar, CHAR_LITERAL},
    {FLOAT, kOdlFloat, FLOAT_LITERAL},
    {DOUBLE, kOdlDouble, FLOAT_LITERAL},
    {INTERVAL, kOdlInterval, STRING_LITERAL},
    {TIMESTAMP, kOdlTimestamp, STRING_LITERAL},
    {TIME, kOdlTime, STRING_LITERAL},
    {DATE, kOdlDate, STRING_LITERAL},
};

void Parser::scalar_literal() {
  for (const TypedLiteral& typed : kTypedLiterals) {
    if (tok() == typed.word) return typed_literal(typed.kind, typed.value);
  }
  switch (tok()) {
    case INTEGER_LITERAL:
      take();
      literal_kind(kOdlInteger);
      context_.literalPlain = true;
      return;
    case FLOAT_LITERAL:
      take();
      literal_kind(kOdlFloat);
      context_.literalPlain = true;
      return;
    case NUMERIC_LITERAL:
      take();
      return literal_kind(kOdlNumeric);
    case STRING_LITERAL:
      take();
      return literal_kind(kOdlString, kOdlShapeSingle, kOdlPlain);
    case CHAR_LITERAL:
      take();
      return literal_kind(kOdlChar);
    case ODL_TRUE:
    case ODL_FALSE:
      boolean_literal();
      return literal_kind(kOdlBoolean);
    case BOOLEAN:
      take();
      expect('(');
      boolean_literal();
      expect(')');
      return literal_kind(kOdlBoolean);
    case NUMERIC:
      take();
      expect('(');
      if (!accept(FLOAT_LITERAL)) expect(INTEGER_LITERAL);
      expect(')');
      return literal_kind(kOdlNumeric);
    case STRING:
    case UTF8:
    case UTF16: {
      const uint32_t encoding = tok() == STRING ? kOdlPlain : tok() == UTF8 ? kOdlUtf8 : kOdlUtf16;
      typed_literal(kOdlString, STRING_LITERAL, true);
      return literal_kind(kOdlString, kOdlShapeSingle, encoding);
    }
    case TEXT: {
      take();
      uint32_t encoding = kOdlPlain;
      if (accept(UTF8))
        encoding = kOdlUtf8;
      else if (accept(UTF16))
        encoding = kOdlUtf16;
      expect('(');
      if (!accept(ODL_NULL)) expect(STRING_LITERAL);
      expect(')');
      return literal_kind(kOdlText, kOdlShapeSingle, encoding);
    }
    case AUDIO:
    case IMAGE:
    case VIDEO:
    case BYTES: {
      const int code = tok();
      take();
      expect('(');
      expect(')');
      if (code == BYTES) return literal_kind(kOdlByte, kOdlShapeList);
      return literal_kind(code == AUDIO ? kOdlAudio : code == IMAGE ? kOdlImage : kOdlVideo);
    }
    default:
      fail();
  }
}

}  // namespace rv::odl_grammar
