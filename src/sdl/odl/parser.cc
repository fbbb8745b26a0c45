// Each rule of the grammar is a function of the same name. Lists are read with loops, and each
// nesting rule counts its depth, so that no input can exhaust the stack.

#include "sdl/odl/parser.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "sdl/model/elements.h"
#include "sdl/odl/actions.h"
#include "sdl/odl/scanner.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

struct Abort {
  int result;
};

struct Token {
  int code = kOdlEnd;
  std::vector<OdlTextEntry> pushed;
  std::string text;
};

Token scan() {
  Token token;
  token.code = odl_yylex();
  token.pushed = odl_scanner_pushed();
  token.text = std::string(odl_scanner_token_text());
  return token;
}

bool is_name_token(int code) {
  return code == IDENTIFIER || code == DOTTED_NAME || code == STRING_LITERAL;
}

bool starts_basic_type(int code) {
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

bool starts_collection_type(int code) {
  return code == BAG || code == LIST || code == SET || code == ARRAY || code == SEQUENCE;
}

bool starts_value_type(int code) {
  return starts_basic_type(code) || starts_collection_type(code) || code == CHAR ||
         code == ODL_NULL;
}

class Parser {
 public:
  explicit Parser(OdlParseContext& context) : context_(context) { current_ = scan(); }

  void specification();

 private:
  // ---- Tokens
  int tok() const { return current_.code; }
  int peek() {
    if (!ahead_) ahead_ = scan();
    return ahead_->code;
  }
  // Takes the current token: its texts go on the stack.
  void take() {
    for (OdlTextEntry& entry : current_.pushed) context_.PushEntry(std::move(entry));
    if (ahead_) {
      current_ = std::move(*ahead_);
      ahead_.reset();
    } else {
      current_ = scan();
    }
  }
  [[noreturn]] void fail(std::string_view message = "syntax error", int result = 1) {
    odl_yyerror(context_, message, current_.text);
    throw Abort{result};
  }
  void expect(int code) {
    if (tok() != code) fail();
    take();
  }
  bool accept(int code) {
    if (tok() != code) return false;
    take();
    return true;
  }
  std::string pop() { return context_.PopText().value_or(""); }
  // An INTEGER_LITERAL taken and its value.
  int64_t integer() {
    expect(INTEGER_LITERAL);
    return std::strtoll(pop().c_str(), nullptr, 10);
  }

  struct Nesting {
    explicit Nesting(Parser& parser) : parser(parser) {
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

  void literal_kind(uint32_t kind, uint32_t shape = kOdlShapeSingle,
                    uint32_t encoding = kOdlNoEncoding) {
    context_.literalKind = kind;
    context_.literalShape = shape;
    context_.literalEncoding = encoding;
  }

  OdlParseContext& context_;
  Token current_;
  std::optional<Token> ahead_;
  int depth_ = 0;
};

// ---- File and definitions

void Parser::specification() {
  bool had_header = false;
  bool ends_with_directive = false;
  while (tok() == CXX_INCLUDE || tok() == LINE_DIRECTIVE || tok() == IDENT_DIRECTIVE ||
         tok() == CLASS_SEPARATOR) {
    had_header = true;
    ends_with_directive = header_item();
  }
  // A header must be followed by a definition; a directive can be one itself.
  if (tok() == kOdlEnd) {
    if (had_header && !ends_with_directive) fail();
    return;
  }
  while (tok() != kOdlEnd) definition();
}

bool Parser::header_item() {
  if (tok() == CLASS_SEPARATOR) {
    take();
    expect('=');
    expect(STRING_LITERAL);
    std::string separator = pop();
    expect(';');
    context_.classSeparator = std::move(separator);
    return false;
  }
  if (tok() == CXX_INCLUDE) {
    include_directive();
  } else {
    line_directive();
  }
  return true;
}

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
  context_.ClearTexts();
}

void Parser::line_directive() {
  if (accept(IDENT_DIRECTIVE)) {
    expect(STRING_LITERAL);
    pop();
    return;
  }
  context_.directiveLine = odl_scanner_line();
  take();  // LINE_DIRECTIVE
  const int number = static_cast<int>(integer());
  std::optional<std::string> file;
  if (accept(STRING_LITERAL)) file = pop();
  // The flags of a marker; a preprocessor may write several.
  while (file && tok() == INTEGER_LITERAL) integer();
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

void Parser::element_name() {
  if (!is_name_token(tok())) fail();
  take();
  literal_kind(kOdlString, kOdlShapeSingle, kOdlPlain);
}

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
  const bool identifier = tok() == IDENTIFIER;
  element_name();
  if (identifier && tok() == ';') {
    context_.ClearTexts();  // a forward declaration
    return false;
  }
  odl_action_interface_head(context_);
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
  if (tok() == ':') {
    take();
    expect(TRANSIENT);
  }
  odl_action_transient_header(context_);
  expect('{');
  interface_body();
  return false;
}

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
    context_.ClearTexts();
  }
}

// ---- Attributes and their types

void Parser::attribute_def() {
  if (accept(READONLY)) {
    if (tok() == ATTRIBUTE) return class_attribute(true);
    if (tok() == RELATIONSHIP || tok() == RV_RELATIONSHIP) return relationship_def(true);
    fail();
  }
  if (tok() == ATTRIBUTE) return class_attribute(false);
  if (tok() == RELATIONSHIP || tok() == RV_RELATIONSHIP) return relationship_def(false);
  take();  // RV_ATTRIBUTE
  context_.PushMarker();
  if (!starts_value_type(tok()) && tok() != '{') {
    element_name();
    odl_action_attribute_reference(context_);
    return;
  }
  attribute_type();
  element_name();
  while (accept('[')) {
    integer();
    expect(']');
  }
  odl_action_shared_attribute(context_);
  attribute_settings();
}

void Parser::class_attribute(bool read_only) {
  take();  // ATTRIBUTE
  context_.PushMarker();
  attribute_type();
  element_name();
  while (accept('[')) {
    integer();
    expect(']');
  }
  odl_action_class_attribute(context_);
  attribute_settings();
  if (read_only) odl_action_read_only(context_);
}

void Parser::attribute_settings() {
  for (;;) {
    if (tok() == '=') {
      take();
      context_.PushText(std::string("RvDefaultValue"));
      context_.PushMarker();
      literal_value();
      odl_action_literal(context_);
    } else if (tok() == RV_INSTANCE_OF || tok() == RV_PROPERTY) {
      property_setting();
    } else {
      return;
    }
  }
}

void Parser::attribute_type() {
  if (accept('{')) {
    do value_type();
    while (accept(','));
    expect('}');
  } else {
    value_type();
  }
  while (accept(NULLABLE)) context_.nullable = true;
}

void Parser::value_type() {
  if (tok() == CHAR || tok() == ODL_NULL) {
    odl_action_reset_basic_type(context_, tok() == CHAR ? kOdlChar : kOdlNull);
    take();
  } else if (starts_collection_type(tok())) {
    collection_type();
  } else {
    basic_type();
  }
  odl_action_value_type(context_);
}

void Parser::basic_type() {
  const auto limit = [&] {
    if (accept('<')) {
      context_.lengthLimit = static_cast<uint32_t>(integer());
      expect('>');
    }
    context_.lengthLimited = true;
  };
  const auto encoding = [&] {
    if (accept(UTF8))
      context_.typeEncoding = kOdlUtf8;
    else if (accept(UTF16))
      context_.typeEncoding = kOdlUtf16;
  };
  const int code = tok();
  switch (code) {
    case STRING:
    case TEXT:
      odl_action_reset_basic_type(context_, code == STRING ? kOdlString : kOdlText);
      take();
      context_.typeEncoding = kOdlPlain;
      limit();
      encoding();
      return;
    case NUMERIC:
      odl_action_reset_basic_type(context_, kOdlNumeric);
      take();
      context_.numericGiven = true;
      context_.precision = 19;
      context_.scale = 2;
      if (accept('(')) {
        context_.precision = static_cast<uint32_t>(integer());
        expect(',');
        context_.scale = static_cast<uint32_t>(integer());
        expect(')');
      }
      return;
    case AUDIO:
    case IMAGE:
    case VIDEO:
    case BYTES:
      odl_action_reset_basic_type(context_, code == AUDIO   ? kOdlAudio
                                            : code == IMAGE ? kOdlImage
                                            : code == VIDEO ? kOdlVideo
                                                            : kOdlByte);
      if (code == BYTES) context_.collectionKind = kOdlListCollection;
      take();
      limit();
      return;
    default:
      break;
  }
  static constexpr std::pair<int, uint32_t> kPlain[] = {
      {INTERVAL, kOdlInterval}, {TIMESTAMP, kOdlTimestamp}, {TIME, kOdlTime},
      {DATE, kOdlDate},         {BOOLEAN, kOdlBoolean},     {FLOAT, kOdlFloat},
      {DOUBLE, kOdlDouble},     {INTEGER, kOdlInteger},     {LONG, kOdlLong},
      {SHORT, kOdlShort},       {BYTE, kOdlByte},           {ANY, kOdlAny},
  };
  for (const auto& [token, kind] : kPlain) {
    if (code == token) {
      odl_action_reset_basic_type(context_, kind);
      take();
      return;
    }
  }
  fail();
}

void Parser::collection_type() {
  const int code = tok();
  take();
  expect('<');
  basic_type();
  context_.collectionKind = code == SET     ? kOdlSet
                            : code == LIST  ? kOdlListCollection
                            : code == ARRAY ? kOdlArray
                            : code == BAG   ? kOdlBag
                                            : kOdlSequence;
  if (code != BAG) {
    context_.countLimited = true;
    if (accept(',')) context_.countLimit = static_cast<uint32_t>(integer());
  }
  expect('>');
}

// ---- Relationships, indexes, dictionaries and operations

void Parser::relationship_def(bool read_only) {
  const bool shared = tok() == RV_RELATIONSHIP;
  take();
  context_.PushMarker();
  // "rv_relationship Name;" names a shared relationship defined elsewhere.
  if (shared && is_name_token(tok()) && peek() != '<' && !is_name_token(peek())) {
    element_name();
    odl_action_relationship_reference(context_);
    context_.ClearTexts();
    return;
  }
  const size_t targets = relationship_target();
  element_name();
  odl_action_relationship_head(context_, shared, targets);
  if (accept('[')) {
    const int64_t minimum = integer();
    const int64_t maximum = accept(',') ? integer() : minimum;
    expect(']');
    odl_action_cardinality(context_, minimum, maximum);
  } else {
    odl_action_default_cardinality(context_);
  }
  if (accept(INVERSE)) {
    element_name();
    const bool with_class = accept(SCOPE);
    if (with_class) element_name();
    odl_action_inverse(context_, with_class);
  }
  if (!shared && tok() == '{' && peek() == ORDER_BY) {
    take();
    take();
    element_name_list();
    expect('}');
    odl_action_order_by(context_);
  }
  for (;;) {
    if (tok() == RV_INSTANCE_OF || tok() == RV_PROPERTY) {
      property_setting();
    } else if (accept(RV_CONTAINER_PARAMETERS)) {
      expect('{');
      odl_action_container_parameters(context_, element_name_list());
      expect('}');
    } else {
      break;
    }
  }
  if (read_only) odl_action_read_only(context_);
  context_.ClearTexts();
}

// The number of target names that it leaves on the stack.
size_t Parser::relationship_target() {
  using Collection = OdlRelationshipCollection;
  const auto collection = [&]() -> std::optional<Collection> {
    switch (tok()) {
      case SET:
        return Collection::kSet;
      case LIST:
        return Collection::kList;
      case ARRAY:
        return Collection::kArray;
      case BAG:
        return Collection::kBag;
      default:
        if (is_name_token(tok()) && peek() == '<') return Collection::kNamed;
        return std::nullopt;
    }
  }();
  if (!collection) return target_classes();
  take();
  odl_action_relationship_collection(context_, *collection);
  expect('<');
  const size_t targets = target_classes();
  expect('>');
  return targets;
}

size_t Parser::target_classes() {
  if (accept(ANY)) {
    odl_action_relationship_to_any(context_);
    return 0;
  }
  if (accept('{')) {
    const size_t count = element_name_list();
    expect('}');
    return count;
  }
  element_name();
  return 1;
}

void Parser::index_def(bool at_top) {
  take();  // RV_INDEX
  context_.PushMarker();
  element_name();
  odl_action_index_head(context_);
  if (at_top) {
    expect(RV_CLASSES);
    expect('{');
    odl_action_index_classes(context_, element_name_list());
    expect('}');
  }
  if (tok() == UNIQUE_KEY) boolean_clause();
  expect(CRITERIA);
  do criterion();
  while (accept(','));
  odl_action_criteria_end(context_);
  while (tok() == RV_INSTANCE_OF || tok() == RV_PROPERTY) property_setting();
  context_.ClearTexts();
}

void Parser::criterion() {
  expect('{');
  element_name();
  const bool with_class = accept(SCOPE);
  if (with_class) element_name();
  const bool ascending = tok() == ASCEND;
  if (!accept(ASCEND)) expect(DESCEND);
  expect('}');
  odl_action_criterion(context_, with_class, ascending);
}

// unique_key or case_sensitive and its boolean, stored under the name that the scanner pushed.
void Parser::boolean_clause() {
  take();
  boolean_literal();
  literal_kind(kOdlBoolean);
  odl_action_literal(context_);
}

void Parser::entry_point_dict_def() {
  take();  // RV_ENTRY_POINT_DICTIONARY
  context_.PushMarker();
  element_name();
  odl_action_dictionary_head(context_);
  expect(ENTRY_POINT_OF);
  element_name();
  odl_action_entry_point_of(context_);
  if (tok() == UNIQUE_KEY) boolean_clause();
  if (tok() == CASE_SENSITIVE) boolean_clause();
  if (accept(MAKE_ENTRY_FUNCTION)) {
    expect(STRING_LITERAL);
    odl_action_make_entry_function(context_);
  }
  context_.ClearTexts();
}

void Parser::operation_def() {
  const bool oneway = accept(ONEWAY);
  result_type();
  element_name();
  odl_action_operation_head(context_, oneway);
  expect('(');
  if (!accept(')')) {
    do {
      const uint32_t mode = tok() == IN    ? OdlArgument::kIn
                            : tok() == OUT ? OdlArgument::kOut
                                           : OdlArgument::kInOut;
      if (!accept(IN) && !accept(OUT)) expect(INOUT);
      if (accept(IDENTIFIER)) {
        odl_action_named_type(context_, false);
      } else {
        value_type();
      }
      expect(IDENTIFIER);
      odl_action_argument(context_, mode);
    } while (accept(','));
    expect(')');
  }
  if (accept(RAISES)) {
    expect('(');
    do scoped_name();
    while (accept(','));
    expect(')');
    odl_action_operation_clause(context_, "raise");
  }
  if (accept(CONTEXT)) {
    expect('(');
    do expect(STRING_LITERAL);
    while (accept(','));
    expect(')');
    odl_action_operation_clause(context_, "context");
  }
  context_.ClearTexts();
}

void Parser::result_type() {
  if (accept(IDENTIFIER)) return odl_action_named_type(context_, false);
  if (accept(VOID)) return odl_action_named_type(context_, true);
  if (starts_collection_type(tok())) {
    collection_type();
  } else {
    basic_type();
  }
  odl_action_value_type(context_);
}

// ---- Property settings and literals

void Parser::property_setting() {
  if (accept(RV_INSTANCE_OF)) {
    element_name();
    odl_action_instance_of(context_);
    return;
  }
  take();  // RV_PROPERTY
  element_name();
  expect('=');
  context_.PushMarker();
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

void Parser::scalar_literal() {
  switch (tok()) {
    case INTEGER_LITERAL:
      take();
      return literal_kind(kOdlInteger);
    case FLOAT_LITERAL:
      take();
      return literal_kind(kOdlFloat);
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
    case INTEGER:
      return typed_literal(kOdlInteger, INTEGER_LITERAL);
    case LONG:
      return typed_literal(kOdlLong, INTEGER_LITERAL);
    case SHORT:
      return typed_literal(kOdlShort, INTEGER_LITERAL);
    case BYTE:
      return typed_literal(kOdlByte, INTEGER_LITERAL);
    case CHAR:
      return typed_literal(kOdlChar, CHAR_LITERAL);
    case FLOAT:
      return typed_literal(kOdlFloat, FLOAT_LITERAL);
    case DOUBLE:
      return typed_literal(kOdlDouble, FLOAT_LITERAL);
    case INTERVAL:
      return typed_literal(kOdlInterval, STRING_LITERAL);
    case TIMESTAMP:
      return typed_literal(kOdlTimestamp, STRING_LITERAL);
    case TIME:
      return typed_literal(kOdlTime, STRING_LITERAL);
    case DATE:
      return typed_literal(kOdlDate, STRING_LITERAL);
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

// ---- IDL declarations

void Parser::scoped_name() {
  if (accept(SCOPE)) {
    expect(IDENTIFIER);
  } else {
    expect(IDENTIFIER);
  }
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
    context_.ClearTexts();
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

}  // namespace

void odl_yyerror(OdlParseContext& context, std::string_view message) {
  odl_yyerror(context, message, odl_scanner_token_text());
}

void odl_yyerror(OdlParseContext& context, std::string_view message, std::string_view text) {
  sdl_log_error(context.session.log, "%s near %s", message,
                text.empty() ? std::string_view("the end of the descriptor") : text);
}

int odl_yyparse(OdlParseContext& context) {
  try {
    Parser(context).specification();
    return 0;
  } catch (const Abort& abort) {
    return abort.result;
  }
}

}  // namespace rv
