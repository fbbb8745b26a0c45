/*
 * Opens streams over instances, properties, links and versions and checks what they deliver, in
 * which order, and how they answer once exhausted, closed or used with the wrong call. Most tests
 * store objects in one transaction and read them in a later one, so that stored objects and
 * pending changes have to be merged. A handle is valid until its stream is closed or the
 * transaction ends, and the client's state tells whether streams are open.
 */
#include "client/objects/session/user_appli.h"
#include "system/client/people_fixture.h"
#include "system/client/queries.h"

namespace rv::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Pair;
using testing::UnorderedElementsAre;

class StreamTest : public PeopleTest {
 protected:
  // The caller owns the open stream and must drain it, close it or end the transaction. Tests pass
  // a fetch size below the number of objects when the result should not arrive in one piece.
  RvCtxHandle OpenPeople(uint32_t fetch_size = 0) {
    RvCtxHandle stream = 0;
    client_.Check(RvCtxOpenInstancesStream(client_, &stream, "Person", fetch_size));
    return stream;
  }

  // The name of each property and whether it is set.
  std::vector<std::pair<std::string, bool>> Properties(decltype(RvCtxOpenAttributesStream) open,
                                                       RvOid object) {
    RvCtxHandle stream = 0;
    // The three functions that open property streams share one signature, so the caller chooses
    // the kind by passing the function itself.
    client_.Check(open(client_, &stream, object));
    std::vector<std::pair<std::string, bool>> properties;
    RvOid property = 0;
    RvBoolean is_set = 0;
    // Stops at any failing status, not just at the end of the stream, so an error shows up as a
    // list that is too short.
    while (RV_SUCCEEDED(RvCtxNextProperty(client_, stream, &property, &is_set))) {
      properties.emplace_back(client_.String(property, "RvName"), is_set);
    }
    client_.Check(RvCtxCloseStream(client_, stream));
    return properties;
  }
};

TEST_F(StreamTest, InstancesComeBySubclassWithTheNewOnesFirst) {
  {
    Client designer(server_.name(), DATA_DEFINITION);
    designer.Begin();
    designer.DefineClass("Clerk", person_class_);
    designer.DefineClass("Boss", person_class_);
    designer.Commit();
  }
  const Oids people = StorePeople(3);
  client_.Begin();
  const RvOid clerk = client_.Create("Clerk");
  client_.Commit();

  client_.Begin();
  client_.Remove(people[1]);
  const RvOid boss = client_.Create("Boss");
  const RvOid first = AddPerson(client_, 1);
  const RvOid second = AddPerson(client_, 2);
  const Oids all = Drain(client_, OpenPeople(2));
  ASSERT_EQ(all.size(), 6u);
  // The order among the subclasses is left open, hence the comparison as a set; the class's own
  // instances follow them.
  EXPECT_THAT(Oids(all.begin(), all.begin() + 2), UnorderedElementsAre(boss, clerk));
  const Oids own(all.begin() + 2, all.end());
  // New objects come latest first, then the stored ones in the order of their creation, without
  // the removed people[1].
  EXPECT_THAT(own, ElementsAre(second, first, people[0], people[2]));

  RvCtxHandle stream = 0;
  client_.Check(RvCtx_OpenOwnInstancesStream(client_, &stream, person_class_, 0));
  EXPECT_EQ(Drain(client_, stream), own);
  uint32_t count = 0;
  client_.Check(RvCtxGetOwnInstancesNumber(client_, &count, "Person"));
  // The number includes pending changes: three stored, less one removed, plus two new makes 4.
  EXPECT_EQ(count, own.size());

  // A flush puts the new objects on the server while the stream still has them to hand out.
  stream = OpenPeople(1);
  client_.Check(
      reinterpret_cast<RvUserAppli*>(static_cast<RvContext>(client_))->WritePendingChanges());
  // An object taken both from the pending ones and from the server would appear twice here.
  EXPECT_EQ(Drain(client_, stream), all);
}

// The write stream of a flush takes another id while a class stream is open on the server. The next
// commit sends its update to the id that the last write stream had, and the commit behind it; the
// server answers that there is no such stream and refuses the commit, and both go again.
TEST_F(StreamTest, AnUpdateSentToAStreamThatIsNotThereIsSentAgain) {
  const Oids people = StorePeople(3);
  client_.Begin();
  const RvCtxHandle stream = OpenPeople(1);
  RvOid first = 0;
  // Reading one of three objects at fetch size 1 leaves the class stream unfinished, so it is
  // still open on the server when the flush comes.
  client_.Check(RvCtxNextObject(client_, stream, &first));
  client_.Set(people[0], "age", 50);
  client_.Check(
      reinterpret_cast<RvUserAppli*>(static_cast<RvContext>(client_))->WritePendingChanges());
  client_.Check(RvCtxCloseStream(client_, stream));
  client_.Set(people[1], "age", 60);
  client_.Commit();

  // A second connection reads what the server stored, not what the first client still holds in
  // memory.
  Client witness(server_.name());
  witness.Begin();
  EXPECT_EQ(witness.Integer(people[0], "age"), 50);
  EXPECT_EQ(witness.Integer(people[1], "age"), 60);
  // StorePeople gives each person its index as age, so the untouched third one still has 2.
  EXPECT_EQ(witness.Integer(people[2], "age"), 2);
}

TEST_F(StreamTest, BatchesEndShortAndThenWithEndOfStream) {
  const Oids people = StorePeople(6);
  client_.BeginVersion();
  const RvCtxHandle stream = OpenPeople(3);
  uint32_t count = 2;
  // Skipping 2 with a fetch size of 3 stops inside the first batch, so the next read has to
  // combine its remainder with later ones.
  client_.Check(RvCtxSkipObjects(client_, stream, &count));
  Oids rest(10);
  count = 10;
  // The count goes in as the room available and comes back as the number delivered: 10 are asked
  // for and 4 arrive, which is still a success.
  client_.Check(RvCtxNextObjects(client_, stream, rest.data(), &count));
  rest.resize(count);
  EXPECT_EQ(rest, Oids(people.begin() + 2, people.end()));

  EXPECT_ANSWER(client_, RAVONEL_ENDOFSTREAM,
                RvCtxNextObjects(client_, stream, rest.data(), &count));
  EXPECT_EQ(count, 0u);
  EXPECT_ANSWER(client_, RAVONEL_ENDOFSTREAM, RvCtxNextObject(client_, stream, rest.data()));
  EXPECT_THAT(client_.error(),
              HasSubstr("All values enumerated from <Class Stream of \"Person\">"));
  // The count is 0 from the failed read, and skipping nothing succeeds even at the end.
  EXPECT_ANSWER(client_, RAVONEL_SUCCESS, RvCtxSkipObjects(client_, stream, &count));

  RvBoolean is_set = 0;
  EXPECT_ANSWER(client_, RAVONEL_INVALMAPFUNCTION,
                RvCtxNextProperty(client_, stream, rest.data(), &is_set));
  EXPECT_THAT(client_.error(), HasSubstr("\"RvNextProperty\""));
}

TEST_F(StreamTest, HandlesAndStatesFollowTheOpenStreams) {
  RvCtxHandle stream = 0;
  EXPECT_ANSWER(client_, RAVONEL_NOTRANORVERSION,
                RvCtxOpenInstancesStream(client_, &stream, "Person", 0));
  client_.Begin();
  // A braced list is evaluated from left to right, so the handles are certain to be 1 and 2 in
  // this order.
  EXPECT_THAT((Oids{OpenPeople(), OpenPeople()}), ElementsAre(1, 2));
  client_.Check(RvCtxCloseStream(client_, 1));
  // One stream is still open; the state falls back to that of a plain transaction when the last
  // one closes.
  EXPECT_EQ(client_.state(), RV_STATE_STREAMMODIFCONTEXT);
  EXPECT_ANSWER(client_, RAVONEL_INVALSTREAM, RvCtxCloseStream(client_, 1));
  EXPECT_THAT(client_.error(), HasSubstr("<RvStream 0x1>"));
  EXPECT_ANSWER(client_, RAVONEL_INVALSTREAM, RvCtxCloseStream(client_, 999));
  EXPECT_THAT(client_.error(), HasSubstr("<RvStream 0x3e7> is not a valid stream"));
  client_.Check(RvCtxCloseStream(client_, 2));
  EXPECT_EQ(client_.state(), RV_STATE_TRANSACTION);

  // A closed handle is not given out again at once, so a stale one reads no other stream.
  const RvCtxHandle third = OpenPeople();
  EXPECT_EQ(third, 3u);
  RvOid oid = 0;
  EXPECT_ANSWER(client_, RAVONEL_INVALSTREAM, RvCtxNextObject(client_, 1, &oid));
  // Nobody has been stored in this test, so a valid stream ends at its first read.
  EXPECT_ANSWER(client_, RAVONEL_ENDOFSTREAM, RvCtxNextObject(client_, third, &oid));
  client_.Commit();
  // The commit closed the stream, and its handle is now as invalid as one closed by hand.
  EXPECT_ANSWER(client_, RAVONEL_INVALSTREAM, RvCtxNextObject(client_, third, &oid));
}

TEST_F(StreamTest, AnObjectsLinksAndProperties) {
  client_.Begin();
  const RvOid company = AddCompany(client_);
  const RvOid ada = AddPerson(client_, 36);
  const RvOid bob = client_.Create("Person");
  client_.Link(company, "staff", ada);
  client_.Commit();

  client_.Begin();
  // Properties without a value are listed too, marked as not set.
  EXPECT_THAT(Properties(RvCtxOpenAttributesStream, ada),
              ElementsAre(Pair("name", false), Pair("age", true)));
  // Linking from the company's side also set the employer on the person.
  EXPECT_THAT(Properties(RvCtxOpenRelationshipsStream, ada), ElementsAre(Pair("employer", true)));
  EXPECT_THAT(Properties(RvCtxOpenRelationshipsStream, bob), ElementsAre(Pair("employer", false)));
  EXPECT_THAT(Properties(RvCtxOpenInverseRelationshipsStream, ada), IsEmpty());

  client_.Link(company, "staff", bob);
  RvCtxHandle stream = 0;
  client_.Check(RvCtxOpenSuccessorsStream(client_, &stream, company, "staff"));
  client_.Unlink(company, "staff", ada);
  // The stream keeps the successors as they were when it was opened: bob's uncommitted link is
  // included, and ada's later removal has no effect.
  EXPECT_THAT(Drain(client_, stream), ElementsAre(ada, bob));

  RvOid staff = 0;
  client_.Check(RvCtxGetClassRelationship(client_, &staff, "Company", "staff"));
  client_.Check(RvCtx_OpenPredecessorsStream(client_, &stream, bob, staff));
  EXPECT_THAT(Drain(client_, stream), ElementsAre(company));
  // Each end of the relationship accepts objects of its own class only: a company cannot be the
  // target of "staff", nor a person its source.
  EXPECT_ANSWER(client_, RAVONEL_INVALIREL,
                RvCtx_OpenPredecessorsStream(client_, &stream, company, staff));
  EXPECT_ANSWER(client_, RAVONEL_NOSUCHCLASSREL,
                RvCtx_OpenSuccessorsStream(client_, &stream, bob, staff));
}

TEST_F(StreamTest, VersionsAreListedWithoutATransaction) {
  client_.Begin();
  AddPerson(client_, 1);
  const std::string version = client_.Commit("V");
  RvVersion declared = 0;
  client_.BeginVersion();
  client_.Check(RvCtxGetVersionFromName(client_, &declared, version.c_str()));
  client_.EndVersion();

  RvCtxHandle stream = 0;
  client_.Check(RvCtxOpenVersionStream(client_, &stream));
  EXPECT_EQ(client_.state(), RV_STATE_CONNECTED);
  // Enough for the longest version name: 23 characters given by the caller, 8 appended by the
  // commit and the terminating null.
  char name[32];
  uint32_t time = 0;
  const auto size = static_cast<uint32_t>(version.size());
  // The size must include the terminating null, so this buffer is one byte short. The refusal does
  // not consume the version, and the next call still delivers it.
  EXPECT_ANSWER(client_, RAVONEL_NOTENOUGHSPACE,
                RvCtxNextVersion(client_, stream, name, size, &time));
  client_.Check(RvCtxNextVersion(client_, stream, name, size + 1, &time));
  EXPECT_EQ(name, version);
  EXPECT_EQ(time, declared);
  EXPECT_ANSWER(client_, RAVONEL_ENDOFSTREAM,
                RvCtxNextVersion(client_, stream, name, sizeof name, nullptr));
  client_.Check(RvCtxCloseStream(client_, stream));

  const Client unconnected;
  EXPECT_ANSWER(unconnected, RAVONEL_NOCURRENTCONNECTION,
                RvCtxOpenVersionStream(unconnected, &stream));
}

}  // namespace
}  // namespace rv::test
