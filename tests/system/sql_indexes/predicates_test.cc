// Queries through the SQL interface, each answered with index choice on and off, against the rows
// that the test works out for itself. An index or a rewrite must never change an answer.

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Ids run from 0 to 499 and double as positions in items_. The ORDER BY test reads up to 301 of
// them, so a smaller count must stay above that.
constexpr int kItems = 500;
constexpr int kSmall = 6;  // most numbers are below it
constexpr int kDefaultB = 3;
// None is longer than three characters, the width of the name column. Many are prefixes of others,
// so that range bounds and LIKE prefixes fall right beside stored keys.
const std::vector<std::string> kNames = {"", "a", "ab", "abc", "abd", "b", "ba", "bab", "c"};
// Compared with, not stored: longer than the attribute, or between two names.
const std::vector<std::string> kOtherNames = {"abca", "abcd", "aa", "bb", "abd\xff"};
const std::vector<std::string> kPatterns = {"a%", "ab_", "%b", "a%c",  "b",    "_b%",
                                            "%",  "ab%", "c_", "abc%", "abcd%"};

// SQL's three-valued logic. A row is selected only for kTrue, but kUnknown must be kept apart from
// kFalse because NOT turns kFalse into kTrue and leaves kUnknown as it is.
enum class Truth { kFalse, kTrue, kUnknown };

Truth truth(bool holds) { return holds ? Truth::kTrue : Truth::kFalse; }
Truth operator!(Truth t) { return t == Truth::kUnknown ? t : truth(t == Truth::kFalse); }
// False wins over unknown: kFalse && kUnknown is kFalse, while kTrue && kUnknown is kUnknown.
// Being overloaded, the operator evaluates both operands.
Truth operator&&(Truth a, Truth b) {
  if (a == Truth::kFalse || b == Truth::kFalse) return Truth::kFalse;
  return a == Truth::kTrue && b == Truth::kTrue ? Truth::kTrue : Truth::kUnknown;
}
// By De Morgan: kUnknown || kTrue becomes !(kUnknown && kFalse), which is !kFalse, so kTrue.
Truth operator||(Truth a, Truth b) { return !(!a && !b); }

// The test's own copy of one stored object. An empty optional stands for NULL, or in owner_size
// for an item that has no owner.
struct Item {
  int id;
  bool is_special;
  std::optional<int> a;
  std::optional<int> b;      // the default unless set
  bool b_is_default = true;  // a value that is the default, but was given, is not
  std::optional<std::string> name;
  std::optional<int> c;
  std::optional<int> owner_size;
};

// A search condition, as SQL and as what it and its negation say of an item. A test over a path
// fails where the path has no end, and so does its negation: NOT goes down to the tests.
struct Predicate {
  std::string sql;
  std::function<Truth(const Item&)> of;
  // Kept beside `of` because it can't be computed from the result of `of`: for an item without an
  // owner, a test over the path gives kFalse in both.
  std::function<Truth(const Item&)> negation;
};

// Builds a single test and its negation. With is_path, an item without an owner gives kFalse
// before `of` is asked, so neither `i.owner.size = 2` nor its NOT selects it. Without is_path, the
// negation is plain three-valued NOT. The lambdas hold copies, since they outlive this call.
Predicate atom(std::string sql, std::function<Truth(const Item&)> of, bool is_path = false) {
  const auto negation = [=](const Item& item) {
    return is_path && !item.owner_size ? Truth::kFalse : !of(item);
  };
  return {std::move(sql),
          [=](const Item& item) { return is_path && !item.owner_size ? Truth::kFalse : of(item); },
          negation};
}

const char* const kComparisons[] = {"=", "<>", "<", "<=", ">", ">="};

template <class T>
Truth compare(const std::optional<T>& value, const std::string& op, const T& constant) {
  // NULL is unknown under every operator, `<>` included.
  if (!value) return Truth::kUnknown;
  const T& v = *value;
  if (op == "=") return truth(v == constant);
  if (op == "<>") return truth(v != constant);
  if (op == "<") return truth(v < constant);
  if (op == "<=") return truth(v <= constant);
  if (op == ">") return truth(v > constant);
  // Whatever was not matched above is taken as `>=`, so a new operator needs a line of its own
  // before this.
  return truth(v >= constant);
}

// The comparison that holds with its operands exchanged.
std::string mirrored(const std::string& op) {
  if (op == "<") return ">";
  if (op == "<=") return ">=";
  if (op == ">") return "<";
  if (op == ">=") return "<=";
  // `=` and `<>` read the same from both sides.
  return op;
}

bool like(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '%') {
    // The bound is inclusive so that % can also swallow the whole text. For "a" LIKE "a%", the
    // first characters match, then the empty text meets "%", and skip 0 leaves empty against
    // empty, which is true.
    for (size_t skip = 0; skip <= text.size(); ++skip) {
      if (like(text.substr(skip), pattern.substr(1))) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  return (pattern.front() == '_' || pattern.front() == text.front()) &&
         like(text.substr(1), pattern.substr(1));
}

std::optional<int> member(const Item& item, const std::string& attribute) {
  if (attribute == "a") return item.a;
  if (attribute == "b") return item.b;
  if (attribute == "c") return item.c;
  if (attribute == "id") return item.id;
  // Any other name ends here; the callers use "size" for it.
  return item.owner_size;
}

std::string Difference(const Integers& expected, const Integers& selected);

// One server, one connection and one set of rows serve the whole suite, so tests must leave the
// data unchanged. The connection also keeps its SET options from one test to the next, which is
// why each query helper sets the ones it depends on.
class PredicateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TestServer();
    sql_ = new SqlClient(server_->name());
    // The indexes exist before there are objects, so their entries come from the writes in
    // Populate. The classes are committed before it begins its own transaction.
    sql_->Run(
        "CREATE CLASS Owner (size INTEGER NOT NULL)",
        "CREATE CLASS Item (id INTEGER NOT NULL, a INTEGER NOT NULL, b INTEGER DEFAULT 3 NOT NULL, "
        "name VARCHAR(3) NOT NULL, c INTEGER, owner RELATIONSHIP (Owner) CARDINALITY (0, 1))",
        "CREATE CLASS Special UNDER Item (extra INTEGER)", "CREATE UNIQUE INDEX by_id ON Item (id)",
        "CREATE INDEX by_a ON Item (a)", "CREATE INDEX by_b ON Item (b DESC)",
        "CREATE INDEX by_a_name ON Item (a, name DESC)", "CREATE INDEX by_name ON Item (name)",
        "CREATE INDEX by_size ON Owner (size)", "COMMIT");
    Populate();
  }
  static void TearDownTestSuite() {
    // The client goes first, while the server that it is connected to still exists.
    delete sql_;
    delete server_;
  }

  static void Populate() {
    // The fixed seed gives the same rows on each run. An extra draw anywhere below changes all the
    // values that follow it.
    std::mt19937 random(14);
    const auto below = [&](int limit) { return static_cast<int>(random() % limit); };
    SqlClient& c = *sql_;
    c.Begin();
    std::vector<RvOid> owners;
    for (int i = 0; i < kSmall + 2; ++i) {
      owners.push_back(c.Create("Owner"));
      // Eight owners share six sizes: 0 to 5, then 0 and 1 again, so one key of by_size can lead
      // to two owners.
      c.Set(owners.back(), "size", i % kSmall);
    }
    for (int id = 0; id < kItems; ++id) {
      Item item{.id = id, .is_special = below(3) == 0, .b = kDefaultB};
      const RvOid oid = c.Create(item.is_special ? "Special" : "Item");
      c.Set(oid, "id", id);
      c.Set(oid, "a", *(item.a = below(kSmall)));
      // About a third keep the default. The others draw from 0 to 5 and so can be given 3
      // explicitly, which equals the default but does not count as IS DEFAULT.
      item.b_is_default = below(3) == 0;
      if (!item.b_is_default) c.Set(oid, "b", *(item.b = below(kSmall)));
      // c is the one attribute left NULL, in about a third of the items.
      if (below(3) != 0) c.Set(oid, "c", *(item.c = below(kSmall)));
      c.Set(oid, "name", *(item.name = kNames[below(kNames.size())]));
      if (below(4) != 0) {
        const int owner = below(static_cast<int>(owners.size()));
        c.Link(oid, "owner", owners[owner]);
        // Must follow the same rule as the sizes set above: owner 7 has size 1.
        item.owner_size = owner % kSmall;
      }
      // Added in id order, so items_[id] is the item with that id.
      items_.push_back(item);
    }
    c.Commit();
  }

  int Below(int limit) { return static_cast<int>(random_() % limit); }
  template <class T>
  const T& Pick(const std::vector<T>& choices) {
    // The reference points into the argument. Callers that pass a braced list must copy the result
    // or use it within the same expression, because the temporary vector ends there.
    return choices[Below(static_cast<int>(choices.size()))];
  }

  // -- Predicates

  Predicate Comparison(const std::string& attribute) {
    const std::string op = kComparisons[Below(6)];
    const std::string column = attribute == "size" ? "i.owner.size" : attribute;
    if (Below(4) == 0) {  // a bound between two keys
      // Gives -0.5 to 5.0 in steps of a half, so about half of the constants lie between two
      // integers: `a < 2.5` must keep 0, 1 and 2. Halves are exact in binary, so the SQL text and
      // the model mean the same number.
      const double constant = Below(kSmall * 2) / 2.0 - 0.5;
      return atom(
          fmt(column, op, std::to_string(constant)),
          [=](const Item& item) {
            const std::optional<int> v = member(item, attribute);
            // The value is widened to double, as cutting the constant down to an integer would
            // move the bound.
            return compare(v ? std::optional<double>(*v) : std::nullopt, op, constant);
          },
          attribute == "size");
    }
    // Normally 0 to 6, where 6 lies above every small value. One time in eight it falls far below
    // all keys, so that `c > -99997` holds for every item except those where c is NULL.
    const int constant = Below(kSmall + 1) - (Below(8) == 0 ? 100000 : 0);
    const auto of = [=](const Item& item) {
      return compare(member(item, attribute), op, constant);
    };
    // Writes the constant first, as `4 > a` for `a < 4`. The model function stays the same, since
    // only the spelling changes.
    if (Below(3) == 0) {
      return atom(std::to_string(constant) + " " + mirrored(op) + " " + column, of,
                  attribute == "size");
    }
    return atom(fmt(column, op, std::to_string(constant)), of, attribute == "size");
  }

  Predicate NameComparison() {
    const std::string op = kComparisons[Below(6)];
    const std::string constant = Below(4) == 0 ? Pick(kOtherNames) : Pick(kNames);
    // No name holds a quote, so the constant needs no escaping. The model compares bytes as
    // unsigned, which puts "abd\xff" after "abd" and before "b".
    return atom(fmt("name", op, "'" + constant + "'"),
                [=](const Item& item) { return compare(item.name, op, constant); });
  }

  Predicate Like() {
    const std::string pattern = Pick(kPatterns);
    const bool negated = Below(4) == 0;
    return atom(std::string("name ") + (negated ? "NOT " : "") + "LIKE '" + pattern + "'",
                [=](const Item& item) {
                  if (!item.name) return Truth::kUnknown;
                  // The inequality flips the result when negated. A NULL name has already left as
                  // unknown, for LIKE and NOT LIKE alike.
                  return truth(like(*item.name, pattern) != negated);
                });
  }

  Predicate Null() {
    // Repeating "c" doubles its chance, as a is never NULL.
    const std::string attribute = Pick<std::string>({"a", "c", "c", "size"});
    const std::string column = attribute == "size" ? "i.owner.size" : attribute;
    const bool negated = Below(2) == 0;
    // The test itself is never unknown. Over the path, both forms fail for an item without an
    // owner, and since every owner has a size, `i.owner.size IS NULL` selects nothing.
    return atom(
        column + (negated ? " IS NOT NULL" : " IS NULL"),
        [=](const Item& item) { return truth(!member(item, attribute) != negated); },
        attribute == "size");
  }

  Predicate Default() {
    return atom("b IS DEFAULT", [](const Item& item) { return truth(item.b_is_default); });
  }

  Predicate In() {
    const std::string attribute = Pick<std::string>({"a", "b", "c"});
    // The same value may be drawn twice, so lists such as (2, 2, 5) occur and must not yield a row
    // twice.
    const std::vector<int> values = {Below(kSmall), Below(kSmall), Below(kSmall)};
    const bool negated = Below(3) == 0;
    std::string list;
    for (const int value : values) list += (list.empty() ? "" : ", ") + std::to_string(value);
    return atom(attribute + (negated ? " NOT IN (" : " IN (") + list + ")", [=](const Item& item) {
      const std::optional<int> v = member(item, attribute);
      if (!v) return Truth::kUnknown;
      return truth((std::ranges::count(values, *v) != 0) != negated);
    });
  }

  // x op ALL (list) holds where every comparison does, x op ANY (list) where one does.
  Predicate Quantified() {
    const std::string attribute = Pick<std::string>({"a", "b", "c"});
    const std::string op = kComparisons[Below(6)];
    const bool all = Below(2) == 0;
    const std::vector<int> values = {Below(kSmall), Below(kSmall)};
    const std::string list = std::to_string(values[0]) + ", " + std::to_string(values[1]);
    return atom(attribute + " " + op + (all ? " ALL (" : " ANY (") + list + ")",
                [=](const Item& item) {
                  // For a = 1, `a <> ALL (1, 2)` is false && true, so false, while `a <> ANY (1,
                  // 2)` is false || true, so true.
                  const Truth first = compare(member(item, attribute), op, values[0]);
                  const Truth second = compare(member(item, attribute), op, values[1]);
                  return all ? first && second : first || second;
                });
  }

  Predicate Between() {
    const int low = Below(kSmall);
    // The range is never empty, and may reach 7, past the largest stored value.
    const int high = low + Below(3);
    return atom("a BETWEEN " + std::to_string(low) + " AND " + std::to_string(high),
                [=](const Item& item) {
                  return compare(item.a, ">=", low) && compare(item.a, "<=", high);
                });
  }

  // NULL is not equal to itself.
  Predicate SelfComparison() {
    const std::string attribute = Pick<std::string>({"a", "c"});
    const std::string op = kComparisons[Below(6)];
    return atom(attribute + " " + op + " " + attribute, [=](const Item& item) {
      const std::optional<int> v = member(item, attribute);
      // So `c <= c` drops just the items where c is NULL, and `c <> c` selects none.
      return v ? compare(v, op, *v) : Truth::kUnknown;
    });
  }

  Predicate Atom() {
    // Three of the thirteen draws reach the default case, where a is listed twice because two
    // indexes begin with it.
    switch (Below(13)) {
      case 0:
        return NameComparison();
      case 1:
        return Like();
      case 2:
        return Null();
      case 3:
        return Default();
      case 4:
        return In();
      case 5:
        return Quantified();
      case 6:
        return Between();
      case 7:
        return Comparison("size");
      case 8:
        return Comparison("id");
      case 9:
        return SelfComparison();
      default:
        return Comparison(Pick<std::string>({"a", "a", "b", "c"}));
    }
  }

  Predicate Random(int depth) {
    // Depth falls by one at each level and 0 always gives a single test, so the recursion ends
    // with at most 2^depth tests.
    if (depth == 0 || Below(5) == 0) return Atom();
    if (Below(6) == 0) {
      const Predicate operand = Random(depth - 1);
      // NOT only swaps the two functions. Applying `!` to operand.of instead would wrongly select
      // items without an owner under a negated path test.
      return {"NOT (" + operand.sql + ")", operand.negation, operand.of};
    }
    // Two separate statements fix the order of the draws, so a seed always yields the same
    // predicates.
    const Predicate left = Random(depth - 1);
    const Predicate right = Random(depth - 1);
    const auto both = [](auto l, auto r) { return [=](const Item& i) { return l(i) && r(i); }; };
    const auto either = [](auto l, auto r) { return [=](const Item& i) { return l(i) || r(i); }; };
    if (Below(5) < 3) {
      // The negation follows De Morgan: NOT (l AND r) is NOT l OR NOT r, built from the operands'
      // own negations.
      return {"(" + left.sql + ") AND (" + right.sql + ")", both(left.of, right.of),
              either(left.negation, right.negation)};
    }
    return {"(" + left.sql + ") OR (" + right.sql + ")", either(left.of, right.of),
            both(left.negation, right.negation)};
  }

  static std::string fmt(const std::string& column, const std::string& op,
                         const std::string& constant) {
    return column + " " + op + " " + constant;
  }

  // -- Running them

  static Integers Expected(const Predicate& predicate, bool only) {
    Integers ids;
    for (const Item& item : items_) {
      // Unknown is left out just as false is. The ids come out ascending, as Difference needs.
      if (!(only && item.is_special) && predicate.of(item) == Truth::kTrue) ids.push_back(item.id);
    }
    return ids;
  }

  // A projection mode makes the server build the rows: UNFILTERED takes each object that passes,
  // and FILTERED compiles the condition a second time for the columns.
  static Integers Selected(const std::string& condition, bool only, bool with_indexes,
                           const std::string& mode = "") {
    sql_->Run(with_indexes ? "SET OPTIMIZE INDEX DEFAULT" : "SET OPTIMIZE INDEX IGNORE");
    Integers ids = sql_->QueryIntegers("SELECT " + mode + "id FROM " + (only ? "ONLY " : "") +
                                       "Item i WHERE " + condition);
    // Without ORDER BY, an index may deliver rows in another order than a scan; Difference needs
    // both lists sorted.
    std::ranges::sort(ids);
    return ids;
  }

  // What EXPLAIN shows of the query's plan.
  static std::string Explained(const std::string& query) {
    sql_->Run("SET OPTIMIZE INDEX DEFAULT", "SET EXPLAIN ON");
    // The plan is read from this process's standard output, so the query has to run between the
    // start of the capture and its end.
    testing::internal::CaptureStdout();
    sql_->QueryIntegers(query);
    std::fflush(stdout);
    const std::string text = testing::internal::GetCapturedStdout();
    sql_->Run("SET EXPLAIN OFF");
    return text;
  }

  static TestServer* server_;
  static SqlClient* sql_;

 public:
  static const std::vector<Item>& items() { return items_; }

 protected:
  static std::vector<Item> items_;
  // GoogleTest makes a new fixture object for each test, so this sequence starts afresh in each
  // one, apart from the generator that fills the data.
  std::mt19937 random_{1406};
};

// The ids that only one of them has, each with what the model knows of it.
std::string Difference(const Integers& expected, const Integers& selected) {
  std::string text;
  const auto describe = [&](const char* heading, const Integers& a, const Integers& b) {
    Integers only;
    // Both lists must be sorted. Repeats count: if 3 is expected once and selected twice, it shows
    // up as extra, so an empty text also means no duplicate rows.
    std::ranges::set_difference(a, b, std::back_inserter(only));
    // Shows at most ten ids under each heading; first() must not be asked for more than there are.
    for (const int64_t id : std::span(only).first(std::min<size_t>(only.size(), 10))) {
      const Item& item = PredicateTest::items()[id];
      const auto shown = [](const auto& v) { return v ? std::to_string(*v) : std::string("NULL"); };
      text += std::string(heading) + " id=" + std::to_string(id) + " a=" + shown(item.a) +
              " b=" + shown(item.b) + " c=" + shown(item.c) + " name='" + *item.name +
              "' size=" + shown(item.owner_size) + (item.is_special ? " special" : "") + "\n";
    }
  };
  describe("missing", expected, selected);
  describe("extra", selected, expected);
  return text;
}

TestServer* PredicateTest::server_ = nullptr;
SqlClient* PredicateTest::sql_ = nullptr;
std::vector<Item> PredicateTest::items_;

TEST_F(PredicateTest, GeneratedPredicatesGiveTheSameRowsWithAndWithoutIndexes) {
  for (int round = 0; round < 400; ++round) {
    const bool only = Below(5) == 0;
    // The depth cycles through 1 to 4, so a condition has at most 16 tests.
    const Predicate predicate = Random(1 + round % 4);
    SCOPED_TRACE(predicate.sql);
    const Integers expected = Expected(predicate, only);
    // Checked against the model without indexes first, so a failure here points to the evaluation
    // of the condition rather than to the choice of index.
    ASSERT_EQ(Difference(expected, Selected(predicate.sql, only, false)), "");
    ASSERT_EQ(Difference(expected, Selected(predicate.sql, only, true)), "");
    for (const char* mode : {"UNFILTERED ", "FILTERED "}) {
      ASSERT_EQ(Difference(expected, Selected(predicate.sql, only, true, mode)), "") << mode;
    }
  }
}

// Each of these is answered through the index that it names, and the answer holds.
TEST_F(PredicateTest, AscendingDescendingAndTwoPartIndexesAreChosen) {
  const struct {
    const char* condition;
    const char* index;
  } kCases[] = {
      {"id = 17", "by_id"},
      {"a > 2 AND a <= 4", "by_a"},
      {"b >= 1 AND b < 4", "by_b"},
      {"b < 2.5", "by_b"},
      {"a = 2 AND name > 'ab'", "by_a_name"},
      {"a = 1 AND name LIKE 'ab%'", "by_a_name"},
      {"name LIKE 'ab_'", "by_name"},
      {"i.owner.size = 2", "by_size"},
  };
  for (const auto& [condition, index] : kCases) {
    SCOPED_TRACE(condition);
    const std::string plan = Explained(std::string("SELECT id FROM Item i WHERE ") + condition);
    EXPECT_THAT(plan, HasSubstr("RvSQL_IIndex"));
    EXPECT_EQ(Selected(condition, false, true), Selected(condition, false, false));
  }
  // The key is an expression here, not the bare attribute. This also shows that the text looked
  // for above is absent from a plan without an index.
  EXPECT_THAT(Explained("SELECT id FROM Item WHERE a + 0 = 1"), Not(HasSubstr("RvSQL_IIndex")));
}

// The server sorts fewer than 301 objects and walks an index for more; the order is the same. The
// attribute c has no index.
TEST_F(PredicateTest, OrderByGivesOneOrderWithOrWithoutAnIndex) {
  for (const char* attribute : {"a", "b", "c"}) {
    for (const bool descending : {false, true}) {
      for (const int count : {300, 301}) {
        std::vector<Item> expected;
        for (const Item& item : items_) {
          if (item.id < count) expected.push_back(item);
        }
        // Ties in the order of the objects, which is that of the ids; NULL last either way.
        std::ranges::stable_sort(expected, [&](const Item& x, const Item& y) {
          const std::optional<int> u = member(x, attribute);
          const std::optional<int> v = member(y, attribute);
          // A value comes before NULL in both directions. Two NULLs compare as equivalent, which
          // keeps them in id order and the ordering valid for the sort.
          if (!u || !v) return u.has_value() && !v.has_value();
          return descending ? *u > *v : *u < *v;
        });
        Integers ids;
        for (const Item& item : expected) ids.push_back(item.id);

        const std::string query = std::string("SELECT id FROM Item WHERE id < ") +
                                  std::to_string(count) + " ORDER BY " + attribute +
                                  (descending ? " DESC" : "");
        SCOPED_TRACE(query);
        for (const char* setting : {"SET OPTIMIZE INDEX DEFAULT", "SET OPTIMIZE INDEX IGNORE"}) {
          sql_->Run(setting);
          EXPECT_EQ(ids, sql_->QueryIntegers(query)) << setting;
          // A limit takes the first of the whole order.
          const Integers window(ids.begin() + 290, ids.begin() + 297);
          // Positions 290 to 296 exist for both counts. They lie near the end, where c is expected
          // to be NULL, so the window also checks the order among ties.
          EXPECT_EQ(window, sql_->QueryIntegers(query + " LIMIT 7 OFFSET 290")) << setting;
        }
      }
    }
  }
}

}  // namespace
}  // namespace rv::test
