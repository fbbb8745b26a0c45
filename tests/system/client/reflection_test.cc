/*
 * Checks the calls that describe classes, objects, changed links and preallocated ids against the
 * small schema of PeopleTest. Schema changes go through a separate data definition client and are
 * committed before client_ begins the transaction that reads them. The RvCtx_ forms take the ids
 * of classes and relationships where their RvCtx counterparts take names. Results in allocated
 * arrays pass through Allocated, which copies and frees them, while other calls fill an array of
 * the caller's and use the count both for its room and for the result.
 */
#include "system/client/people_fixture.h"
#include "system/client/queries.h"

namespace rv::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;

using ReflectionTest = PeopleTest;

TEST_F(ReflectionTest, MembersAndNamespacesOfAClass) {
  Client designer(server_.name(), DATA_DEFINITION);
  designer.Begin();
  const RvOid space = designer.Create("RvNamespace");
  designer.Set(space, "RvName", "hr");
  const RvOid clerk = designer.DefineClass("Clerk", person_class_);
  designer.Link(clerk, "RvNamespaceClassOf", space);
  const RvOid desk = designer.DefineAttribute(clerk, "desk", RV_INTEGER, {.nullable = false});
  const RvOid index = designer.DefineIndex("by_desk", clerk, {desk}, false);
  // The dictionary is put on Person's age, not on an attribute of Clerk, so finding it through
  // Clerk below shows that it is inherited.
  const RvOid dictionary = designer.DefineDictionary("ages", age_attribute_, false);
  designer.Commit();

  RvOid found = 0;
  // client_ is connected but has begun nothing yet, and even a plain class lookup needs a
  // transaction or version.
  EXPECT_ANSWER(client_, RAVONEL_NOTRANORVERSION, RvCtxGetClass(client_, &found, "Person"));
  client_.Begin();
  // The five listing calls share one signature, so the type of the first serves as the parameter
  // type for them all.
  const auto list = [&](decltype(RvCtxMGetAllAttributes) call, const char* name) {
    return Allocated(
        client_, [&](uint32_t* count, RvOid** oids) { return call(client_, count, oids, name); });
  };
  // Names match whatever their case. Inherited attributes come before the class's own: name, whose
  // id the fixture does not keep, then age, then desk.
  EXPECT_THAT(list(RvCtxMGetAllAttributes, "HR.clerk"),
              ElementsAre(testing::_, age_attribute_, desk));
  EXPECT_THAT(list(RvCtxMGetAllSuperclasses, "hr.Clerk"),
              UnorderedElementsAre(person_class_, client_.Class("RvObject")));
  EXPECT_THAT(list(RvCtxMGetAllSubclasses, "Person"), ElementsAre(clerk));
  EXPECT_THAT(list(RvCtxMGetAllIndexes, "hr.Clerk"), ElementsAre(index));
  EXPECT_THAT(list(RvCtxMGetAllEntryPointDictionaries, "hr.Clerk"), ElementsAre(dictionary));

  RvOid two[2];
  // Clerk has three attributes and the array has room for two. The refusal says how many are
  // needed and sets the count to 0 rather than to a partial result.
  uint32_t count = 2;
  EXPECT_ANSWER(client_, RAVONEL_ARRAYTOOSMALL,
                RvCtx_GetAllAttributes(client_, &count, two, clerk));
  EXPECT_THAT(client_.error(), HasSubstr("3 elements needed"));
  EXPECT_EQ(count, 0u);
  client_.Check(RvCtx_MGetAllAttributes(client_, &count, nullptr, clerk));
  EXPECT_EQ(count, 3u);

  client_.Check(RvCtx_GetClassAttributeFromDictionary(client_, &found, dictionary, clerk));
  EXPECT_EQ(found, age_attribute_);
  client_.Check(RvCtx_GetAttributeType(client_, &found, desk));
  EXPECT_EQ(client_.Integer(found, "RvBasicType"), RV_INTEGER);
  // Each relationship is found only by the call for its own side: employer is a direct one,
  // RvIndexes an inverse one.
  EXPECT_ANSWER(client_, RAVONEL_NOSUCHCLASSREL,
                RvCtxGetClassInverseRelationship(client_, &found, "Person", "employer"));
  EXPECT_ANSWER(client_, RAVONEL_NOSUCHCLASSREL,
                RvCtxGetClassRelationship(client_, &found, "RvClass", "RvIndexes"));
  client_.Check(RvCtxGetClassInverseRelationship(client_, &found, "RvClass", "RvIndexes"));
  EXPECT_ANSWER(client_, RAVONEL_NOSUCHCLASSMETH,
                RvCtx_GetClassMethod(client_, &found, clerk, "hire"));

  client_.Check(RvCtxGetObjectNamespace(client_, &found, clerk));
  EXPECT_EQ(found, space);
  EXPECT_ANSWER(client_, RAVONEL_NONAMSPC, RvCtxGetObjectNamespace(client_, &found, person_class_));
  char* name = nullptr;
  client_.Check(RvCtxMGetObjectFullName(client_, &name, clerk));
  EXPECT_STREQ(name, "hr.Clerk");
  RvMFree(name);
  // A person is an instance and no schema object, so it has no full name to give.
  EXPECT_ANSWER(client_, RAVONEL_SCHOBJEXPECTED,
                RvCtxMGetObjectFullName(client_, &name, AddPerson(client_, 1)));
}

TEST_F(ReflectionTest, KindsAndClassesOfObjects) {
  const RvOid stored = StorePeople(1).at(0);
  client_.Begin();
  const RvOid created = AddCompany(client_);
  Oids oids = {created, stored, person_class_};
  // The array is both input and output: each id is replaced by that of its class, in the same
  // position. It works alike for an uncommitted object, a committed one and a class.
  client_.Check(RvCtxGetObjectsClasses(client_, oids.data(), 3));
  EXPECT_THAT(oids, ElementsAre(client_.Class("Company"), person_class_, client_.Class("RvClass")));

  // `predefined` is the expected answer of two calls, the predefined and the meta-schema one.
  // person_class_ is no instance of Person, being the class itself; `stored` is.
  struct {
    RvOid object;
    RvBoolean predefined, with_namespace, is_person;
  } const cases[] = {{client_.Class("RvClass"), 1, 1, 0},
                     {client_.Class("RvType"), 1, 0, 0},
                     {person_class_, 0, 0, 0},
                     {stored, 0, 0, 1}};
  for (const auto& c : cases) {
    RvBoolean answers[4];
    client_.Check(RvCtxIsPredefinedObject(client_, &answers[0], c.object));
    client_.Check(RvCtxIsMetaSchemaObject(client_, &answers[1], c.object));
    client_.Check(RvCtxIsWithNamespaceSchemaObject(client_, &answers[2], c.object));
    client_.Check(RvCtxIsInstanceOf(client_, &answers[3], c.object, "Person"));
    EXPECT_THAT(answers, ElementsAre(c.predefined, c.predefined, c.with_namespace, c.is_person));
  }
}

TEST_F(ReflectionTest, LinksShowWhatTheTransactionChanged) {
  const Oids people = StorePeople(4);
  client_.Begin();
  const RvOid company = AddCompany(client_);
  for (size_t i = 0; i < 3; ++i) client_.Link(company, "staff", people[i]);
  // Committing here makes the first three links the starting state, so that only the later unlink
  // and link count as changes.
  client_.Commit();

  client_.Begin();
  client_.Unlink(company, "staff", people[0]);
  client_.Link(company, "staff", people[3]);
  const auto links = [&](decltype(RvCtxMGetSuccessors) call, RvOid object, const char* name) {
    return Allocated(client_, [&](uint32_t* count, RvOid** oids) {
      return call(client_, count, oids, object, name);
    });
  };
  EXPECT_THAT(links(RvCtxMGetAddedSuccessors, company, "staff"), ElementsAre(people[3]));
  // The link was removed through staff but is asked for through employer: a change made on one
  // side shows on the other as well.
  EXPECT_THAT(links(RvCtxMGetRemovedSuccessors, people[0], "employer"), ElementsAre(company));

  RvOid employer = 0;
  client_.Check(RvCtxGetClassRelationship(client_, &employer, "Person", "employer"));
  RvOid found[3];
  // The array holds three, but the count claims room for two, which is what gets the call refused.
  uint32_t count = 2;
  EXPECT_ANSWER(client_, RAVONEL_ARRAYTOOSMALL,
                RvCtx_GetPredecessors(client_, &count, found, company, employer));
  client_.Check(RvCtx_GetPredecessors(client_, &count, found, company, employer));
  EXPECT_THAT(found, ElementsAre(people[1], people[2], people[3]));
  // employer starts at Person, so a company can be asked for its predecessors along it but not for
  // its successors.
  EXPECT_ANSWER(client_, RAVONEL_NOSUCHCLASSREL,
                RvCtx_GetSuccessors(client_, &count, found, company, employer));
}

TEST_F(ReflectionTest, PreallocatedIdsAreUsedFirstAndGoWithTheConnection) {
  const auto at_hand = [&] {
    uint32_t count = 0;
    client_.Check(RvCtxNumPreallocatedObjects(client_, &count));
    return count;
  };
  client_.Begin();
  uint32_t count = 25;
  client_.Check(RvCtxPreallocateObjects(client_, &count));
  AddPerson(client_, 1);
  count = 10;
  client_.Check(RvCtxPreallocateObjects(client_, &count));
  // The count asks for a number at hand, not for more: of 25 ids one went to the new person, and
  // as 24 already cover the 10 wanted, the answer is 24.
  EXPECT_EQ(count, 24u);
  client_.Commit();

  // Unused ids belong to the connection, so the same client finds none after connecting again.
  client_.Check(RvCtxDisconnectDatabase(client_));
  client_.Connect(server_.name());
  client_.Begin();
  EXPECT_EQ(at_hand(), 0u);
}

}  // namespace
}  // namespace rv::test
