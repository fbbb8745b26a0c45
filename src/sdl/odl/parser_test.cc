/*
 * Checks the schema scanner and parser from source text to linked model. The scanner tests compare
 * token codes. The other tests write a schema into a scratch directory, parse it, and look at the
 * return value, the elements in the parse context and the text of the log. A parse returns 0 when
 * the schema is refused, 1 when it is accepted and 2 when it is accepted with warnings. Within one
 * test the session's counts and the context's classes carry over from parse to parse, so accepted
 * texts come before refused ones, or the test resets the counts or makes a new context.
 */
#include <gtest/gtest.h>

#include <ravonel/utilities.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "sdl/model/elements.h"
#include "sdl/odl/parse_file.h"
#include "sdl/odl/scanner.h"
#include "sdl/session/session.h"
#include "support/scratch.h"

namespace rv {
namespace {

// Fixture for the tests that parse: it joins a session, its log file and one parse context. gtest
// builds a new one for each test, so nothing in it passes from test to test.
class Odl : public testing::Test {
 protected:
  Odl() { session_.log.logFile = scratch_ / "log"; }

  // Parses `text` as the file schema.odl: odl_parse_file's result.
  int parse(const std::string& text) {
    // The same file is overwritten by each call, while context_ is kept: a second parse in one
    // test adds to the classes of the first.
    const std::string path = scratch_ / "schema.odl";
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the parser opens it. Binary mode keeps the line ends as written.
    std::ofstream(path, std::ios::binary) << text;
    session_.schemaFile = session_.log.inputFile = path;
    return odl_parse_file(context_);
  }
  // A log that cannot be read gives an empty text, so a test then fails on its expectation and not
  // on an empty optional.
  std::string log_text() { return sdl_read_log_text(*session_.log.logFile).value_or(""); }
  // Matches any part of the whole log. Expectations therefore include the line number or the
  // element's name where the place matters.
  bool logged(const std::string& text) { return log_text().find(text) != std::string::npos; }

  // Looks for a class first and then for a property in any class, so value("P", "Note") reads a
  // class and value("x", ...) an attribute. A property name should be unique within the test's
  // schema. The result is null when the element or the value is missing.
  const OdlLiteralValue* value(const char* element, const char* property) {
    OdlElt* found = context_.FindClass(element);
    if (!found) found = context_.properties.FindByName(element);
    return found ? found->LiteralValue(property) : nullptr;
  }

  // The order of these members matters: the constructor body uses scratch_ for the log path, and
  // context_ is built on session_. Destruction runs backwards, so the directory goes last.
  test::ScratchDirectory scratch_;
  SDLManager session_;
  OdlParseContext context_{session_};
};

// Scans the text up to the end code, which is left out of the result. It does not reset the line
// counter; a test that reads the line does that first.
std::vector<int> tokens(const std::string& text) {
  odl_scanner_restart(text);
  std::vector<int> codes;
  for (int code = odl_yylex(); code != kOdlEnd; code = odl_yylex()) codes.push_back(code);
  odl_scanner_cleanup();
  return codes;
}

TEST(Scanner, TakesTheLongestMatch) {
  using V = std::vector<int>;
  // The two colons make a single SCOPE token.
  EXPECT_EQ(tokens("a::b"), (V{IDENTIFIER, SCOPE, IDENTIFIER}));
  // A dot joins names into one DOTTED_NAME, while the scope sign still ends it.
  EXPECT_EQ(tokens("a.b::c"), (V{DOTTED_NAME, SCOPE, IDENTIFIER}));
  // A keyword counts only as a whole word in its exact case: "interfaces" is longer than the
  // keyword and "Interface" differs in case, so both are plain identifiers.
  EXPECT_EQ(tokens("interfaces interface Interface"), (V{IDENTIFIER, INTERFACE, IDENTIFIER}));
  EXPECT_EQ(tokens("N = -3"), (V{IDENTIFIER, '=', INTEGER_LITERAL}));
  // The sign belongs to the number, even straight after a name, so no separate minus token appears
  // here.
  EXPECT_EQ(tokens("a-3"), (V{IDENTIFIER, INTEGER_LITERAL}));
  EXPECT_EQ(tokens("12N 12.N 12.5E3"), (V{NUMERIC_LITERAL, NUMERIC_LITERAL, FLOAT_LITERAL}));
  // An exponent needs a digit between the point and the E: "12.E3" splits into the float 12. and
  // the name E3. The suffix N does not attach after an exponent, so "1.5e-3N" splits too.
  EXPECT_EQ(tokens("12.E3 1.5e-3N"), (V{FLOAT_LITERAL, IDENTIFIER, FLOAT_LITERAL, IDENTIFIER}));
  // The number sign opens a line directive at the start of a line. In the middle of the second
  // line it yields no token.
  EXPECT_EQ(tokens("# 5 \"f.odl\"\nx # y"),
            (V{LINE_DIRECTIVE, INTEGER_LITERAL, STRING_LITERAL, IDENTIFIER, IDENTIFIER}));
  // The longest match matters for the quotes: the first literal is an escaped quote and must not
  // end at its second quote mark. The last is a lone backslash, which is a literal as well.
  EXPECT_EQ(tokens("'\\'' '\\x41' '\\101' 'a' '\\'"),
            (V{CHAR_LITERAL, CHAR_LITERAL, CHAR_LITERAL, CHAR_LITERAL, CHAR_LITERAL}));
  // The three characters at the end belong to no token and are dropped without a code.
  EXPECT_EQ(tokens("RV_NAME RV_CLASS_SEPARATOR $ ? ~"), (V{STRING_LITERAL, CLASS_SEPARATOR}));
  EXPECT_EQ(tokens("x // the end"), (V{IDENTIFIER}));
  // A comment that is never closed runs to the end of the text and yields nothing.
  EXPECT_EQ(tokens("x /* never closed"), (V{IDENTIFIER}));
}

TEST(Scanner, CountsLinesInCommentsAndStrings) {
  // The line counter outlives a scan, so it has to be reset here or it would go on from earlier
  // tests.
  odl_scanner_reset_line();
  tokens("/* one\ntwo\nthree */ \"a\nb\" x");
  // Counting starts at 1. The two line ends in the comment make it 3 and the one inside the string
  // makes it 4. The count is still readable after tokens() has cleaned up the scanner.
  EXPECT_EQ(odl_scanner_line(), 4);
  EXPECT_TRUE(OdlIsIdentifier("Person"));
  // A word that the scanner reserves is no identifier, though it is spelled like one.
  EXPECT_FALSE(OdlIsIdentifier("UTF16"));
  EXPECT_FALSE(OdlIsIdentifier("RV_CLASS_SEPARATOR"));
}

TEST_F(Odl, TheGrammarAcceptsWhatItDescribes) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // An empty text is a valid schema. The separator clause must come first and needs a definition
  // after it, and each definition needs its semicolon. "(1 +2)" is refused because the scanner
  // takes +2 as one signed number, which leaves no operator between two values.
  for (const Case& c : std::initializer_list<Case>{
           {"", true},
           {"// nothing\n# 1 \"x.odl\" 1 3 4\n", true},
           {"RV_CLASS_SEPARATOR = \"::\";", false},
           {"RV_CLASS_SEPARATOR = \"::\"; interface A : persistent {};", true},
           {"interface A : persistent {}; RV_CLASS_SEPARATOR = \"::\";", false},
           {"interface A : persistent {}", false},
           {"interface A : persistent {} interface B : persistent {};", false},
           {"const Long N = (1 + 2) * 3 % 4;", true},
           {"const Long N = 1 << 2;", false},
           {"const Long N = (1 +2);", false},
           {"interface A : persistent { readonly rv_attribute Long x; };", false},
           {"interface A : persistent { readonly attribute Long x; };", true},
           {"interface F; interface T { attribute long x; void f(in long a); };", true},
           {"module M { Struct S { long a; }; Enum E { a, b }; };", true},
       }) {
    // A context of its own for each case, since many of them define interface A and a shared one
    // would report it as defined twice.
    OdlParseContext context(session_);
    // The verdict rests on the session's counts, so the errors of one refused case would otherwise
    // refuse the accepted ones after it.
    session_.log.errors = session_.log.warnings = 0;
    const std::string path = scratch_ / "case.odl";
    std::ofstream(path) << c.text;
    session_.schemaFile = session_.log.inputFile = path;
    // Compared with 0 and not with 1, as a text accepted with warnings returns 2.
    EXPECT_EQ(odl_parse_file(context) != 0, c.accepted) << c.text << "\n" << log_text();
  }
  EXPECT_TRUE(logged("syntax error near the end of the descriptor"));
}

TEST_F(Odl, ClassesJoinTheirModulesAndInheritOnce) {
  // B is written with a leading dot inside module M, which gives it the full name "B" and not
  // "M.B".
  ASSERT_EQ(parse("module M { interface A : persistent {}; interface .B : persistent {}; };\n"
                  "interface C : M.A, B : persistent {};\n"),
            1)
      << log_text();
  OdlClass* a = context_.FindClass("M.A");
  ASSERT_NE(a, nullptr);
  // The class is found by its full name "M.A", but its name property holds only the last part.
  EXPECT_STREQ(a->GetNameProperty(), "A");
  OdlModule* m = context_.modules.FindByName("M");
  // The link between module and class is checked from both ends: the class names its module, and
  // the module lists its classes.
  EXPECT_EQ(a->Successors("RvNamespaceClassOf")->front(), m);
  // The leading dot changes the full name only; B is still listed under the module whose braces
  // enclose it.
  EXPECT_NE(m->Successors("RvNamespaceClasses")->FindByName("B"), nullptr);
  const std::vector<OdlClass*> supers = context_.FindClass("C")->Superclasses();
  // Superclasses keep the order in which they are written, M.A and then B.
  ASSERT_EQ(supers.size(), 2u);
  EXPECT_EQ(supers[0], a);
  EXPECT_EQ(*supers[1]->name, "B");
}

TEST_F(Odl, AClassCannotBeItsOwnAncestor) {
  // The class itself is still made when its base is refused. Only the inheritance link is missing,
  // so the list below is empty.
  EXPECT_EQ(parse("interface A : A : persistent {};"), 0);
  EXPECT_TRUE(logged("Class \"A\" cannot inherit from \"A\""));
  EXPECT_TRUE(context_.FindClass("A")->Superclasses().empty());

  // A fresh log drops the error counted above, and with it the file name, which has to be set
  // again before the next parse.
  session_.log = {};
  session_.log.logFile = scratch_ / "log2";
  OdlParseContext other(session_);
  const std::string path = scratch_ / "cycle.odl";
  // B names C before C is defined. That link is made, and it is C : B that would close the circle.
  std::ofstream(path) << "interface B : C : persistent {};\ninterface C : B : persistent {};\n";
  session_.schemaFile = session_.log.inputFile = path;
  EXPECT_EQ(odl_parse_file(other), 0);
  // The refusal falls on the second link, so C keeps no superclass while B keeps C.
  EXPECT_EQ(other.FindClass("C")->Superclasses().size(), 0u);
  OdlClassList ancestors;
  // The walk up the ancestors ends only because the circle was never closed.
  other.FindClass("B")->CollectAncestors(ancestors);
  EXPECT_EQ(ancestors.size(), 2u);  // RvObject and C
}

TEST_F(Odl, AttributesGetTheirTypesAndDefaults) {
  ASSERT_EQ(parse("interface P : persistent {\n"
                  "  attribute {Long, NULL} x;\n"
                  "  attribute List<Long> l;\n"
                  "  attribute String<40> UTF16 s = UTF16(\"A\\u00e9\");\n"
                  "  attribute Numeric(10,2) n = 12.5N;\n"
                  "  attribute Short h = Short(-7);\n"
                  "  attribute List<String> t = List<String>{\"a\", NULL};\n"
                  "  rv_property Note = \"hello\";\n"
                  "};\n"
                  "rv_attribute Long shared = 5;\n"),
            1)
      << log_text();
  // Reads RvBasicType as an array of 32-bit type codes, one for each type the attribute may have.
  // The attribute must exist, as the value is used unchecked.
  const auto codes = [&](const char* attribute) {
    const OdlLiteralValue* types = value(attribute, "RvBasicType");
    const auto* data = static_cast<const int32_t*>(types->data());
    return std::vector<int32_t>(data, data + types->ElementCount());
  };
  // NULL is stored first, although the schema writes it after Long.
  EXPECT_EQ(codes("x"), (std::vector<int32_t>{RV_NULL, RV_LONG}));
  EXPECT_EQ(*static_cast<const uint32_t*>(value("x", "RvNullable")->data()), 1u);
  // A list of Long is one type code of its own, not a collection code beside an element code.
  EXPECT_EQ(codes("l"), (std::vector<int32_t>{RV_LONG_LIST}));

  const OdlElt* s = context_.properties.FindByName("s");
  EXPECT_EQ(s->encoding, static_cast<uint32_t>(RV_UTF16));
  EXPECT_EQ(s->maxSize, 40u);
  EXPECT_EQ(static_cast<const uint16_t*>(value("s", "RvDefaultValue")->data())[1], 0xE9);
  EXPECT_EQ(value("n", "RvDefaultValue")->type, static_cast<RvTypeCode>(RV_NUMERIC));
  EXPECT_EQ(*static_cast<const int16_t*>(value("h", "RvDefaultValue")->data()), -7);
  // A list of strings is an array of pointers, in which a NULL element is a null pointer and not
  // an empty string.
  const auto* strings = static_cast<const char* const*>(value("t", "RvDefaultValue")->data());
  EXPECT_STREQ(strings[0], "a");
  EXPECT_EQ(strings[1], nullptr);
  EXPECT_STREQ(value("P", "Note")->text(), "hello");
  // An rv_attribute written outside a class belongs to none and is marked sharable. Its default
  // converts as it would inside one.
  EXPECT_EQ(*static_cast<const int32_t*>(value("shared", "RvDefaultValue")->data()), 5);
  EXPECT_EQ(*static_cast<const uint32_t*>(value("shared", "RvSharable")->data()), 1u);
}

// NULL in a list of types makes the attribute nullable and takes nothing from the type beside it;
// two types that are not NULL are refused rather than one of them dropped.
TEST_F(Odl, NullBesideATypeKeepsItsSizeAndPrecision) {
  ASSERT_EQ(parse("interface P : persistent {\n"
                  "  attribute {String<4>, NULL} s;\n"
                  "  attribute {Numeric(5,1), NULL} n;\n"
                  "  attribute {Bytes<16>, NULL} b;\n"
                  "  attribute {NULL, String<8> UTF16} w;\n"
                  "  attribute String<4> Nullable t;\n"
                  "};\n"),
            1)
      << log_text();
  // The five spellings agree: NULL before or after the type in braces, or the word Nullable after
  // it.
  for (const char* name : {"s", "n", "b", "w", "t"}) {
    EXPECT_EQ(*static_cast<const uint32_t*>(value(name, "RvNullable")->data()), 1u) << name;
  }
  const auto element = [&](const char* name) { return context_.properties.FindByName(name); };
  EXPECT_TRUE(element("s")->maxSizeDefined);
  // {String<4>, NULL} and String<4> Nullable give the same size, so neither spelling loses it.
  EXPECT_EQ(element("s")->maxSize, element("t")->maxSize);
  EXPECT_EQ(element("s")->maxSize, 4u);
  EXPECT_TRUE(element("n")->precScaleDefined);
  EXPECT_EQ(element("n")->precision, 5u);
  EXPECT_EQ(element("n")->scale, 1u);
  EXPECT_EQ(element("b")->maxSize, 16u);
  // Here NULL comes first, so the size and the encoding have to survive from the second entry.
  EXPECT_EQ(element("w")->maxSize, 8u);
  EXPECT_EQ(element("w")->encoding, static_cast<uint32_t>(RV_UTF16));

  // The refused texts stand after the accepted one, because the session's error count carries over
  // to later parses.
  EXPECT_EQ(parse("interface Q : persistent {\n"
                  "  attribute {Integer, String<10>} k;\n"
                  "};\n"),
            0);
  EXPECT_TRUE(logged("line 2: Error: Attribute \"k\" is given several types")) << log_text();

  // NULL alone gives the attribute no type at all.
  for (const char* type : {"{NULL}", "NULL", "{NULL, NULL}"}) {
    EXPECT_EQ(
        parse(std::string("interface R : persistent {\n  attribute Integer k;\n  attribute ") +
              type + " a;\n};\n"),
        0)
        << type;
    EXPECT_TRUE(logged("line 3: Error: Attribute \"a\" is given NULL alone as its type")) << type;
  }
}

// A collection of values that the database has no list of is refused at its line, in the schema's
// words, rather than left for the load to fail on; List<Char> is no type of the grammar.
TEST_F(Odl, ACollectionThatNoAttributeCanHoldIsRefusedAtItsLine) {
  // The session counts errors across parses, and the context keeps the classes: the good ones
  // first, each in a class of its own.
  int n = 0;
  for (const char* type : {"List<Timestamp>", "Bag<Long>", "Array<Integer>", "Sequence<String>"}) {
    // The counter gives the classes M1 to M4, so none is defined twice in the shared context.
    EXPECT_EQ(parse("interface M" + std::to_string(++n) + " : persistent {\n  attribute " + type +
                    " m;\n};\n"),
              1)
        << type << "\n"
        << log_text();
  }
  // Each type is paired with the end of its message. A null pointer marks the type that already
  // fails in the grammar and so gets a syntax error instead.
  const std::pair<const char*, const char*> cases[] = {
      {"List<Text>", "which no attribute can hold: no collection holds Text values"},
      {"List<Any>", "which no attribute can hold: no collection holds Any values"},
      {"Set<Audio>", "which no attribute can hold: no collection holds Audio values"},
      {"Array<Timestamp>",
       "which no attribute can hold: only a Set, a List or a Bag holds Timestamp values"},
      {"Sequence<Numeric>",
       "which no attribute can hold: only a Set, a List or a Bag holds Numeric values"},
      {"{List<Video>, NULL}", "which no attribute can hold: no collection holds Video values"},
      {"List<Char>", nullptr},
  };
  for (const auto& [type, said] : cases) {
    // The counter goes on from 4, so the first attribute is a5. A new name for each case ties the
    // expected message to that case, though all of them go to the same log.
    const std::string name = "a" + std::to_string(++n);
    EXPECT_EQ(
        parse(std::string("interface L : persistent {\n  attribute Integer k;\n  attribute ") +
              type + " " + name + ";\n};\n"),
        0)
        << type;
    // For the type in braces the message names only List<Video>: the collection is at fault, not
    // the NULL beside it.
    const std::string expected =
        said ? "line 3: Error: Attribute \"" + name + "\" is given the type " +
                   std::string(type[0] == '{' ? "List<Video>" : type) + ", " + said
             : std::string("line 3: Error: syntax error near Char");
    EXPECT_TRUE(logged(expected)) << type << "\n" << log_text();
  }
}

// A string is kept without its encoding and read in its attribute's: a default written without
// one takes the attribute's, and one that the attribute cannot read back is refused at its line.
TEST_F(Odl, ATextDefaultTakesItsAttributesEncodingOrIsRefused) {
  // The defaults of w1 to w3 have no encoding of their own, or none on the literal, and must take
  // the attribute's. An Any attribute accepts UTF8 text, as w5 shows.
  ASSERT_EQ(parse("interface T : persistent {\n"
                  "  attribute String UTF16 w1 = \"Jos\\u00e9\";\n"
                  "  attribute Text UTF16 w2 = Text(\"t\");\n"
                  "  attribute List<String UTF16> w3 = {\"a\", NULL};\n"
                  "  attribute String UTF8 w4 = \"x\";\n"
                  "  attribute Any w5 = UTF8(\"y\");\n"
                  "};\n"),
            1)
      << log_text();
  for (const char* name : {"w1", "w2", "w3"}) {
    EXPECT_EQ(value(name, "RvDefaultValue")->encoding, static_cast<uint32_t>(RV_UTF16)) << name;
  }
  // The comparison covers five 16-bit units with the closing zero, so the stored text has to be
  // terminated as well as converted.
  const uint16_t jose[] = {'J', 'o', 's', 0xE9, 0};
  EXPECT_EQ(std::memcmp(value("w1", "RvDefaultValue")->data(), jose, sizeof jose), 0);

  // Refusal works in both directions: UTF16 text for an attribute of 8-bit text, and UTF8 text for
  // a UTF16 one. An Any attribute refuses UTF16 whether the encoding stands on the value, on its
  // type or inside a list.
  const std::pair<const char*, const char*> refused[] = {
      {"Any r1 = UTF16(\"Jos\\u00e9\")",
       "The default value of attribute \"r1\" is UTF16 text, which an Any attribute cannot hold"},
      {"Any r2 = Text UTF16(\"x\")",
       "The default value of attribute \"r2\" is UTF16 text, which an Any attribute cannot hold"},
      {"Any r3 = List<String UTF16>{UTF16(\"a\")}",
       "The default value of attribute \"r3\" is UTF16 text, which an Any attribute cannot hold"},
      {"String r4 = UTF16(\"x\")",
       "The default value of attribute \"r4\" is UTF16 text, which its type of 8-bit text cannot "
       "hold"},
      {"String UTF16 r5 = UTF8(\"x\")",
       "The default value of attribute \"r5\" is UTF8 text, which its type of UTF16 text cannot "
       "hold"},
  };
  for (const auto& [attribute, said] : refused) {
    EXPECT_EQ(
        parse(std::string("interface R : persistent {\n  attribute Integer k;\n  attribute ") +
              attribute + ";\n};\n"),
        0)
        << attribute;
    EXPECT_TRUE(logged(std::string("line 3: Error: ") + said)) << attribute << "\n" << log_text();
  }
}

TEST_F(Odl, SecondDefinitionsAreErrors) {
  // One text holds three separate mistakes. All three must be reported with their own lines, so
  // parsing has to go on after each error.
  EXPECT_EQ(parse("RV_CLASS_SEPARATOR = \"::\";\n"
                  "rv_attribute String s;\n"
                  "rv_attribute String s;\n"
                  "interface A : persistent {\n"
                  "  readonly attribute Long Nullable x;\n"
                  "  rv_property Refs = interface_list {A, B};\n"
                  "  rv_property Refs = interface_list {B};\n"
                  "  rv_instance_of RvClass;\n"
                  "  rv_instance_of RvClass;\n"
                  "};\n"
                  "interface B : persistent {};\n"),
            0);
  EXPECT_EQ(context_.classSeparator, "::");
  EXPECT_TRUE(logged("line 3: Error: Attribute \"s\" defined twice"));
  EXPECT_TRUE(logged("line 7: Error: Relationship \"Refs\" defined twice in Class \"A\""));
  EXPECT_TRUE(logged("line 9: Error: 'rv_instance_of' specified twice for Class \"A\""));
  OdlProperty* x = context_.properties.FindByName("x");
  // The keyword sets readOnly, yet IsReadOnly() is false for this attribute. The two are not
  // interchangeable.
  EXPECT_TRUE(x->readOnly);
  EXPECT_FALSE(x->IsReadOnly());
  EXPECT_EQ(*static_cast<const uint32_t*>(value("x", "RvNullable")->data()), 1u);
  // The first definition wins: Refs keeps A and B, and the second list is neither added nor put in
  // their place.
  EXPECT_EQ(context_.FindClass("A")->Successors("Refs")->size(), 2u);
  EXPECT_EQ(context_.FindClass("A")->rvClass, "RvClass");
}

TEST_F(Odl, EveryFormOfALiteralConverts) {
  // The schema comes from the source tree, so each attribute named in the table below must keep
  // its name, type and default in that example.
  std::ifstream example(RAVONEL_SOURCE_DIR "/examples/sdl/sales.odl");
  ASSERT_EQ(parse(std::string(std::istreambuf_iterator<char>(example), {})), 1) << log_text();
  struct Case {
    const char* attribute;
    RvTypeCode type;
    uint32_t elements;  // of a list or an array; 0 for a single value
    // Whether the literal carries data; an empty list, such as that of "shl", has none.
    bool data;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"number", RV_LONG, 0, true},
           {"rank", RV_SHORT, 0, true},
           {"flags", RV_BYTE, 0, true},
           {"visits", RV_INTEGER, 0, true},
           {"ratio", RV_FLOAT, 0, true},
           {"tiny", RV_DOUBLE, 0, true},
           {"balance", RV_NUMERIC, 0, true},
           {"owed", RV_NUMERIC, 0, true},
           {"active", RV_BOOLEAN, 0, true},
           {"grade", RV_CHAR, 0, true},
           {"notes", RV_TEXT, 0, true},
           {"since", RV_DATE, 0, true},
           {"grace", RV_INTERVAL, 0, true},
           {"scores", RV_INTEGER_LIST, 3, true},
           {"tags", RV_STRING_LIST, 2, true},
           {"weights", RV_DOUBLE_LIST, 2, true},
           {"calls", RV_TIMESTAMP_LIST, 1, true},
           {"secret", RV_BYTES, 0, false},
           {"photo", RV_IMAGE, 0, false},
           {"archived", RV_TIMESTAMP, 0, true},
           {"i", RV_INTEGER, 0, true},
           {"f", RV_FLOAT, 0, true},
           {"b", RV_BOOLEAN, 0, true},
           {"c", RV_CHAR, 0, true},
           {"s", RV_STRING, 0, false},
           {"u8", RV_STRING, 0, true},
           {"t8", RV_TEXT, 0, true},
           {"t16", RV_TEXT, 0, false},
           {"n", RV_NUMERIC, 0, true},
           {"a", RV_AUDIO, 0, false},
           {"v", RV_VIDEO, 0, false},
           {"nothing", RV_NULL, 0, false},
           {"fl", RV_FLOAT_LIST, 2, true},
           {"sl", RV_STRING_LIST, 2, true},
           {"ul", RV_STRING_LIST, 2, true},
           {"u8l", RV_STRING_LIST, 1, true},
           {"ll", RV_LONG_LIST, 2, true},
           {"shl", RV_SHORT_LIST, 0, false},
           {"bl", RV_BYTES, 2, true},
           {"fl2", RV_FLOAT_LIST, 1, true},
           {"bol", RV_BOOLEAN_LIST, 2, true},
           {"dl", RV_DATE_LIST, 1, true},
           {"il", RV_INTERVAL_LIST, 1, true},
           {"nl", RV_NUMERIC_LIST, 2, true},
           {"ia", RV_INTEGER_LIST, 2, true},
           {"sa", RV_SHORT_LIST, 1, true},
           {"ba", RV_BYTES, 1, true},
           {"fa", RV_FLOAT_LIST, 1, true},
           {"da", RV_DOUBLE_LIST, 0, false},
           {"sta", RV_STRING_LIST, 1, true},
       }) {
    const OdlLiteralValue* literal = value(c.attribute, "RvDefaultValue");
    ASSERT_NE(literal, nullptr) << c.attribute;
    EXPECT_EQ(literal->type, c.type) << c.attribute;
    EXPECT_EQ(literal->has_data(), c.data) << c.attribute;
    // A count of 0 skips this check, which covers single values and empty lists alike.
    if (c.elements) {
      EXPECT_EQ(literal->ElementCount(), c.elements) << c.attribute;
    }
  }
  // A list of UTF16 strings is an array of pointers to 16-bit units, again with a null pointer for
  // NULL.
  const auto* units = static_cast<const uint16_t* const*>(value("ul", "RvDefaultValue")->data());
  EXPECT_EQ(units[0][0], 'a');
  EXPECT_EQ(units[1], nullptr);
  EXPECT_EQ(*static_cast<const char*>(value("c", "RvDefaultValue")->data()), '\n');
  // Booleans in a list take 32 bits each.
  const auto* booleans = static_cast<const uint32_t*>(value("bol", "RvDefaultValue")->data());
  EXPECT_EQ(booleans[0], 1u);
  EXPECT_EQ(booleans[1], 0u);
  // A list of Byte is held as RV_BYTES, packed one value to a byte, so index 1 is its second
  // element.
  EXPECT_EQ(static_cast<const uint8_t*>(value("bl", "RvDefaultValue")->data())[1], 255);
  RvNumeric expected{};
  ASSERT_TRUE(RV_SUCCEEDED(RvNumericBuild(&expected, "3.5", 19, 2)));
  const OdlLiteralValue* owed = value("owed", "RvDefaultValue");
  // The numbers are compared through Equals and not as raw memory.
  EXPECT_TRUE(OdlLiteralValue::Numeric(expected)->Equals(owed, true, session_.log));
}

TEST_F(Odl, BadLiteralsAreErrorsAtTheirLines) {
  // 70000 is above 32767, the largest Short, and 300 is above 255, the largest Byte. February 2000
  // has 29 days, so the 30th is no date.
  EXPECT_EQ(parse("interface P : persistent {\n"
                  "  attribute Short a = Short(70000);\n"
                  "  attribute Byte b = Byte(300);\n"
                  "  attribute Timestamp c = Timestamp(\"2000-02-30\");\n"
                  "};\n"),
            0);
  EXPECT_TRUE(logged("line 2: Error: Value 70000 is out of the range of Short"));
  EXPECT_TRUE(logged("line 3: Error: Value 300 is out of the range of Byte"));
  EXPECT_TRUE(logged("line 4: Error: Invalid time format"));
  // A literal that fails to convert leaves the attribute without a default, not with a truncated
  // one.
  EXPECT_EQ(value("a", "RvDefaultValue"), nullptr);
  EXPECT_EQ(sdl_message_buffer(), "3 Errors detected\n");
}

TEST_F(Odl, LineDirectivesMoveTheReportedPlace) {
  EXPECT_EQ(parse("# 10 \"other.odl\"\n\ninterface A : persistent {};\n"
                  "interface A : persistent {};\n"),
            0);
  EXPECT_TRUE(logged("\"other.odl\", line 12: Error: Class \"A\" (\"A\") is defined twice"))
      << log_text();
}

TEST_F(Odl, TransientInterfacesStayOutOfTheSchema) {
  // An interface without the word persistent is transient. T names Later as its base before Later
  // is known to be persistent.
  EXPECT_EQ(parse("interface T : Later {};\n"
                  "interface Later : persistent {};\n"
                  "interface A : persistent {};\n"
                  "interface U : A {};\n"),
            0);
  EXPECT_TRUE(logged("line 4: Error: Transient class \"U\" inherits from persistent class \"A\""));
  EXPECT_EQ(context_.FindClass("T"), nullptr);
  EXPECT_NE(context_.transientClasses.FindByName("T"), nullptr);
  // Later was first seen as the base of a transient interface. Its own definition decides where it
  // belongs, and it must not be in both lists.
  EXPECT_NE(context_.FindClass("Later"), nullptr);
  EXPECT_EQ(context_.transientClasses.FindByName("Later"), nullptr);
}

TEST_F(Odl, TheVerdictCountsErrorsAndWarnings) {
  // The first interface is valid and its typedef earns one warning. Each of the two repeats counts
  // as an error, so a third definition is reported like the second.
  EXPECT_EQ(parse("interface A : persistent { typedef long T; };\n"
                  "interface A : persistent {};\ninterface A : persistent {};\n"),
            0);
  EXPECT_EQ(sdl_message_buffer(), "2 Errors , 1 Warning detected\n");
}

TEST_F(Odl, WarningsAloneAreAcceptedWithoutAHost) {
  // The result 2 marks a schema accepted with warnings.
  EXPECT_EQ(parse("interface A : persistent { typedef long T; };"), 2);
  EXPECT_EQ(sdl_message_buffer(), "1 Warning detected\n");
  // With a host set, the same kind of warning is enough to refuse the schema. The warning count is
  // cleared so that only this parse is judged, and the class is B because the context still holds
  // A.
  session_.host = "elsewhere";
  session_.log.warnings = 0;
  EXPECT_EQ(parse("interface B : persistent { typedef long T; };"), 0);
}

TEST_F(Odl, RelationshipsLinkTheirInversesAndTargets) {
  // The first inverse clause names B::a before B exists, so the relationship is made early and
  // completed when B is defined.
  ASSERT_EQ(parse("interface A : persistent { relationship Set<B> bs inverse B::a; };\n"
                  "interface B : persistent { relationship A a inverse A::bs;\n"
                  "  relationship List<A> one [0, 1]; relationship Any r; };\n"),
            1)
      << log_text();
  // A property of a class is looked up by its own name and a pointer to the class name.
  OdlProperty* bs = context_.properties.FindProperty("bs", &*context_.FindClass("A")->name);
  OdlProperty* a = context_.properties.FindProperty("a", &*context_.FindClass("B")->name);
  ASSERT_NE(bs, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(static_cast<OdlRelationship*>(bs)->GetInverse(), a);
  EXPECT_EQ(static_cast<OdlRelationship*>(a)->GetInverse(), bs);
  EXPECT_EQ(bs->Successors("RvSuccessors")->front(), context_.FindClass("B"));
  // A Set has no order, so the flag is 0.
  EXPECT_EQ(*static_cast<const uint32_t*>(bs->LiteralValue("RvPreserveOrder")->data()), 0u);
  // The schema gives no bounds for a, and a single-valued relationship then gets 1 to 1.
  const auto* cardinality = static_cast<const int32_t*>(a->LiteralValue("RvCardinality")->data());
  EXPECT_EQ(cardinality[0], 1);
  EXPECT_EQ(cardinality[1], 1);
  const auto* one = static_cast<OdlRelationship*>(context_.properties.FindByName("one"));
  // An upper bound of 1 turns List<A> into a single value; the lower bound stays 0 as written.
  EXPECT_EQ(one->collectionKind, static_cast<uint32_t>(kOdlScalar));
  EXPECT_EQ(static_cast<const int32_t*>(one->LiteralValue("RvCardinality")->data())[0], 0);
  // A relationship to Any has no successor list at all, not an empty one.
  EXPECT_EQ(context_.properties.FindByName("r")->Successors("RvSuccessors"), nullptr);
}

TEST_F(Odl, RelationshipAndIndexMistakesAreErrors) {
  // The mistakes share one text, so each must leave the parser able to reach the next.
  EXPECT_EQ(parse("interface A : persistent {\n"
                  "  attribute Long a; attribute Long b; attribute Long c; attribute Long d;\n"
                  "  attribute Long e; attribute String name;\n"
                  "  relationship B many [0, 5];\n"
                  "  relationship Bag<B> bag;\n"
                  "  rv_index Five criteria {a RV_ASCEND}, {b RV_ASCEND}, {c RV_DESCEND},\n"
                  "    {d RV_ASCEND}, {e RV_ASCEND};\n"
                  "  rv_entry_point_dictionary D1 entry_point_of name;\n"
                  "  rv_entry_point_dictionary D2 entry_point_of name;\n"
                  "  relationship Missing m;\n"
                  "  relationship T t;\n"
                  "};\n"
                  "interface B : persistent {};\n"
                  "interface T {};\n"),
            0);
  // The bounds [0, 5] without a collection ask for many values, which counts as an Array.
  EXPECT_TRUE(
      logged("line 4: Error: Array is not supported by relationships of persistent "
             "classes (while defining relationship on line 4)"));
  EXPECT_TRUE(logged("line 5: Error: Bag is not supported"));
  EXPECT_TRUE(logged("Error: More than 4 criteria defined for index \"Five\""));
  EXPECT_TRUE(logged("Error: The entry point dictionary of \"name\" is already specified"));
  // An undefined class is reported once, by its own check; a transient one by the relationship.
  EXPECT_TRUE(logged("Error: Class \"Missing\" is not defined (see line 10)"));
  EXPECT_FALSE(logged("\"Missing\", which is transient or undefined"));
  EXPECT_TRUE(
      logged("Error: Class \"T\", which is transient or undefined, is successor of the "
             "relationship \"t\""));
  const OdlLiteralValue* order =
      context_.indexes.FindByName("Five")->LiteralValue("RvCriteriaOrder");
  // The fifth criterion is dropped and the first four remain. The third, c, is descending and so
  // has 0 at index 2.
  EXPECT_EQ(order->ElementCount(), 4u);
  EXPECT_EQ(static_cast<const int32_t*>(order->data())[2], 0);
}

TEST_F(Odl, MethodsOperationsAndReferenceLists) {
  // The text is refused because the index names an attribute x that is defined nowhere. The checks
  // below show that everything else is linked all the same.
  ASSERT_EQ(parse("interface A : persistent {\n"
                  "  rv_method \"CREATE METHOD A::f() BEGIN END\";\n"
                  "  rv_method \"CREATE METHOD A::g() BEGIN END\";\n"
                  "  Long total(in Long x, out Person p);\n"
                  "  rv_property Refs = interface_list {A, B};\n"
                  "};\n"
                  "interface B : persistent {};\n"
                  "rv_index ByX rv_classes {A} criteria {x RV_ASCEND};\n"),
            0);
  EXPECT_EQ(context_.methods.size(), 2u);
  // The methods are numbered from 1 in the order they are written.
  EXPECT_EQ(*context_.methods[1]->name, "SQL_METHOD_2");
  EXPECT_EQ(context_.methods[0]->Successors("RvMethodOf")->front(), context_.FindClass("A"));
  OdlClass* a = context_.FindClass("A");
  ASSERT_EQ(a->operations.size(), 1u);
  OdlOperation* total = a->operations[0];
  EXPECT_EQ(total->returnType->TypeCode(), static_cast<RvTypeCode>(RV_LONG));
  ASSERT_EQ(total->arguments.size(), 2u);
  EXPECT_EQ(total->arguments[1]->mode, static_cast<uint32_t>(OdlArgument::kOut));
  // An argument's type may be a name that no class defines; it is kept as text.
  EXPECT_EQ(total->arguments[1]->type->name, "Person");
  EXPECT_EQ(a->Successors("Refs")->size(), 2u);
  // The index is joined to its class even though its only criterion failed.
  EXPECT_EQ(context_.indexes.FindByName("ByX")->Successors("RvClasses")->front(), a);
  EXPECT_TRUE(logged("Attribute \"x\" not defined while defining index \"ByX\""));
}

TEST_F(Odl, ManyClassesAndDeepNesting) {
  std::string schema;
  for (int i = 0; i < 5000; ++i) {
    // C0 has no base and each later class inherits from it. The number in the attribute's name
    // keeps it distinct from the inherited one.
    schema += "interface C" + std::to_string(i) + (i ? " : C0" : "") +
              " : persistent { attribute Long a" + std::to_string(i) + "; };\n";
  }
  ASSERT_EQ(parse(schema), 1) << log_text();
  EXPECT_EQ(context_.classes.size(), 5000u);

  OdlParseContext deep(session_);
  const std::string path = scratch_ / "deep.odl";
  // The nesting of 100000 parentheses goes beyond what the parser's stack may hold. It has to end
  // in a reported error and a return of 0, not in a crash.
  std::ofstream(path) << "const Long N = " << std::string(100000, '(') << "1"
                      << std::string(100000, ')') << ";";
  session_.schemaFile = session_.log.inputFile = path;
  EXPECT_EQ(odl_parse_file(deep), 0);
  EXPECT_TRUE(logged("Error: memory exhausted near ("));
}

}  // namespace
}  // namespace rv
