// The same random data, NULLs included, in this system and in SQLite, and random queries of the SQL
// that both speak: conditions in three-valued logic, arithmetic, LIKE, IN, BETWEEN, grouping,
// HAVING, ordering, DISTINCT and joins, each over classes with and without indexes. The answers
// must agree.
//
// RAVONEL_TEST_SEED chooses the data and the queries, RAVONEL_TEST_QUERIES how many there are.

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "sql/runner/rows.h"
#include "support/server.h"
#include "support/sql_client.h"

namespace rv::test {
namespace {

// Where the dialects differ by design. The queries keep out of the left column's way as the right
// one says, so that any other difference is a fault.
struct Difference {
  // These four texts are only printed when the test starts. Nothing compares them with the
  // queries, so a change here must be matched by hand in `Generator`, and the other way round.
  const char* what;
  const char* here;
  const char* sqlite;
  // The rule that `Generator` or the set-up follows so that the difference cannot show.
  const char* so;
};
constexpr Difference kDifferences[] = {
    {"x % 0, MOD(x, 0)", "x", "NULL", "moduli are constants other than 0"},
    {"x / 0", "fails a condition, NULL in a select list that the client computes", "NULL",
     "divisors are constants other than 0"},
    {"integer / integer", "an integer, cut toward 0", "the same", "generated freely"},
    {"LIKE", "bytes as they are", "ASCII letters in either case",
     "SQLite runs with case_sensitive_like"},
    {"NULL in ORDER BY", "after every value, ASC or DESC", "first for ASC",
     "SQLite is told NULLS LAST"},
    {"COUNT(attribute)", "only of a list or a relationship", "the values that are not NULL",
     "COUNT(*) only"},
    {"several aggregates without GROUP BY", "refused outside methods", "one row",
     "one aggregate without GROUP BY"},
    {"a join", "navigates a relationship", "matches keys",
     "u.owner = t.OID here is u.owner_k = t.k there, t.tags = u.OID a join through Tag"},
    {"MIN and MAX of strings", "refused", "by their bytes", "of numbers only"},
    {"ORDER BY in a join along a relationship to many", "by the first source or by the last",
     "by anything", "ordered by the attributes of one source"},
    {"NULL in a value list", "a syntax error", "unknown", "value lists hold numbers only"},
    {"DISTINCT or GROUP BY in a join between many and many", "of the attributes of one source",
     "of anything", "of one source's attributes"},
};

// Gives 1 when the variable is not set. It is read twice, for the data and for the queries. A text
// that is no number makes `std::stoul` throw.
uint32_t seed() {
  const char* text = std::getenv("RAVONEL_TEST_SEED");
  return text ? static_cast<uint32_t>(std::stoul(text)) : 1;
}

// 400 unless set otherwise. Zero or less runs no query at all, and the test then only loads the
// data.
int query_count() {
  const char* text = std::getenv("RAVONEL_TEST_QUERIES");
  return text ? std::stoi(text) : 400;
}

// The query in each dialect.
struct Query {
  std::string here;
  std::string sqlite;
  bool ordered = false;  // the ORDER BY decides every row's place
};

// Text that is the same in both dialects but for what the two functions make of a piece.
struct Both {
  std::string here;
  std::string sqlite;

  // Empty in both dialects, for a clause that is left out.
  Both() = default;
  // Lets functions return a plain string as `Both`. `here` must stay declared before `sqlite`:
  // members are set in that order, and the copy has to be taken before the string is moved away.
  Both(std::string same) : here(same), sqlite(std::move(same)) {}  // NOLINT: implicit on purpose
  Both(std::string a, std::string b) : here(std::move(a)), sqlite(std::move(b)) {}
};

// Joins the two dialects side by side, so a query built from pieces stays the same query in both,
// and only a piece made from two texts can differ.
Both operator+(const Both& a, const Both& b) { return {a.here + b.here, a.sqlite + b.sqlite}; }

// Writes random rows and random queries from one stream of numbers. Smaller pieces such as
// `Column` and `Expression` are put together by `Predicate` and `Condition`, and `Make` picks a
// shape that uses them. Each draw moves the stream on, so adding or dropping one anywhere changes
// every later query of the same seed.
class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  // From 0 to `limit` - 1; the limit must be above 0. Plain remainders are used because the
  // library's distributions may differ between implementations, while the numbers of the generator
  // itself do not.
  int Below(int limit) { return static_cast<int>(random_() % static_cast<uint32_t>(limit)); }
  bool OneIn(int n) { return Below(n) == 0; }
  template <class T>
  const T& Pick(const std::vector<T>& choices) {
    // The list must not be empty. The result refers into it, so with a list written in the call it
    // has to be copied within the same expression, as the callers do.
    return choices[Below(static_cast<int>(choices.size()))];
  }

  // -- Data

  std::string Integer() { return OneIn(5) ? "NULL" : std::to_string(Below(15) - 5); }
  // NULL one time in five, otherwise a quoted literal. 'B' and 'aB' show whether case counts, and
  // 'c%' holds a character that LIKE treats specially.
  std::string Text() {
    static const std::vector<std::string> kTexts = {"a", "ab", "abc", "b", "ba", "B", "aB", "c%"};
    return OneIn(5) ? "NULL" : "'" + Pick(kTexts) + "'";
  }
  // For places where NULL is not allowed: the attribute `w` and the literals of comparisons. NULL
  // turns into 'ab', which therefore comes up in 3 of 10 draws (1/5 + 4/5 * 1/8).
  std::string SomeText() {
    std::string text = Text();
    return text == "NULL" ? "'ab'" : text;
  }

  // -- Queries over t, and over u when `joined`

  Both Column(bool joined) {
    // Numbers only, because SUM, MIN, MAX and arithmetic are built on this. `t.m` and `u.z` are
    // never NULL, the others may be.
    static const std::vector<std::string> kTab = {"t.a", "t.b", "t.m"};
    static const std::vector<std::string> kSub = {"u.p", "u.z"};
    return joined && OneIn(2) ? Pick(kSub) : Pick(kTab);
  }
  Both TextColumn(bool joined) {
    static const std::vector<std::string> kTab = {"t.s", "t.w"};
    return joined && OneIn(3) ? Both("u.q") : Both(Pick(kTab));
  }
  // From -5 to 9, the same range as the stored values, so that comparisons are met by some rows
  // and not by others.
  std::string Constant() { return std::to_string(Below(15) - 5); }
  // Never 0, where the dialects part. The negative one brings in quotients and remainders of mixed
  // sign.
  std::string Divisor() { return Pick<std::string>({"2", "3", "-2", "7"}); }

  // Nesting ends by itself: at depth 2 only the first two cases are left, a column or a constant.
  // Above that, two of the nine cases go to the binary operators.
  Both Expression(bool joined, int depth = 0) {
    switch (depth > 1 ? Below(2) : Below(9)) {
      case 0:
        return Column(joined);
      case 1:
        return Both(Constant());
      case 2:
      case 3:
        // The blanks around the operator matter: "t.a - -5" is a subtraction, while "t.a--5" would
        // start a comment. No parentheses are added, so the two systems must also agree on
        // precedence.
        return Expression(joined, depth + 1) + Both(Pick<std::string>({" + ", " - ", " * "})) +
               Expression(joined, depth + 1);
      case 4:
        // The parentheses keep the quotient one operand. Integer division cuts, so 3 * (5 / 2) is
        // 6 but 3 * 5 / 2 is 7.
        return Both("(") + Expression(joined, depth + 1) + Both(" / " + Divisor() + ")");
      case 5: {
        // Drawn once and written twice, so both forms divide the same thing. The inner parentheses
        // are needed for SQLite, as % binds tighter than +: (1 + 5) % 3 is 0, while 1 + 5 % 3 is
        // 3.
        const Both inner = Expression(joined, depth + 1);
        const std::string divisor = Divisor();
        return {"MOD(" + inner.here + ", " + divisor + ")",
                "((" + inner.sqlite + ") % " + divisor + ")"};
      }
      case 6:
        return Both("ABS(") + Expression(joined, depth + 1) + Both(")");
      case 7:
        return Both("COALESCE(") + Column(joined) + Both(", ") + Expression(joined, depth + 1) +
               Both(")");
      default:
        // Turns a value into NULL when it equals the constant, which brings unknown results even
        // from attributes that are never NULL.
        return Both("NULLIF(") + Column(joined) + Both(", " + Constant() + ")");
    }
  }

  Both Predicate(bool joined) {
    static const std::vector<std::string> kComparisons = {" = ",  " <> ", " < ",
                                                          " <= ", " > ",  " >= "};
    static const std::vector<std::string> kPatterns = {"'a%'", "'%b'",  "'_b%'", "'a'",
                                                       "'%'",  "'c!%'", "'B%'"};
    // Drawn for every predicate, also for the comparisons that do not use it. The text fits all
    // four places: IS NOT NULL, NOT BETWEEN, NOT IN and NOT LIKE.
    const std::string negation = OneIn(3) ? "NOT " : "";
    switch (Below(7)) {
      case 0:
      case 1:
        return Expression(joined) + Both(Pick(kComparisons)) + Expression(joined);
      case 2:
        return Column(joined) + Both(" IS " + negation + "NULL");
      case 3: {
        // The lower bound is -5 to 4 and the upper one 0 to 5 more, so the range is never
        // reversed, but it can be a single number.
        const int low = Below(10) - 5;
        return Expression(joined) + Both(" " + negation + "BETWEEN " + std::to_string(low) +
                                         " AND " + std::to_string(low + Below(6)));
      }
      case 4:
        return Column(joined) + Both(" " + negation + "IN (" + Constant() + ", " + Constant() +
                                     ", " + Constant() + ")");
      case 5: {
        const std::string pattern = Pick(kPatterns);
        // Only the pattern with the mark gets the clause: 'c!%' with ESCAPE '!' matches the stored
        // text "c%" and nothing longer.
        const std::string escape = pattern.find('!') != std::string::npos ? " ESCAPE '!'" : "";
        return TextColumn(joined) + Both(" " + negation + "LIKE " + pattern + escape);
      }
      default:
        return TextColumn(joined) + Both(Pick(kComparisons)) +
               (OneIn(2) ? TextColumn(joined) : Both(SomeText()));
    }
  }

  // Up to depth 2 a condition may branch; at depth 3 only a predicate is left, so there are at
  // most 8 predicates in one condition.
  Both Condition(bool joined, int depth = 0) {
    switch (depth > 2 ? 0 : Below(8)) {
      case 0:
      case 1:
      case 2:
        return Predicate(joined);
      case 3:
        return Condition(joined, depth + 1) + Both(" AND ") + Condition(joined, depth + 1);
      case 4:
        // AND and OR are joined without parentheses, so that their precedence is tested as well.
        // Whoever puts the result behind something else has to enclose it, as `Join` does.
        return Condition(joined, depth + 1) + Both(" OR ") + Condition(joined, depth + 1);
      case 5:
        return Both("NOT (") + Condition(joined, depth + 1) + Both(")");
      case 6:
        return Both("(") + Condition(joined, depth + 1) + Both(") AND ") +
               Condition(joined, depth + 1);
      default:
        // Turns unknown into a plain true or false: a row whose condition is unknown passes IS NOT
        // TRUE and fails IS TRUE.
        return Both("(") + Condition(joined, depth + 1) +
               Both(Pick<std::string>(
                   {") IS TRUE", ") IS NOT TRUE", ") IS FALSE", ") IS NOT FALSE"}));
    }
  }

  // One of the query shapes, over `tab` and `sub` here and Tab and Sub in SQLite.
  Query Make(const std::string& tab, const std::string& sub) {
    // Of six draws, two give a plain select, one a grouped, one a single aggregate and two a join.
    switch (Below(6)) {
      case 0:
      case 1:
        return Plain(tab);
      case 2:
        return Grouped(tab);
      case 3:
        return Aggregate(tab);
      default:
        return Join(tab, sub);
    }
  }

 private:
  static Query Finish(const Both& select, const Both& from, const Both& rest, bool ordered) {
    return {select.here + from.here + rest.here, select.sqlite + from.sqlite + rest.sqlite,
            ordered};
  }

  // One query in six has no condition. `Join` does not use this, since its own WHERE may already
  // hold the link.
  Both Where(bool joined) { return OneIn(6) ? Both() : Both(" WHERE ") + Condition(joined); }

  Query Plain(const std::string& tab) {
    const bool distinct = OneIn(4);
    Both select(distinct ? "SELECT DISTINCT " : "SELECT ");
    const int columns = 1 + Below(3);
    for (int i = 0; i < columns; ++i) {
      // With DISTINCT only bare attributes are taken; otherwise two of three items are
      // expressions.
      select = select + Both(i == 0 ? "" : ", ") +
               (distinct ? (OneIn(2) ? Column(false) : TextColumn(false))
                         : (OneIn(3) ? TextColumn(false) : Expression(false)));
    }
    // The key makes each row unique, and a differing answer then names its object. With DISTINCT
    // it would leave nothing to remove.
    if (!distinct) select = select + Both(", t.k");
    Both rest = Where(false);
    const bool ordered = !distinct && OneIn(2);
    if (ordered) {
      const Both key = OneIn(2) ? Column(false) : TextColumn(false);
      const std::string direction = OneIn(2) ? " DESC" : "";
      // The key comes last to settle ties, so every row has one place and the order can be
      // compared. NULLS LAST is written only for SQLite, as it is the rule here anyway.
      rest = rest + Both(" ORDER BY ") +
             Both(key.here + direction + ", t.k", key.sqlite + direction + " NULLS LAST, t.k");
    }
    return Finish(select, Both(" FROM " + tab + " t", " FROM Tab t"), rest, ordered);
  }

  // Every function but COUNT(*) takes a number attribute. Texts are left out because MIN and MAX
  // of strings are refused here.
  Both SetFunction(bool joined) {
    switch (Below(5)) {
      case 0:
        return Both("COUNT(*)");
      case 1:
        return Both("SUM(") + Column(joined) + Both(")");
      case 2:
        return Both("MIN(") + Column(joined) + Both(")");
      case 3:
        return Both("MAX(") + Column(joined) + Both(")");
      default:
        return Both("AVG(") + Column(joined) + Both(")");
    }
  }

  Query Grouped(const std::string& tab) {
    const Both key = OneIn(2) ? Column(false) : TextColumn(false);
    // The same `key` text goes into the select list and into GROUP BY, as every item outside a set
    // function must be grouped by.
    Both select = Both("SELECT ") + key;
    const int functions = 1 + Below(3);
    for (int i = 0; i < functions; ++i) select = select + Both(", ") + SetFunction(false);
    Both rest = Where(false) + Both(" GROUP BY ") + key;
    if (OneIn(3)) {
      // Drawn anew, so HAVING may well use a function that the select list does not have.
      rest = rest + Both(" HAVING ") + SetFunction(false) +
             Both(Pick<std::string>({" > ", " < ", " >= "})) + Both(Constant());
    }
    return Finish(select, Both(" FROM " + tab + " t", " FROM Tab t"), rest, false);
  }

  // One function only, as more of them without GROUP BY are refused here. The answer is one row
  // even when no object passes the condition.
  Query Aggregate(const std::string& tab) {
    return Finish(Both("SELECT ") + SetFunction(false), Both(" FROM " + tab + " t", " FROM Tab t"),
                  Where(false), false);
  }

  // The columns of one source: t, or u when `sub`.
  Both SourceColumn(bool sub) {
    // Unlike `Column`, this offers the keys too and keeps to one source, which the groups and
    // orders of a join need.
    static const std::vector<std::string> kTab = {"t.a", "t.b", "t.m", "t.k"};
    static const std::vector<std::string> kSub = {"u.p", "u.z", "u.k"};
    return Pick(sub ? kSub : kTab);
  }
  Both SourceAny(bool sub) {
    if (OneIn(3)) return sub ? Both("u.q") : Both(Pick<std::string>({"t.s", "t.w"}));
    return SourceColumn(sub);
  }
  Both OrderKey(const Both& key) {
    const std::string direction = OneIn(2) ? " DESC" : "";
    return {key.here + direction, key.sqlite + direction + " NULLS LAST"};
  }

  // t and u joined over the relationship from one t to many u, or over the one between many and
  // many, with either source first and the condition in either direction.
  Query Join(const std::string& tab, const std::string& sub) {
    const bool many_to_many = OneIn(2);
    // Changes only the text for this system. SQLite always gets the same order of tables, so both
    // orders here are held against one answer.
    const bool sub_first = OneIn(2);
    const std::string first = sub_first ? sub + " u" : tab + " t";
    const std::string second = sub_first ? tab + " t" : sub + " u";
    std::string link;
    if (many_to_many) {
      // Either end of the same relationship: `tags` and `tagged` are inverses of each other, as
      // `us` and `owner` are, so both spellings must give the same pairs.
      link = OneIn(2) ? "t.tags = u.OID" : "u.tagged = t.OID";
    } else {
      link = OneIn(2) ? "u.owner = t.OID" : "t.us = u.OID";
    }
    const bool join_on = OneIn(3);
    // The link stands in ON or in WHERE here. SQLite matches keys in ON and gets a condition that
    // is true for every row, so that more can be added with AND.
    const Both from(
        join_on ? " FROM " + first + " JOIN " + second + " ON " + link
                : " FROM " + first + ", " + second + " WHERE " + link,
        many_to_many ? " FROM Tab t JOIN Tag g ON g.t_k = t.k JOIN Sub u ON u.k = g.u_k WHERE 1 = 1"
                     : " FROM Tab t JOIN Sub u ON u.owner_k = t.k WHERE 1 = 1");
    Both condition;
    if (!OneIn(5)) {
      // Enclosed because it may hold an OR, which would otherwise let rows past the link. After ON
      // there is no WHERE yet, so this one opens it.
      const Both chosen = Condition(true);
      condition = Both((join_on ? " WHERE (" : " AND (") + chosen.here + ")",
                       " AND (" + chosen.sqlite + ")");
    }
    // Groups, DISTINCT and order between many and many take one source's attributes.
    const bool side = OneIn(2);
    // Between many and many this gives the side chosen once for the query. From one to many each
    // call may choose anew, so a key can mix both sources.
    const auto any_side = [&] { return many_to_many ? side : OneIn(2); };
    // Six special shapes take one draw in ten each; the other four fall through to the plain list
    // of pairs at the end.
    switch (Below(10)) {
      case 0:
        return Finish(Both("SELECT COUNT(*)"), from, condition, false);
      case 1: {
        Both key = SourceAny(side);
        if (OneIn(2)) key = key + Both(", ") + SourceAny(any_side());
        Both select = Both("SELECT ") + key;
        const int functions = 1 + Below(2);
        for (int i = 0; i < functions; ++i) select = select + Both(", ") + SetFunction(true);
        Both rest = condition + Both(" GROUP BY ") + key;
        if (OneIn(2)) {
          rest = rest + Both(" HAVING ") + SetFunction(true) +
                 Both(Pick<std::string>({" > ", " < ", " >= "})) + Both(Constant());
        }
        return Finish(select, from, rest, false);
      }
      case 2: {
        const Both key = SourceAny(any_side());
        Both order = Both(" ORDER BY ") + OrderKey(key);
        // A second key now and then, before the one that settles ties.
        if (OneIn(2)) order = order + Both(", ") + OrderKey(SourceAny(any_side()));
        // Between one and many, u.k tells every row apart.
        const bool total = !many_to_many;
        // Between many and many a `t` pairs with several `u`, so the key of one side leaves ties.
        // Such a query still runs with its ORDER BY, but is compared as unordered.
        order = order + Both(total ? ", u.k" : side ? ", u.k" : ", t.k");
        return Finish(Both("SELECT t.k, u.k, ") + key, from, condition + order, total);
      }
      case 3: {
        // Only one source in the select list: still a row for each pair.
        Both select = Both(side ? "SELECT u.k" : "SELECT t.k");
        const int columns = Below(3);
        for (int i = 0; i < columns; ++i) select = select + Both(", ") + SourceAny(side);
        return Finish(select, from, condition, false);
      }
      case 4: {
        Both select = Both("SELECT DISTINCT ") + SourceAny(any_side());
        if (OneIn(2)) select = select + Both(", ") + SourceAny(any_side());
        return Finish(select, from, condition, false);
      }
      case 5: {
        const Both key = SourceAny(side);
        // Grouping without a set function: one row for each value, as DISTINCT would give.
        return Finish(Both("SELECT ") + key, from, condition + Both(" GROUP BY ") + key, false);
      }
      default:
        break;
    }
    // Both keys together name the pair, so a missing or doubled row can be told from the answer.
    Both select = Both("SELECT t.k, u.k");
    const int columns = Below(3);
    for (int i = 0; i < columns; ++i) {
      select = select + Both(", ") + (OneIn(3) ? TextColumn(true) : Expression(true));
    }
    return Finish(select, from, condition, false);
  }

  // The only state of the class, and the reason why data and queries use two instances: neither
  // disturbs the numbers of the other.
  std::mt19937 random_;
};

// Keeps one set of data three times: once in SQLite, and here in Tab and Sub without indexes and
// in TabI and SubI with them. `Here` and `There` bring the answers to the same kind of text rows,
// which is what the test compares.
class SqlDifferentialTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &sqlite_), SQLITE_OK);
    // Has to be set before any query: without it SQLite's LIKE would take 'B%' and 'b%' as the
    // same.
    Lite("PRAGMA case_sensitive_like = ON");
    Lite("CREATE TABLE Tab (k INTEGER, a INTEGER, b INTEGER, s TEXT, m INTEGER, w TEXT)");
    Lite("CREATE TABLE Sub (k INTEGER, p INTEGER, q TEXT, z INTEGER, owner_k INTEGER)");
    // Takes the place of the `tags` and `tagged` lists, one row for each pair.
    Lite("CREATE TABLE Tag (t_k INTEGER, u_k INTEGER)");
    for (const char* suffix : {"", "I"}) {
      const std::string tab = std::string("Tab") + suffix;
      const std::string sub = std::string("Sub") + suffix;
      // The two classes name each other, so the first refers to one that is created only by the
      // next statement. All of them are committed together below.
      sql.Run("CREATE CLASS " + tab +
                  " (k INTEGER NOT NULL, a INTEGER, b INTEGER, s STRING, m INTEGER NOT NULL, "
                  "w VARCHAR(8) NOT NULL, us RELATIONSHIP LIST (" +
                  sub + ") INVERSE " + sub + ".owner, tags RELATIONSHIP LIST (" + sub +
                  ") INVERSE " + sub + ".tagged)",
              "CREATE CLASS " + sub + " (k INTEGER NOT NULL, p INTEGER, q STRING, z INTEGER NOT " +
                  "NULL, owner RELATIONSHIP (" + tab + ") CARDINALITY (0, 1) INVERSE " + tab +
                  ".us, tagged RELATIONSHIP LIST (" + tab + ") INVERSE " + tab + ".tags)");
    }
    // Only attributes that are NOT NULL get an index. The same query over Tab and TabI may thus be
    // answered in different ways, but not with different rows.
    sql.Run("CREATE INDEX tabi_m ON TabI (m)", "CREATE INDEX tabi_w ON TabI (w)",
            "CREATE INDEX tabi_k ON TabI (k)", "CREATE INDEX subi_z ON SubI (z)", "COMMIT");
    Load();
  }
  void TearDown() override { sqlite3_close(sqlite_); }

  void Lite(const std::string& statement) {
    char* message = nullptr;
    // A failure here ends only this function; the caller goes on with its next statement.
    ASSERT_EQ(sqlite3_exec(sqlite_, statement.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << statement << ": " << (message ? message : "");
  }

  void Load() {
    constexpr int kTabs = 40;
    constexpr int kSubs = 90;
    // Keys start at 1, which leaves 0 free to mean no owner below.
    for (int k = 1; k <= kTabs; ++k) {
      // Drawn once and used for all three copies; drawing inside the loop would give each its own
      // data. The order is k, a, b, s, m, w, as the table and the INSERT have it.
      const std::string values =
          fmt::format("{}, {}, {}, {}, {}, {}", k, data_.Integer(), data_.Integer(), data_.Text(),
                      data_.Below(6) - 2, data_.SomeText());
      Lite("INSERT INTO Tab VALUES (" + values + ")");
      for (const char* suffix : {"", "I"}) {
        // Keeps each new object in a variable, t7 for Tab and tI7 for TabI, because the Subs below
        // refer to objects and not to keys.
        sql.Run(fmt::format("INSERT INTO Tab{} (k, a, b, s, m, w) VALUES ({}) RETURNING INTO t{}{}",
                            suffix, values, suffix, k));
      }
    }
    for (int k = 1; k <= kSubs; ++k) {
      // One Sub in eight has no owner; the others get one of the keys 1 to 40.
      const int owner = data_.OneIn(8) ? 0 : 1 + data_.Below(kTabs);
      const std::string values =
          fmt::format("{}, {}, {}, {}", k, data_.Integer(), data_.Text(), data_.Below(9) - 4);
      Lite(fmt::format("INSERT INTO Sub VALUES ({}, {})", values,
                       owner ? std::to_string(owner) : "NULL"));
      // Between many and many: some Tabs, a few with no Sub.
      std::vector<int> tagged;
      for (int n = data_.Below(4); n > 0; --n) {
        // Only the first 36 keys are drawn, so the last four Tabs are never tagged.
        const int tab = 1 + data_.Below(kTabs - 4);
        // A pair stored twice in Tag would come up twice in SQLite's join. A repeated draw is
        // dropped, so a Sub has 0 to 3 tags.
        if (std::ranges::find(tagged, tab) != tagged.end()) continue;
        tagged.push_back(tab);
        Lite(fmt::format("INSERT INTO Tag VALUES ({}, {})", tab, k));
      }
      for (const char* suffix : {"", "I"}) {
        std::string tags;
        for (const int tab : tagged)
          tags += fmt::format("{}t{}{}", tags.empty() ? "" : ", ", suffix, tab);
        // Attributes without a value are left out of both lists. With owner 12 and tags 3 and 17,
        // SubI gets "..., owner, tagged" and "..., tI12, SELECTION(tI3, tI17)".
        sql.Run(fmt::format("INSERT INTO Sub{} (k, p, q, z{}{}) VALUES ({}{}{})", suffix,
                            owner ? ", owner" : "", tagged.empty() ? "" : ", tagged", values,
                            owner ? fmt::format(", t{}{}", suffix, owner) : "",
                            tagged.empty() ? "" : ", SELECTION(" + tags + ")"));
      }
    }
    // The data must be committed before the test's second client begins its version access, or
    // that one would not see it.
    sql.Run("COMMIT");
  }

  // The rows as the SQL cases show them, or the failure, in a transaction or in a version access.
  Strings Here(const std::string& query, SqlClient& client) {
    Strings rows;
    sts_status status = client.TryRun(query);
    if (succeeded(status)) status = read_rows(client, rows);
    // A failure replaces all rows by one that begins with "error", so it is compared and reported
    // like any other answer.
    if (failed(status)) return {"error " + client.error()};
    return rows;
  }

  Strings There(const std::string& query) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(sqlite_, query.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      return {std::string("error ") + sqlite3_errmsg(sqlite_)};
    }
    Strings rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        // The row has to come out exactly as `read_rows` gives it for this system, as the two are
        // compared as text.
        row += Cell(statement, column) + "  ";
      }
      rows.push_back(normalized_row(row));
    }
    sqlite3_finalize(statement);
    return rows;
  }

  // Goes by the type of the value in this row and not by that of the column, since a column may
  // hold NULL in one row and a number in the next.
  static std::string Cell(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
      case SQLITE_NULL:
        return "NULL";
      case SQLITE_INTEGER:
        return std::to_string(sqlite3_column_int64(statement, column));
      case SQLITE_FLOAT:
        // Twelve significant digits, so that averages which differ only in the last bits agree. An
        // average of 2.0 becomes "2".
        return fmt::format("{:.12g}", sqlite3_column_double(statement, column));
      default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        // An empty string gets a visible mark, so that it cannot be lost between the blanks of a
        // row.
        return *text ? text : "(empty)";
      }
    }
  }

  TestServer server;
  SqlClient sql{server.name()};
  sqlite3* sqlite_ = nullptr;
  // Seeded like the test but drawn on separately, so the number of queries has no influence on the
  // data.
  Generator data_{seed()};
};

TEST_F(SqlDifferentialTest, RandomQueriesAnswerAsSQLiteDoes) {
  const uint32_t chosen = seed();
  const int count = query_count();
  // Printed on every run, so that a failing one can be repeated with the same two settings.
  std::cout << "seed " << chosen << " (RAVONEL_TEST_SEED), " << count
            << " queries (RAVONEL_TEST_QUERIES); known differences:\n";
  for (const Difference& difference : kDifferences) {
    std::cout << "  " << difference.what << ": " << difference.here << "; SQLite "
              << difference.sqlite << "; " << difference.so << "\n";
  }

  // Every other query reads a version, which takes no locks and reads in other ways.
  SqlClient reader{server.name()};
  // Begun once and kept for the whole loop. The data no longer changes, so both clients must give
  // the same answers.
  reader.BeginVersion();
  // Another seed than that of the data, or the queries would be built from the very numbers that
  // made the rows.
  Generator queries(chosen + 1);
  int differences = 0;
  // Stops after ten differences, as one fault tends to show in many queries.
  for (int i = 0; i < count && differences < 10; ++i) {
    const bool indexed = queries.OneIn(2);
    const Query query = indexed ? queries.Make("TabI", "SubI") : queries.Make("Tab", "Sub");
    // Even numbers go to the client in its ordinary access, odd ones to the reader.
    Strings here = Here(query.here, i % 2 == 0 ? sql : reader);
    Strings there = There(query.sqlite);
    // Rows without a decided order are sorted on both sides, so only their number and content
    // count. An ordered answer is compared as it came.
    if (!query.ordered) {
      std::ranges::sort(here);
      std::ranges::sort(there);
    }
    if (here == there) continue;
    ++differences;
    // Reports and goes on, giving both texts of the query, so that it can be tried by hand in
    // either system.
    ADD_FAILURE() << "query " << i << (i % 2 == 0 ? "" : " (in a version access)") << ":\n  "
                  << query.here << "\n  " << query.sqlite << "\ngives:\n  "
                  << testing::PrintToString(here) << "\nwhere SQLite gives:\n  "
                  << testing::PrintToString(there);
  }
}

}  // namespace
}  // namespace rv::test
