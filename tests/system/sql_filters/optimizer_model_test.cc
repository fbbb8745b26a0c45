// Filters, built as the compiler builds them, against a model of the data: each must pass the same
// objects as it was written and as the optimiser leaves it.

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <random>
#include <set>

#include "client/api/frame.h"
#include "client/api/sql/statement.h"
#include "sql/common/compare.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/filters/attribute_read.h"
#include "sql/plan/filters/class_scan.h"
#include "sql/plan/filters/comparison.h"
#include "sql/plan/filters/connective.h"
#include "sql/plan/filters/entry_point_scan.h"
#include "sql/plan/filters/like_pattern.h"
#include "sql/plan/filters/optimizer/optimizer.h"
#include "sql/plan/filters/path_step.h"
#include "sql/plan/instructions/binding.h"
#include "sql/plan/instructions/calculation.h"
#include "sql/plan/psm/shared.h"
#include "sql/plan/run/stream_builders.h"
#include "support/client.h"
#include "support/server.h"

namespace rv::test {
namespace {

using enum RvSQLOpcode;
using ::testing::HasSubstr;
using ::testing::Not;

// Fills a test server with random items and owners and records the same values in an in-memory
// model. A filter pairs an instruction list with a predicate over that model; small builders make
// the parts and a join nests them. Tests put a class scan in front, optimise the list, run it on
// the client or the server and compare the object ids with those the predicate selects. Building a
// filter appends registers to one shared value chain which the runs read too, so the chain must be
// reset before a filter is built, not between building and running it.
constexpr int kItems = 400;
constexpr int kOwners = 12;
// 400 items over 8 values leave about 50 to a value, so equality tests find matches and duplicates
// are common.
constexpr int kSmall = 8;      // most numbers are below it
constexpr uint32_t kItem = 0;  // the registers
constexpr uint32_t kOwner = 1;
// 0xFF is the highest byte, so a prefix ending in it has no upper bound to be had by raising that
// byte. The escape in "b\xFFz" ends because z is no hex digit; a letter from a to f there would be
// read as part of it.
const std::vector<std::string> kNames = {"a",  "ab",    "abc",    "abd", "b",
                                         "ba", "b\xFF", "b\xFFz", "c"};
// Wildcards stand at the end, at the start, in the middle and nowhere. The last pattern has a
// prefix longer than the names in kNames, so it matches none of them.
const std::vector<std::string> kPatterns = {"a%",  "ab_", "%b",     "a%c",    "b",
                                            "_b%", "%",   "b\xFF%", "b\xFF_", "abcdefg%"};

// The values of an item, by attribute; "size" is that of its owner.
struct Item {
  // "size" has no entry for an item without an owner, while "optional" is present even when it is
  // null.
  std::map<std::string, SqlValue> values;
  std::set<int64_t> tags;
  bool is_special = false;
  bool has_owner = false;
};

// Two forms of one condition: the list is what runs, the predicate says what it should pass. A
// builder must keep both in step.
struct Filter {
  RvSQLList list;
  std::function<bool(const Item&)> holds;
};

// Appended to a list to record the object in the item register whenever control gets there, before
// handing on to the rest.
class Collector final : public RvSQLInstruction {
 public:
  Collector() : RvSQLInstruction(kPushResObj) {}
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override {
    objects.insert(context.object(kItem));
    RvSQLContinue(context, rest);
  }
  // A multiset, so that an object reached twice shows up as a difference.
  std::multiset<oid_t> objects;
};

class OptimizerTest : public ::testing::Test {
 protected:
  // The order matters: the schema is committed by a client of its own before client_ connects, and
  // the data is committed before the version begins in which the filters run.
  OptimizerTest() {
    DefineSchema();
    client_.Connect(server_.name());
    client_.Begin();
    Populate();
    client_.Commit();
    client_.BeginVersion();
    statement_ = &NewStatement(*appli_of(client_), 0, RvStatement::Kind::kStatement);
  }

  void DefineSchema() {
    Client designer(server_.name(), DATA_DEFINITION);
    designer.Begin();
    item_ = designer.DefineClass("Item");
    designer.DefineClass("Special", item_);
    owner_ = designer.DefineClass("Owner");
    // Both maps have one entry per attribute name, whatever the class, so a name may not be used
    // in both Item and Owner.
    const auto define = [&](RvOid cls, const char* name, RvTypeCode type,
                            AttributeOptions options) {
      types_[name] = static_cast<TypeCode>(type);
      return attributes_[name] = designer.DefineAttribute(cls, name, type, options);
    };
    // The order list runs parallel to the criteria: by_a_name has a ascending, then name
    // descending.
    const auto index = [&](const char* name, RvOid cls, const Oids& criteria,
                           const std::vector<int32_t>& order, bool unique = false) {
      designer.SetIntegers(designer.DefineIndex(name, cls, criteria, unique), "RvCriteriaOrder",
                           order);
    };
    const RvOid a = define(item_, "a", RV_INTEGER, {false});
    const RvOid b = define(item_, "b", RV_INTEGER, {false});
    const RvOid name = define(item_, "name", RV_STRING, {false, 6});
    // Has no index, which ChoosesIndexesWhereTheyPay relies on.
    define(item_, "optional", RV_INTEGER, {});
    index("by_id", item_, {define(item_, "id", RV_INTEGER, {false})}, {RVASCEND}, true);
    index("by_a_name", item_, {a, name}, {RVASCEND, RVDESCEND});
    index("by_b", item_, {b}, {RVDESCEND});
    index("by_name", item_, {name}, {RVASCEND});
    index("by_real", item_, {define(item_, "real", RV_FLOAT, {false})}, {RVASCEND});
    index("by_tag", item_, {define(item_, "tags", RV_INTEGER_LIST, {false})}, {RVASCEND});
    index("by_size", owner_, {define(owner_, "size", RV_INTEGER, {false})}, {RVASCEND});
    designer.DefineDictionary("names", name, false);
    owned_by_ = designer.DefineRelationship({item_, "owner", false, 0, 1}, {owner_, "items"});
    designer.Commit();
  }

  void Populate() {
    Oids owners;
    for (int size = 0; size < kOwners; ++size) {
      // Sizes repeat: owners 0 and 8 both get size 0, so 0 to 3 occur twice and 4 to 7 once.
      client_.Set(owners.emplace_back(client_.Create("Owner")), "size", size % kSmall);
    }
    for (int id = 0; id < kItems; ++id) {
      const bool is_special = Below(3) == 0;
      const RvOid oid = client_.Create(is_special ? "Special" : "Item");
      Item& item = model_[oid];
      item.is_special = is_special;
      // Writes the database and the model together, so the two cannot drift apart.
      const auto set = [&](const char* attribute, int32_t value) {
        client_.Set(oid, attribute, value);
        item.values[attribute].set_integer(value);
      };
      set("id", id);
      set("a", Below(kSmall));
      set("b", Below(kSmall));
      // Set first so that the half of the items left without a value still have an entry;
      // CompareAttributes reads it with at(), which would throw otherwise.
      item.values["optional"].set_null();
      if (Below(2)) set("optional", Below(kSmall));
      const std::string& name = Pick(kNames);
      client_.Set(oid, "name", name);
      item.values["name"].set_string(name);
      // Rounded to float before either side stores it. 0.3 becomes about 0.30000001, which as a
      // plain double no longer equals the 0.3 RandomTest compares with; hence the stored type set
      // below.
      const auto real = static_cast<float>(Below(kSmall) / 10.0);
      client_.Check(RvCtxSetValue(client_, oid, "real", RV_FLOAT, &real, 0));
      item.values["real"].set_real(real);
      // As the server reads it: a FLOAT equals what rounds to it.
      item.values["real"].marks().stored_type = static_cast<uint8_t>(TypeCode::kFloat);
      // The two may be equal: the object then holds 3 and 3 while the model's set holds one 3, and
      // HasTag(3) still expects the object once.
      const std::vector<int32_t> tags = {Below(kSmall), Below(kSmall)};
      client_.SetIntegers(oid, "tags", tags);
      item.tags = {tags.begin(), tags.end()};
      // The assignment is meant. Three items in four get an owner; for the others "size" stays out
      // of the values.
      if ((item.has_owner = Below(4) != 0)) {
        const int owner = Below(kOwners);
        client_.Link(oid, "owner", owners[owner]);
        item.values["size"].set_integer(owner % kSmall);
      }
    }
  }

  // Gives 0 to limit - 1, so the limit must not be 0. Each call advances the generator, so a draw
  // added or moved changes the data and filters that follow.
  int32_t Below(size_t limit) { return static_cast<int32_t>(random_() % limit); }
  // Returns a reference into the choices. When they are a temporary list it dies with the full
  // expression, so the caller must copy the result or use it at once.
  template <class T>
  const T& Pick(const std::vector<T>& choices) {
    return choices[Below(choices.size())];
  }

  // -- Building filters

  uint32_t Read(RvSQLList& list, const std::string& attribute) {
    // "size" lies on another object: a step along the relationship puts the owner in register
    // kOwner, and the attribute is then read from there.
    const bool is_owners = attribute == "size";
    if (is_owners) {
      RvSQLListEmplace<RvSQL_IPs>(list, client_, kItem, kOwner, owned_by_, 0, kItem);
      RvSQLListEmplace<RvSQL_IClasse>(list, kOwner, owner_, false);
    }
    // A new register for each read, so a filter that reads one attribute twice has two registers
    // for it.
    const uint32_t result = values_.Append();
    RvSQLListEmplace<RvSQL_IAttribute>(list, kAttribute, is_owners ? kOwner : kItem,
                                       ObjectSource::kRegister, result, attributes_.at(attribute))
        .result_type.type = types_.at(attribute);
    return result;
  }

  // The kind of register and the is_named flag have to agree: a constant is unnamed, any other
  // value is named.
  uint32_t Bind(RvSQLList& list, const RvSQLVariable& value, bool is_constant = true) {
    const uint32_t number = is_constant ? values_.AppendConstant(value) : values_.Append(value);
    RvSQLListEmplace<RvSQL_ILierVar>(list, number).is_named = !is_constant;
    return number;
  }

  Filter Compare(const std::string& attribute, RvSQLOpcode comparison, const RvSQLVariable& value,
                 bool is_constant = true, bool is_mirrored = false) {
    Filter filter;
    const uint32_t left = Read(filter.list, attribute);
    const uint32_t right = Bind(filter.list, value, is_constant);
    auto& test = RvSQLListEmplace<RvSQL_IComparaison>(filter.list, comparison, left, right);
    // The predicate below ignores mirroring, so swapping the sides must keep the meaning, as 3 > a
    // does for a < 3.
    if (is_mirrored) test.Mirror();
    // An item without the attribute fails whatever the operator, even kNotEqual: an item with no
    // owner does not pass size <> 3.
    filter.holds = [=](const Item& item) {
      return item.values.contains(attribute) &&
             sql_compare(item.values.at(attribute), comparison, value.value()) == Truth::kTrue;
    };
    return filter;
  }
  Filter Compare(const std::string& attribute, RvSQLOpcode comparison, int64_t value) {
    return Compare(attribute, comparison, RvSQLVariable::Long(value));
  }

  // Only for attributes that each item has an entry for. With "size", at() would throw for an item
  // without an owner.
  Filter CompareAttributes(const std::string& a, RvSQLOpcode comparison, const std::string& b) {
    Filter filter;
    const uint32_t left = Read(filter.list, a);
    const uint32_t right = Read(filter.list, b);
    RvSQLListEmplace<RvSQL_IComparaison>(filter.list, comparison, left, right);
    filter.holds = [=](const Item& item) {
      return sql_compare(item.values.at(a), comparison, item.values.at(b)) == Truth::kTrue;
    };
    return filter;
  }

  // The pattern is taken by value and prepared before the list and the predicate copy it, so both
  // match with the same form.
  Filter Like(std::string pattern, RvSQLOpcode opcode = kLike) {
    RvSQLPrepareLikePattern(pattern, 0, SqlEncoding::kAscii);
    Filter filter;
    const uint32_t text = Read(filter.list, "name");
    const uint32_t prepared = Bind(filter.list, RvSQLVariable::String(pattern));
    RvSQLListEmplace<RvSQL_ILike>(filter.list, opcode, text, prepared, SqlEncoding::kAscii);
    filter.holds = [=](const Item& item) {
      // Comparing with the opcode inverts the match for kNotLike: "abc" matches "ab%", so it
      // passes kLike (true == true) and fails kNotLike (true == false).
      return RvSQLLikeMatch(item.values.at("name").text(), pattern) == (opcode == kLike);
    };
    return filter;
  }

  Filter HasTag(int64_t tag) {
    Filter filter;
    // Here the value is the left operand and the attribute the right one, the reverse of Compare.
    const uint32_t value = Bind(filter.list, RvSQLVariable::Long(tag));
    const uint32_t list = Read(filter.list, "tags");
    RvSQLListEmplace<RvSQL_IComparaison>(filter.list, kListContain, value, list);
    filter.holds = [=](const Item& item) { return item.tags.contains(tag); };
    return filter;
  }

  Filter EntryPoint(const std::string& key, RvSQLOpcode opcode) {
    Filter filter;
    const uint32_t value = Bind(filter.list, RvSQLVariable::String(key));
    RvSQLListEmplace<RvSQL_IPe>(filter.list, opcode, kItem, value, attributes_.at("name"), item_,
                                false, SqlEncoding::kAscii);
    // A key that no item has, such as "none", makes kEp pass nothing and kNotEp everything.
    filter.holds = [=](const Item& item) {
      return (item.values.at("name").text() == key) == (opcode == kEp);
    };
    return filter;
  }

  // 12 / b > 2, for a b that is not 0.
  Filter Quotient() {
    Filter filter;
    const uint32_t dividend = Bind(filter.list, RvSQLVariable::Long(12));
    const uint32_t divisor = Read(filter.list, "b");
    const uint32_t quotient = values_.Append();
    RvSQLListEmplace<RvSQL_ICalcul>(filter.list, quotient, dividend, SqlOperator::kDivide, divisor);
    const uint32_t limit = Bind(filter.list, RvSQLVariable::Long(2));
    RvSQLListEmplace<RvSQL_IComparaison>(filter.list, kGreater, quotient, limit);
    // The division is between integers: b = 5 gives 2 and fails, where 2.4 would pass, so b from 1
    // to 4 passes. b = 0 must be excluded before this is called.
    filter.holds = [](const Item& item) { return 12 / item.values.at("b").integer() > 2; };
    return filter;
  }

  // Each operand goes into a kAnd of its own, because it takes several instructions; put flat
  // under kOr, its reads and binds would count as alternatives. The predicate evaluates a first
  // and stops early, so a guard must be the first operand.
  static Filter Join(const Filter& a, RvSQLOpcode connective, const Filter& b) {
    RvSQLList operands;
    RvSQLListEmplace<RvSQL_ILogique>(operands, kAnd, a.list);
    RvSQLListEmplace<RvSQL_ILogique>(operands, kAnd, b.list);
    return {{std::make_shared<RvSQL_ILogique>(connective, operands)},
            [connective, first = a.holds, second = b.holds](const Item& item) {
              return connective == kAnd ? first(item) && second(item) : first(item) || second(item);
            }};
  }

  Filter RandomTest() {
    const RvSQLOpcode comparison = Pick<RvSQLOpcode>(
        {kEqual, kEqual, kEqual, kNotEqual, kLess, kLessOrEqual, kGreater, kGreaterOrEqual});
    // One value in six is not a constant and one test in three is mirrored.
    const auto compare = [&](const std::string& attribute, const RvSQLVariable& value) {
      return Compare(attribute, comparison, value, Below(6) != 0, Below(3) == 0);
    };
    const int small = Below(kSmall);
    // Cases 0 to 8 take one draw each; the default takes the other five of the 14.
    switch (Below(14)) {
      case 0:
        return compare("name", RvSQLVariable::String(Pick(kNames)));
      case 1:
        return compare("real", RvSQLVariable::Double(small / 10.0));
      case 2:
        // Halves against an integer attribute: a < 1.5 passes 0 and 1, and a = 1.5 passes nothing.
        return compare("a", RvSQLVariable::Double(small / 2.0));
      case 3:
        return Like(Pick(kPatterns), Below(4) ? kLike : kNotLike);
      case 4:
        return HasTag(small);
      case 5:
        return EntryPoint(Pick<std::string>({"a", "ab", "none"}), Below(4) ? kEp : kNotEp);
      case 6:
        return Compare("optional", Below(2) ? kEqual : kNotEqual,
                       RvSQLVariable::OfType(TypeCode::kIsNull));
      case 7:
        return CompareAttributes("optional", comparison, Below(2) ? "optional" : "a");
      case 8: {
        // b is never negative, so both guards exclude just 0, and Join's early stop keeps Quotient
        // from dividing by it.
        const Filter guard = Compare("b", Below(2) ? kGreater : kNotEqual, 0);
        return Join(guard, kAnd, Quotient());
      }
      default:
        return compare(Pick<std::string>({"a", "a", "b", "id", "optional", "size"}),
                       RvSQLVariable::Long(small));
    }
  }

  // Stops at depth 0, or earlier one time in five, so depth 4 gives at most 16 random tests. The
  // halves are built in separate statements because the order in which arguments are evaluated is
  // not fixed, and both draw numbers and registers.
  Filter RandomFilter(int depth) {
    if (depth == 0 || Below(5) == 0) return RandomTest();
    const Filter first = RandomFilter(depth - 1);
    const Filter second = RandomFilter(depth - 1);
    return Join(first, Below(5) < 3 ? kAnd : kOr, second);
  }

  // -- Running them

  RvSQLList Scan(const Filter& filter, bool only = false) {
    RvSQLList list = filter.list;
    // The scan must come first, as it supplies the item register that the filter reads.
    list.push_front(std::make_shared<RvSQL_IClasse>(kItem, item_, only));
    return list;
  }

  // The result still refers to registers in values_, so it must run before values_ is reset.
  RvSQLList Optimize(const RvSQLList& list) {
    RvSQLOptimizedFilter optimized;
    client_.Check(RvSQLPreExecuteList(*statement_, list, kEndList, values_, optimized, kItem));
    return optimized.instructions;
  }

  std::multiset<oid_t> Expected(const Filter& filter, bool only = false) const {
    std::multiset<oid_t> objects;
    for (const auto& [oid, item] : model_) {
      // Special is a subclass of Item, so its objects count unless the scan is restricted to the
      // class itself. Each object is expected once.
      if (!(only && item.is_special) && filter.holds(item)) objects.insert(oid);
    }
    return objects;
  }

  // An object comes twice only if the list wrongly claims that none does.
  std::multiset<oid_t> RunOnClient(RvSQLList list) {
    // Asked before the collector is appended, so that the answer concerns the filter alone.
    const bool claims_distinct = RvSQLListConstantTruth(list, kItem);
    // The list owns the collector, so the reference is good until this function returns. The list
    // is a copy, and the caller's stays without a collector.
    const Collector& collector = RvSQLListEmplace<Collector>(list);
    RvSQLExecContext context(*statement_, values_);
    client_.Check(RvSQLListExecuteOnClient(list, context));
    if (claims_distinct) return collector.objects;
    const std::set<oid_t> distinct(collector.objects.begin(), collector.objects.end());
    return {distinct.begin(), distinct.end()};
  }

  std::multiset<oid_t> RunOnServer(const RvSQLList& list) {
    RvSQLQuery query;
    query.constraints = list;
    query.values = values_;
    query.result_class = item_;
    // Must be set before the last instruction is appended, which takes it as an argument. Unlike
    // RunOnClient, nothing here removes duplicates, so the query itself has to give an object
    // once.
    query.source_flag = RvSQLListConstantTruth(list, kItem);
    query.instruction_flags = 1;
    // Registers are numbered from 0, so the highest number plus one covers both.
    query.object_registers = kOwner + 1;
    RvSQLListEmplace<RvSQLPsm_IShared>(query.constraints, kPushResObj, kItem, 0, query.source_flag);
    // The statement is shared by the rounds, and objects of an earlier run must not count in this
    // one.
    statement_->ClearResult();
    client_.Check(RvSQLBuildQueryStream(*statement_, std::move(query)));
    return {statement_->objects().begin(), statement_->objects().end()};
  }

  static std::string Trace(const RvSQLList& list) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    RvSQLListPrint(list, out, 0);
    // Closing the stream flushes it and makes text and size valid; text must not be read before.
    std::fclose(out);
    // The buffer comes from malloc, so it is released with free, after the returned string has
    // copied it.
    const std::unique_ptr<char, decltype(&std::free)> owner(text, std::free);
    return text;
  }

  // The trace of the optimised filter, which has been checked against the model.
  std::string Plan(const Filter& filter) {
    const RvSQLList optimized = Optimize(Scan(filter));
    // A fatal ASSERT cannot be used in a function that returns a value; after a failure here the
    // trace is still returned.
    EXPECT_EQ(Expected(filter), RunOnClient(optimized)) << Trace(optimized);
    return Trace(optimized);
  }

  // Declared before client_ so that it is constructed first and destroyed last.
  TestServer server_;
  Client client_;
  RvStatement* statement_ = nullptr;
  // The fixture is built anew for each test, so the sequence restarts from this seed and does not
  // depend on which tests ran before.
  std::mt19937 random_{20};
  RvOid item_ = 0;
  RvOid owner_ = 0;
  RvOid owned_by_ = 0;
  std::map<std::string, RvOid> attributes_;
  std::map<std::string, TypeCode> types_;
  std::map<RvOid, Item> model_;
  RvSQLValueChain values_;
};

TEST_F(OptimizerTest, RandomFiltersPassTheSameObjectsOnTheClient) {
  for (int round = 0; round < 150; ++round) {
    // Drops the registers of the last round; this has to precede RandomFilter, which appends the
    // new ones.
    values_ = {};
    const bool only = Below(4) == 0;
    const Filter filter = RandomFilter(1 + round % 4);
    const RvSQLList written = Scan(filter, only);
    SCOPED_TRACE(Trace(written));
    const RvSQLList optimized = Optimize(written);
    ASSERT_EQ(Expected(filter, only), RunOnClient(optimized)) << Trace(optimized);
  }
}

TEST_F(OptimizerTest, RandomFiltersPassTheSameObjectsOnTheServer) {
  for (int round = 0; round < 800; ++round) {
    values_ = {};
    // Half of the rounds run with no option set. It is set before the list is run or optimised, as
    // both use this statement.
    statement_->options().optimize = Pick<uint32_t>({0, 0, kOptimizeRelationship, kOptimizeIndex});
    const bool only = Below(4) == 0;
    const Filter filter = RandomFilter(1 + round % 4);
    const std::multiset<oid_t> expected = Expected(filter, only);
    const RvSQLList written = Scan(filter, only);
    SCOPED_TRACE(Trace(written));
    // The list as written is checked first, so a failure at this point does not involve Optimize.
    ASSERT_EQ(expected, RunOnServer(written));
    const RvSQLList optimized = Optimize(written);
    SCOPED_TRACE(Trace(optimized));
    ASSERT_EQ(expected, RunOnServer(optimized));
  }
}

TEST_F(OptimizerTest, ChoosesIndexesWhereTheyPay) {
  // id = 7 leaves one item at most, so a second index for b is not expected. Below, a = 1 leaves
  // about 50 of 400, and there one is.
  const std::string by_key = Plan(Join(Compare("id", kEqual, 7), kAnd, Compare("b", kLess, 5)));
  EXPECT_THAT(by_key, HasSubstr("pkey=1"));
  EXPECT_THAT(by_key, Not(HasSubstr("additionalIndexes")));

  EXPECT_THAT(Plan(Join(Compare("a", kEqual, 1), kAnd, Compare("b", kLess, 5))),
              HasSubstr("additionalIndexes"));
  EXPECT_THAT(Plan(Like("ab%")), HasSubstr("INDEX(for LIKE)"));
  EXPECT_THAT(Plan(Like("ab_")), HasSubstr("INDEX(LIKE Single)"));
  EXPECT_THAT(Plan(Compare("size", kEqual, 3)), HasSubstr("INDEX var1"));
  EXPECT_THAT(Plan(Join(Compare("id", kEqual, 7), kOr, Compare("b", kEqual, 5))),
              HasSubstr("\n    (1 RvSQL_IIndex"));

  // The branch on "optional" has to look at the items anyway, so an index for the other branch
  // would save nothing.
  EXPECT_THAT(Plan(Join(Compare("id", kEqual, 7), kOr, Compare("optional", kEqual, 5))),
              Not(HasSubstr("RvSQL_IIndex")));
  // Stays set on the statement for the rest of the test, so checks that expect an index belong
  // above it.
  statement_->options().optimize = kOptimizeIndex;
  EXPECT_THAT(Plan(Compare("id", kEqual, 7)), Not(HasSubstr("RvSQL_IIndex")));
}

TEST_F(OptimizerTest, EveryPairOfComparisonsMergesIntoOneThatMeansTheSame) {
  const std::vector kComparisons = {kEqual,       kNotEqual, kLess,
                                    kLessOrEqual, kGreater,  kGreaterOrEqual};
  for (const RvSQLOpcode first : kComparisons) {
    for (const RvSQLOpcode second : kComparisons) {
      // With the first bound at 4, these put the second below, at and above it: 6 x 6 x 3 = 108
      // combinations, with null values among the items.
      for (const int bound : {3, 4, 5}) {
        values_ = {};
        const Filter filter =
            Join(Compare("optional", first, 4), kAnd, Compare("optional", second, bound));
        ASSERT_EQ(Expected(filter), RunOnServer(Optimize(Scan(filter))));
      }
    }
  }
  EXPECT_THAT(Plan(Join(Compare("optional", kLessOrEqual, 4), kAnd,
                        Compare("optional", kGreaterOrEqual, 4))),
              HasSubstr(" EQUAL "));
  // No number is both 3 and above 4, so the whole list, scan included, shrinks to one false
  // instruction.
  EXPECT_EQ("(1 FALSE)\n", Plan(Join(Compare("a", kEqual, 3), kAnd, Compare("a", kGreater, 4))));
}

TEST_F(OptimizerTest, FactorsWhatAlternativesHaveInCommon) {
  // x = 1 or (x = 1 and a <> 2) is the same as x = 1, so no connective should be left.
  const Filter either =
      Join(Compare("optional", kEqual, 1), kOr,
           Join(Compare("optional", kEqual, 1), kAnd, Compare("a", kNotEqual, 2)));
  EXPECT_THAT(Plan(either), Not(HasSubstr("RvSQL_ILogique")));
}

// Each would take for ever if nested lists were ordered again at every step of the outer ones.
TEST_F(OptimizerTest, LongChainsOfConnectivesArePlanned) {
  for (const bool alternates : {false, true}) {
    values_ = {};
    Filter chain = Compare("id", kEqual, 0);
    for (int term = 1; term < 60; ++term) {
      const bool is_and = alternates && term % 2 == 0;
      // The chain so far becomes the second operand, so the nesting grows by one level per term,
      // to 59. When alternating, term 2 gives id <> 2 and (id = 1 or id = 0).
      chain = Join(Compare("id", is_and ? kNotEqual : kEqual, term), is_and ? kAnd : kOr, chain);
    }
    // The trace is not needed, but Plan still checks the objects against the model.
    Plan(chain);
  }
}

}  // namespace
}  // namespace rv::test
