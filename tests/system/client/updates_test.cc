// Successors, removal, the rules of the update calls and the check calls.
#include <fmt/core.h>

#include <map>
#include <random>

#include "system/client/people_fixture.h"

namespace rv::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::UnorderedElementsAreArray;

using UpdatesTest = PeopleTest;

// Builds the form in which error texts name an object, so a test can look for it inside a longer
// message. The id is in hexadecimal with its prefix: class "Person" and id 26 give "<Person
// 0x1a>".
std::string description(const char* class_name, RvOid object) {
  return fmt::format("<{} {:#x}>", class_name, object);
}

TEST_F(UpdatesTest, AnOrderedRelationshipKeepsItsOrderAndItsInverse) {
  const Oids p = StorePeople(4);
  client_.Begin();
  const RvOid company = AddCompany(client_);
  client_.Check(RvCtxAddSuccessor(client_, company, "staff", p[0], RVAPPEND));
  // Each call names a place in the list. Appending p[0] gives {p0}, RVFIRST puts p[1] before it,
  // and RVAFTER p[1] slips p[2] between them, which makes {p1, p2, p0}.
  client_.Check(RvCtxAddSuccessor(client_, company, "staff", p[1], RVFIRST));
  client_.Check(RvCtxAddSuccessor(client_, company, "staff", p[2], RVAFTER, p[1]));
  EXPECT_THAT(client_.Successors(company, "staff"), ElementsAre(p[1], p[2], p[0]));
  EXPECT_THAT(client_.Successors(p[0], "employer"), ElementsAre(company));
  client_.Commit();

  client_.Begin();
  EXPECT_THAT(client_.Successors(p[2], "employer"), ElementsAre(company));
  // RvCtxSetSuccessor moves an object that is already a successor and adds one that is not. Here
  // {p1, p2, p0} becomes {p2, p0, p1}, and the next call puts the new p[3] in front.
  client_.Check(RvCtxSetSuccessor(client_, company, "staff", p[1], RVAFTER, p[0]));
  client_.Check(RvCtxSetSuccessor(client_, company, "staff", p[3], RVFIRST));
  client_.Commit();

  client_.BeginVersion();
  EXPECT_THAT(client_.Successors(company, "staff"), ElementsAre(p[3], p[2], p[0], p[1]));
}

// Taking a successor away through the inverse and giving it back appends it, whether or not the far
// end had been read.
TEST_F(UpdatesTest, ASuccessorGivenBackThroughTheInverseGoesLast) {
  Client designer(server_.name(), DATA_DEFINITION);
  designer.Begin();
  const RvOid student = designer.DefineClass("Student");
  const RvOid course = designer.DefineClass("Course");
  designer.DefineRelationship({student, "takes", true}, {course, "takenBy", true});
  designer.Commit();

  for (const bool read_first : {false, true}) {
    SCOPED_TRACE(read_first ? "read first" : "not read");
    client_.Begin();
    const RvOid s = client_.Create("Student");
    const Oids k = {client_.Create("Course"), client_.Create("Course"), client_.Create("Course")};
    // The links are made in another order than the courses were created, so the expected list {k1,
    // k2, k0} can't come about by sorting on ids.
    for (const int i : {1, 2, 0}) client_.Link(s, "takes", k[i]);
    client_.Commit();

    client_.Begin();
    if (read_first) {
      EXPECT_THAT(client_.Successors(s, "takes"), ElementsAre(k[1], k[2], k[0]));
    }
    // k[1] stands first in the list, so a link that was put back in its old place would show. {k1,
    // k2, k0} shrinks to {k2, k0} and then grows to {k2, k0, k1}.
    client_.Unlink(k[1], "takenBy", s);
    client_.Link(k[1], "takenBy", s);
    client_.Commit();
    client_.BeginVersion();
    EXPECT_THAT(client_.Successors(s, "takes"), ElementsAre(k[2], k[0], k[1]));
    client_.EndVersion();
  }
}

// Each transaction starts with an empty cache, so many changes meet a far end that was never read.
TEST_F(UpdatesTest, RandomLinksAndRemovalsAgreeWithAModel) {
  // The fixed seed makes each run take the same steps, so the step number in a failure is enough
  // to reach it again.
  std::mt19937 random(1);
  Oids people = StorePeople(50);
  // The model maps each company to the people it should have as staff. A person may be in both
  // lists at once, because a link is decided for one company without a look at the other.
  std::map<RvOid, Oids> staff;
  client_.Begin();
  const Oids companies = {AddCompany(client_), AddCompany(client_)};

  for (int step = 0; step < 3000; ++step) {
    // This is a reference into the pool, so when the person is removed below, the replacement
    // takes over the slot and the pool stays at 50 live objects.
    RvOid& person = people[random() % people.size()];
    const RvOid company = companies[random() % companies.size()];
    // About three changes in four go through the person. They alter a company's staff from the
    // other end, without that list being asked for first.
    const bool from_person = random() % 4 != 0;
    if (random() % 40 == 0) {
      client_.Remove(person);
      // Removing an object has to take it out of the lists of both companies, though no call
      // unlinks it. The model does this by hand.
      for (auto& [unused, list] : staff) std::erase(list, person);
      person = AddPerson(client_, 0);
    } else if (random() % 300 == 0 && !staff[company].empty()) {
      // The branch needs a list with something in it, as RvCtxRemoveAllSuccessors answers
      // RAVONEL_NOSUCCESSORS for an empty one.
      client_.Check(RvCtxRemoveAllSuccessors(client_, company, "staff"));
      staff[company].clear();
    } else if (std::erase(staff[company], person)) {
      // std::erase has already updated the model, and its count tells which way to go: 1 means the
      // link existed and is now removed at either end, 0 means the last branch makes it.
      from_person ? client_.Unlink(person, "employer", company)
                  : client_.Unlink(company, "staff", person);
    } else {
      from_person ? client_.Link(person, "employer", company)
                  : client_.Link(company, "staff", person);
      staff[company].push_back(person);
    }

    // The comparison reads both ends, so it runs at about one step in fifteen. Doing it at each
    // step would leave few lists unread when they are changed.
    if (random() % 15 == 0) {
      ASSERT_THAT(client_.Successors(company, "staff"), UnorderedElementsAreArray(staff[company]))
          << "step " << step;
      // The employers are worked out by searching the model from the other end. If this step
      // replaced the person, the new id is in no list and the expected result is empty.
      Oids employers;
      for (const auto& [employer, list] : staff) {
        if (std::ranges::count(list, person)) employers.push_back(employer);
      }
      ASSERT_THAT(client_.Successors(person, "employer"), UnorderedElementsAreArray(employers))
          << "step " << step;
    }
    if (random() % 20 == 0) {
      client_.Commit();
      client_.Begin();
    }
  }
}

TEST_F(UpdatesTest, AnObjectIsLinkedToItselfOnceByItsOwnInverse) {
  Client designer(server_.name(), DATA_DEFINITION);
  designer.Begin();
  // The relationship is put together from schema objects here, because it has one end that serves
  // as both: its RvInverseRelationship is the relationship itself.
  const RvOid friends = designer.Create("RvRelationship");
  designer.Set(friends, "RvName", "friends");
  designer.Link(friends, "RvSuccessors", person_class_);
  designer.Link(friends, "RvInverseRelationship", friends);
  designer.Link(person_class_, "RvRelationships", friends);
  designer.Commit();

  const Oids p = StorePeople(2);
  client_.Begin();
  // p[0] is among its own new successors. The forward link and its inverse then fall in the same
  // list, and p[0] must still appear there once, which the comparison with exactly {p0, p1}
  // checks.
  client_.Check(RvCtxAddSuccessors(client_, p[0], "friends", 2, p[0], p[1]));
  client_.Commit();
  client_.Begin();
  EXPECT_THAT(client_.Successors(p[0], "friends"), UnorderedElementsAreArray(p));
  EXPECT_THAT(client_.Successors(p[1], "friends"), ElementsAre(p[0]));
  // The removal has to clean up p[1]'s list as well, which is read in a new transaction after the
  // commit.
  client_.Remove(p[0]);
  client_.Commit();
  client_.Begin();
  EXPECT_THAT(client_.Successors(p[1], "friends"), IsEmpty());
}

TEST_F(UpdatesTest, ManySuccessorsAreAddedAndRemoved) {
  const Oids people = StorePeople(20'000);
  client_.Begin();
  const RvOid company = AddCompany(client_);
  // This call takes the ids as an array with a count, where RvCtxAddSuccessors takes them as
  // separate arguments.
  client_.Check(RvCtxAddNumSuccessors(client_, company, "staff", people.size(), people.data()));
  client_.Commit();

  client_.Begin();
  // The vectors are compared element by element, so the order of all 20,000 must hold as well as
  // the membership.
  EXPECT_EQ(client_.Successors(company, "staff"), people);
  // The people stay, and each has an inverse link to the company that must go with it. The last
  // one stands for them below.
  client_.Remove(company);
  client_.Commit();
  client_.Begin();
  EXPECT_THAT(client_.Successors(people.back(), "employer"), IsEmpty());
}

TEST_F(UpdatesTest, ARefusedChangeOfSuccessorsChangesNothing) {
  const Oids p = StorePeople(3);
  // An id that belongs to no object. It gives RAVONEL_OBJECTNOTFOUND, unlike p[2], which is
  // removed in this transaction and gives RAVONEL_OBJECTDELETED.
  const RvOid missing = 0x7777777;
  client_.Begin();
  const RvOid company = AddCompany(client_);
  EXPECT_EQ(RvCtxRemoveAllSuccessors(client_, company, "staff"), RAVONEL_NOSUCCESSORS);
  client_.Link(company, "staff", p[0]);
  client_.Remove(p[2]);

  EXPECT_EQ(RvCtxAddSuccessor(client_, company, "staff", p[1], 4), RAVONEL_INVALWHERE);
  EXPECT_EQ(RvCtxAddSuccessor(client_, company, "staff", p[1], RVAFTER, 0), RAVONEL_NOSUCHSUCC);
  // In the calls with two objects, p[1] comes first and could be added by itself. A call that
  // linked objects one by one until it met the bad one would leave p[1] behind, and the last two
  // expectations would fail.
  EXPECT_EQ(RvCtxAddSuccessors(client_, company, "staff", 2, p[1], p[0]), RAVONEL_ALREADYSUCC);
  EXPECT_THAT(client_.error(), HasSubstr(description("Person", p[0])));
  EXPECT_EQ(RvCtxAddSuccessors(client_, company, "staff", 2, p[1], p[1]),
            RAVONEL_UNEXPECTEDDUPLICATES);
  EXPECT_EQ(RvCtxAddSuccessors(client_, company, "staff", 2, p[1], missing),
            RAVONEL_OBJECTNOTFOUND);
  EXPECT_EQ(RvCtxAddSuccessors(client_, company, "staff", 2, p[1], p[2]), RAVONEL_OBJECTDELETED);
  // A class is frozen for this client, so it can't gain the inverse link that a successor gets.
  EXPECT_EQ(RvCtxAddSuccessors(client_, company, "staff", 2, p[1], person_class_),
            RAVONEL_FROZENOBJECT);
  EXPECT_THAT(client_.error(), HasSubstr(description("RvClass \"Person\"", person_class_)));
  // The same rule for removal: p[0] is a successor and comes first, yet it must stay because the
  // second id is not one.
  EXPECT_EQ(RvCtxRemoveSuccessors(client_, company, "staff", 2, p[0], missing), RAVONEL_NOSUCHSUCC);
  EXPECT_EQ(RvCtxAddSuccessors(client_, company, "staff", 0), RAVONEL_INVALNB);
  // The calls with an underscore take the property by its id instead of its name. This one gets an
  // attribute where a relationship is needed.
  EXPECT_EQ(RvCtx_AddSuccessor(client_, company, age_attribute_, p[1], RVFIRST),
            RAVONEL_RELEXPECTED);
  client_.Commit();

  client_.Begin();
  // Looking after the commit, from both ends, shows that the refused calls left nothing behind
  // that the commit would have stored.
  EXPECT_THAT(client_.Successors(company, "staff"), ElementsAre(p[0]));
  EXPECT_THAT(client_.Successors(p[1], "employer"), IsEmpty());
}

TEST_F(UpdatesTest, CallsAreRefusedInTheWrongStateOrOnTheWrongObject) {
  const RvOid person = StorePeople(1).front();
  const int32_t age = 1;
  // Starts at a value other than 0, so the check further down shows that a refused creation clears
  // the id it was to fill.
  RvOid created = 1;
  EXPECT_EQ(RvCtxCreateObject(nullptr, &created, "Person"), RAVONEL_NULLPOINTER);
  EXPECT_EQ(RvCtxCreateObject(client_, &created, "Person"), RAVONEL_NOTRANS);
  EXPECT_EQ(created, 0u);
  EXPECT_EQ(RvCtxCheckObject(client_, person), RAVONEL_NOTRANORVERSION);

  client_.BeginVersion();
  // A version allows reading and checking but neither changes nor locks. The check of "employer"
  // below succeeds in the same state.
  EXPECT_EQ(RvCtxSetValue(client_, person, "age", RV_INTEGER, &age, 0), RAVONEL_NOTRANS);
  EXPECT_EQ(RvCtxLockObjects(client_, 1, person, RVREAD), RAVONEL_NOTRANS);
  EXPECT_EQ(RvCtxCheckProperty(client_, "employer", person), RAVONEL_SUCCESS);
  client_.EndVersion();

  client_.Begin();
  const RvOid company = AddCompany(client_);
  // The age attribute belongs to Person, so a company has no such attribute, whether the call
  // writes it or reads it.
  EXPECT_EQ(RvCtx_SetValue(client_, company, age_attribute_, RV_INTEGER, &age, 0),
            RAVONEL_NOSUCHCLASSATT);
  EXPECT_EQ(RvCtx_MGetValue(client_, company, age_attribute_, nullptr, nullptr, nullptr, nullptr),
            RAVONEL_NOSUCHCLASSATT);
  EXPECT_EQ(RvCtxRemoveObject(client_, person_class_), RAVONEL_FROZENOBJECT);
  // The arguments come in pairs of object and lock mode. The first pair is valid, and the mode 3
  // of the second is what gets refused.
  EXPECT_EQ(RvCtxLockObjects(client_, 2, person, RVREAD, company, 3), RAVONEL_INVALLOCK);
  // One more than the limit that the error names. There is room for a single id in "created", so
  // the test counts on the refusal coming before any id is stored.
  EXPECT_EQ(RvCtxCreateNumObjects(client_, 16266, &created, "Person"), RAVONEL_EXCEEDSLIMIT);
  EXPECT_THAT(client_.error(), HasSubstr("16266 exceeds limit of 16265"));
  EXPECT_EQ(RvCtx_CheckProperty(client_, person_class_, person), RAVONEL_PROPERTYEXPECTED);
  // None of the refusals ended the transaction.
  EXPECT_EQ(client_.state(), RV_STATE_TRANSACTION);
}

TEST_F(UpdatesTest, ADefinitionTransactionChangesTheSchemaOrInstancesButNotBoth) {
  const RvOid person = StorePeople(1).front();
  Client designer(server_.name(), DATA_DEFINITION);
  RvOid created = 0;
  designer.Begin();
  // Were this failed call to count as a change to instances, the class definition that follows
  // would be refused.
  EXPECT_EQ(RvCtxRemoveValue(designer, person, "name"), RAVONEL_NOVALUE);  // decides nothing
  // The first change that takes effect settles the kind of the transaction. From here on it is a
  // schema change, so changes to a person are refused, while the next transaction starts with an
  // instance and refuses the schema calls.
  designer.DefineClass("Pet");
  EXPECT_EQ(RvCtxRemoveValue(designer, person, "age"), RAVONEL_INVALMODIF);
  EXPECT_EQ(RvCtxCreateObject(designer, &created, "Person"), RAVONEL_INVALMODIF);
  designer.Commit();

  designer.Begin();
  designer.Create("Pet");
  EXPECT_EQ(RvCtxCreateObject(designer, &created, "RvClass"), RAVONEL_INVALMODIF);
  EXPECT_EQ(RvCtxRemoveObject(designer, age_attribute_), RAVONEL_INVALMODIF);
  designer.Commit();

  designer.Begin();
  // The creation itself is let through here, and it is the commit that refuses an instance of this
  // class.
  designer.Create("RvObject");
  EXPECT_ANSWER(designer, RAVONEL_NOINSTANCECLS, designer.TryCommit());
}

TEST_F(UpdatesTest, AFailedCheckNamesTheObjectAndTheTransactionCanBeMended) {
  client_.Begin();
  const RvOid person = AddPerson(client_, 30);
  const RvOid company = client_.Create("Company");
  EXPECT_EQ(RvCtxCheckAttribute(client_, "title", company), RAVONEL_NONULLVALUE);
  EXPECT_EQ(RvCtxCheckObject(client_, company), RAVONEL_NONULLVALUE);
  // The check calls report the missing title but don't record the object. A commit that fails
  // does, as the next lines show.
  EXPECT_EQ(RvCtxGetInvalidObject(client_), 0u);
  EXPECT_ANSWER(client_, RAVONEL_NONULLVALUE, client_.TryCommit());
  EXPECT_EQ(RvCtxGetInvalidObject(client_), company);
  client_.Set(company, "title", "Initech");

  // Set accepts a string for the integer age. The type is judged by the checks and by the commit,
  // so a wrong value can still be replaced in time.
  client_.Set(person, "age", "thirty");
  EXPECT_EQ(RvCtxCheckProperty(client_, "age", person), RAVONEL_INVALATTTYPE);
  client_.Set(person, "age", 30);
  // The employer must be a company, and here it is the person itself. The link is accepted too and
  // refused later, until it is taken away.
  client_.Link(person, "employer", person);
  EXPECT_EQ(RvCtxCheckRelationship(client_, "employer", person), RAVONEL_INVALSUCCESSOR);
  EXPECT_ANSWER(client_, RAVONEL_INVALSUCCESSOR, client_.TryCommit());
  client_.Unlink(person, "employer", person);
  client_.Commit();

  client_.Begin();
  client_.Check(RvCtxRemoveValue(client_, company, "title"));
  EXPECT_ANSWER(client_, RAVONEL_NONULLVALUE, client_.TryCommit());
  // Removing the object mends the transaction just as well as giving the title back, since no
  // company without a title is left.
  client_.Remove(company);
  client_.Commit();
}

// A company's number is the key, and a person's age serves as the foreign key.
TEST_F(UpdatesTest, TheServerLinksStoredObjectsByKey) {
  Client designer(server_.name(), DATA_DEFINITION);
  designer.Begin();
  const RvOid company_class = designer.Class("Company");
  const RvOid number = designer.DefineAttribute(company_class, "number", RV_INTEGER);
  const RvOid job_class = designer.DefineClass("Job");
  const RvOid job_age = designer.DefineAttribute(job_class, "jobAge", RV_INTEGER);
  const RvOid job_number = designer.DefineAttribute(job_class, "jobNumber", RV_INTEGER);
  designer.Commit();

  const Oids p = StorePeople(2);
  client_.Begin();
  const Oids c = {AddCompany(client_), AddCompany(client_)};
  // The companies get the numbers 0 and 1. The two jobs pair the ages 0 and 1 with the number 1
  // both times, so going through the jobs leads everyone to the second company.
  for (const int32_t i : {0, 1}) {
    client_.Set(c[i], "number", i);
    const RvOid job = client_.Create("Job");
    client_.Set(job, "jobAge", i);
    client_.Set(job, "jobNumber", 1);
  }
  RvOid employer = 0;
  client_.Check(RvCtxGetClassRelationship(client_, &employer, "Person", "employer"));
  client_.Commit();

  // The build has run by the time this is entered, since its status is an argument. Aborting
  // afterwards drops the links it made, so the next build starts from unlinked objects again.
  const auto expect_staff = [&](sts_status built, const Oids& first, const Oids& second) {
    EXPECT_EQ(built, RAVONEL_SUCCESS) << client_.error();
    EXPECT_THAT(client_.Successors(c[0], "staff"), UnorderedElementsAreArray(first));
    EXPECT_THAT(client_.Successors(c[1], "staff"), UnorderedElementsAreArray(second));
    EXPECT_THAT(client_.Successors(p[1], "employer"), ElementsAre(c[1]));
    client_.Abort();
    client_.Begin();
  };
  constexpr uint32_t kAny = UINT32_MAX;
  client_.Begin();
  // Number and age are matched directly: age 0 meets company 0 and age 1 meets company 1.
  expect_staff(RvCtx_BuildOneToManyRelationship(client_, employer, company_class, &number,
                                                person_class_, &age_attribute_, 1, 0, 1, 1, kAny),
               {p[0]}, {p[1]});
  // The match now goes through the jobs, from company number to job number and from job age to
  // person. Both jobs carry the number 1, so the first company gets nobody and the second gets
  // both.
  expect_staff(RvCtx_BuildOneToManyOrderedRelationship(client_, employer, company_class, &number, 1,
                                                       person_class_, &age_attribute_, 1, job_class,
                                                       &job_number, &job_age, 0, 0, 1, 1, kAny),
               {}, p);
  // The same jobs are used from the other end, with the person first and the company second, and
  // they must give the same links.
  expect_staff(RvCtx_BuildManyToManyRelationship(client_, employer, person_class_, &age_attribute_,
                                                 1, company_class, &number, 1, job_class, &job_age,
                                                 &job_number, 0, 0, 1, 0, kAny, 1, kAny),
               {}, p);

  // A key of no attributes matches nothing.
  EXPECT_ANSWER(client_, RAVONEL_INVALNB,
                RvCtx_BuildOneToManyRelationship(client_, employer, company_class, &number,
                                                 person_class_, &age_attribute_, 0, 0, 1, 1, kAny));
  EXPECT_ANSWER(client_, RAVONEL_INVALNB,
                RvCtx_BuildOneToManyOrderedRelationship(
                    client_, employer, company_class, &number, 1, person_class_, &age_attribute_, 0,
                    job_class, &job_number, &job_age, 0, 0, 1, 1, kAny));
  EXPECT_ANSWER(client_, RAVONEL_INVALNB,
                RvCtx_BuildManyToManyRelationship(client_, employer, person_class_, &age_attribute_,
                                                  0, company_class, &number, 1, job_class, &job_age,
                                                  &job_number, 0, 0, 1, 0, kAny, 1, kAny));
  EXPECT_THAT(client_.error(), HasSubstr("0 should be positive"));
}

TEST_F(UpdatesTest, ObjectsAreLockedByTheirEntryPoint) {
  Client designer(server_.name(), DATA_DEFINITION);
  designer.Begin();
  designer.DefineDictionary("ages", age_attribute_, false);
  designer.Commit();
  const Oids p = StorePeople(2);

  client_.Begin();
  // The key is passed as text although the age is an integer.
  const auto lock = [&](RvLock mode, const std::string& key) {
    return RvCtxLockObjectsFromEntryPoint(client_, mode, key.c_str(), "ages", "Person");
  };
  EXPECT_EQ(lock(3, "1"), RAVONEL_INVALLOCK);
  EXPECT_EQ(lock(RVWRITE, std::string(257, '1')), RAVONEL_INVALSTRINGSIZE);
  // This locks the person whose age is 1, which is p[1]. The designer's attempts below show that
  // p[0] stays free.
  EXPECT_ANSWER(client_, RAVONEL_SUCCESS, lock(RVWRITE, "1"));

  // Both clients run in this one thread, so a designer that waited for the lock would wait for a
  // holder that can't go on. With a wait time of 0 the conflict is answered at once.
  designer.SetOption(RV_LOCK_WAIT_TIME, 0);
  designer.Begin();
  EXPECT_ANSWER(designer, RAVONEL_SUCCESS, RvCtxLockObjects(designer, 1, p[0], RVWRITE));
  EXPECT_ANSWER(designer, RAVONEL_WAITTIME, RvCtxLockObjects(designer, 1, p[1], RVREAD));
}

}  // namespace
}  // namespace rv::test
