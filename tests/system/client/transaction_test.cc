/*
 * Checks that a commit which is refused, aborted or repeated stores each change once or not at
 * all. Conflicts are staged with further clients: one holds a lock while another, often with a
 * lock wait time of 0, tries to commit, and after the lock is released the same transaction
 * commits again. Which step follows a failure depends on the status, since some errors leave the
 * transaction open and others have already ended it. The outcome is then read back in a new
 * transaction or over another connection.
 */
#include <future>
#include <latch>

#include "client/api/frame.h"
#include "system/client/people_fixture.h"

namespace rv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

using TransactionTest = PeopleTest;

TEST_F(TransactionTest, ANamedVersionKeepsItsValuesAndItsSchema) {
  client_.Begin();
  const RvOid person = AddPerson(client_, 30);
  const std::string name = client_.Commit("v");
  EXPECT_THAT(name, MatchesRegex("v[0-9A-F]{8}"));
  client_.Begin();
  client_.Set(person, "age", 31);
  client_.Commit();

  // The class is defined after the version was taken, so it must be missing there and present in
  // current transactions.
  Client designer(server_.name(), DATA_DEFINITION);
  designer.Begin();
  const RvOid later = designer.DefineClass("Later");
  designer.Commit();

  // Twice, so that each schema is also entered from the other.
  for (int round = 0; round < 2; ++round) {
    client_.BeginVersion(name.c_str());
    EXPECT_EQ(client_.Integer(person, "age"), 30);
    RvOid found = 0;
    EXPECT_ANSWER(client_, RAVONEL_NOSUCHCLASS, RvCtxGetClass(client_, &found, "Later"));
    client_.EndVersion();

    client_.Begin();
    EXPECT_EQ(client_.Integer(person, "age"), 31);
    EXPECT_EQ(client_.Class("Later"), later);
    client_.Commit();
  }

  client_.Begin();
  RvVersion version = 0;
  int32_t order = 0;
  client_.Check(RvCtxGetVersionFromName(client_, &version, name.c_str()));
  client_.Check(RvCtxVersionCompare(client_, &order, version, 0));
  EXPECT_LT(order, 0);
  client_.Check(RvCtxRemoveVersion(client_, name.c_str()));
  EXPECT_EQ(client_.state(), RV_STATE_TRANSACTION);
  client_.Commit();
  // The version was removed inside a transaction, and once that commits its name can no longer be
  // entered.
  EXPECT_ANSWER(client_, RAVONEL_NOSUCHVERSION, RvCtxStartVersionAccess(client_, name.c_str()));
  EXPECT_THAT(client_.error(), HasSubstr(name));
  client_.BeginVersion();
}

TEST_F(TransactionTest, UnitsOfWorkDoNotNest) {
  char* name = nullptr;
  // The values just outside the range at either end; the message shows the second one with its
  // sign.
  for (const auto& [priority, text] : {std::pair(10u, "10 should be between 0 and 9"),
                                       {static_cast<RvTranPriority>(-1), "-1 should be between"}}) {
    EXPECT_ANSWER(client_, RAVONEL_INVALPRIO, RvCtxStartTransaction(client_, priority));
    EXPECT_THAT(client_.error(), HasSubstr(text));
  }
  client_.Begin();
  EXPECT_ANSWER(client_, RAVONEL_NESTEDTRANS, RvCtxStartTransaction(client_, 0));
  EXPECT_ANSWER(client_, RAVONEL_TRANSOPENED, RvCtxStartVersionAccess(client_, nullptr));
  EXPECT_ANSWER(client_, RAVONEL_INVALSTRINGSIZE,
                RvCtxCommitTransaction(client_, std::string(24, 'v').c_str(), &name));
  // The refused name left the transaction open. 23 characters are the most allowed, and the 8
  // appended digits make 31.
  EXPECT_EQ(client_.Commit(std::string(23, 'v').c_str()).size(), 31u);

  client_.BeginVersion();
  EXPECT_ANSWER(client_, RAVONEL_VERSIONMODE, RvCtxStartTransaction(client_, 0));
  EXPECT_ANSWER(client_, RAVONEL_NESTEDVERSION, RvCtxStartVersionAccess(client_, nullptr));
  EXPECT_ANSWER(client_, RAVONEL_NOTRANS, client_.TryCommit());
}

TEST_F(TransactionTest, AnAbortLeavesNoTrace) {
  const Oids people = StorePeople(2);
  client_.Begin();
  AddPerson(client_, 9);
  client_.Set(people[0], "age", 9);
  client_.Remove(people[1]);
  client_.Abort();

  // An empty transaction comes in between, because its commit would send whatever the abort had
  // left pending in the client.
  client_.Begin();
  client_.Commit();
  client_.Begin();
  EXPECT_THAT(client_.Instances("Person"), UnorderedElementsAreArray(people));
  EXPECT_EQ(client_.Integer(people[0], "age"), 0);
}

TEST_F(TransactionTest, FreeingObjectsKeepsThoseThatTheTransactionTouched) {
  const Oids people = StorePeople(3);
  client_.Begin();
  const RvOid created = client_.Create("Person");  // and nothing set
  client_.Set(people[0], "age", 10);
  client_.Remove(people[1]);
  const Oids all = {created, people[0], people[1], people[2]};
  // Covers an object that was created, one changed, one removed and one untouched. Dropping any of
  // the first three from memory would lose work that the commit has yet to send.
  client_.Check(RvCtxFreeNumObjects(client_, static_cast<uint32_t>(all.size()), all.data()));
  client_.Commit();

  client_.Begin();
  EXPECT_THAT(client_.Instances("Person"), UnorderedElementsAre(created, people[0], people[2]));
  EXPECT_EQ(client_.Integer(people[0], "age"), 10);
  EXPECT_EQ(client_.Integer(created, "age"), 0);
}

TEST_F(TransactionTest, OneOfTwoDeadlockedClientsIsToldAndCanRetry) {
  const Oids people = StorePeople(2);
  // Neither thread asks for its second lock until both hold their first, which makes the deadlock
  // certain rather than a matter of timing.
  std::latch both_hold_one(2);
  const auto raise_ages = [&](RvOid first, RvOid second) {
    Client client(server_.name());
    const RvLock mode = RVWRITE;
    client.Begin();
    client.Lock(first, mode);
    both_hold_one.arrive_and_wait();
    const sts_status status = RvCtxLockNumObjects(client, 1, &second, &mode);
    if (status != RAVONEL_SUCCESS) {
      EXPECT_TRUE(status == RAVONEL_DEADLOCK || status == RAVONEL_DEADLOCKABORT) << client.error();
      // After RAVONEL_DEADLOCK the transaction is still open and has to be ended here;
      // RAVONEL_DEADLOCKABORT means that this has already happened.
      if (status == RAVONEL_DEADLOCK) client.Abort();
      client.Begin();
      // The retry takes the locks in the reverse of its first order, which is the order of the
      // other client, so the two cannot deadlock again.
      client.Lock(second, mode);
      client.Lock(first, mode);
    }
    // The ages are read with both locks held, so the later client adds to the earlier one's
    // result: 0 becomes 10 and then 20, 1 becomes 11 and then 21.
    for (const RvOid person : people) client.Set(person, "age", client.Integer(person, "age") + 10);
    client.Commit();
    return status == RAVONEL_SUCCESS;
  };
  auto other = std::async(std::launch::async, raise_ages, people[1], people[0]);
  const bool first_won = raise_ages(people[0], people[1]);
  // Exactly one of the two got its second lock at the first attempt.
  EXPECT_NE(first_won, other.get());

  client_.Begin();
  EXPECT_EQ(client_.Integer(people[0], "age"), 20);
  EXPECT_EQ(client_.Integer(people[1], "age"), 21);
}

// The commit goes out behind the update that deadlocks; the second time, so does the start of the
// update's stream.
TEST_F(TransactionTest, ADeadlockInTheCommitAbortsAndKeepsItsMessage) {
  const RvOid person = StorePeople(1)[0];
  // Both connections serve both rounds, since the second round depends on each having committed
  // before.
  Client one(server_.name());
  Client other(server_.name());
  for (int32_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    for (Client* client : {&one, &other}) {
      client->Begin();
      // Both clients have read the age before either commits, so each update waits for the other's
      // read lock.
      client->Set(person, "age", client->Integer(person, "age") + 1);
    }
    auto racing = std::async(std::launch::async, [&] { return other.TryCommit(); });
    const sts_status first = one.TryCommit();
    EXPECT_THAT((std::array{first, racing.get()}),
                UnorderedElementsAre(RAVONEL_SUCCESS, RAVONEL_DEADLOCKABORT));

    // Either client may lose, so the loser is found from the status. Its transaction is gone, and
    // it must begin a new one.
    Client& loser = first == RAVONEL_SUCCESS ? other : one;
    EXPECT_EQ(loser.state(), RV_STATE_CONNECTED);
    EXPECT_THAT(loser.error(), HasSubstr("DEADLOCKABORT"));
    loser.Begin();
    // Only the winner's increment counts, so the age equals the round: 1, then 2.
    EXPECT_EQ(loser.Integer(person, "age"), round);
    loser.Abort();
  }
}

// The commit goes out behind the update without waiting for it, so the server must refuse it when
// the update fails; the transaction stays, and commits once the lock is free. The first commit of
// a connection waits for the start of its stream, later ones send it with the rest.
TEST_F(TransactionTest, AnUpdateThatWaitsInVainKeepsTheCommitBehindItFromCommitting) {
  const RvOid person = StorePeople(1)[0];
  Client writer(server_.name());
  // With no waiting time, a lock conflict is answered at once and the test need not sit out a
  // delay.
  writer.SetOption(RV_LOCK_WAIT_TIME, 0);
  Client reader(server_.name());
  for (const int32_t age : {10, 20}) {
    SCOPED_TRACE(age);
    writer.Begin();
    const int32_t before = writer.Integer(person, "age");
    writer.Set(person, "age", age);
    reader.Begin();
    EXPECT_EQ(reader.Integer(person, "age"), before);  // and it keeps the read lock

    ASSERT_ANSWER(writer, RAVONEL_WRITEWAITTIME, writer.TryCommit());
    ASSERT_EQ(writer.state(), RV_STATE_TRANNOMODIF);
    // The reader would see the new age here if the server had carried out the commit behind the
    // failed update.
    EXPECT_EQ(reader.Integer(person, "age"), before);
    reader.Abort();
    // Nothing is set again: the transaction kept its change through the refusal.
    writer.Commit();

    reader.Begin();
    EXPECT_EQ(reader.Integer(person, "age"), age);
    reader.Abort();
  }
}

// The commit is blocked in turn at an update in each chunk of its stream and at a deletion.
TEST_F(TransactionTest, ACommitRepeatedAfterLockWaitsStoresEveryChangeOnce) {
  const Oids people = StorePeople(400);
  const RvOid doomed = people.back();
  const Oids survivors(people.begin(), people.end() - 1);
  client_.Begin();
  const RvOid company = AddCompany(client_);
  client_.Commit();

  client_.SetOption(RV_LOCK_WAIT_TIME, 0);
  client_.Begin();
  for (const RvOid person : survivors) {
    // 399 names of 500 characters come to 199,500, enough to spread the updates over several
    // chunks.
    client_.Set(person, "name", std::string(500, 'n'));
    client_.Link(person, "employer", company);
  }
  const RvOid newcomer = AddPerson(client_, 1000);
  client_.Remove(doomed);

  // A list builds each client in place and never moves it, so the references stay valid as more
  // are added.
  std::list<Client> readers;
  for (const RvOid blocked : {people[0], people[200], people[201], people[398], doomed}) {
    Client& reader = readers.emplace_back(server_.name());
    reader.Begin();
    reader.Lock(blocked, RVREAD);
  }
  for (Client& reader : readers) {
    ASSERT_ANSWER(client_, RAVONEL_WRITEWAITTIME, client_.TryCommit());
    ASSERT_EQ(client_.state(), RV_STATE_TRANNOMODIF);
    // Each pass frees one more object, so the commit is refused five times, each time at a
    // different place, and the sixth attempt goes through.
    reader.Abort();
  }
  client_.Commit();

  Client witness(server_.name());
  witness.Begin();
  Oids everyone = survivors;
  everyone.push_back(newcomer);
  EXPECT_THAT(witness.Instances("Person"), UnorderedElementsAreArray(everyone));
  // A link sent again by a repeated attempt would show up as a duplicate, and a lost one as a gap.
  EXPECT_EQ(witness.Successors(company, "staff"), survivors);
  for (const RvOid person : survivors) {
    ASSERT_EQ(witness.String(person, "name").size(), 500u);
    ASSERT_THAT(witness.Successors(person, "employer"), ElementsAre(company));
  }
}

TEST_F(TransactionTest, AFailedCheckNamesTheObjectWhichCanThenBeCorrected) {
  client_.Begin();
  AddCompany(client_);
  const RvOid untouched = client_.Create("Company");
  // The object has no title and is freed from memory, yet the commit must still check it, because
  // this transaction created it.
  client_.Check(RvCtxFreeNumObjects(client_, 1, &untouched));
  EXPECT_ANSWER(client_, RAVONEL_NONULLVALUE, client_.TryCommit());
  EXPECT_EQ(RvCtxGetInvalidObject(client_), untouched);
  // The failed check left the transaction open, so supplying the title is enough to let it commit.
  client_.Set(untouched, "title", "Late");
  client_.Commit();

  client_.Begin();
  EXPECT_EQ(client_.Count("Company"), 2u);
  EXPECT_EQ(client_.String(untouched, "title"), "Late");
}

TEST_F(TransactionTest, WhatChangesAfterAFailedCommitIsCheckedAndSentToo) {
  Client designer(server_.name(), DATA_DEFINITION);
  designer.Begin();
  designer.SetBoolean(age_attribute_, "RvNullable", 0);
  designer.DefineIndex("ByAge", person_class_, {age_attribute_}, /*unique=*/true);
  designer.Commit();
  StorePeople(1);

  client_.Begin();
  // The stored person has age 0 as well, which the unique index refuses.
  const RvOid twin = AddPerson(client_, 0);
  const RvOid company = AddCompany(client_);
  client_.Link(twin, "employer", company);
  EXPECT_ANSWER(client_, RAVONEL_INDEXKEYEXISTS, client_.TryCommit());
  EXPECT_THAT(client_.error(), HasSubstr("ByAge"));
  EXPECT_EQ(RvCtxGetInvalidObject(client_), twin);

  client_.Set(twin, "age", 1);
  // The company was already part of the refused attempt. Losing its title now must be noticed, so
  // the second commit has to repeat the checks instead of relying on the first.
  client_.Check(RvCtxRemoveValue(client_, company, "title"));
  EXPECT_ANSWER(client_, RAVONEL_NONULLVALUE, client_.TryCommit());
  client_.Set(company, "title", "Renamed");
  client_.Commit();

  client_.Begin();
  EXPECT_EQ(client_.Count("Person"), 2u);
  EXPECT_EQ(client_.Integer(twin, "age"), 1);
  EXPECT_EQ(client_.String(company, "title"), "Renamed");
  // The link went through three commit attempts and must still be there just once.
  EXPECT_THAT(client_.Successors(company, "staff"), ElementsAre(twin));
}

// SQL flushes before it runs a statement on the server, and forgets the objects after one that
// changes them.
TEST_F(TransactionTest, FlushedChangesAreStillCheckedAndNotSentTwice) {
  RvUserAppli& app = *appli_of(client_);
  for (const bool forget : {false, true}) {
    SCOPED_TRACE(forget);
    // The second round also forgets the flushed objects, so the later checks cannot rely on
    // finding them in memory.
    const auto flush = [&] {
      client_.Check(app.WritePendingChanges());
      if (forget) app.ForgetFlushedObjects();
    };
    const RvOid person = StorePeople(1)[0];
    client_.Begin();
    const RvOid untitled = client_.Create("Company");
    const RvOid passing = client_.Create("Company");
    client_.Link(person, "employer", untitled);
    flush();
    // Flushed changes are on the server but not committed, so the transaction still counts as
    // modified.
    EXPECT_FALSE(app.HasNoModifications());
    // This object has already been sent, so its removal must reach the server too; otherwise the
    // commit would find a second company without a title.
    client_.Remove(passing);
    client_.Set(person, "age", 5);
    flush();

    EXPECT_ANSWER(client_, RAVONEL_NONULLVALUE, client_.TryCommit());
    EXPECT_EQ(RvCtxGetInvalidObject(client_), untitled);
    client_.Set(untitled, "title", "Late");
    client_.Link(untitled, "staff", AddPerson(client_, 6));
    client_.Commit();

    client_.Begin();
    EXPECT_THAT(client_.Successors(person, "employer"), ElementsAre(untitled));
    // The flush stored the first link and the commit adds the second. A link sent twice would make
    // the list longer than two.
    EXPECT_THAT(client_.Successors(untitled, "staff"), ElementsAre(person, ::testing::_));
    EXPECT_EQ(client_.Integer(person, "age"), 5);
    client_.Commit();
  }
}

TEST_F(TransactionTest, AnObjectStoredByAFailedFlushCanStillBeRemoved) {
  Client rival(server_.name());
  rival.Begin();
  const RvOid first = AddPerson(rival, 1);
  rival.Check(appli_of(rival)->WritePendingChanges());  // holds the extent

  client_.SetOption(RV_LOCK_WAIT_TIME, 0);
  client_.Begin();
  const RvOid removed = AddPerson(client_, 2);
  // The rival's uncommitted person blocks the flush, which leaves the new object in doubt between
  // client and server.
  ASSERT_ANSWER(client_, RAVONEL_WRITEWAITTIME, appli_of(client_)->WritePendingChanges());
  client_.Remove(removed);
  const RvOid kept = AddPerson(client_, 3);
  // Has to come before the other commit, which with a waiting time of 0 would otherwise be refused
  // again.
  rival.Commit();
  client_.Commit();

  client_.Begin();
  EXPECT_THAT(client_.Instances("Person"), UnorderedElementsAre(first, kept));
  EXPECT_EQ(client_.Integer(kept, "age"), 3);
  EXPECT_ANSWER(client_, RAVONEL_OBJECTNOTFOUND, RvCtxPrint(client_, removed, stdout));
}

TEST_F(TransactionTest, ASchemaCommitThatIsRepeatedStillReachesOtherClients) {
  Client designer(server_.name(), DATA_DEFINITION);
  Client reader(server_.name(), DATA_DEFINITION);
  designer.SetOption(RV_LOCK_WAIT_TIME, 0);
  designer.Begin();
  designer.DefineAttribute(person_class_, "height", RV_INTEGER);
  reader.Begin();
  // The read lock on the class stands in the way of the schema change, so the designer's first
  // commit fails and its transaction stays open.
  reader.Lock(person_class_, RVREAD);
  EXPECT_ANSWER(designer, RAVONEL_WAITTIME, designer.TryCommit());
  reader.Abort();
  designer.Commit();

  client_.Begin();
  // Setting "height" by name works only if this client has learned of the attribute from the
  // repeated commit.
  client_.Set(client_.Create("Person"), "height", 180);
  client_.Commit();
}

TEST_F(TransactionTest, AFailedSchemaCheckAbortsAndQuotesItsCause) {
  client_.SetOption(RV_DATA_ACCESS_MODE, DATA_DEFINITION);
  client_.Begin();
  // The duplicate name is accepted for now and is refused only by the schema check at the commit.
  client_.DefineClass("Person");
  EXPECT_ANSWER(client_, RAVONEL_CHECKERRORABORT, client_.TryCommit());
  EXPECT_THAT(client_.error(), HasSubstr("validity check error: -RAVONEL-"));
  // The commit itself reports a general check error; the particular cause is asked for separately.
  // Unlike a failed check of an object's values, this one ends the transaction.
  EXPECT_EQ(RvCtxGetCheckErrorStatus(client_), RAVONEL_MULTIDEFINEDCLS);
  EXPECT_EQ(client_.state(), RV_STATE_CONNECTED);
  client_.Begin();
  // The name still leads to the original class, so nothing of the duplicate remained.
  EXPECT_EQ(client_.Class("Person"), person_class_);
}

}  // namespace
}  // namespace rv::test
