// The interpreter on plans that no compiler has made, sound and damaged.

#include <gmock/gmock.h>

#include <numeric>
#include <random>

#include "rpc/calls/users.h"

#include "support/client.h"
#include "support/server.h"
#include "support/sql_client.h"
#include "support/statuses.h"
#include "system/sqlplan/hand_plan.h"

namespace rv::test {
namespace {

using enum RvSQLOpcode;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

constexpr TypeCode kLong = TypeCode::kLong;
constexpr TypeCode kString = TypeCode::kString;

SqlValue number(int64_t n) {
  SqlValue value;
  return value.set_integer(n), value;
}
SqlValue real(double x) {
  SqlValue value;
  return value.set_real(x), value;
}
SqlValue text(std::string_view s) {
  SqlValue value;
  return value.set_string(s), value;
}

Node bind(uint32_t variable) { return {kBindVal, BindNode{.variable = variable}}; }
// Adds the object in the given register to the result. Nodes that scan, step or read name objects
// by the same register numbers, so a plan must fill a register before it pushes it.
Node push(uint32_t reg = 0) { return {kPushResObj, SharedNode{.a = reg}}; }
Node pushed() { return {kPushed, SharedNode{.a = 0}}; }
Node scan(oid_t class_id, uint32_t reg = 0) {
  return {kClass, ClassNode{.variable = reg, .class_id = class_id}};
}
Node read(uint32_t reg, oid_t attribute, uint32_t result) {
  return {kAttribute, AttributeNode{.object = reg, .result = result, .attribute = attribute}};
}
Node compare(uint32_t left, RvSQLOpcode comparison, uint32_t right) {
  return {comparison, ComparisonNode{.left = left, .right = right}};
}
// Parameters are 16 bits wide and go two to a word, the first in the lower half: variables 3 and 5
// give 0x00050003. The node declares four slots, so the second word is filled with ones to leave
// the last two empty.
Node call(RvSQLOpcode function, uint32_t result, uint32_t first, uint32_t second = kNoParameter) {
  return {function,
          BuiltinNode{.parameter_slots = 4, .result = static_cast<uint16_t>(result)},
          {first | second << 16, 0xFFFFFFFF}};
}

// Person i is called "p" and i mod 7, has the rank i mod 50, which is also the age unless i is a
// multiple of 100, and works for the company i mod 3 if i is below 6. The fourth company has no
// staff.
class Interpreter : public testing::Test {
 protected:
  static constexpr int kPeople = 400;

  // Builds the schema and the data through an ordinary client, which is local and gone before a
  // test sends its first plan. The schema is committed before objects are created from it.
  Interpreter() {
    Client client(server.name(), DATA_DEFINITION);
    client.Begin();
    person = client.DefineClass("Person");
    company = client.DefineClass("Company");
    name = client.DefineAttribute(person, "name", RV_STRING);
    age = client.DefineAttribute(person, "age", RV_INTEGER);
    rank = client.DefineAttribute(person, "rank", RV_INTEGER, {.nullable = false});
    scores = client.DefineAttribute(person, "scores", RV_INTEGER_LIST);
    title = client.DefineAttribute(company, "title", RV_STRING);
    employer = client.DefineRelationship({person, "employer"}, {company, "staff", true});
    // The inverse relationship comes into being with the employer one, so its id has to be looked
    // up. Plans use both ids for a step between company and staff.
    staff = client.Successors(employer, "RvInverseRelationship").front();
    by_rank = client.DefineIndex("by_rank", person, {rank}, false);
    client.DefineDictionary("names", name, false);
    client.Commit();

    client.Begin();
    for (const char* text : {"A", "B", "C", "D"}) {
      client.Set(companies.emplace_back(client.Create("Company")), "title", text);
    }
    for (int i = 0; i < kPeople; ++i) {
      const RvOid created = people.emplace_back(client.Create("Person"));
      client.Set(created, "name", "p" + std::to_string(i % 7));
      client.Set(created, "rank", i % 50);
      // Leaves the age of persons 0, 100, 200 and 300 missing, though their rank is 0. Tests use
      // this difference between the two attributes to check how nulls are treated.
      if (i % 100 != 0) client.Set(created, "age", i % 50);
      if (i < 6) client.Link(companies[i % 3], "staff", created);
    }
    // Persons 0 and 3 both work for the first company, so its rows show a list of several elements
    // beside a list of one, while the staff of the others have no scores at all.
    client.SetIntegers(people[0], "scores", {7, 8, 9});
    client.SetIntegers(people[3], "scores", {4});
    client.Commit();
  }

  // Works out an expected result from the numbers of the persons alone. The ids come in the order
  // of creation, and the tests compare that order too.
  template <class Test>
  Oids people_where(Test test) const {
    Oids found;
    for (int i = 0; i < kPeople; ++i) {
      if (test(i)) found.push_back(people[i]);
    }
    return found;
  }

  Answer run(const HandPlan& plan, Sending how = {}) {
    return send_plan(link.get(), plan.bytes(), how);
  }
  // A failed run is recorded and gives an empty list, because its reply holds no selection to
  // read.
  Oids selected(const HandPlan& plan) {
    const Answer answer = run(plan);
    EXPECT_OK(answer.status);
    return succeeded(answer.status) ? answer.ids() : Oids();
  }
  // Uses a reply of only 110 bytes, so that rows also get put together from several fetches.
  std::vector<std::string> table(const HandPlan& plan) {
    const Answer answer = run(plan, {.reply_size = 110});
    EXPECT_OK(answer.status);
    return succeeded(answer.status) ? answer.rows() : std::vector<std::string>();
  }

  // Connects a company in register 0 with a person in register 1. It works from either end: which
  // register the plan has filled before decides the direction of the step.
  Node staff_step(uint8_t flags = 0, uint8_t number = 0) const {
    return {kPs, PsNode{.source = 0,
                        .target = 1,
                        .relationship = staff,
                        .inverse = employer,
                        .flags = flags,
                        .step_number = number}};
  }

  // Adds a list to the plan and returns the node that refers to it, so it must get the same plan
  // that the node will be used in. The associated list reads the rank and makes the comparison
  // again on the value.
  Node rank_index(HandPlan& plan, uint32_t low, RvSQLOpcode comparison, bool forward = true) const {
    const uint32_t value = plan.variable();
    IndexNode node{.direction = forward ? IndexNode::kDirect : IndexNode::kReverse,
                   .types = {static_cast<uint8_t>(TypeCode::kInteger)},
                   .index = by_rank};
    node.start_variables.fill(IndexNode::kNoBound);
    node.end_variables.fill(IndexNode::kNoBound);
    // The one bound serves as the lower end, the upper end or both. For kLess it limits only the
    // end, for kGreater only the start, and for kEqual it is both, inclusive. An end that is left
    // open keeps kNoBound.
    if (comparison != kLess) node.start_variables[0] = low;
    if (comparison != kGreater) node.end_variables[0] = low;
    node.start_kinds[0] =
        comparison == kEqual ? BoundKind::kStartInclusive : BoundKind::kStartExclusive;
    node.end_kinds[0] = comparison == kEqual ? BoundKind::kEndInclusive : BoundKind::kEndExclusive;
    node.associated_list = plan.list({read(0, rank, value), compare(value, comparison, low)});
    return {kIndex, node};
  }

  // SELECT age, COUNT(*), MAX(name) FROM Person WHERE age < 3 OR age IS NULL GROUP BY age
  // HAVING MIN(name) < 'p1'
  HandPlan grouped_query() const {
    HandPlan plan;
    // Narrows the variable number to 16 bits, the width that the group nodes and the rows node use
    // for it.
    const auto var = [&](SqlValue value = {}) {
      return static_cast<uint16_t>(plan.variable(value));
    };
    // IS NULL is expressed as equality with a constant of this special type, so both alternatives
    // of the OR can be built alike.
    SqlValue is_null;
    is_null.reset(TypeCode::kIsNull);
    const uint16_t three = var(number(3)), null = var(is_null), p1 = var(text("p1"));
    const uint16_t years = var(), called = var(), group = var(), count = var(), most = var(),
                   least = var();
    // The part after the OR is a list of its own, because both alternatives and the OR node itself
    // lead to it. It has to be added first, so that its offset is known when they are built.
    const uint32_t rest = plan.list({push()});
    const auto alternative = [&](RvSQLOpcode comparison, uint32_t constant) {
      return plan.list({Node(kAnd, AndNode{.continuation = rest}), read(0, age, years),
                        compare(years, comparison, constant)});
    };
    const std::vector<uint32_t> alternatives{alternative(kLess, three), alternative(kEqual, null)};
    plan.main({bind(three), bind(null), scan(person),
               Node(kOr, OrNode{.count = 2}, alternatives).followed_by(rest)});
    // Sorting by age puts the persons of one age next to each other, and the rows node then groups
    // by the same attribute.
    plan.header.kind = kSort;
    plan.header.post_list = plan.list({Node(kSort, SortNode{.key = age})});
    // Reads the names of the group's persons and feeds them to the aggregate. HAVING uses it for
    // the smallest name and the third column for the greatest.
    const auto of_names = [&](RvSQLOpcode function, uint16_t result) {
      return Node(kGroup, GroupNode{.selection = group,
                                    .result = result,
                                    .aggregate_or_collect = static_cast<uint16_t>(function)})
          .holding({read(0, name, called), call(function, result, called)});
    };
    plan.rows(
        {.group_count = 1,
         .group_selection = group,
         .group_attributes = {age},
         .having_list =
             plan.list({of_names(kMin, least), bind(p1), compare(least, kLess, p1), pushed()})},
        {{kLong, plan.list({read(0, age, years).projected()})},
         {kLong,
          plan.list(
              {Node(kGroupCount, GroupNode{.selection = group, .result = count}).projected()})},
         {kString, plan.list({of_names(kMax, most).projected()})}});
    return plan;
  }

  // SELECT c.title, c.staff.name, c.staff.scores FROM Company c
  HandPlan path_query(bool filtered) const {
    HandPlan plan;
    const uint32_t shown = plan.variable(), called = plan.variable(), list = plan.variable();
    // The three columns end alike. The filtered query ends them with kPushProjVal, and its steps
    // get the step number 1 in place of 0.
    const Node end = filtered ? Node(kPushProjVal, SharedNode{}) : Node(kTrue, NodeHead{});
    plan.main({scan(company), push()});
    const uint32_t titles = plan.list({read(0, title, shown).projected(), end});
    const uint32_t names = plan.list(
        {staff_step(0, filtered), scan(person, 1), read(1, name, called).projected(), end});
    // The node names two dependent lists, that of the names and its own.
    const AttributeNode elements{
        .object = 1, .result = list, .dependent_count = 2, .attribute = scores};
    // The own offset is known in advance: next_offset() is evaluated before list() appends
    // anything, so it is where this very list will begin. Adding another list while the arguments
    // are built would make it wrong.
    const uint32_t lists =
        plan.list({staff_step(0, filtered), scan(person, 1),
                   Node(kAttribute, elements, {names, plan.next_offset()}).projected(), end});
    plan.rows({.filter = filtered}, {{kString, titles}, {kString, names}, {kLong, lists}});
    return plan;
  }

  // The order of these members matters: the link is opened to the server, and so has to come after
  // it.
  TestServer server;
  ConnectionPtr link = server.connect();
  RvOid person, company, name, age, rank, scores, title, employer, staff, by_rank;
  Oids people, companies;
};

// The 100000 ids take 400000 bytes, so at 8000 bytes a piece the plan needs more than 50 calls to
// arrive.
TEST_F(Interpreter, ALongPlanAndALongResultTravelInPieces) {
  Oids listed(100000);
  std::iota(listed.begin(), listed.end(), 5000);
  HandPlan plan;
  plan.main({Node(kSelection, SelectionNode{.count = 100000}, listed), push()});
  // An id has four bytes and 4099 is not a multiple of four, so a reply filled to the brim would
  // end within an id.
  const Answer all = run(plan, {.reply_size = 4099});
  EXPECT_EQ(all.count, listed.size());
  EXPECT_EQ(all.ids(), listed);
  // A reply of 104 bytes has no room for ids: they all come in the fetches.
  HandPlan everybody;
  everybody.main({scan(person), push()});
  EXPECT_EQ(run(everybody, {.reply_size = 104}).ids(), people);

  // A new plan takes the place of a result that was not fetched.
  std::array<uint8_t, 200> room;
  OutBuffer<uint8_t> reply(room);
  uint32_t more = 0;
  EXPECT_OK(rvs_mob_exec_sqlplan_ctx(link.get(), 0, 0, grouped_query().bytes(), reply, nullptr,
                                     &more, false, 0));
  // Proves that part of the grouped result is still waiting on the server when the next plan is
  // sent.
  EXPECT_TRUE(more);
  plan.header.kind = kCountStar;
  plan.header.post_list = plan.list({Node(kCountStar, BuiltinNode{})});
  // The main list is still the one with 100000 ids, now counted and not returned. Any other number
  // would mean that something of the unfetched result had been mixed in.
  EXPECT_EQ(run(plan).value().integer(), 100000);
}

// Puts bounds of other types and sizes against an integer index: whole and broken reals, a number
// beyond 32 bits, a huge negative one, an empty value and a string. Whatever the rule for such a
// comparison is, the index must follow the same one as the scan.
TEST_F(Interpreter, AnIndexFindsWhatAScanFinds) {
  for (const SqlValue& bound :
       {number(3), real(3), real(3.5), number(1LL << 32), real(-1e300), SqlValue(), text("3")}) {
    for (const RvSQLOpcode comparison : {kEqual, kLess, kGreater}) {
      HandPlan indexed, scanned;
      const uint32_t constant = indexed.variable(bound);
      indexed.main({bind(constant), rank_index(indexed, constant, comparison), push()});
      // Both plans are new, so this gets the same number as in the first plan, and the constant
      // can stand for the variable of either.
      scanned.variable(bound);
      scanned.main(
          {bind(constant), scan(person), rank_index(scanned, constant, comparison), push()});
      EXPECT_EQ(selected(indexed), selected(scanned)) << RvSQLOpcodeName(comparison);
      // Agreement alone would not notice a mistake common to both, so one case has a fixed answer.
      // Below 3.5 lie the ranks 0 to 3; a bound cut to 3 would lose the persons of rank 3.
      if (bound.is(TypeCode::kDouble) && bound.real() == 3.5 && comparison == kLess) {
        EXPECT_EQ(selected(indexed), people_where([](int i) { return i % 50 < 4; }));
      }
    }
  }
}

TEST_F(Interpreter, OrderByIsTheSameWithAndWithoutAnIndex) {
  for (const bool descending : {false, true}) {
    std::vector<int> order(kPeople);
    std::iota(order.begin(), order.end(), 0);
    // The sort is stable and the descending order negates the key instead of reversing the list,
    // so persons of equal rank stay in the order of creation both ways.
    std::ranges::stable_sort(order, {}, [&](int i) { return (descending ? -1 : 1) * (i % 50); });
    Oids expected;
    for (const int i : order) expected.push_back(people[i]);

    for (const bool indexed : {false, true}) {
      for (const int32_t limit : {0, 5}) {
        HandPlan plan;
        // Eight persons share each rank, so an offset of 8 skips exactly the first rank. A limit
        // of 0 means no limit.
        plan.main({Node(kSetLimit, OptionNode{.value = limit, .offset = 8}), scan(person), push()});
        Nodes sort{Node(kSort, SortNode{.key = rank, .descending = descending})};
        // The index is added to the sort list and read in the direction of the sort, which must
        // not alter the result, not even among equal ranks.
        if (indexed) sort.push_back(rank_index(plan, 0, kEqual, !descending));
        plan.header.kind = kSort;
        plan.header.post_list = plan.list(sort);
        // With the limit, five ids are expected from place 8 on; without it, the remaining 392.
        EXPECT_THAT(selected(plan), ElementsAreArray(&expected[8], limit ? limit : kPeople - 8));
      }
    }
  }
}

// One plan is given four main lists in turn; its variables keep their numbers throughout. The key
// is written with a capital letter although the names are stored in small ones, so the lookup has
// to ignore case.
TEST_F(Interpreter, EntryPointsScanTestAndIntersect) {
  HandPlan plan;
  const uint32_t key = plan.variable(text("P3")), pattern = plan.variable(text("%3")),
                 low = plan.variable(number(45));
  const auto lookup = [&](RvSQLOpcode opcode, uint32_t variable) {
    return Node(opcode,
                EntryPointNode{.key_variable = variable, .class_count = 1, .dictionary = name},
                {person});
  };
  const Oids called_p3 = people_where([](int i) { return i % 7 == 3; });
  plan.main({lookup(kEp, key), push()});
  EXPECT_EQ(selected(plan), called_p3);
  // The pattern is set before the node that searches with it. Just one of the seven names ends in
  // 3, so the result is that of the exact key.
  plan.main({Node(kSetPattern, BindNode{.variable = pattern}), lookup(kEpLike, pattern), push()});
  EXPECT_EQ(selected(plan), called_p3);
  plan.main({scan(person), lookup(kNotEp, key), push()});
  EXPECT_EQ(selected(plan), people_where([](int i) { return i % 7 != 3; }));
  // The lookup and the index restrict the same register, so what is pushed has passed both: the
  // name p3 and a rank above 45.
  plan.main({bind(low), lookup(kEp, key), rank_index(plan, low, kGreater), push()});
  EXPECT_EQ(selected(plan), people_where([](int i) { return i % 7 == 3 && i % 50 > 45; }));
}

TEST_F(Interpreter, GroupsMeetHavingAndNullsComeLast) {
  // Age 0 belongs to persons 50, 150, 250 and 350, whose names are p1, p3, p5 and p0: four in all,
  // the greatest p5. The missing ages belong to 0, 100, 200 and 300, named p0, p2, p4 and p6. The
  // other two groups have all eight persons of their rank.
  EXPECT_THAT(table(grouped_query()), ElementsAre("0 4 p5", "1 8 p6", "2 8 p6", "NULL 4 p6"));
}

TEST_F(Interpreter, AColumnGivesARowForEachSuccessorAndElement) {
  // Person 0 has three scores and so takes three rows, while persons without scores still get one,
  // with NULL. The filter removes companies without staff, not staff without scores.
  const std::vector<std::string> with_staff{"A p0 7",    "A p0 8",    "A p0 9",    "A p3 4",
                                            "B p1 NULL", "B p4 NULL", "C p2 NULL", "C p5 NULL"};
  EXPECT_EQ(table(path_query(true)), with_staff);
  std::vector<std::string> all = with_staff;
  // The fourth company has nobody, so it appears only when the query does not filter.
  all.push_back("D NULL NULL");
  EXPECT_EQ(table(path_query(false)), all);
}

// Runs several main lists on one plan. The expected values come from the six persons who have an
// employer; others of the same age drop out because they have no company.
TEST_F(Interpreter, PathsFilterAggregateAndGather) {
  HandPlan plan;
  const auto var = [&](SqlValue value = {}) { return static_cast<uint16_t>(plan.variable(value)); };
  const uint16_t years = var(), sum = var(), five = var(number(5)), gathered = var();
  // Sums the ages over the staff of one company. The missing age of person 0 adds nothing, so the
  // companies get 3, 1 + 4 = 5 and 2 + 5 = 7, and the test for at least five keeps the last two.
  const Node sum_of_ages =
      Node(kPsAggr, PsAggrNode{.result = sum, .aggregate = static_cast<uint16_t>(kSum)})
          .holding({staff_step(), read(1, age, years), call(kSum, sum, years), pushed()});
  plan.main({bind(five), scan(company), sum_of_ages, compare(sum, kGreaterOrEqual, five), push()});
  EXPECT_THAT(selected(plan), ElementsAre(companies[1], companies[2]));

  // From the person back to the company.
  plan.main({bind(five), scan(person, 1), read(1, age, years), compare(years, kEqual, five),
             staff_step(), push()});
  EXPECT_THAT(selected(plan), ElementsAre(companies[2]));

  // Everybody who is in SELECTION(c.staff) of some company.
  plan.main(
      {scan(company), Node(kPs, PsNode{.target = 1, .keep_empty = 1, .relationship = staff}),
       scan(person, 1),
       Node(kSelMake, MakeSelectionNode{.variable = 1, .result = gathered, .complete_flag = 0}),
       Node(kInclusion,
            InclusionNode{
                .left_object = 2, .kind = InclusionKind::kNonEmpty, .right_value = gathered}),
       push(2)});
  EXPECT_EQ(selected(plan), people_where([](int i) { return i < 6; }));

  // As the statement's aggregate it goes over the staff of all.
  plan.main({scan(company), push()});
  // The header stays as it is set for later runs of this plan, so this case has to come last.
  plan.header.kind = kSum;
  plan.header.post_list = plan.list({sum_of_ages});
  // The sum of the three companies, 3 + 5 + 7; the fourth contributes nothing.
  EXPECT_EQ(run(plan).value().integer(), 15);
}

// A scan that reads a version tests the integers of its objects in their stored bytes, and reads
// the values of the rest; a transaction reads every value. Both let the same objects through, and
// leave the variables of the reads as the reads would: with the value of the last object that
// reached each. The age of every hundredth person is missing.
TEST_F(Interpreter, TestsOfStoredIntegersGiveWhatTheReadsAndComparisonsGive) {
  tid_t tid = 0;
  ASSERT_OK(rvs_tran_start_ctx(link.get(), 0, &tid, 0));
  // Sends the same plan without a transaction and then within one, and compares the replies byte
  // for byte. That covers statuses, ids and the value of a procedure at once.
  const auto in_both = [&](const HandPlan& plan) {
    const Answer version = run(plan);
    const Answer transaction = run(plan, {.tid = tid});
    EXPECT_OK(version.status);
    EXPECT_OK(transaction.status);
    EXPECT_EQ(version.reply, transaction.reply);
    return version;
  };
  // Pairs each opcode with the same comparison in C++, so that the expected persons do not depend
  // on the interpreter.
  const std::pair<RvSQLOpcode, bool (*)(int64_t, int64_t)> kComparisons[] = {
      {kEqual, [](int64_t a, int64_t b) { return a == b; }},
      {kNotEqual, [](int64_t a, int64_t b) { return a != b; }},
      {kLess, [](int64_t a, int64_t b) { return a < b; }},
      {kLessOrEqual, [](int64_t a, int64_t b) { return a <= b; }},
      {kGreater, [](int64_t a, int64_t b) { return a > b; }},
      {kGreaterOrEqual, [](int64_t a, int64_t b) { return a >= b; }}};
  for (const SqlValue& bound : {number(3), number(-1), number(49), number(1LL << 40), real(3),
                                real(3.5), SqlValue(), text("3")}) {
    for (const auto& [comparison, holds] : kComparisons) {
      for (const bool constant_first : {false, true}) {
        for (const RvOid attribute : {rank, age}) {
          HandPlan plan;
          const uint32_t constant = plan.variable(bound), value = plan.variable();
          // With the constant on the left the comparison is turned around without changing the
          // opcode, so 3 < rank must select the ranks above 3. A test that ignored the order of
          // its operands would fail here.
          plan.main({bind(constant), scan(person), read(0, attribute, value),
                     constant_first ? compare(constant, comparison, value)
                                    : compare(value, comparison, constant),
                     push()});
          const Oids selected = in_both(plan).ids();
          // For bounds of other types the two ways of running merely have to agree; the persons
          // are worked out only for integers.
          if (!bound.is(kLong)) continue;
          const Oids expected = people_where([&](int i) {
            // A missing age passes none of the comparisons, not even the one for inequality.
            if (attribute == age && i % 100 == 0) return false;
            const int64_t stored = i % 50;
            return constant_first ? holds(bound.integer(), stored) : holds(stored, bound.integer());
          });
          EXPECT_EQ(selected, expected) << RvSQLOpcodeName(comparison) << constant_first;
        }
      }
    }
  }

  // Two tests, and the value that each read leaves behind.
  HandPlan plan;
  // As a procedure the plan answers with a value instead of the selection. The reads below that
  // write to variable 0 make visible what they leave there.
  plan.header.is_procedure = 1;
  plan.header.result_type = static_cast<uint8_t>(kLong);
  const uint32_t ten = plan.variable(number(10)), hundred = plan.variable(number(100)),
                 ranked = plan.variable();
  // The age is read only for persons whose rank is below ten, and since no age exceeds 100 nothing
  // gets pushed. The variable must therefore hold the age of the last person who got past the
  // first test, not that of the last person of all.
  const Nodes tests{bind(ten),
                    bind(hundred),
                    scan(person),
                    read(0, rank, ranked),
                    compare(ranked, kLess, ten),
                    read(0, age, 0),
                    compare(0, kGreater, hundred),
                    push()};
  plan.main(tests);
  // The last person whose rank is below ten is 359.
  EXPECT_EQ(in_both(plan).value().integer(), 9);
  plan.main({bind(ten), scan(person), read(0, rank, 0), compare(0, kLess, ten), push()});
  // Here nothing stands before the read, so all persons reach it, and the last one, 399, leaves
  // 49, although the test after it fails.
  EXPECT_EQ(in_both(plan).value().integer(), (kPeople - 1) % 50);
  EXPECT_OK(rvs_tran_abort_ctx(link.get(), tid));
}

TEST_F(Interpreter, FailuresSayWhereTheyHappened) {
  HandPlan plan;
  const uint32_t years = plan.variable(), result = plan.variable(), one = plan.variable(number(1));
  // The division fails at an age of 0. Person 0 has none stored, so the first to have it is person
  // 50.
  plan.main({scan(person), push()});
  plan.rows(
      {}, {{kLong, plan.list({read(0, age, years), Node(kEval, EvalNode{.op = SqlOperator::kDivide,
                                                                        .left = one,
                                                                        .right = years,
                                                                        .result = result})
                                                       .projected()})}});
  const Answer divided = run(plan);
  EXPECT_STATUS(divided.status, sts::rvs::SQLDIVBYZERO);
  // The position in the reply names the instruction that failed, here the division and not the
  // read before it.
  EXPECT_EQ(divided.position().opcode, kEval);

  // Asks for a string of 2 << 20, or 2097152, characters. It works at first, fails under a quota
  // of 1 and works again under 4096, so a quota set by one plan holds for the later plans of the
  // same link.
  HandPlan greedy;
  greedy.main({call(kReplicate, greedy.variable(), greedy.variable(text("x")),
                    greedy.variable(number(2 << 20)))});
  EXPECT_OK(run(greedy).status);
  HandPlan option;
  option.main({Node(kSetMemQuota, OptionNode{.value = 1})});
  EXPECT_OK(run(option).status);
  EXPECT_STATUS(run(greedy).status, sts::rvs::QUOTAEXCEEDED);
  option.main({Node(kSetMemQuota, OptionNode{.value = 4096})});
  EXPECT_OK(run(option).status);
  EXPECT_OK(run(greedy).status);

  HandPlan unknown;
  unknown.main({Node(kDistinct, NodeHead{})});
  EXPECT_STATUS(run(unknown).status, sts::rvs::SQLRUNTIMEERR);
  EXPECT_THAT(server.log(), HasSubstr("Instruction 124 NYI"));

  HandPlan cyclic;
  // The offset is taken before main() adds the list, so it is that of the node itself, which thus
  // follows itself. The run must end with an error instead of going round for ever.
  cyclic.main({Node(kTrue, NodeHead{}).followed_by(cyclic.next_offset())});
  EXPECT_STATUS(run(cyclic).status, sts::rvs::SQLRUNTIMEERR);

  HandPlan endless;
  // Nothing is wrong with this plan but its length: 200000 nodes in a row must lead to an error
  // and not exhaust the stack of the server.
  endless.main(Nodes(200000, Node(kTrue, NodeHead{})));
  EXPECT_STATUS(run(endless).status, sts::rvs::SQLSTACKOVF);
}

// Cuts and flips three sound plans that between them use groups, paths and an index. What a
// damaged plan answers is mostly left open; the connection has to survive it, and the sound plan
// must give the same reply afterwards.
TEST_F(Interpreter, DamagedPlansDoNoHarm) {
  HandPlan indexed;
  const uint32_t bound = indexed.variable(real(47.5));
  indexed.main({bind(bound), rank_index(indexed, bound, kGreater), push()});
  // The fixed seed flips the same bits in each run, so a failure can be repeated.
  std::mt19937 random(1);
  for (const ByteVector& sound :
       {grouped_query().bytes(), path_query(true).bytes(), indexed.bytes()}) {
    const Answer expected = send_plan(link.get(), sound);
    for (size_t size = 1; size < sound.size(); size += 29) {
      ByteVector cut(sound.begin(), sound.begin() + size);
      // The length is made to match the cut, or the server would take the piece for the beginning
      // of a longer plan. Below the size of a header there is no such field to change.
      if (size >= sizeof(PlanHeader))
        store<uint32_t>(cut, offsetof(PlanHeader, total_length), size);
      EXPECT_TRUE(failed(send_plan(link.get(), cut).status)) << size;
    }
    for (size_t at = 0; at < sound.size(); ++at) {
      // The server would wait for the rest of a plan that says it is longer.
      if (at / 4 == offsetof(PlanHeader, total_length) / 4) continue;
      ByteVector flipped = sound;
      // Flips one of the eight bits of this byte. The remainder is taken before the shift, so the
      // shift is between 0 and 7.
      flipped[at] ^= 1 << random() % 8;
      // Success is allowed too, since a changed constant can still make a valid plan.
      const sts_status status = send_plan(link.get(), flipped).status;
      // Stops the test at once, because without the connection the remaining plans would all fail
      // for that reason.
      ASSERT_NE(status, sts::rvs::DISCONNECT) << at;
    }
    // Compares the whole reply with the one from before the damage, so that anything left behind
    // in the session would show.
    EXPECT_EQ(send_plan(link.get(), sound).reply, expected.reply);
  }

  ByteVector plan = indexed.bytes();
  store<uint32_t>(plan, offsetof(PlanHeader, total_length), 64);
  EXPECT_STATUS(send_plan(link.get(), plan).status, sts::rvs::INCOMPVERSION);
  // Announces 3 GiB. The refusal must come from the announced length, as only a small part of it
  // is ever sent.
  store<uint32_t>(plan, offsetof(PlanHeader, total_length), 3u << 30);
  EXPECT_STATUS(send_plan(link.get(), plan).status, sts::rvs::QUOTAEXCEEDED);
  EXPECT_OK(run(indexed).status);

  // A piece beyond the total drops what was collected, so the next plan starts afresh.
  store<uint32_t>(plan, offsetof(PlanHeader, total_length), plan.size() - 1);
  // The pieces of 64 bytes fit until the last one, which goes one byte beyond the total.
  EXPECT_STATUS(send_plan(link.get(), plan, {.piece_size = 64}).status, sts::rvs::INCOMPVERSION);
  EXPECT_OK(run(indexed).status);
}

TEST(InterpreterSecurity, AReaderCanNeitherChangeNorLockObjects) {
  TestServer server({.config = {{"SECURITY", "1"}}});
  // The client is a temporary that disconnects at the end of this line; what remains of it is the
  // schema that adding a user builds on.
  Client(server.name(), DATA_DEFINITION);  // the first client makes the schema
  ASSERT_OK(rvs_add_user_ctx(server.connect().get(), nullptr, "reader", 0, "secret"));
  const ConnectionPtr link = server.connect(kObjectStorageSurface, "reader", "secret");

  HandPlan plan;
  plan.main({Node(kFalse, NodeHead{})});
  // The plan selects nothing, so this shows that the reader may run plans at all. The next call
  // differs from it only in the wish to lock, so that wish is what gets refused, even with no
  // object to lock.
  EXPECT_OK(send_plan(link.get(), plan.bytes()).status);
  EXPECT_STATUS(send_plan(link.get(), plan.bytes(), {.lock_results = true}).status,
                sts::rvs::OPDENIED);
  // The flush stands after a node that lets nothing through, so no object reaches it. The refusal
  // therefore depends on what the plan contains and not on what it gets to do.
  plan.main({Node(kFalse, NodeHead{}), Node(kFlushObj, SharedNode{.a = 0})});
  EXPECT_STATUS(send_plan(link.get(), plan.bytes()).status, sts::rvs::OPDENIED);
}

TEST(InterpreterSecurity, AReaderCannotChangeObjectsThroughAStoredMethod) {
  TestServer server({.config = {{"SECURITY", "1"}}});
  RvOid item = 0, retire = 0;
  {
    // The owner lives in a block of its own, so its session is closed before the reader's link is
    // opened.
    SqlClient owner(server.name(), DATA_DEFINITION);
    owner.Run("CREATE CLASS Item (code INTEGER)", "COMMIT",
              "CREATE METHOD retire() RETURNS NULL FOR Item BEGIN DELETE FROM SELF; END", "COMMIT",
              "INSERT INTO Item (code) VALUES (1)", "COMMIT");
    owner.Begin();
    item = owner.Class("Item");
    retire = owner.Instances("RvMethod").back();
    // The method is taken as the last instance of its class; this check stops the test if that
    // picked another one, since the plan below would then call the wrong method.
    ASSERT_EQ(owner.String(retire, "RvName"), "retire");
    owner.Abort();
    ASSERT_OK(rvs_add_user_ctx(server.connect().get(), nullptr, "reader", 0, "secret"));
  }
  const ConnectionPtr link = server.connect(kObjectStorageSurface, "reader", "secret");

  // The plan itself changes nothing; the method that it calls would.
  HandPlan plan;
  const uint32_t result = plan.variable();
  // The receiver is the object that the scan puts in register 0, so the method would delete the
  // very item that the plan found.
  const MethodNode call{.receiver = 0,
                        .variable_count = 1,
                        .method = retire,
                        .receiver_kind = MethodNode::Receiver::kRegister};
  plan.main({scan(item), Node(kCallMethod, call, {result}), push()});
  EXPECT_STATUS(send_plan(link.get(), plan.bytes()).status, sts::rvs::OPDENIED);
  plan.main({scan(item), push()});
  // The reader can still see the one item, which proves that the refused call deleted nothing and
  // that reading remains allowed.
  EXPECT_EQ(send_plan(link.get(), plan.bytes()).ids().size(), 1u);
}

}  // namespace
}  // namespace rv::test
