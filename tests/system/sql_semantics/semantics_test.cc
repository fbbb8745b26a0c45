// What the compiler makes of a statement before any plan exists: its trees, or its refusal.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "client/api/frame.h"
#include "client/api/sql/statement.h"
#include "client/objects/values/escapes.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/driver.h"
#include "support/client.h"
#include "support/server.h"

namespace rv::test {
namespace {

// Declared ahead because lists, selections and values show each other recursively.
std::string show(const RvSQLValueNode& node);

std::string show(const RvSQLNodeList& nodes) {
  std::string text;
  for (const RvSQLValueNode* node : nodes) text += (text.empty() ? "" : ", ") + show(*node);
  return text;
}

// Doubles end in E0, which tells 3E0 from the integer 3 and the numeric -1.5. UTF-16 is tested
// before other strings, so it gets its N and its escapes. Both a null value and the marker kIsNull
// are shown as NULL, and a kind not covered here as a question mark.
std::string show(const SqlValue& value) {
  if (value.is(TypeCode::kLong)) return std::to_string(value.integer());
  if (value.is(TypeCode::kDouble)) return fmt::format("{}E0", value.real());
  if (value.is(TypeCode::kNumeric)) return rvs_print_numeric(value.numeric());
  if (value.is(TypeCode::kBytes)) return fmt::format("X'{:02x}'", fmt::join(value.bytes(), ""));
  if (value.is(marker::kClassList)) return fmt::format("{} classes", value.ids().size());
  if (value.encoding() == SqlEncoding::kUtf16) return "N'" + escape_utf16(value.bytes()) + "'";
  if (value.is_string()) return fmt::format("'{}'", value.text());
  return value.is_null() || value.is(marker::kIsNull) ? "NULL" : "?";
}

// With the number of its source, as in 2:title.
std::string show_property(const RvSQLPropertyNode& node) {
  // The fallback for what the source does not list as an ordinary property: id_text for the object
  // id, object for everything else. The loop replaces it with the real name where there is one.
  std::string name = node.property == pseudo::kOid ? "id_text" : "object";
  for (const RvSQLPropertyEntry& entry : node.source->properties) {
    if (!entry.is_pseudo() && entry.property == node.property) name = entry.name;
  }
  return fmt::format("{}:{}", node.source->number, name);
}

// The set operators appear as + for UNION, - for EXCEPT and * for what remains, INTERSECT. Each
// pair stands in parentheses, so the expected text shows how the operators were grouped.
std::string show_selection(const RvSQLSelectionNode& node) {
  using enum RvSQLSelectionOp;
  if (node.op == kNamed) return node.name;
  if (node.op == kPath) return show(*node.path);
  if (node.op == kConstructor) return "{" + show(node.elements) + "}";
  const char op = node.op == kUnion ? '+' : node.op == kExcept ? '-' : '*';
  return fmt::format("({} {} {})", show(*node.left), op, show(*node.right));
}

// Tries one node type after another. What is left at the end is taken for a property without a
// check, so a new type of node needs its own branch before that.
std::string show(const RvSQLValueNode& node) {
  if (const auto* constant = node.as<RvSQLConstantNode>()) return show(constant->value);
  if (const auto* selection = node.as<RvSQLSelectionNode>()) return show_selection(*selection);
  // A reference to an item of the select list by its position, as #1 for an alias used in HAVING.
  if (const auto* item = node.as<RvSQLItemReference>()) return fmt::format("#{}", item->position);
  if (const auto* call = node.as<RvSQLBuiltinCallNode>()) {
    return fmt::format("{}({})", RvSQLBuiltinName(call->function), show(call->arguments));
  }
  if (const auto* op = node.as<RvSQLOperatorNode>()) {
    // Indexed by the value of the operator, so the characters have to keep the order of the enum.
    // The minus stands in it twice, at 1 and at 4.
    const char sign = "+-*/-~&|^%<>"[static_cast<int>(op->op)];
    // A unary operator has its operand on the right. No parentheses are added, so -1:age is the
    // negated property age of source 1, not a number.
    if (op->is_unary()) return sign + show(*op->right);
    return fmt::format("({} {} {})", show(*op->left), sign, show(*op->right));
  }
  // A property either belongs to a numbered source or is taken from an expression, such as a cast,
  // which has no source to name.
  const auto& property = *node.as<RvSQLPropertyNode>();
  return property.source ? show_property(property) : show(*property.expression) + ".member";
}

// A condition is a connective with two sides or a single predicate. There is no branch for NOT: a
// negation has to show in the operators themselves.
std::string show(const RvSQLConditionNode& node) {
  if (const auto* connective = node.connective()) {
    return fmt::format("({} {} {})", show(*connective->left),
                       connective->op == RvSQLConnective::kAnd ? "AND" : "OR",
                       show(*connective->right));
  }
  using enum RvSQLCompareOp;
  // An operator without an entry makes at() throw, so a new one cannot pass unnoticed under a
  // wrong name.
  const std::map<RvSQLCompareOp, const char*> names = {
      {kEqual, "="},          {kNotEqual, "<>"},  {kLess, "<"},
      {kLessOrEqual, "<="},   {kGreater, ">"},    {kGreaterOrEqual, ">="},
      {kOidEqual, "is"},      {kLike, "like"},    {kEntryPointLike, "key like"},
      {kAllIn, "all in"},     {kAnyIn, "any in"}, {kNotAllIn, "not all in"},
      {kNotAnyIn, "none in"}, {kIn, "in"},        {kIsOf, "is of"},
  };
  const RvSQLPredicateNode& predicate = *node.predicate();
  return fmt::format("{} {} {}", show(*predicate.left), names.at(predicate.op),
                     show(*predicate.right));
}

// The constructor commits a small schema and names four selections; the tests then compile
// statements against them and compare the trees as text. Nothing is executed.
class SemanticsTest : public ::testing::Test {
 protected:
  SemanticsTest() {
    // A separate client defines the schema and commits it before client_ connects and begins the
    // transaction in which the statements are compiled.
    Client designer(server_.name(), DATA_DEFINITION);
    designer.Begin();
    const RvOid person = designer.DefineClass("Person");
    const RvOid company = designer.DefineClass("Company");
    // Only Employee has a salary, so a path that ends at Person must be narrowed to Employee
    // before it can use it.
    designer.DefineAttribute(designer.DefineClass("Employee", person), "salary", RV_DOUBLE);
    designer.DefineDictionary("names", designer.DefineAttribute(person, "name", RV_STRING), false);
    designer.DefineAttribute(person, "age", RV_INTEGER);
    designer.DefineAttribute(person, "born", RV_DATE);
    designer.DefineAttribute(person, "grade", RV_CHAR);
    designer.DefineAttribute(person, "scores", RV_INTEGER_LIST);
    designer.DefineAttribute(company, "title", RV_STRING);
    // Two relationships lead from Person to Company, so the tests can tell paths that end in the
    // same class but take different steps.
    designer.DefineRelationship({person, "employer", false, 0, 1}, {company, "staff"});
    designer.DefineRelationship({person, "bank", false, 0, 1}, {company, "clients"});
    designer.Commit();

    client_.Connect(server_.name());
    client_.Begin();
    // The selections a, b, c and d that the statements refer to. Each holds a query on Person.
    for (const char* name : {"a", "b", "c", "d"}) {
      client_.Check(
          NewStatement(*appli_of(client_), person, RvStatement::Kind::kSelection).SetName(name));
    }
  }

  // The select list and the conditions, or the name of the status.
  std::string Compile(const std::string& text) {
    RvSQLCompCtx ctx(NewStatement(*appli_of(client_), 0, RvStatement::Kind::kStatement));
    RvSQLParseResult position;
    const sts_status status = RvSQLParseStatement(ctx, text, nullptr, position);
    // A refusal is returned as the name of its status, so a case can expect a tree or an error in
    // the same column.
    if (failed(status)) return sts_getmsg(status)->name;
    const RvSQLSelectSpec& spec = ctx.block->spec;
    // One part is shown, HAVING before WHERE before the select list. A case with a HAVING
    // therefore says nothing of its WHERE, beyond that it compiled.
    if (spec.having) return show(*spec.having);
    return spec.where ? show(*spec.where) : show(spec.items);
  }

  using Cases = std::initializer_list<std::pair<std::string, std::string>>;

  // The message shows the first 100 characters, since some cases are hundreds of thousands of
  // characters long.
  void ExpectEach(const std::string& before, const std::string& after, Cases cases) {
    for (const auto& [text, expected] : cases) {
      EXPECT_EQ(Compile(before + text + after), expected) << text.substr(0, 100);
    }
  }
  // Person comes first and is source 1 in the expected texts. Sources that paths add are numbered
  // after it.
  void ExpectItems(Cases cases) { ExpectEach("SELECT ", " FROM Person p", cases); }
  void ExpectWhere(Cases cases) { ExpectEach("SELECT p FROM Person p WHERE ", "", cases); }

  TestServer server_;
  Client client_;
};

std::string repeated(const std::string& text, int count) {
  std::string all;
  while (count-- > 0) all += text;
  return all;
}

// Constants are folded only where they are operands of the same operator: age - 1 - 2 groups from
// the left and stays as it is, while 1 + 2 * 3 becomes 7. Division of integers drops the fraction,
// 010 is decimal, and sixteen hex digits F wrap to -1. The smallest 64-bit number is accepted
// though its digits without the sign are too long. An empty string counts as NULL, so '' + 1 is
// NULL.
TEST_F(SemanticsTest, ExpressionsAreGroupedTypedAndFolded) {
  ExpectItems({
      {"age - 1 - 2", "((1:age - 1) - 2)"},
      {"age + -age * 2 & 3", "(1:age + ((-1:age * 2) & 3))"},
      {"(age + 1) * 2", "((1:age + 1) * 2)"},
      {"1 + 2 * 3, (1 + 2) * 3, 7 / 2, -(1.5), 1.5E0 * 2", "7, 9, 3, -1.5, 3E0"},
      {"-9223372036854775808, 010, 0xFFFFFFFFFFFFFFFF", "-9223372036854775808, 10, -1"},
      {"X'0aFF', 'a\\tb', '' + 1", "X'0aff', 'a\tb', NULL"},
      {"9223372036854775808", "CONSTANT_TOO_LONG"},
      {"9223372036854775807 + 1", "NUMERICOVERFLOW"},
      {"1 / 0", "DIVISION_BY_ZERO"},
      {"X'0G'", "INVALID_BYTES"},
      {"DATE '2010-13-45'", "INVALID_DATE"},
      {"1 + born", "INVALID_ARITHOP"},
      {"1.5 % 2", "INCOMPTYPE"},
      {"~2.5", "INVALID_NUM_VALUE"},
      {"age" + repeated(" + 1", 100'000), "STMT_TOO_COMPLEX"},
  });
}

// Calls are shown under the name of the builtin, so substr comes back as substring. The elements
// of a list take its type: the 1 in a list of DOUBLE becomes 1E0. Most of the other cases are one
// wrong argument each, with the status that names the kind of mistake.
TEST_F(SemanticsTest, BuiltinsCheckTheirArguments) {
  ExpectItems({
      {"substr(name, 1), count(scores)", "substring(1:name, 1), count(1:scores)"},
      {"LIST(DOUBLE)(1, 2.5)", "list(1E0, 2.5E0)"},
      {"upper('a', 'b')", "INVALARG"},
      {"nosuch(1)", "NO_SUCH_FUNCTION"},
      {"upper(age)", "INCOMPTYPE"},
      {"count(name)", "INVALID_PROPERTY"},
      {"abs(*)", "INVALID_PROPERTY"},
      {"coalesce(age, 'x')", "FUNCMISMATCHTYPE"},
      {"sum(born)", "FUNCINVALTYPE"},
      {"instr(name, 'a', 1, 0)", "ARG_OUTOFBOUND"},
      {"LIST(INTEGER)(1, age)", "STMT_TOO_COMPLEX"},
      {"CAST(born AS TIMESTAMP)", "INVALID_CAST"},
      {"CAST(p AS Nowhere)", "NOSUCHCLASS"},
      {"EXTRACT(YEAR FROM born - born)", "INCOMPTYPE"},
      {"scores[1]", "SYNTAX_ERROR"},
  });
}

// Each new step adds a source and an equal path reuses it. In the third case employer is 2, its
// staff 3, bank 4 and the staff of bank 5, hence 3:name and 5:name. Narrowing staff to Employee
// makes it a different step, so the plain staff.age next to it gets source 4.
TEST_F(SemanticsTest, PathsShareASourceOnlyForTheSameSteps) {
  ExpectItems({
      {"employer.*", "2:object, 2:title, 2:staff, 2:clients"},
      {"employer.title, p.employer.title, bank.title", "2:title, 2:title, 3:title"},
      {"employer.staff.name, bank.staff.name", "3:name, 5:name"},
      {"employer.staff.(CLASS Employee).salary, employer.staff.age", "3:salary, 4:age"},
      {"(p AS Employee).salary", "cast(1:object).member"},
      {"employer.staff.salary", "INVALID_PROPERTY"},
      {"employer.(ONLY Person).name", "AMBIGUOUS_SUCCLASS"},
      {"(age).CLASS_NAME", "INVALID_EXPRESSION"},
      {"p" + repeated(".employer.staff", 17), "STMT_TOO_COMPLEX"},
      {"name AS oid", "INVALID_ALIAS"},
  });
}

// NOT turns every operator into its opposite and swaps AND with OR, so NOT (age = 1 OR age < 2)
// becomes age <> 1 AND age >= 2. BETWEEN and lists are split into single comparisons, the last
// value first. IS FALSE must exclude NULL and IS NOT TRUE must include it, which a plain NOT does
// not do.
TEST_F(SemanticsTest, NegationGoesIntoTheOperators) {
  ExpectWhere({
      {"age = 1 OR age = 2 AND age = 3", "(1:age = 1 OR (1:age = 2 AND 1:age = 3))"},
      {"NOT (age = 1 OR age < 2) AND age = 3", "((1:age <> 1 AND 1:age >= 2) AND 1:age = 3)"},
      {"NOT (age = 1 OR age = 2 AND NOT age = 3)", "(1:age <> 1 AND (1:age <> 2 OR 1:age = 3))"},
      {"age NOT BETWEEN 1 AND 2 AND age = 3", "((1:age > 2 OR 1:age < 1) AND 1:age = 3)"},
      {"age NOT IN (1, 2)", "(1:age <> 2 AND 1:age <> 1)"},
      {"age > ALL (1, 2)", "(1:age > 2 AND 1:age > 1)"},
      // A comparison with NULL is neither true nor false, so the NULL has to be looked for.
      {"(age = 1 OR p = 4096) IS FALSE",
       "((1:age <> 1 AND 1:age <> NULL) AND (1:id_text <> '0x1000' AND 1:id_text <> NULL))"},
      {"(age = 1 OR p = 4096) IS NOT TRUE",
       "((1:age <> 1 OR 1:age = NULL) AND 1:id_text <> '0x1000')"},
      {"NOT (age < 2 IS TRUE)", "(1:age >= 2 OR 1:age = NULL)"},
      {"name IS NOT NULL", "1:name <> NULL"},
      {"age IN (0" + repeated(", 1", 100'000) + ")", "STMT_TOO_COMPLEX"},
  });
}

// In a LIKE pattern % becomes the byte 2 and _ the byte 1, while an escaped one stays itself: with
// ESCAPE '!' the pattern !%% turns into a literal % and the byte 2. Numbers compared with an
// object become id texts, 4096 being '0x1000', and 4294967296 no longer fits 32 bits. A text
// compared with N'a' is converted to UTF-16, where U+1F600 takes the pair D83D DE00. IS OF counts
// subclasses unless ONLY is given: Person, Employee and Company make 3.
TEST_F(SemanticsTest, ComparisonsAreCheckedAndRewritten) {
  ExpectWhere({
      {"p IN (4096, '0x1001')", "(1:object is '0x1001' OR 1:object is '0x1000')"},
      {"p NOT IN (4096, 4097)", "(1:id_text <> '0x1001' AND 1:id_text <> '0x1000')"},
      {"p.OID = employer.OID", "1:id_text = 2:id_text"},
      {"p IS OF (Person, ONLY Company)", "1:object is of 3 classes"},
      {"employer.staff IS OF (Employee)", "3:object is of 1 classes"},
      {"p NOT IN a", "1:object none in a"},
      {"employer.staff IN a", "2:staff any in a"},
      {"NOT ALL employer.staff IN a", "2:staff not all in a"},
      {"age IN scores", "1:age in 1:scores"},
      {"name LIKE '!%%' ESCAPE '!' OR name LIKE '!_'", "(1:name like '%\2' OR 1:name like '!\1')"},
      {"ENTRY_POINT(names) LIKE 'a%'", "1:name key like 'a\2'"},
      {"employer.ENTRY_POINT(names) = 'a'", "INVALID_EP_DICT"},
      {"N'a' = 'a\u4e2d\U0001F600'", "N'a' = N'a\\u4E2D\\uD83D\\uDE00'"},
      {"p < 4096", "INVALID_COMPARISON"},
      {"p <> 4294967296", "CONSTANT_TOO_LONG"},
      {"p = employer", "INCOMPTYPE"},
      {"employer IN bank", "INVALID_EXPRESSION"},
      {"ANY employer.staff IN bank", "INCOMPTYPE"},
      {"grade = 'ab'", "INVALID_COMPARISON"},
      {"name LIKE '" + repeated("a", 257) + "'", "CONSTANT_TOO_LONG"},
      {"nosuch = 1", "NOSUCH_PROPERTY"},
      {"REF(p) = 1", "INVALOP"},
  });
}

// UNION and EXCEPT group from the left, so a EXCEPT b UNION c INTERSECT d is read as (a - b) + (c
// * d). Parentheses override this, and selections nested as elements keep their own braces. An id
// of more than 32 bits is refused here too.
TEST_F(SemanticsTest, IntersectBindsMostTightly) {
  ExpectWhere({
      {"p IN SELECTION(a EXCEPT b UNION c INTERSECT d)", "1:object all in {((a - b) + (c * d))}"},
      {"p IN SELECTION(a UNION (b EXCEPT c) INTERSECT d)", "1:object all in {(a + ((b - c) * d))}"},
      {"p IN SELECTION((a), SELECTION(b, p))", "1:object all in {a, {b, {1:object}}}"},
      {"p IN SELECTION(p.name)", "INVALID_EXPRESSION"},
      {"p IN SELECTION('0x100001000')", "CONSTANT_TOO_LONG"},
      {"p IN " + repeated("SELECTION(", 10) + repeated(")", 10), "EXCNESTSELCONST"},
  });
}

// The join adds 1:bank <> NULL to the condition, as a person without a bank has no company to
// join. The HAVING case does not show it, because Compile then prints the HAVING alone.
TEST_F(SemanticsTest, JoinedSourcesAreCheckedOnceAttached) {
  ExpectEach("SELECT k.title FROM Person p JOIN Company k ON p.bank = k.OID WHERE ", "",
             {
                 {"p IN a", "(1:object all in a AND 1:bank <> NULL)"},
                 {"k IS OF (Company)", "(3:object is of 1 classes AND 1:bank <> NULL)"},
                 {"title = 1", "INVALID_COMPARISON"},
                 {"age > 1 GROUP BY title HAVING count(*) > 1", "count(1:object) > 1"},
             });
}

// Complete statements, so nothing is put around them. TOTAL finds the alias total in spite of its
// case and is shown as item #1. The long GROUP BY has 17 items, the first and 16 repeated.
TEST_F(SemanticsTest, SourcesAndGroups) {
  ExpectEach(
      "", "",
      {
          {"SELECT name FROM a", "1:name"},
          {"SELECT name FROM SELECTION(a UNION b)", "1:name"},
          {"SELECT RvAllAttributes.RvName FROM RvClass", "2:RvName"},
          {"SELECT count(*) AS total FROM Person GROUP BY age HAVING TOTAL > 1", "#1 > 1"},
          {"SELECT name FROM SELECTION(a) AS Employee", "INVAL_SEL_ALIAS"},
          {"SELECT name FROM Person Company", "INVALID_IDENTIFIER"},
          {"SELECT name FROM Nowhere", "NOSUCHCLASS"},
          {"SELECT name FROM INSERTED(Person, AFTER v)", "NOVERSIONACCESS"},
          {"SELECT name FROM Person p JOIN Company k ON p.employer <> k.OID", "INVALID_JOIN"},
          {"SELECT age FROM Person GROUP BY scores", "INVALID_GROUPBY"},
          {"SELECT title FROM Company GROUP BY staff.age", "STMT_TOO_COMPLEX"},
          {"SELECT age FROM Person GROUP BY age" + repeated(", age", 16), "STMT_TOO_COMPLEX"},
          {"UPDATE Person p SET employer.title = 'x'", "STMT_TOO_COMPLEX"},
      });
}

}  // namespace
}  // namespace rv::test
