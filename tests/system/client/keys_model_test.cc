// Random changes against a model: every way of finding objects must agree with it inside the
// transaction, after a commit and after an abort.

#include <gmock/gmock.h>

#include <map>
#include <random>
#include <set>

#include "client/objects/session/user_appli.h"
#include "support/server.h"
#include "system/client/queries.h"

namespace rv::test {
namespace {

// Ranks, tags and names come from small sets, so that many objects share a key and most look-ups
// have something to find.
constexpr int32_t kRanks = 12;
constexpr int32_t kTags = 6;
// Some names differ in case alone: the dictionary treats them as equal and the indexes do not. One
// is the start of another, and the last fills all six characters that the attribute allows.
const std::vector<std::string> kNames = {"a", "A", "ab", "b", "Bcd", "bcd", "zzzzzz"};

// The defaults match those of a new object in the schema, rank 0 included. Tags are a set because
// an element that occurs twice in the list counts as one key.
struct Item {
  bool is_special = false;
  int32_t rank = 0;
  std::string name;
  std::set<int32_t> tags;
};
using Model = std::map<RvOid, Item>;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(c));
  return text;
}

// Item (rank, name, tags) and its subclass Special, with an index on each attribute, one on
// (rank, name descending), and a dictionary of names. A new object is listed under its default
// rank until it gets one.
class KeysModelTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  // A separate client defines the schema and commits it before client_ connects, so the client
  // under test finds the classes and indexes complete.
  KeysModelTest() {
    Client designer(server_.name(), DATA_DEFINITION);
    designer.Begin();
    const RvOid item = designer.DefineClass("Item");
    designer.DefineClass("Special", item);
    const RvOid rank = designer.DefineAttribute(item, "rank", RV_INTEGER, {.nullable = false});
    designer.Set(rank, "RvDefaultValue", 0);
    const RvOid name = designer.DefineAttribute(item, "name", RV_STRING, {false, 6});
    const RvOid tags = designer.DefineAttribute(item, "tags", RV_INTEGER_LIST, {.nullable = false});
    designer.DefineIndex("by_name", item, {name}, false);
    designer.DefineIndex("by_tag", item, {tags}, false);
    designer.DefineIndex("by_level", item, {rank}, false);
    designer.SetIntegers(designer.DefineIndex("by_rank", item, {rank, name}, false),
                         "RvCriteriaOrder", {RVASCEND, RVDESCEND});
    designer.DefineDictionary("names", name, false);
    designer.Commit();
    client_.Connect(server_.name());
  }

  // Gives 0 to limit - 1. The limit must not be 0, which is why Change() tests for an empty model
  // before it picks an object.
  int32_t Below(size_t limit) { return static_cast<int32_t>(random_() % limit); }

  // Changes the object and the model with one draw. Indexing the model would add an unknown
  // object, so the identifier must be that of a live one.
  void SetName(RvOid oid) {
    client_.Set(oid, "name", model_[oid].name = kNames[Below(kNames.size())]);
  }
  void SetTags(RvOid oid) {
    // The draws may repeat: {2, 2, 5} is sent as it is, and the model keeps {2, 5}.
    const std::vector<int32_t> tags = {Below(kTags), Below(kTags), Below(kTags)};
    client_.SetIntegers(oid, "tags", tags);
    model_[oid].tags = {tags.begin(), tags.end()};
  }

  // Several objects made in one call take their values in the order they were made, the other way
  // round, or some never: each new object is listed under its defaults until then.
  void CreateBatch() {
    const bool is_special = Below(2) == 0;
    std::vector<RvOid> made(1 + Below(4));
    client_.Check(RvCtxCreateNumObjects(client_, static_cast<uint32_t>(made.size()), made.data(),
                                        is_special ? "Special" : "Item"));
    // Adds each object to the model with rank 0, the value it keeps if the loop below skips it, as
    // happens for about one in four.
    for (const RvOid oid : made) model_[oid].is_special = is_special;
    if (Below(2) == 0) std::ranges::reverse(made);
    for (const RvOid oid : made) {
      if (Below(4) != 0) client_.Set(oid, "rank", model_[oid].rank = Below(kRanks));
    }
    for (const RvOid oid : made) {
      SetName(oid);
      SetTags(oid);
    }
  }

  void Change() {
    // Of ten choices, 0 makes a batch, 1 and 2 one object, 3 and 4 remove one, 5 and 6 set a rank,
    // 7 a name, 8 the tags, and 9 takes the rank away. With an empty model every choice creates.
    const int32_t choice = Below(10);
    if (choice < 3 || model_.empty()) {
      if (choice == 0) return CreateBatch();
      const bool is_special = Below(2) == 0;
      const RvOid oid = client_.Create(is_special ? "Special" : "Item");
      model_[oid].is_special = is_special;
      SetName(oid);
      SetTags(oid);
      return;
    }
    const RvOid oid = std::next(model_.begin(), Below(model_.size()))->first;
    if (choice < 5) {
      client_.Remove(oid);
      model_.erase(oid);
    } else if (choice < 7) {
      client_.Set(oid, "rank", model_[oid].rank = Below(kRanks));
    } else if (choice == 7) {
      SetName(oid);
    } else if (choice == 8) {
      SetTags(oid);
    } else if (RV_SUCCEEDED(RvCtxRemoveValue(client_, oid, "rank"))) {
      // Without a stored value the object falls back to the default rank. If the call is refused,
      // the model keeps its rank, and no failure is recorded.
      model_[oid].rank = 0;
    }
  }

  // A null class_name takes all items; any other value takes the special ones, whatever it says.
  // The map is ordered by identifier, so the result can be compared directly with a sorted answer.
  template <class Predicate>
  Oids Select(const char* class_name, Predicate predicate) const {
    Oids oids;
    for (const auto& [oid, item] : model_) {
      if ((!class_name || item.is_special) && predicate(item)) oids.push_back(oid);
    }
    return oids;
  }

  void CheckInstances(const char* filter) {
    const char* class_name = filter ? filter : "Item";
    const Oids expected = Select(filter, [](const Item&) { return true; });
    RvCtxHandle stream = 0;
    client_.Check(RvCtxOpenInstancesStream(client_, &stream, class_name, GetParam()));
    EXPECT_EQ(Sorted(Drain(client_, stream)), expected);
    EXPECT_EQ(client_.Count(class_name), expected.size());
  }

  void CheckEntryPoint(const char* filter) {
    const std::string& key = kNames[Below(kNames.size())];
    // The dictionary ignores case: a search for "bcd" must also return the objects named "Bcd".
    const Oids expected =
        Select(filter, [&](const Item& i) { return Lower(i.name) == Lower(key); });
    EXPECT_EQ(Sorted(Find(client_, "names", key.c_str(), filter)), expected) << key;
    uint32_t count = 0;
    // Without a place for the objects the call just counts them.
    client_.Check(
        RvCtxGetObjectsFromEntryPoint(client_, &count, nullptr, key.c_str(), "names", filter));
    EXPECT_EQ(count, expected.size());
    RvCtxHandle stream = 0;
    client_.Check(
        RvCtxOpenEntryPointStream(client_, &stream, key.c_str(), "names", filter, GetParam()));
    EXPECT_EQ(Sorted(Drain(client_, stream)), expected) << key;
  }

  void CheckExactKeys(const char* filter) {
    const int32_t tag = Below(kTags);
    const Oids tagged = Select(filter, [&](const Item& i) { return i.tags.contains(tag); });
    EXPECT_EQ(Sorted(LookUp(client_, "by_tag", {&tag}, filter)), tagged);
    EXPECT_EQ(CountKey(client_, "by_tag", {&tag}, filter), tagged.size());

    const int32_t rank = Below(kRanks);
    const Oids ranked = Select(filter, [&](const Item& i) { return i.rank == rank; });
    EXPECT_EQ(Sorted(LookUp(client_, "by_level", {&rank}, filter)), ranked) << rank;
    EXPECT_EQ(CountKey(client_, "by_level", {&rank}, filter), ranked.size()) << rank;
    // Rank 0 is checked on every call, because that is where objects without a rank of their own
    // must be listed.
    const int32_t unset = 0;
    EXPECT_EQ(Sorted(LookUp(client_, "by_level", {&unset}, filter)),
              Select(filter, [](const Item& i) { return i.rank == 0; }));

    const std::string& name = kNames[Below(kNames.size())];
    // Unlike in the dictionary, the name must match exactly here.
    const Oids named = Select(filter, [&](const Item& i) { return i.name == name; });
    EXPECT_EQ(Sorted(LookUp(client_, "by_name", {name.c_str()}, filter)), named) << name;
    EXPECT_EQ(CountKey(client_, "by_name", {name.c_str()}, filter), named.size()) << name;
  }

  // Runs the scan in both directions and compares first the set of objects, then their order.
  // Objects with equal keys may come in any order, since is_sorted accepts ties.
  template <class Less>
  void CheckScan(const char* index, ScanOptions scan, const Oids& expected, Less less) {
    scan.fetch_size = GetParam();
    for (const RvDirection direction : {RVDIRECT, RVREVERSE}) {
      scan.direction = direction;
      Oids found = Scan(client_, index, scan);
      // Must end the function on a mismatch: the order check looks up each object found in the
      // model, and at() would throw for one that is not there.
      ASSERT_EQ(Sorted(found), expected) << index << " " << direction;
      if (direction == RVREVERSE) std::ranges::reverse(found);
      EXPECT_TRUE(std::ranges::is_sorted(found, less, [&](RvOid oid) { return model_.at(oid); }));
    }
  }

  void CheckRanges(const char* filter) {
    // The low rank is 0 to 5 and the high one is 0 to 5 more, so the limits are never the wrong
    // way round, which a scan would refuse.
    const int32_t low = Below(kRanks / 2);
    const int32_t high = low + Below(kRanks / 2);
    const auto [first, last] =
        std::minmax({kNames[Below(kNames.size())], kNames[Below(kNames.size())]});
    const auto has_rank = [&](const Item& i) { return i.rank >= low && i.rank <= high; };
    const auto has_name = [&, &first = first, &last = last](const Item& i) {
      return i.name >= first && i.name <= last;
    };
    const auto by_name = [](const Item& a, const Item& b) { return a.name < b.name; };
    const auto by_rank = [](const Item& a, const Item& b) {
      // The names are swapped to make them descend within a rank: (3, "b") comes before (3, "ab").
      return std::tie(a.rank, b.name) < std::tie(b.rank, a.name);
    };

    CheckScan("by_rank", {.class_name = filter}, Select(filter, [](const Item&) { return true; }),
              by_rank);
    CheckScan("by_rank", {{&low}, {&high}, RVDIRECT, filter}, Select(filter, has_rank), by_rank);
    // The name descends in this index, so the larger name belongs to the start. Each criterion
    // limits on its own: with ranks 2 to 4 and names "ab" to "b", an item (3, "zzzzzz") lies
    // between the two ends in index order but must not be returned.
    CheckScan("by_rank", {{&low, last.c_str()}, {&high, first.c_str()}, RVDIRECT, filter},
              Select(filter, [&](const Item& i) { return has_rank(i) && has_name(i); }), by_rank);
    CheckScan("by_name", {{first.c_str()}, {last.c_str()}, RVDIRECT, filter},
              Select(filter, has_name), by_name);
  }

  void CheckAll() {
    for (const char* filter : {static_cast<const char*>(nullptr), "Special"}) {
      CheckInstances(filter);
      CheckEntryPoint(filter);
      CheckExactKeys(filter);
      CheckRanges(filter);
    }
  }

  TestServer server_;
  Client client_;
  Model model_;
  // Declared before random_, which is initialized from it.
  const uint32_t seed_ = std::random_device()();
  std::mt19937 random_{seed_};
};

TEST_P(KeysModelTest, EveryQueryAgreesWithTheModel) {
  SCOPED_TRACE("seed " + std::to_string(seed_));
  // Reaches behind the public handle to the session object, because the call below belongs to that
  // class.
  auto& context = *reinterpret_cast<RvUserAppli*>(static_cast<RvContext>(client_));
  for (int round = 0; round < 30 && !HasFailure(); ++round) {
    // The copy is what the model returns to if the round is aborted.
    const Model committed = model_;
    client_.Begin();
    CheckAll();
    for (int step = 0; step < 3; ++step) {
      for (int i = 0; i < 12; ++i) Change();
      CheckAll();
      // What an SQL statement does first.
      if (Below(4) == 0) client_.Check(context.WritePendingChanges());
    }
    // About one round in three is aborted. Either way the version access that follows must see
    // exactly the committed state.
    if (Below(3) == 0) {
      client_.Abort();
      model_ = committed;
    } else {
      client_.Commit();
    }
    client_.BeginVersion();
    CheckAll();
    client_.EndVersion();
  }
}

INSTANTIATE_TEST_SUITE_P(FetchSize, KeysModelTest, ::testing::Values(0, 1));

}  // namespace
}  // namespace rv::test
