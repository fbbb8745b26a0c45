/*
 * Recursive-descent rules for the attributes, types, relationships, indexes, entry-point
 * dictionaries and operations of an ODL schema. A rule picks its path from the current token,
 * sometimes with one token of lookahead, and hands the result to the odl_action_ functions through
 * `context_`. Names travel on the token-text stack, while the details of a type are written into
 * fields of `context_` by basic_type and collection_type before odl_action_value_type is called.
 * The order of the calls is therefore part of the contract: a definition's marker goes below its
 * names, and its head action runs before the actions for its clauses.
 */
#include "sdl/odl/parser_rules.h"

#include "sdl/model/elements.h"

namespace rv::odl_grammar {

// ---- Attributes and their types

void Parser::attribute_def() {
  if (accept(READONLY)) {
    // The keyword is only looked at here, since the called rules take it themselves and
    // relationship_def still has to tell the two relationship keywords apart.
    if (tok() == ATTRIBUTE) return class_attribute(true);
    if (tok() == RELATIONSHIP || tok() == RV_RELATIONSHIP) return relationship_def(true);
    fail();
  }
  if (tok() == ATTRIBUTE) return class_attribute(false);
  if (tok() == RELATIONSHIP || tok() == RV_RELATIONSHIP) return relationship_def(false);
  take();  // RV_ATTRIBUTE
  odl_push_marker(context_);
  // What follows decides between two forms: "rv_attribute Name" refers to a shared attribute,
  // "rv_attribute String Name" defines one. The marker is already on the stack for both.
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
  odl_push_marker(context_);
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
  // Default values and property settings may come in any order and number, including none; the
  // first other token ends the loop and is left for the caller.
  for (;;) {
    if (tok() == '=') {
      take();
      // Name first, then marker: the same layout that the scanner pushes for unique_key and
      // case_sensitive, so odl_action_literal can serve all of them.
      odl_push_text(context_, std::string("RvDefaultValue"));
      odl_push_marker(context_);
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
    // The braces must hold at least one type, and value_type runs its action once for each
    // alternative.
    do value_type();
    while (accept(','));
    expect('}');
  } else {
    value_type();
  }
  while (accept(NULLABLE)) context_.nullable = true;
}

void Parser::value_type() {
  // Returns early because NULL has an action of its own and must not reach odl_action_value_type.
  if (tok() == ODL_NULL) {
    take();
    odl_action_null_type(context_);
    return;
  }
  // Char is accepted here and not in basic_type, so it can be the type of an attribute or
  // argument, but neither the element of a collection nor the result of an operation.
  if (tok() == CHAR) {
    odl_action_reset_basic_type(context_, kOdlChar);
    take();
  } else if (starts_collection_type(tok())) {
    collection_type();
  } else {
    basic_type();
  }
  odl_action_value_type(context_);
}

void Parser::basic_type() {
  // `lengthLimited` is set with or without a "<n>". String<20> stores 20 in `lengthLimit`; a plain
  // String writes nothing there.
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
      // The default encoding goes in first and is replaced only if a UTF8 or UTF16 follows. The
      // length comes before the encoding, as in "String<20> UTF8".
      context_.typeEncoding = kOdlPlain;
      limit();
      encoding();
      return;
    case NUMERIC:
      odl_action_reset_basic_type(context_, kOdlNumeric);
      take();
      context_.numericGiven = true;
      // Used when no parentheses follow. With them both numbers are required: Numeric(10, 4)
      // stores precision 10 and scale 4.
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
      // Bytes has no kind of its own: it is described as a list of kOdlByte.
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
  // The types without parameters. A token that is not in the table is no basic type and ends in
  // fail().
  for (const auto& [token, kind] : kPlain) {
    if (code == token) {
      odl_action_reset_basic_type(context_, kind);
      take();
      return;
    }
  }
  fail();
}

// Call it only when starts_collection_type holds, as any keyword not named in the chain below is
// taken for a sequence.
void Parser::collection_type() {
  const int code = tok();
  take();
  expect('<');
  basic_type();
  // Has to follow basic_type, which writes the same field for Bytes.
  context_.collectionKind = code == SET     ? kOdlSet
                            : code == LIST  ? kOdlListCollection
                            : code == ARRAY ? kOdlArray
                            : code == BAG   ? kOdlBag
                                            : kOdlSequence;
  // Set<Integer, 10> stores a count limit of 10. A Bag takes no count, so a comma there fails at
  // the closing '>'.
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
  odl_push_marker(context_);
  // "rv_relationship Name;" names a shared relationship defined elsewhere.
  if (shared && is_name_token(tok()) && peek() != '<' && !is_name_token(peek())) {
    element_name();
    odl_action_relationship_reference(context_);
    odl_clear_texts(context_);
    return;
  }
  // The count tells the head action how many target names lie under the relationship's own name: 2
  // for "{A, B} name", 1 for "A name", 0 for Any.
  const size_t targets = relationship_target();
  element_name();
  odl_action_relationship_head(context_, shared, targets);
  if (accept('[')) {
    const int64_t minimum = integer();
    // A single number is both bounds: "[3]" gives 3 and 3, "[0, 5]" gives 0 and 5.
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
  // The second token is checked before the brace is taken, so a '{' that opens something else
  // stays for the caller.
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
      // The list is parsed while the argument is evaluated, so its names are read before the
      // action runs.
      odl_action_container_parameters(context_, element_name_list());
      expect('}');
    } else {
      break;
    }
  }
  if (read_only) odl_action_read_only(context_);
  odl_clear_texts(context_);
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
        // A name counts as a collection only with '<' right behind it; otherwise it is the target
        // class itself.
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
  odl_push_marker(context_);
  element_name();
  odl_action_index_head(context_);
  // An index at the top level has to list its classes; one inside a class has no such clause.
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
  odl_clear_texts(context_);
}

void Parser::criterion() {
  expect('{');
  element_name();
  const bool with_class = accept(SCOPE);
  if (with_class) element_name();
  // Read before the token is consumed. The direction has no default: with neither keyword,
  // expect(DESCEND) fails.
  const bool ascending = tok() == ASCEND;
  if (!accept(ASCEND)) expect(DESCEND);
  expect('}');
  odl_action_criterion(context_, with_class, ascending);
}

// unique_key or case_sensitive and its boolean, stored under the name that the scanner pushed.
void Parser::boolean_clause() {
  // Taking the keyword is what brings its name and marker onto the stack, so nothing is pushed by
  // hand as attribute_settings does for '='.
  take();
  boolean_literal();
  literal_kind(kOdlBoolean);
  odl_action_literal(context_);
}

void Parser::entry_point_dict_def() {
  take();  // RV_ENTRY_POINT_DICTIONARY
  odl_push_marker(context_);
  element_name();
  odl_action_dictionary_head(context_);
  expect(ENTRY_POINT_OF);
  element_name();
  odl_action_entry_point_of(context_);
  // The clauses are optional but their order is fixed: case_sensitive is not accepted ahead of
  // unique_key.
  if (tok() == UNIQUE_KEY) boolean_clause();
  if (tok() == CASE_SENSITIVE) boolean_clause();
  if (accept(MAKE_ENTRY_FUNCTION)) {
    expect(STRING_LITERAL);
    odl_action_make_entry_function(context_);
  }
  odl_clear_texts(context_);
}

void Parser::operation_def() {
  const bool oneway = accept(ONEWAY);
  result_type();
  element_name();
  odl_action_operation_head(context_, oneway);
  expect('(');
  if (!accept(')')) {
    do {
      // The mode is read before its token is taken. A missing mode would read as kInOut, but the
      // expect(INOUT) below rejects it.
      const uint32_t mode = tok() == IN    ? OdlArgument::kIn
                            : tok() == OUT ? OdlArgument::kOut
                                           : OdlArgument::kInOut;
      if (!accept(IN) && !accept(OUT)) expect(INOUT);
      if (accept(IDENTIFIER)) {
        odl_action_named_type(context_, false);
      } else {
        value_type();
      }
      // An argument's name must be a plain identifier; a keyword or a dotted name fails here.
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
    // raises and context share one action, told apart by the word passed, and can only appear in
    // this order.
    odl_action_operation_clause(context_, "raise");
  }
  if (accept(CONTEXT)) {
    expect('(');
    do expect(STRING_LITERAL);
    while (accept(','));
    expect(')');
    odl_action_operation_clause(context_, "context");
  }
  odl_clear_texts(context_);
}

// Like value_type, but with void and named types added and without NULL and Char.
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

}  // namespace rv::odl_grammar
