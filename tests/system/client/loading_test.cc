/*
 * Tests how objects get from the server into a client's cache: loads at several levels, of one
 * object or thousands, in transactions and in version accesses. The count of bytes received tells
 * the two sources apart, since a read that leaves it unchanged was answered from the cache. Other
 * tests vary the length of values so that images end at many places in the network chunks, or
 * change data through another client while the first one reads. Tests that need a particular
 * buffer size or connection time make their own client instead of using the fixture's.
 */
#include <cstdio>
#include <memory>

#include "system/client/people_fixture.h"

namespace rv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;

class LoadingTest : public PeopleTest {
 protected:
  // The list may name an object more than once.
  static void Load(Client& client, const Oids& oids, uint32_t mode) {
    client.Check(RvCtxLoadNumObjects(client, oids.size(), oids.data(), mode));
  }
  // A running total for the connection, so callers compare two readings.
  static RvSize BytesReceived(Client& client) {
    RvSize bytes = 0;
    client.Check(RvCtxGetNumDataBytesReceived(client, &bytes));
    return bytes;
  }
};

// The end of the attributes, the tag and every word of the relationships each fall on the end of a
// chunk for some length, in the write streams as in both kinds of read.
TEST_F(LoadingTest, ObjectsAroundTheChunkSizeKeepTheirSuccessors) {
  // This is 32296, and the lengths tried run from 32216 to 32303, one person for each of the 88.
  constexpr size_t kChunkSize = 32 * 1024 - 472;
  constexpr size_t kShortest = kChunkSize - 80;
  Client client;
  // Set before the connection is made, and matching the 32 * 1024 from which kChunkSize is
  // derived.
  client.SetOption(RV_NETWORKTRANS_BUFSZ, 32);
  client.Connect(server_.name());
  client.Begin();
  const RvOid company = AddCompany(client);
  // A second object for the read that asks for several at once.
  const RvOid neighbour = AddPerson(client, 0);
  client.Commit();

  // The print is wanted for the read it causes; its text is thrown away.
  const std::unique_ptr<FILE, int (*)(FILE*)> nowhere(std::fopen("/dev/null", "w"), std::fclose);
  for (size_t length = kShortest; length < kChunkSize + 8; ++length) {
    SCOPED_TRACE(length);
    client.Begin();
    const RvOid person = client.Create("Person");
    client.Set(person, "name", std::string(length, 'n'));
    client.Link(person, "employer", company);
    client.Commit();

    // Each kind of read takes place in a version access of its own. The assertions stop at the
    // first bad length, as later ones would repeat strings of some 32000 characters.
    for (const bool together : {false, true}) {
      client.BeginVersion();
      if (together) {
        Load(client, {person, neighbour}, RV_LOAD_FULL_OBJECT);
      } else {
        client.Check(RvCtxPrint(client, person, nowhere.get()));  // reads the object whole
      }
      ASSERT_THAT(client.Successors(person, "employer"), ElementsAre(company));
      ASSERT_EQ(client.String(person, "name"), std::string(length, 'n'));
      client.EndVersion();
    }
  }
}

TEST_F(LoadingTest, EveryLevelLoadsWhatItSaysAndLosesNothing) {
  // A level that is not defined must behave like a full load: for it both comparisons below expect
  // no further bytes.
  constexpr uint32_t kNoSuchLevel = 7;
  const Oids people = StorePeople(3);
  client_.Begin();
  const RvOid company = AddCompany(client_);
  for (const RvOid person : people) client_.Link(person, "employer", company);
  client_.Commit();

  for (const uint32_t level : {1u, 2u, 3u, kNoSuchLevel}) {
    SCOPED_TRACE(level);
    client_.Begin();
    // Repeats an object side by side and another at the two ends of the list; neither may upset
    // the load.
    Load(client_, {people[0], people[1], people[1], people[2], people[0]}, level);
    RvSize before = BytesReceived(client_);
    EXPECT_EQ(client_.Integer(people[2], "age"), 2);
    // Reading an attribute goes to the server after a load of relationships alone, and the
    // employer does so after a load of attributes alone. In between, the total is read again so
    // that the first read does not count for the second.
    EXPECT_EQ(BytesReceived(client_) > before, level == RV_LOAD_RELATIONSHIPS);
    before = BytesReceived(client_);
    EXPECT_THAT(client_.Successors(people[1], "employer"), ElementsAre(company));
    EXPECT_EQ(BytesReceived(client_) > before, level == RV_LOAD_ATTRIBUTES);
    // Writes to an object that may be loaded in part. The next round reads its age again and would
    // notice if the commit had lost it.
    client_.Set(people[2], "name", "level " + std::to_string(level));
    client_.Commit();
  }
}

TEST_F(LoadingTest, ALoadMergesWithChangesMadeThroughTheInverse) {
  const Oids people = StorePeople(3);
  client_.Begin();
  const RvOid company = AddCompany(client_);
  client_.Link(company, "staff", people[0]);
  client_.Link(company, "staff", people[1]);
  client_.Commit();

  client_.Begin();
  // Both changes are made from the person's side, before the company is loaded. The stored image
  // still lists the first two people, so the load must drop the first and add the third instead of
  // overwriting the pending changes.
  client_.Unlink(people[0], "employer", company);
  client_.Link(people[2], "employer", company);
  Load(client_, {company}, RV_LOAD_FULL_OBJECT);
  EXPECT_THAT(client_.Successors(company, "staff"), ElementsAre(people[1], people[2]));
  client_.Commit();

  client_.Begin();
  // The same answer in a new transaction shows that the merged list is also what was stored.
  EXPECT_THAT(client_.Successors(company, "staff"), ElementsAre(people[1], people[2]));
  EXPECT_EQ(client_.String(company, "title"), "Initech");
}

TEST_F(LoadingTest, MissingAndDeletedObjectsAreNamed) {
  constexpr RvOid kNobody = 0x7654321;
  const RvOid person = StorePeople(1)[0];
  client_.Begin();
  EXPECT_ANSWER(client_, RAVONEL_OBJECTNOTFOUND, RvCtxPrint(client_, kNobody, stdout));
  EXPECT_THAT(client_.error(), EndsWith("0x7654321 not found"));
  // The first object exists, so the message has to name the second of the pair and not simply the
  // first argument.
  EXPECT_ANSWER(client_, RAVONEL_OBJECTNOTFOUND,
                RvCtxLockObjects(client_, 2, person, RVREAD, kNobody, RVREAD));
  EXPECT_THAT(client_.error(), EndsWith("0x7654321 not found"));
  // An object removed in the current transaction is reported as deleted, not as missing. The
  // refused calls before it have left the transaction usable.
  client_.Remove(person);
  EXPECT_ANSWER(client_, RAVONEL_OBJECTDELETED, RvCtxLoadObjects(client_, 1, person));
  client_.Commit();
}

TEST_F(LoadingTest, AnObjectOfAClassThatIsNewerThanTheCachedSchemaGetsThatClass) {
  // This transaction starts before the class exists, so the client meets an object whose class it
  // has not seen.
  client_.Begin();
  Client designer(server_.name(), DATA_DEFINITION);
  designer.Begin();
  const RvOid newer = designer.DefineClass("Newer");
  designer.Commit();
  designer.Begin();
  const RvOid object = designer.Create("Newer");
  designer.Commit();

  Load(client_, {object}, RV_LOAD_FULL_OBJECT);
  RvOid its_class = 0;
  client_.Check(RvCtxGetObjectClass(client_, &its_class, object));
  EXPECT_EQ(its_class, newer);
}

// The objects of each chunk are made while the next one comes, so an image that a chunk leaves
// unfinished waits for the rest: images of many lengths, of a class that the client learns of
// since it connected, end at every place of a chunk in an answer of many.
TEST_F(LoadingTest, ImagesCutByTheChunksOfOneAnswerArriveWhole) {
  constexpr int kPeople = 1500;
  constexpr int kNewer = 1500;
  const Oids people = StorePeople(kPeople);
  // Connects before the class is defined, which makes it learn of the class during the load.
  Client fresh;
  fresh.SetOption(RV_NETWORKTRANS_BUFSZ, 32);
  fresh.Connect(server_.name());
  Client designer(server_.name(), DATA_DEFINITION);
  designer.Begin();
  const RvOid newer = designer.DefineClass("Newer");
  designer.DefineAttribute(newer, "label", RV_STRING);
  designer.Commit();
  designer.Begin();
  Oids all = people;
  // The labels have lengths 0 to 96 in turn, so the images keep shifting against the chunk limits.
  for (int i = 0; i < kNewer; ++i) {
    all.push_back(designer.Create("Newer"));
    designer.Set(all.back(), "label", std::string(i % 97, 'l'));
  }
  designer.Commit();

  fresh.Begin();
  Load(fresh, all, RV_LOAD_FULL_OBJECT);
  const RvSize loaded = BytesReceived(fresh);
  // Guards the test itself: with an answer below 131072 bytes too few images would be cut.
  EXPECT_GT(loaded, RvSize{4 * 32 * 1024}) << "an answer of several chunks";
  for (int i = 0; i < kPeople; ++i) ASSERT_EQ(fresh.Integer(people[i], "age"), i) << i;
  for (int i = 0; i < kNewer; ++i) {
    // The people come first in the list, so the new objects start at position kPeople.
    const RvOid object = all[kPeople + i];
    ASSERT_EQ(fresh.String(object, "label"), std::string(i % 97, 'l')) << i;
    RvOid its_class = 0;
    fresh.Check(RvCtxGetObjectClass(fresh, &its_class, object));
    ASSERT_EQ(its_class, newer);
  }
  EXPECT_EQ(BytesReceived(fresh), loaded) << "all that was read came in the one load";
  fresh.Commit();
}

// The size of an image, whether the server or the cache answers.
TEST_F(LoadingTest, AnObjectHasOneSizeInTheCacheAndOnTheServer) {
  // The same call is answered by the server while the object is not loaded and by the cache
  // afterwards.
  const auto size_of = [&](RvOid object) {
    uint32_t size = 0;
    client_.Check(RvCtxObjectSize(client_, &size, object));
    return size;
  };
  client_.Begin();
  const RvOid company = AddCompany(client_);
  const RvOid bare = client_.Create("Person");
  const RvOid person = AddPerson(client_, 40);
  client_.Set(person, "name", "Ada");
  client_.Link(person, "employer", company);
  // Longer than two buffers of 32 * 1024 bytes, beside an object with nothing set and two with
  // relationships.
  const RvOid long_named = client_.Create("Person");
  client_.Set(long_named, "name", std::string(70000, 'n'));
  client_.Commit();

  for (const RvOid object : {company, bare, person, long_named}) {
    SCOPED_TRACE(object);
    // A transaction for each object, so that its first size is asked for before it is loaded.
    client_.Begin();
    const uint32_t stored = size_of(object);
    client_.Check(RvCtxLoadObjects(client_, 1, object));
    EXPECT_EQ(size_of(object), stored);
    client_.Commit();
  }
}

// A version access reads a list of objects a batch at a time and in place: it must read what it
// would read object by object, for parts of every shape, across the server's batches and the
// chunks of the answer, and as they stood at its time while another client changes them.
TEST_F(LoadingTest, AVersionReadsManyObjectsAsTheyStoodAtItsTime) {
  constexpr int kPeople = 1500;
  // Fifteen people get a long name: number 7 has 9007 characters, number 1407 has 10407.
  const auto name_of = [](int i) { return i % 100 == 7 ? std::string(9000 + i, 'n') : ""; };
  client_.Begin();
  const RvOid small = AddCompany(client_);
  const RvOid large = AddCompany(client_);
  Oids people;
  for (int i = 0; i < kPeople; ++i) {
    const RvOid person = AddPerson(client_, i);
    // Names longer than a page; a staff that spans several.
    if (!name_of(i).empty()) client_.Set(person, "name", name_of(i));
    // Every fiftieth person goes to the small company, which gets 30 people and leaves 1470 for
    // the large one.
    client_.Link(person, "employer", i % 50 == 0 ? small : large);
    people.push_back(person);
  }
  // Removed and committed before the version access begins, so it must be missing there.
  const RvOid gone = AddPerson(client_, -1);
  client_.Commit();
  client_.Begin();
  client_.Remove(gone);
  client_.Commit();

  // Has to begin before the writer commits. The reads below expect the ages as first stored, and
  // the person that the writer removes must still be there.
  client_.BeginVersion();
  Client writer(server_.name());
  writer.Begin();
  for (int i = 0; i < kPeople; i += 3) writer.Set(people[i], "age", -i);
  writer.Remove(people[1]);
  writer.Commit();

  Oids all = people;
  // Puts two objects of another class, one with a very long list, in the middle of the people.
  all.insert(all.begin() + kPeople / 2, {large, small});
  Load(client_, all, RV_LOAD_FULL_OBJECT);
  const RvSize loaded = BytesReceived(client_);
  Oids small_staff;
  Oids large_staff;
  for (int i = 0; i < kPeople; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(client_.Integer(people[i], "age"), i);
    if (!name_of(i).empty()) {
      ASSERT_EQ(client_.String(people[i], "name"), name_of(i));
    }
    const RvOid employer = i % 50 == 0 ? small : large;
    ASSERT_THAT(client_.Successors(people[i], "employer"), ElementsAre(employer));
    (employer == small ? small_staff : large_staff).push_back(people[i]);
  }
  EXPECT_EQ(client_.Successors(small, "staff"), small_staff);
  EXPECT_EQ(client_.Successors(large, "staff"), large_staff);
  EXPECT_EQ(BytesReceived(client_), loaded) << "all that was read came in the one load";

  // One object existed once and the other did not; both must be reported as not found. Each stands
  // last in a list of 901, behind many objects that can be read.
  for (const RvOid missing : {gone, RvOid{0x7654321}}) {
    Oids with_missing(people.begin() + 600, people.end());
    with_missing.push_back(missing);
    EXPECT_ANSWER(client_, RAVONEL_OBJECTNOTFOUND,
                  RvCtxLoadNumObjects(client_, with_missing.size(), with_missing.data(),
                                      RV_LOAD_FULL_OBJECT));
  }
  client_.EndVersion();
}

TEST_F(LoadingTest, ALargeTransactionSpansManyChunksAndBatches) {
  // Uses as many objects as the client's configured limit on buffered objects, so the size follows
  // the setting.
  const Oids people = StorePeople(RvCtxGetConfigurationInfo(client_, RV_MAX_BUFFERED_OBJECTS));
  client_.Begin();
  Load(client_, people, RV_LOAD_FULL_OBJECT);
  const RvSize loaded = BytesReceived(client_);
  for (size_t i = 0; i < people.size(); ++i) {
    ASSERT_EQ(client_.Integer(people[i], "age"), static_cast<int32_t>(i));
  }
  EXPECT_EQ(BytesReceived(client_), loaded);
  // Locks all the objects in one call. The temporary vector of lock modes lives until the call has
  // returned.
  client_.Check(RvCtxLockNumObjects(client_, people.size(), people.data(),
                                    std::vector<RvLock>(people.size(), RVWRITE).data()));
}

}  // namespace
}  // namespace rv::test
