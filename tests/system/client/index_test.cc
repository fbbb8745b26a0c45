/*
 * Tests indexes from the client side: which entries an object gets, how look-ups and range scans
 * read them, and which keys, definitions and scans are refused. The fixture starts a server,
 * connects one client and leaves a transaction open, so a test starts by defining attributes and
 * usually commits its schema before it adds rows. Entries belong to the client while the
 * transaction that changes them is open and to the server after the commit, so several tests run
 * the same checks on both sides of a commit.
 */
#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <cstring>

#include "client/api/plan_calls.h"
#include "support/server.h"
#include "system/client/queries.h"

namespace rv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A text that cannot be converted is reported as a test failure, but the function still returns,
// because EXPECT_EQ does not stop the caller.
RvNumeric Numeric(const char* text, uint32_t scale) {
  RvNumeric numeric;
  EXPECT_EQ(RvNumericBuild(&numeric, text, 19, scale), RAVONEL_SUCCESS);
  return numeric;
}

// Encodes one criterion of a flat key as a type byte, a length byte, a zero byte and then the
// value. "abc" becomes the type, 3, 0, 'a', 'b', 'c'. The length has one byte here, so a value may
// have at most 255 bytes, and a literal passed as the value must not contain a zero byte, where
// the string_view would end.
std::string Flat(RvTypeCode type, std::string_view bytes) {
  return std::string{static_cast<char>(type), static_cast<char>(bytes.size()), 0}.append(bytes);
}

// The class Row, to which each test adds attributes and indexes. One context does all.
class IndexTest : public ::testing::Test {
 protected:
  // The transaction begun here is still open when the test body starts, so a test can define
  // attributes at once. The class is committed together with them by the first Next().
  IndexTest() {
    client_.Begin();
    row_ = client_.DefineClass("Row");
  }

  // The attribute is made not nullable, since a nullable one is refused as a criterion. A max_size
  // of 0 leaves a string unbounded, which an index refuses too, so string criteria need a size.
  RvOid Attribute(const char* name, RvTypeCode type, int32_t max_size = 0) {
    const RvOid attribute = client_.DefineAttribute(row_, name, type, {false, max_size});
    const RvOid its_type = client_.Successors(attribute, "RvAttributeType").at(0);
    // Numerics get precision 10 and scale 2, so two decimals is the finest value a row can hold;
    // the look-ups with three decimals depend on that.
    if (type == RV_NUMERIC || type == RV_NUMERIC_LIST) {
      client_.SetIntegers(its_type, "RvPrecisionScale", {10, 2});
    }
    // The name alone selects UTF-16, so an attribute called "wide" gets it in whichever test
    // defines it.
    if (std::string_view(name) == "wide") client_.Set(its_type, "RvCharacterEncoding", RV_UTF16);
    return attribute;
  }

  // The attribute "v" and the index "by_v" on it; a transaction for rows follows.
  RvOid IndexOn(RvTypeCode type, int32_t max_size = 0, int32_t order = RVASCEND) {
    // The order is set while the index is still uncommitted, so that it is part of the definition
    // by the time Next() commits it.
    const RvOid index = client_.DefineIndex("by_v", row_, {Attribute("v", type, max_size)}, false);
    client_.SetIntegers(index, "RvCriteriaOrder", {order});
    Next();
    return index;
  }

  RvOid Row(RvTypeCode type, const void* value) {
    const RvOid row = client_.Create("Row");
    client_.Check(RvCtxSetValue(client_, row, "v", type, value, 0));
    return row;
  }

  // Besides handing the client's entries to the server, the commit completes new indexes: one that
  // was defined in the current transaction cannot be scanned yet.
  void Next() {
    client_.Commit();
    client_.Begin();
  }

  // For the transaction's own entries, and again when they are the server's.
  template <class Check>
  void BeforeAndAfterCommit(Check check) {
    // The check runs twice, in two different transactions, so it must leave the rows and keys as
    // it found them. The trace tells a failure of the second run from one of the first.
    check();
    Next();
    SCOPED_TRACE("after the commit");
    check();
  }

  // The id and the bytes of the values of each entry.
  std::vector<std::pair<RvOid, std::string>> Entries(const std::string& index) {
    // Room for one decoded value. There are two such places, so this reader suits indexes of one
    // or two criteria whose values take at most 32 bytes.
    constexpr size_t kRoom = 32;
    RvCtxHandle stream = 0;
    client_.Check(RvCtxOpenIndexEntriesStream(client_, &stream, index.c_str(), nullptr, RVDIRECT, 0,
                                              nullptr, nullptr, 0));
    std::vector<std::pair<RvOid, std::string>> entries;
    for (;;) {
      // A new zeroed buffer for each entry: callers compare all 64 bytes, and bytes left over from
      // a longer value, or in the place that a single criterion does not use, would make equal
      // entries look different.
      std::string values(2 * kRoom, '\0');
      void* const places[] = {values.data(), values.data() + kRoom};
      RvOid oid = 0;
      const sts_status status = RvCtxNextIndexEntry(client_, stream, places, &oid);
      // The end of the stream is a status of its own and has to be tested before Check, which is
      // there for failures.
      if (status == RAVONEL_ENDOFSTREAM) break;
      client_.Check(status);
      entries.emplace_back(oid, values);
    }
    client_.Check(RvCtxCloseStream(client_, stream));
    return entries;
  }

  // Declared before client_, so the server exists when the client connects by its name, and it is
  // destroyed after the client.
  TestServer server_;
  Client client_{server_.name(), DATA_DEFINITION};
  RvOid row_ = 0;
};

// Indexes the same eight lists of criteria twice. The "kept" indexes exist before the rows, so
// their entries are made as the rows are written; the "built" ones are defined over rows already
// committed. Both must hold the same objects and the same value bytes in the same order.
TEST_F(IndexTest, TheServerBuildsTheEntriesThatTheClientKeeps) {
  // The attributes that occur in more than one list are made first and shared; the others are made
  // in place.
  const std::vector<Oids> criteria = [&] {
    const RvOid text = Attribute("text", RV_STRING, 5);
    const RvOid flag = Attribute("flag", RV_BOOLEAN);
    const RvOid words = Attribute("words", RV_STRING_LIST, 3);
    const RvOid days = Attribute("days", RV_DATE_LIST);
    return std::vector<Oids>{{text},
                             {Attribute("wide", RV_STRING, 4)},
                             {Attribute("price", RV_NUMERIC)},
                             {Attribute("day", RV_DATE)},
                             {text, flag},
                             {words},
                             {days, words},
                             {Attribute("numbers", RV_INTEGER_LIST)}};
  }();
  // The number in an index name is the position in criteria: "kept6" is the index on days and
  // words, "built4" the one on text and flag.
  const auto define = [&](const std::string& prefix) {
    for (size_t i = 0; i < criteria.size(); ++i) {
      client_.DefineIndex((prefix + std::to_string(i)).c_str(), row_, criteria[i], false);
    }
    Next();
  };
  define("kept");

  const char* const texts[] = {"", "ab", "abcde"};
  // By character the third string comes first (0x0061), then the second (0x00FF), then the first
  // (0x0100). On a little-endian machine those two last begin with the bytes FF 00 and 00 01, so
  // comparing raw bytes would swap them.
  const char16_t* const wides[] = {u"\u0100z", u"\u00FF", u"a\u4E2Dcd"};
  // The scales 1, 0 and 2 all differ in form from one another, while the attribute stores scale 2,
  // so the two ways of making entries must bring them to a common form.
  RvNumeric prices[] = {Numeric("-1.5", 1), Numeric("12", 0), Numeric("0.25", 2)};
  // The first two differ in the time of day but not in the date.
  const RvTimestamp days[] = {
      {2024, 2, 29, 0, 0, 0, 0}, {2024, 2, 29, 7, 0, 0, 0}, {1999, 1, 1, 0, 0, 0, 0}};
  // Each string holds no more than the three characters that the list takes.
  const char* const words[] = {"abc", "abd", nullptr, ""};
  const int32_t numbers[] = {7, 7, -1, 0};
  Oids rows;
  for (uint32_t i = 0; i < 3; ++i) {
    const RvOid row = rows.emplace_back(client_.Create("Row"));
    // The number of dimensions of the list values: 0 for the first row, which gets a null pointer
    // and no elements, and 1 for the others. The argument after it is the length, so words and
    // numbers take 2 and 4 elements in the second and third rows, and days takes 2 and 3.
    const uint32_t rank = i > 0;
    client_.Set(row, "text", texts[i]);
    client_.SetBoolean(row, "flag", i);
    client_.Check(
        RvCtxSetValue(client_, row, "wide", RV_ENCODED_TYPE(RV_STRING, RV_UTF16), wides[i], 0));
    client_.Check(RvCtxSetValue(client_, row, "price", RV_NUMERIC, &prices[i], 0));
    client_.Check(RvCtxSetValue(client_, row, "day", RV_DATE, &days[i], 0));
    client_.Check(
        RvCtxSetValue(client_, row, "days", RV_DATE_LIST, rank ? days : nullptr, rank, i + 1));
    client_.Check(
        RvCtxSetValue(client_, row, "words", RV_STRING_LIST, rank ? words : nullptr, rank, 2 * i));
    client_.Check(RvCtxSetValue(client_, row, "numbers", RV_INTEGER_LIST, rank ? numbers : nullptr,
                                rank, 2 * i));
  }
  // The rows must be on the server before the second set of indexes is defined, or there would be
  // nothing stored to build from.
  Next();
  define("built");

  // A single-valued attribute gives one entry per row, hence 3. For numbers the 5 is one entry for
  // the empty list, one for {7, 7}, whose repeated value counts once, and three for {7, 7, -1, 0}.
  const size_t expected_sizes[] = {3, 3, 3, 3, 3, 6, 11, 5};
  for (size_t i = 0; i < criteria.size(); ++i) {
    const auto kept = Entries("kept" + std::to_string(i));
    EXPECT_EQ(kept.size(), expected_sizes[i]) << i;
    EXPECT_EQ(kept, Entries("built" + std::to_string(i))) << i;
  }
  EXPECT_THAT(Scan(client_, "built1"), ElementsAre(rows[2], rows[1], rows[0]));
  // Both bounds belong to the range. The third row starts with 'a', which is below u"b", and so
  // stays out.
  EXPECT_THAT(Scan(client_, "kept1", {{u"b"}, {u"\u0100z"}}), ElementsAre(rows[1], rows[0]));
  // The row's flag was set from the number 2 and the key holds 5; they match because a boolean key
  // counts as true or false, not as its byte.
  const RvBoolean truth = 5;
  EXPECT_THAT(LookUp(client_, "built4", {"abcde", &truth}), ElementsAre(rows[2]));
  // The 1999 date is the third element of days, which the third row alone takes.
  EXPECT_THAT(LookUp(client_, "kept6", {&days[2], "abc"}), ElementsAre(rows[2]));

  // Removing a row has to find every entry it was given, in the indexes that followed the writes
  // and in those built later. An entry whose bytes were derived differently would stay behind and
  // be counted here.
  for (const RvOid row : rows) client_.Remove(row);
  Next();
  for (size_t i = 0; i < criteria.size(); ++i) {
    EXPECT_EQ(StoredEntries(client_, ("kept" + std::to_string(i)).c_str()), 0u) << i;
    EXPECT_EQ(StoredEntries(client_, ("built" + std::to_string(i)).c_str()), 0u) << i;
  }
}

// A unique index over a list: each element is a key of its own, so one object can clash on one
// element while its others are free.
TEST_F(IndexTest, ADuplicateKeyCanBeMendedAndTheTransactionCommitted) {
  client_.DefineIndex("by_v", row_, {Attribute("v", RV_INTEGER_LIST)}, true);
  Next();
  const auto row = [&](const std::vector<int32_t>& keys) {
    const RvOid created = client_.Create("Row");
    client_.SetIntegers(created, "v", keys);
    return created;
  };
  const RvOid holder = row({5});
  const RvOid leaver = row({2});
  Next();

  // The server takes a removal and two entries of the duplicate before it refuses the third.
  client_.Remove(leaver);
  // Key 2 is free again because its holder is removed in this same transaction. Key 5 still
  // belongs to holder, so the commit is refused with the new object named as the invalid one.
  const RvOid duplicate = row({1, 2, 5, 9});
  EXPECT_ANSWER(client_, RAVONEL_INDEXKEYEXISTS, client_.TryCommit());
  EXPECT_EQ(RvCtxGetInvalidObject(client_), duplicate);
  // The refusal leaves the transaction open with its changes in place. The keys in order are 1, 2,
  // 5, 5 and 9, with both objects under 5.
  EXPECT_THAT(Scan(client_, "by_v"),
              ElementsAre(duplicate, duplicate, duplicate, holder, duplicate));

  // The entries for 1 and 5 must go and one for 6 must come, although part of the first attempt
  // had been taken already. The order is then 2, 6 and 9 for this object, with holder's 5 after
  // the 2.
  client_.SetIntegers(duplicate, "v", {2, 6, 9});
  Next();
  EXPECT_THAT(Scan(client_, "by_v"), ElementsAre(duplicate, holder, duplicate, duplicate));

  const int32_t five = 5;
  std::array<void*, 1> key = {const_cast<int32_t*>(&five)};
  // A count of 0 says that there is no room for results. Key 5 has an object, yet the count must
  // stay 0 and the place for the identifier must not be written.
  uint32_t count = 0;
  RvOid untouched = 0;
  client_.Check(
      RvCtxGetObjectsFromIndex(client_, &count, &untouched, key.data(), 1, "by_v", nullptr));
  EXPECT_EQ(count + untouched, 0u);
  // The key 5 passes from one object to the other within one transaction, so uniqueness has to be
  // judged on the state after both changes.
  client_.SetIntegers(holder, "v", {0});
  client_.SetIntegers(duplicate, "v", {5});
  BeforeAndAfterCommit(
      [&] { EXPECT_THAT(LookUp(client_, "by_v", {&five}), ElementsAre(duplicate)); });
}

TEST_F(IndexTest, AUniqueIndexIsNotBuiltOverDuplicates) {
  const RvOid attribute = Attribute("v", RV_STRING, 4);
  Next();
  const Oids rows = {Row(RV_STRING, "same"), Row(RV_STRING, "same")};
  Next();

  // Defined over two committed rows with equal keys. Until the commit the index counts as being
  // created, so neither a scan nor a request for its description is answered, and the clash comes
  // to light at the commit.
  const RvOid index = client_.DefineIndex("by_v", row_, {attribute}, true);
  RvCtxHandle stream = 0;
  EXPECT_ANSWER(
      client_, RAVONEL_NOSCANNABLEINDEX,
      RvCtx_OpenIndexObjectsStream(client_, &stream, index, 0, RVDIRECT, 0, nullptr, nullptr, 0));
  EXPECT_ANSWER(client_, RAVONEL_INDEXINCREATION,
                RvCtx_GetIndexInfo(client_, index, nullptr, nullptr, nullptr, nullptr));
  EXPECT_ANSWER(client_, RAVONEL_INDEXKEYEXISTS, client_.TryCommit());
  // Either row may be named as the one in the way.
  EXPECT_THAT(rows, testing::Contains(RvCtxGetInvalidObject(client_)));
  // The refused definition is still pending in the transaction. Dropping it frees the name "by_v"
  // for the index that follows.
  client_.Abort();

  client_.Begin();
  const RvOid second = client_.DefineIndex("by_v", row_, {attribute}, false);
  Next();
  EXPECT_EQ(LookUp(client_, "by_v", {"same"}), rows);
  // With the index gone, removing a row that once had an entry in it must still commit.
  client_.Remove(second);
  Next();
  client_.Remove(rows[0]);
  client_.Commit();
}

TEST_F(IndexTest, BadDefinitionsAreRefused) {
  const RvOid number = Attribute("number", RV_INTEGER);
  const RvOid long_text = Attribute("long_text", RV_STRING, 254);
  const RvOid stranger =
      client_.DefineAttribute(client_.DefineClass("Other"), "x", RV_INTEGER, {false});
  // Each case breaks one rule: a nullable attribute, a type that cannot be ordered as a key, a
  // string without a maximum size, a key too long in total, and an attribute of another class.
  const std::pair<Oids, sts_status> cases[] = {
      {{client_.DefineAttribute(row_, "maybe", RV_INTEGER)}, RAVONEL_NULLABLECRITERION},
      {{Attribute("picture", RV_IMAGE)}, RAVONEL_INVALCRITERION},
      {{Attribute("unbounded", RV_STRING)}, RAVONEL_INVALCRITERIASIZE},
      {{long_text, number}, RAVONEL_INVALCRITERIASIZE},
      {{stranger}, RAVONEL_INVALCRITERIACLASS},
  };
  // The attributes are committed first, so that the Abort after each case undoes the index alone
  // and the identifiers in the later cases stay valid.
  Next();
  for (const auto& [criteria, status] : cases) {
    client_.DefineIndex("bad", row_, criteria, false);
    EXPECT_ANSWER(client_, status, client_.TryCommit());
    client_.Abort();
    client_.Begin();
  }
  // Two orders for a single criterion.
  client_.SetIntegers(client_.DefineIndex("bad", row_, {number}, false), "RvCriteriaOrder", {1, 1});
  EXPECT_ANSWER(client_, RAVONEL_INCOMPCRITERIANUMBER, client_.TryCommit());
}

// The key "abcd" is longer than the three characters that the attribute holds, and lies between
// "abc" and "abd". Cut to its first three characters it would equal "abc", and the look-ups and
// the limits of the scans would wrongly take that row in.
TEST_F(IndexTest, AStringLongerThanItsSegmentKeepsItsPlaceInTheOrder) {
  const RvOid attribute = Attribute("v", RV_STRING, 3);
  client_.DefineIndex("up", row_, {attribute}, false);
  client_.SetIntegers(client_.DefineIndex("down", row_, {attribute}, true), "RvCriteriaOrder",
                      {RVDESCEND});
  Next();
  const RvOid ab = Row(RV_STRING, "ab");
  const RvOid abc = Row(RV_STRING, "abc");
  const RvOid abd = Row(RV_STRING, "abd");
  BeforeAndAfterCommit([&] {
    EXPECT_THAT(LookUp(client_, "up", {"abcd"}), IsEmpty());
    EXPECT_THAT(LookUp(client_, "down", {"abcd"}), IsEmpty());
    EXPECT_EQ(CountKey(client_, "up", {"abcd"}), 0u);
    EXPECT_THAT(Scan(client_, "up", {.start = {"abcd"}}), ElementsAre(abd));
    EXPECT_THAT(Scan(client_, "up", {.end = {"abcd"}}), ElementsAre(ab, abc));
    // In the descending index the rows run abd, abc, ab, so a start at "abcd" leaves the two
    // smaller ones and an end there leaves the larger.
    EXPECT_THAT(Scan(client_, "down", {.start = {"abcd"}}), ElementsAre(abc, ab));
    EXPECT_THAT(Scan(client_, "down", {.end = {"abcd"}}), ElementsAre(abd));
  });
}

TEST_F(IndexTest, ANumericIsFoundAtAnyScaleAndComesBackAsOne) {
  IndexOn(RV_NUMERIC);
  RvNumeric stored = Numeric("12.50", 2);
  const RvNumeric coarser = Numeric("12.5", 1);
  // With three decimals these two fall between the values that the attribute can hold. Rounded to
  // scale 2, both would become 12.50 and match the row.
  const RvNumeric just_above = Numeric("12.501", 3);
  const RvNumeric just_below = Numeric("12.499", 3);
  const RvOid row = Row(RV_NUMERIC, &stored);
  BeforeAndAfterCommit([&] {
    EXPECT_THAT(LookUp(client_, "by_v", {&coarser}), ElementsAre(row));
    EXPECT_THAT(LookUp(client_, "by_v", {&just_above}), IsEmpty());
    EXPECT_THAT(Scan(client_, "by_v", {{&just_below}, {&just_above}}), ElementsAre(row));
    EXPECT_THAT(Scan(client_, "by_v", {.end = {&just_below}}), IsEmpty());

    RvNumeric decoded;
    // The buffer is a plain string of characters, so the numeric is copied out rather than read in
    // place. It must print with the two decimals of the attribute.
    std::memcpy(&decoded, Entries("by_v").at(0).second.data(), sizeof decoded);
    char text[32];
    client_.Check(RvNumericPrint(text, sizeof text, &decoded));
    EXPECT_STREQ(text, "12.50");
  });
}

// The scans give a bound for group and none for the second criterion, which must then reach from
// the lowest to the highest key of its type, infinities, NaN and negative intervals included.
TEST_F(IndexTest, AnOpenCriterionSpansEveryValue) {
  const RvOid group = Attribute("group", RV_INTEGER);
  client_.DefineIndex("by_span", row_, {group, Attribute("span", RV_INTERVAL)}, false);
  client_.DefineIndex("by_real", row_, {group, Attribute("real", RV_DOUBLE)}, false);
  Next();
  const int32_t one = 1;
  const RvInterval spans[] = {{RV_INTERVAL_POSITIVE, 1, 0, 0, 0, 0},
                              {RV_INTERVAL_NEGATIVE, 2, 0, 0, 0, 0},
                              {RV_INTERVAL_NEGATIVE, 0, 0, 0, 0, 1}};
  const double reals[] = {-INFINITY, INFINITY, NAN};
  Oids rows;
  for (size_t i = 0; i < 3; ++i) {
    const RvOid row = rows.emplace_back(client_.Create("Row"));
    client_.Set(row, "group", one);
    client_.Check(RvCtxSetValue(client_, row, "span", RV_INTERVAL, &spans[i], 0));
    client_.Check(RvCtxSetValue(client_, row, "real", RV_DOUBLE, &reals[i], 0));
  }
  BeforeAndAfterCommit([&] {
    // The order of the intervals is left open by sorting the result. The doubles are checked in
    // order: minus infinity, infinity, then NaN, which no comparison of doubles would place.
    EXPECT_EQ(Sorted(Scan(client_, "by_span", {{&one}, {&one}})), rows);
    EXPECT_EQ(Scan(client_, "by_real", {{&one}, {&one}}), rows);
  });
}

// The index descends, so its order is 4, 3, 2, 1, the order of rows. The start key is 4 and the
// end key is 2.
TEST_F(IndexTest, StrictBoundsLeaveOutTheirKeysInBothDirections) {
  const RvOid index = IndexOn(RV_INTEGER, 0, RVDESCEND);
  int32_t values[] = {4, 3, 2, 1};
  Oids rows;
  for (const int32_t& value : values) rows.push_back(Row(RV_INTEGER, &value));
  const auto scan = [&](uint8_t start_operator, uint8_t end_operator, RvDirection direction) {
    void* const start = &values[0];
    void* const end = &values[2];
    RvCtxHandle stream = 0;
    client_.Check(RvCtx_OpenClassIndexObjectsStream(
        client_, &stream, index, 0, direction, 1, &start, &start_operator, &end, &end_operator, 0));
    return Drain(client_, stream);
  };
  // The operators speak of positions in the index, not of values: "above" the start key 4 means
  // after it, which is 3 and smaller. The numbers are passed to the call as they are.
  enum : uint8_t { kAtLeast = 2, kAbove, kAtMost, kBelow, kAny };
  BeforeAndAfterCommit([&] {
    EXPECT_THAT(scan(kAbove, kAtMost, RVDIRECT), ElementsAre(rows[1], rows[2]));
    EXPECT_THAT(scan(kAtLeast, kBelow, RVREVERSE), ElementsAre(rows[1], rows[0]));
    // With no operator on the end its key 2 is ignored, and the scan also returns the row with 1.
    EXPECT_THAT(scan(kAbove, kAny, RVREVERSE), ElementsAre(rows[3], rows[2], rows[1]));
  });
}

TEST_F(IndexTest, BadScansAreRefusedAndChangeNothing) {
  const RvOid other = client_.DefineClass("Other");
  const RvOid index = client_.DefineIndex(
      "pair", row_, {Attribute("a", RV_INTEGER), Attribute("b", RV_INTEGER)}, false);
  Next();
  // Element k holds the value k, so n + 5 in a key stands for the integer 5.
  const int32_t n[] = {0, 1, 2, 3, 4, 5};
  // In the fourth case the pair (1, 5) comes before (2, 3), yet the interval is refused: the
  // limits are compared criterion by criterion, and 5 is above 3. In the last two, a class that
  // the index does not cover and an object that is no class are given as the filter.
  struct {
    RvOid filter;
    RvDirection direction;
    uint32_t criteria;
    Key start, end;
    sts_status status;
  } const cases[] = {
      {0, 0, 0, {}, {}, RAVONEL_INVALDIRECTION},
      {0, RVDIRECT, 3, {n, n, n}, {}, RAVONEL_INVALCRITERIANB},
      {0, RVDIRECT, 1, {}, {}, RAVONEL_NULLPOINTER},
      {0, RVDIRECT, 2, {n + 1, n + 5}, {n + 2, n + 3}, RAVONEL_INVALINTERVAL},
      {other, RVDIRECT, 0, {}, {}, RAVONEL_NOSUCHCLASSINDEX},
      {index, RVDIRECT, 0, {}, {}, RAVONEL_CLASSEXPECTED},
  };
  for (const auto& c : cases) {
    // Starts with a value other than 0, so that the check below shows that the refused call
    // cleared it.
    RvCtxHandle stream = 7;
    EXPECT_ANSWER(
        client_, c.status,
        RvCtx_OpenIndexObjectsStream(client_, &stream, index, c.filter, c.direction, c.criteria,
                                     values_of(c.start), values_of(c.end), 0));
    EXPECT_EQ(stream, 0u);
    EXPECT_EQ(client_.state(), RV_STATE_TRANSACTION);
  }
  uint32_t count = 0;
  // An exact look-up with one key for an index of two criteria is refused, whereas a scan accepts
  // a shorter prefix.
  EXPECT_ANSWER(client_, RAVONEL_INVALCRITERIANB,
                RvCtx_GetObjectsFromIndex(client_, &count, nullptr, values_of({n}), 1, index, 0));
}

TEST_F(IndexTest, FlatKeysAndIndexInformation) {
  const Oids criteria = {Attribute("text", RV_STRING, 8), Attribute("small", RV_SHORT),
                         Attribute("day", RV_DATE), Attribute("price", RV_NUMERIC)};
  const RvOid index = client_.DefineIndex("all", row_, criteria, false);
  Next();
  const int16_t small = -2;
  const RvTimestamp day = {2024, 2, 29, 0, 0, 0, 0};
  RvNumeric price = Numeric("7.50", 2);
  const RvOid row = client_.Create("Row");
  client_.Set(row, "text", "abc");
  client_.Check(RvCtxSetValue(client_, row, "small", RV_SHORT, &small, 0));
  client_.Check(RvCtxSetValue(client_, row, "day", RV_DATE, &day, 0));
  client_.Check(RvCtxSetValue(client_, row, "price", RV_NUMERIC, &price, 0));
  Next();

  const std::string text = Flat(RV_STRING, "abc");
  // The value is given in little-endian bytes, so FE FF is -2.
  const std::string minus_two = Flat(RV_SHORT, "\xFE\xFF");
  const std::string date = Flat(RV_DATE, "2024-02-29");
  const std::string rest = date + Flat(RV_NUMERIC, "0000000000000000000000000007.5");
  // An integer key is accepted for the short attribute if its value fits: FE FF FF FF is -2 and
  // finds the row. FE FF 01 01 is 0x0101FFFE, whose two low bytes look the same, and must overflow
  // instead. The cases with two criteria also show that a flat key may cover the first criteria
  // alone.
  struct {
    std::string key;
    uint32_t criteria;
    sts_status status;
    uint32_t found;
  } const cases[] = {
      {text + minus_two + rest, 4, RAVONEL_SUCCESS, 1},
      {text + Flat(0, "") + rest, 4, RAVONEL_SUCCESS, 1},
      {text + Flat(RV_INTEGER, "\xFE\xFF\xFF\xFF"), 2, RAVONEL_SUCCESS, 1},
      {Flat(RV_STRING, "ab") + minus_two + rest, 4, RAVONEL_SUCCESS, 0},
      {text + Flat(RV_INTEGER, "\xFE\xFF\x01\x01"), 2, RAVONEL_NUMERICOVERFLOW, 0},
      {text + Flat(RV_SHORT, "\xFE"), 2, RAVONEL_INVALKEYLEN, 0},
      {text + Flat(99, "\xFE\xFF"), 2, RAVONEL_INVALTYPE, 0},
      {text + minus_two + Flat(RV_DATE, "2023-02-29"), 3, RAVONEL_INVALID_TIMESTAMP, 0},
      {text + minus_two + date + Flat(RV_NUMERIC, "x"), 4, RAVONEL_INVALNUMFORMAT, 0},
      {text + minus_two + rest + text, 5, RAVONEL_INVALCRITERIANB, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    RvOid found[2];
    // Goes in as the room in found and comes back as the number of objects, which is 0 after a
    // refusal.
    uint32_t count = 2;
    EXPECT_ANSWER(
        client_, c.status,
        RvCtx_GetObjectsFromIndexFlat(client_, &count, found, c.key.data(), c.criteria, index, 0));
    EXPECT_EQ(count, c.found);
  }
  RvCtxHandle stream = 0;
  client_.Check(RvCtx_OpenIndexObjectsStreamFlat(client_, &stream, index, 0, RVREVERSE, 1,
                                                 text.data(), nullptr, 0));
  EXPECT_THAT(Drain(client_, stream), ElementsAre(row));

  RvIndexCriteriaInfo* info = nullptr;
  const Oids classes = Allocated(client_, [&](uint32_t* count, RvOid** oids) {
    return RvCtxMGetIndexInfo(client_, "all", nullptr, &info, count, oids);
  });
  EXPECT_THAT(classes, ElementsAre(row_));
  // Stops the test before the loop if there are fewer criteria to read.
  ASSERT_EQ(info->criteria_count, 4u);
  // A string reports its maximum size, the other types the size of the value in memory.
  const uint32_t sizes[] = {8, sizeof small, sizeof day, sizeof price};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(info->criteria[i].attribute, criteria[i]);
    EXPECT_EQ(info->criteria[i].size, sizes[i]);
  }
  RvMFree(info);
}

}  // namespace
}  // namespace rv::test
