// Defining and changing a schema through the object calls.

#include <gmock/gmock.h>

#include <functional>

#include "support/client.h"
#include "support/server.h"

namespace rv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The names of the statuses in a message, as "CHECKERRORABORT INVALSUPCLASS".
std::string StatusNames(const std::string& message) {
  // Only the length of this prefix is used: the search below looks for the nine characters
  // "-RAVONEL-", then skips eleven, which also passes the one character at the question mark and
  // the dash after it.
  constexpr std::string_view kPrefix = "-RAVONEL-?-";
  std::string names;
  for (size_t at = 0; (at = message.find("-RAVONEL-", at)) != message.npos;) {
    at += kPrefix.size();
    // A name runs up to the next comma. Without a comma, find returns npos and substr stops at the
    // end of the message. For "-RAVONEL-E-NOSUCHCLASS, text" the name starts at offset 11 and the
    // result is "NOSUCHCLASS". The next search starts from that offset, so a message with two
    // statuses gives both names with a space between them.
    names += (names.empty() ? "" : " ") + message.substr(at, message.find(',', at) - at);
  }
  return names;
}

using Listing = sts_status (*)(RvContext, uint32_t*, RvOid**, const char*);

// Wraps the calls that allocate their result array themselves. The OIDs are copied before RvMFree
// releases the array, so the caller owns a plain list and has nothing to free. The order of the
// server's answer is kept, which the ElementsAre checks rely on.
Oids List(Client& client, Listing listing, const char* name) {
  uint32_t count = 0;
  RvOid* oids = nullptr;
  client.Check(listing(client, &count, &oids, name));
  const Oids list(oids, oids + count);
  RvMFree(oids);
  return list;
}

// One server with two clients: dba is opened with DATA_DEFINITION and makes the schema changes,
// user is opened without it and works with the result. Googletest builds a new fixture for each
// test, so OIDs and open transactions are not carried from one test to the next.
class SchemaChange : public ::testing::Test {
 protected:
  // Commits what `change` does; empty, or the names of the statuses that refused it.
  std::string Apply(const std::function<void()>& change) {
    // Begin stands outside the try block, so a failure to start a transaction is not mistaken for
    // a refused change.
    dba.Begin();
    try {
      change();
      dba.Commit();
      return "";
    } catch (const std::runtime_error& error) {
      // A refusal can leave the transaction open, as a refused commit does, or have ended it
      // already. The state decides whether there is still something to abort, so that the next
      // Apply can begin afresh.
      if (dba.state() != RV_STATE_CONNECTED) dba.Abort();
      return StatusNames(error.what());
    }
  }

  // Makes a bare object with a name and no links. Tests use it where they add the links
  // themselves, or where the missing links are the point, as with the "untyped" attribute.
  RvOid Named(const char* class_name, const char* name) {
    const RvOid object = dba.Create(class_name);
    dba.Set(object, "RvName", name);
    return object;
  }
  // A parent of 0 means that no link is made and the namespace stays at the top level.
  RvOid DefineNamespace(const char* name, RvOid parent = 0) {
    const RvOid defined = Named("RvNamespace", name);
    if (parent) dba.Link(defined, "RvNamespaceOf", parent);
    return defined;
  }
  // Needs an attribute that already has its type, since at(0) throws on an empty list. The type is
  // an object of its own: settings such as RvMaxSize and RvBasicType are changed on it, not on the
  // attribute.
  RvOid TypeOf(RvOid attribute) { return dba.Successors(attribute, "RvAttributeType").at(0); }
  RvOid InverseOf(RvOid relationship) {
    return dba.Successors(relationship, "RvInverseRelationship").at(0);
  }

  // The order of these members matters. Both clients take the server's name while they are
  // constructed, so the server must come first; being destroyed in reverse order, the clients go
  // before it.
  TestServer server;
  Client dba{server.name(), DATA_DEFINITION};
  Client user{server.name()};
};

// The user client connected before these classes existed, so every lookup below also shows that it
// picks up a schema committed after it connected.
TEST_F(SchemaChange, AnEarlierClientUsesADiamondOfClassesInANamespace) {
  RvOid a, b, top, left, right, bottom, id, l, r, own, likes, index;
  const auto define = [&] {
    a = DefineNamespace("a");
    b = DefineNamespace("b", a);
    dba.DefineClass("C");  // a namesake in the root namespace
    top = dba.DefineClass("Top");
    left = dba.DefineClass("Left", top);
    right = dba.DefineClass("Right", top);
    // Two classes are called C until the link to b takes this one out of the root namespace. The
    // change as a whole is still expected to commit.
    bottom = Named("RvClass", "C");
    dba.Link(bottom, "RvNamespaceClassOf", b);
    dba.Link(bottom, "RvSuperclasses", left);
    dba.Link(bottom, "RvSuperclasses", right);
    // The attributes are defined from the bottom of the diamond up: own, r, l, id. The listing
    // after the commit is id, l, r, own, so its order comes from the class hierarchy and not from
    // the order of creation.
    own = dba.DefineAttribute(bottom, "own", RV_INTEGER);
    r = dba.DefineAttribute(right, "r", RV_INTEGER);
    l = dba.DefineAttribute(left, "l", RV_INTEGER);
    id = dba.DefineAttribute(top, "id", RV_INTEGER, {.nullable = false});
    likes = dba.DefineRelationship({left, "likes"}, {right, "likedBy"});
    index = dba.DefineIndex("byId", top, {id}, /*unique=*/true);
    // Inside the transaction only the set of attributes is checked; their order is checked after
    // the commit, through the other client.
    EXPECT_THAT(List(dba, RvCtxMGetAllAttributes, "a.b.C"), UnorderedElementsAre(id, l, r, own));
  };
  // The OIDs used below are assigned inside define, so a refusal has to end the test here.
  ASSERT_EQ(Apply(define), "");

  user.Begin();
  // Names are found regardless of case, in the namespaces of the path as well as in the class
  // name.
  EXPECT_EQ(user.Class("A.B.c"), bottom);
  EXPECT_THAT(List(user, RvCtxMGetAllAttributes, "a.b.C"), ElementsAre(id, l, r, own));
  // The walk goes depth first: left, then its superclass Top, then RvObject, and only then right.
  // Top and RvObject can be reached again through right but are listed once. The subclasses of Top
  // follow the same rule, with C listed under left only.
  EXPECT_THAT(List(user, RvCtxMGetAllSuperclasses, "a.b.C"),
              ElementsAre(left, top, user.Class("RvObject"), right));
  EXPECT_THAT(List(user, RvCtxMGetAllSubclasses, "Top"), ElementsAre(left, bottom, right));
  // The index is defined on Top, and C inherits it.
  EXPECT_THAT(List(user, RvCtxMGetAllIndexes, "a.b.C"), ElementsAre(index));
  EXPECT_THAT(List(user, RvCtxMGetAllSubnamespaces, "a"), ElementsAre(b));
  EXPECT_THAT(user.Instances("RvObject"), ::testing::Contains(a));

  RvOid found = 0;
  // The status tells which part of a path failed: a.x is no namespace, whereas a is one that holds
  // no class C.
  EXPECT_ANSWER(user, RAVONEL_NOSUCHNAMSPC, RvCtxGetClass(user, &found, "a.x.C"));
  EXPECT_THAT(user.error(), ::testing::HasSubstr("\"a.x.C\""));
  EXPECT_ANSWER(user, RAVONEL_NOSUCHCLASS, RvCtxGetClass(user, &found, "a.C"));
  // The limit for a name passed here is 256 characters. At 256 the name is merely unknown, and at
  // 257 its size is refused.
  EXPECT_ANSWER(user, RAVONEL_NOSUCHCLASS,
                RvCtxGetClass(user, &found, std::string(256, 'x').c_str()));
  EXPECT_ANSWER(user, RAVONEL_INVALSTRINGSIZE,
                RvCtxGetClass(user, &found, std::string(257, 'x').c_str()));
  EXPECT_ANSWER(user, RAVONEL_INVALCREATION, RvCtxCreateObject(user, &found, "RvClass"));

  // Class C inherits likes from left and likedBy from right, so one object can stand at both ends
  // of the relationship. The id has to be set before the commit because it is not nullable.
  const RvOid object = user.Create("a.b.C");
  int32_t key = 7;
  user.Set(object, "id", key);
  user.Link(object, "likes", object);
  user.Commit();

  user.Begin();
  EXPECT_THAT(user.Successors(object, "likedBy"), ElementsAre(object));
  // Each criterion is passed as the address of its value. The count goes in as the capacity of the
  // result, here the single OID in found. The index belongs to Top but finds an instance of C.
  void* const criteria[] = {&key};
  uint32_t count = 1;
  user.Check(RvCtxGetObjectsFromIndex(user, &count, &found, criteria, 1, "byId", nullptr));
  EXPECT_EQ(found, object);
}

TEST_F(SchemaChange, ANamespaceListsItsSubtreeDepthFirst) {
  RvOid a, b1, c, b2;
  const auto define = [&] {
    a = DefineNamespace("a");
    b1 = DefineNamespace("b1", a);
    c = DefineNamespace("c", b1);
    b2 = DefineNamespace("b2", a);
  };
  ASSERT_EQ(Apply(define), "");

  user.Begin();
  // The tree is a with b1 and b2 below it, and c below b1. A walk by levels would give b1, b2, c;
  // depth first gives b1, c, b2. The namespace asked about is not in its own list, so a leaf gives
  // an empty one.
  EXPECT_THAT(List(user, RvCtxMGetAllSubnamespaces, "a"), ElementsAre(b1, c, b2));
  EXPECT_THAT(List(user, RvCtxMGetAllSubnamespaces, "a.b1.c"), IsEmpty());
  // Room for two where three are needed: the call fails, and its message states the size that
  // would have been enough.
  RvOid two[2];
  uint32_t count = 2;
  EXPECT_ANSWER(user, RAVONEL_ARRAYTOOSMALL, RvCtxGetAllSubnamespaces(user, &count, two, "a"));
  EXPECT_THAT(user.error(), ::testing::HasSubstr("3 elements needed"));
  char* name = nullptr;
  user.Check(RvCtxMGetObjectFullName(user, &name, c));
  EXPECT_STREQ(name, "a.b1.c");
  RvMFree(name);
}

// No class is given taggedBy as a relationship of its own. It exists only as the inverse of tags,
// and because tags takes any object, taggedBy becomes usable on Photo.
TEST_F(SchemaChange, ARelationshipOfNoClassIsReachedAsAnInverse) {
  RvOid tagged_by;
  const auto define = [&] {
    const RvOid tag = dba.DefineClass("Tag");
    dba.DefineClass("Photo");
    // Without a successor class it takes any object.
    const RvOid tags = Named("RvRelationship", "tags");
    dba.Link(tag, "RvRelationships", tags);
    tagged_by = Named("RvRelationship", "taggedBy");
    dba.Link(tagged_by, "RvSuccessors", tag);
    dba.Link(tags, "RvInverseRelationship", tagged_by);
  };
  ASSERT_EQ(Apply(define), "");
  // Photo has no property of its own with this name, but the inverse that reaches it occupies the
  // name all the same.
  EXPECT_EQ(Apply([&] { dba.DefineAttribute(dba.Class("Photo"), "taggedBy", RV_INTEGER); }),
            "MULTIDEFINEDPROP");

  user.Begin();
  EXPECT_THAT(List(user, RvCtxMGetAllInverseRelationships, "Photo"), ElementsAre(tagged_by));
  const RvOid tag = user.Create("Tag");
  const RvOid photo = user.Create("Photo");
  user.Link(tag, "tags", photo);
  EXPECT_THAT(user.Successors(photo, "taggedBy"), ElementsAre(tag));
  user.Commit();
}

// Person, whose only instance is an Employee; Company, with one instance; and Empty, with none.
class PopulatedSchema : public SchemaChange {
 protected:
  // Most of these settings are baselines for the cases below: a size of 10, a precision and scale
  // of 10 and 2, and a maximum of 5 are what the tests widen or narrow. Changing one here changes
  // which cases are refused.
  void SetUp() override {
    const auto define = [&] {
      outer = DefineNamespace("outer");
      inner = DefineNamespace("inner", outer);
      person = dba.DefineClass("Person");
      employee = dba.DefineClass("Employee", person);
      company = dba.DefineClass("Company");
      empty = dba.DefineClass("Empty");
      name = dba.DefineAttribute(person, "name", RV_STRING, {.max_size = 10});
      age = dba.DefineAttribute(person, "age", RV_INTEGER);
      salary = dba.DefineAttribute(employee, "salary", RV_NUMERIC);
      dba.SetIntegers(TypeOf(salary), "RvPrecisionScale", {10, 2});
      code = dba.DefineAttribute(company, "code", RV_INTEGER, {.nullable = false});
      // With a default, the Company created below can be committed without a code although the
      // attribute is not nullable.
      dba.Set(code, "RvDefaultValue", 0);
      motto = dba.DefineAttribute(company, "motto", RV_STRING);
      works_for = dba.DefineRelationship({.owner = person, .name = "worksFor", .maximum = 5},
                                         {company, "staff"});
      by_code = dba.DefineIndex("byCode", company, {code}, /*unique=*/false);
      mottos = dba.DefineDictionary("mottos", motto, /*unique=*/false);
    };
    // A fatal failure in SetUp keeps the body of the test from running, so tests do not start with
    // OIDs that were never assigned.
    ASSERT_EQ(Apply(define), "");
    user.Begin();
    // The instance is an Employee, not a Person, so the cases that change Person show that
    // instances of subclasses count too.
    ada = user.Create("Employee");
    user.Set(ada, "name", "Ada");
    user.Link(ada, "worksFor", user.Create("Company"));
    user.Commit();
  }

  RvOid Attribute(const char* attribute_name) {
    RvOid found = 0;
    dba.Check(RvCtxGetAttribute(dba, &found, attribute_name));
    return found;
  }

  RvOid outer, inner, person, employee, company, empty;
  RvOid name, age, salary, code, motto, works_for, by_code, mottos, ada;
};

// Statuses are written as StatusNames returns them, and an empty string means that the change is
// accepted. The functions capture the fixture and the test's locals by reference, so they may run
// only while that test does.
struct Refusal {
  std::string statuses;
  std::function<void()> change;
};

// These refusals come from the call that makes the change, not from the commit. The daemon's abort
// is reported first, so two names are expected, for example "CHECKERRORABORT INVALSUPCLASS".
TEST_F(PopulatedSchema, DaemonsAbortAChangeThatCannotBeMadeGood) {
  const Refusal refusals[] = {
      {"INVALSUPCLASS", [&] { dba.Link(person, "RvSuperclasses", employee); }},
      {"INVALSUPCLASS", [&] { dba.Link(empty, "RvSuperclasses", empty); }},
      {"CLASSEXPECTED", [&] { dba.Link(empty, "RvSuperclasses", age); }},
      {"INVALUPNAMSPC", [&] { dba.Link(outer, "RvNamespaceOf", inner); }},
      {"NAMSPCEXPECTED", [&] { dba.Link(empty, "RvNamespaceClassOf", person); }},
      {"CLASSEXISTS", [&] { dba.Set(empty, "RvName", "PERSON"); }},
      {"MULTIDEFINEDCLS", [&] { dba.DefineClass("Person"); }},
      {"NAMSPCEXISTS", [&] { DefineNamespace("inner", outer); }},
      {"NAMSPCEXISTS", [&] { DefineNamespace("outer"); }},
      {"MULTIDEFINEDIDX", [&] { dba.DefineIndex("byCode", company, {code}, false); }},
      {"METASCHEMAOBJECT", [&] { dba.Set(dba.Class("RvClass"), "RvName", "Klass"); }},
      {"METASCHEMAOBJECT", [&] { dba.Remove(dba.Class("RvMethod")); }},
      {"METASCHEMAOBJECT", [&] { dba.DefineAttribute(dba.Class("RvObject"), "x", RV_INTEGER); }},
      {"INVALPROPREMOVE",
       [&] { dba.Unlink(dba.Class("RvMethod"), "RvAttributes", Attribute("RvStatic")); }},
      {"INVALNAMEFMT", [&] { dba.DefineClass("1st"); }},
      {"INVALNAMEFMT", [&] { dba.DefineClass("a-b"); }},
      {"INVALNAMESIZE", [&] { dba.DefineClass(""); }},
      {"INVALATTMODIF2", [&] { dba.DefineAttribute(empty, "x", 70); }},
      {"INVALCARDINALITY",
       [&] {
         // The minimum is above the maximum.
         dba.SetIntegers(works_for, "RvCardinality", {3, 2});
       }},
      {"INVALCARDINALITY",
       [&] {
         // A maximum of zero is refused too, although it is not below the minimum.
         dba.SetIntegers(works_for, "RvCardinality", {0, 0});
       }},
      {"MULTIDEFINEDPROP", [&] { dba.DefineAttribute(person, "SALARY", RV_INTEGER); }},
      {"MULTIDEFINEDPROP", [&] { dba.Set(age, "RvName", "salary"); }},
      {"MULTIDEFINEDPROP", [&] { dba.Set(salary, "RvName", "worksFor"); }},
      {"MULTIDEFINEDPROP",
       [&] {
         // Person has no salary itself, but its subclass Employee does. With Empty above Person,
         // Employee would have the name twice, once inherited and once its own, so the link is
         // refused and not the definition of the attribute.
         dba.DefineAttribute(empty, "salary", RV_INTEGER);
         dba.Link(person, "RvSuperclasses", empty);
       }},
      {"CLASSWITHINSTANCES", [&] { dba.Remove(employee); }},
      {"INVALCLASSMODIF9", [&] { dba.Link(person, "RvSuperclasses", company); }},
      {"INVALATTMODIF6", [&] { dba.Set(TypeOf(code), "RvBasicType", RV_ANY); }},
      {"INVALATTMODIF6", [&] { dba.Set(code, "RvDefaultValue", 1); }},
      {"INVALATTMODIF7", [&] { dba.Set(TypeOf(motto), "RvCharacterEncoding", RV_UTF16); }},
      {"INVALINDEXMODIF1", [&] { dba.SetBoolean(by_code, "RvUniqueKey", 1); }},
      {"INVALINDEXMODIF2", [&] { dba.Link(by_code, "RvClasses", person); }},
      {"INVALINDEXMODIF3", [&] { dba.Unlink(by_code, "RvClasses", company); }},
      {"INVALINDEXMODIF4", [&] { dba.Link(by_code, "RvCriteria", motto); }},
      {"INVALINDEXMODIF5", [&] { dba.Remove(code); }},
      {"INVALEPDICTMODIF", [&] { dba.SetBoolean(mottos, "RvCaseSensitive", 1); }},
  };
  RvVersion before = 0;
  RvVersion after = 0;
  dba.Check(RvCtxGetSchemaVersion(dba, &before));
  for (const Refusal& refusal : refusals) {
    // Cases share the schema from SetUp and run one after another, so each has to leave it as it
    // was. The pointer difference gives the position in the table, counted from 0.
    EXPECT_EQ(Apply(refusal.change), "CHECKERRORABORT " + refusal.statuses)
        << "case " << &refusal - refusals;
  }
  // The check status outlasts the aborted transaction. It belongs to the last case in the table,
  // so a new last case needs its status here as well.
  EXPECT_ANSWER(dba, RAVONEL_INVALEPDICTMODIF, RvCtxGetCheckErrorStatus(dba));
  dba.Check(RvCtxGetSchemaVersion(dba, &after));
  // Not one of the refused changes may count as a new version of the schema.
  EXPECT_EQ(after, before);
}

// Here the calls themselves go through and the commit refuses the result, so the expected text
// lacks the CHECKERRORABORT of the previous test. Apply then aborts what the refused commit left
// open.
TEST_F(PopulatedSchema, TheCommitRefusesWhatIsIncompleteOrWouldInvalidateInstances) {
  // Gives age the type object of motto, turning an integer attribute into a string one without
  // touching either type. The old type is unlinked first, so that age does not have two types at
  // once.
  const auto replace_type = [&] {
    dba.Unlink(age, "RvAttributeType", TypeOf(age));
    dba.Link(age, "RvAttributeType", TypeOf(motto));
  };
  // Puts a text default on an integer attribute. The status depends on the owner: for Empty,
  // without instances, it is INVALATTMODIF5; for Person, whose subclass has one, it is
  // INVALCLASSMODIF2.
  const auto add_default = [&](RvOid owner) {
    dba.Set(dba.DefineAttribute(owner, "x", RV_INTEGER), "RvDefaultValue", "text");
  };
  const auto make_automatic = [&] {
    dba.SetBoolean(works_for, "RvAutomatic", 1);
    dba.SetBoolean(InverseOf(works_for), "RvAutomatic", 1);
  };
  // Person would inherit an attribute that is neither nullable nor given a default, and the stored
  // Employee has no value for it. Empty as a superclass without such an attribute is accepted in a
  // later test.
  const auto add_superclass = [&] {
    dba.DefineAttribute(empty, "x", RV_INTEGER, {.nullable = false});
    dba.Link(person, "RvSuperclasses", empty);
  };
  // Indexes a UTF-16 attribute. The status depends on the function: the full-text one is refused
  // as a function, the plain one for its character set.
  const auto add_wide_dictionary = [&](const char* function) {
    const RvOid text = dba.DefineAttribute(empty, "x", RV_STRING);
    dba.Set(TypeOf(text), "RvCharacterEncoding", RV_UTF16);
    dba.DefineDictionary("d", text, false, function);
  };
  const Refusal refusals[] = {
      {"NONULLVALUE", [&] { dba.Create("RvClass"); }},
      {"INVALSUCCSNB", [&] { Named("RvAttribute", "untyped"); }},
      {"INVALSUCCSNB", [&] { Named("RvRelationship", "oneWay"); }},
      {"INVALSUCCSNB", [&] { dba.Remove(InverseOf(works_for)); }},
      {"INVALNUMFORMAT",
       [&] {
         // Empty has no instances, so it is the format itself that is refused; 10 and 2 are
         // accepted in SetUp.
         dba.SetIntegers(TypeOf(dba.DefineAttribute(empty, "x", RV_NUMERIC)), "RvPrecisionScale",
                         {20, 2});
       }},
      {"INVALATTMODIF5", [&] { add_default(empty); }},
      {"INVALATTMODIF8", [&] { dba.Link(empty, "RvAttributes", age); }},
      {"INVALRELMODIF6", [&] { dba.Link(empty, "RvRelationships", works_for); }},
      {"INVALRELMODIF4",
       [&] {
         // Without this setting, the second owner is refused with INVALRELMODIF6, as in the case
         // above. With it, the commit gets as far as another refusal.
         dba.SetBoolean(works_for, "RvSharable", 1);
         dba.Link(empty, "RvRelationships", works_for);
       }},
      {"INVALRELMODIF7", make_automatic},
      {"INCOMPATDICTFN", [&] { add_wide_dictionary("make-full-text-entry"); }},
      {"INCOMPATDICTCS", [&] { add_wide_dictionary("MAKE-ENTRY"); }},
      {"DICTFNNOTNULL", [&] { dba.DefineDictionary("d", name, /*unique=*/true); }},

      // From here on the instance of the subclass stands in the way.
      {"INVALSIZEMODIF", [&] { dba.Set(TypeOf(name), "RvMaxSize", 5); }},
      {"INVALATTMODIF1", [&] { dba.Set(TypeOf(name), "RvCharacterEncoding", RV_UTF16); }},
      {"INVALATTMODIF1", [&] { dba.Set(TypeOf(age), "RvBasicType", RV_LONG); }},
      {"INVALATTMODIF1", replace_type},
      {"INVALATTMODIF1",
       [&] {
         // Only the scale differs from the stored 10 and 2. SetUp gives the Employee no salary,
         // yet her existence is enough for the refusal.
         dba.SetIntegers(TypeOf(salary), "RvPrecisionScale", {10, 3});
       }},
      {"INVALATTMODIF1", [&] { dba.SetBoolean(age, "RvNullable", 0); }},
      {"INVALATTMODIF4", [&] { dba.DefineDictionary("d", name, false, "my-function"); }},
      {"INVALCLASSMODIF2",
       [&] { dba.DefineAttribute(person, "x", RV_INTEGER, {.nullable = false}); }},
      {"INVALCLASSMODIF2", add_superclass},
      {"INVALCLASSMODIF2", [&] { add_default(person); }},
      {"INVALCLASSMODIF4", [&] { dba.Unlink(person, "RvAttributes", age); }},
      {"INVALCLASSMODIF4", [&] { dba.Unlink(person, "RvRelationships", works_for); }},
      {"INVALCLASSMODIF4", [&] { dba.Unlink(employee, "RvSuperclasses", person); }},
      {"INVALCLASSMODIF5",
       [&] {
         // The existing Employee would need at least one successor in the new relationship and has
         // none.
         dba.DefineRelationship({.owner = person, .name = "r", .minimum = 1}, {empty, "i"});
       }},
      {"INVALCLASSMODIF11", [&] { dba.Link(person, "RvAttributes", Attribute("RvStatic")); }},
      {"INVALCARDMODIF",
       [&] {
         // The Employee already has one company and would meet the new minimum, but raising it is
         // refused while instances exist.
         dba.SetIntegers(works_for, "RvCardinality", {1, 5});
       }},
      {"INVALCARDMODIF",
       [&] {
         // The new maximum is measured against the stored 5 and not against the one company that
         // is linked.
         dba.SetIntegers(works_for, "RvCardinality", {0, 3});
       }},
      {"INVALCARDMODIF",
       [&] {
         dba.SetIntegers(InverseOf(works_for), "RvCardinality", {0, 9});
       }},
      {"INVALRELMODIF1", [&] { dba.SetBoolean(works_for, "RvPreserveOrder", 1); }},
      {"INVALRELMODIF2",
       [&] {
         // The new class is linked before the old one is unlinked, so the relationship is never
         // without a successor class, which would mean that it takes any object. In the end
         // Company is no longer allowed, although an instance of it is linked.
         dba.Link(works_for, "RvSuccessors", empty);
         dba.Unlink(works_for, "RvSuccessors", company);
       }},
  };
  for (const Refusal& refusal : refusals) {
    EXPECT_EQ(Apply(refusal.change), refusal.statuses) << "case " << &refusal - refusals;
  }
}

// Every change of a setting runs its daemons, the second of one transaction too: the commit
// holds a cardinality, which may not fall below the stored one, to the value set last.
TEST_F(PopulatedSchema, TheLastCardinalitySetInATransactionCounts) {
  const auto twice = [&](int32_t first, int32_t second) {
    return Apply([&] {
      dba.SetIntegers(works_for, "RvCardinality", {0, first});
      dba.SetIntegers(works_for, "RvCardinality", {0, second});
    });
  };
  // The stored maximum is 5, so 3 alone would be refused, but 9 replaces it before the commit.
  EXPECT_EQ(twice(3, 9), "");
  // The stored maximum is now 9. The first value, 12, would pass; the last, 6, is below 9 and is
  // refused, even though it is above the 5 that SetUp stored.
  EXPECT_EQ(twice(12, 6), "INVALCARDMODIF");
  user.Begin();
  // One company is linked in SetUp and the loop adds eight, which makes nine, exactly the maximum.
  // The next link is the tenth, and it is the commit that refuses it.
  for (int n = 1; n < 9; ++n) user.Link(ada, "worksFor", user.Create("Company"));
  user.Commit();
  user.Begin();
  user.Link(ada, "worksFor", user.Create("Company"));
  EXPECT_ANSWER(user, RAVONEL_INVALSUCCSNB, user.TryCommit());
}

// Holds: Company -> anything (universal); covers: Empty -> Company, its inverse on Company; likes:
// Empty -> anything.
TEST_F(PopulatedSchema, SuccessorClassesCoverTheInverseAndTheInstances) {
  RvOid holds = 0, covers = 0, likes = 0, meta_relationship = 0;
  const auto define = [&] {
    dba.Check(RvCtxGetRelationship(dba, &meta_relationship, "RvAttributeType"));
    // The relationship is defined with a class and then loses it, which leaves it open to any
    // object while heldBy stays on Empty.
    holds = dba.DefineRelationship({.owner = company, .name = "holds"}, {empty, "heldBy"});
    dba.Unlink(holds, "RvSuccessors", empty);
    covers = dba.DefineRelationship({.owner = empty, .name = "covers"}, {company, "coveredBy"});
    likes = dba.DefineRelationship({.owner = empty, .name = "likes"}, {company, "likedBy"});
    dba.Unlink(likes, "RvSuccessors", company);
  };
  ASSERT_EQ(Apply(define), "");

  // Adding Person narrows a relationship that took any object. That is refused for holds, whose
  // owner Company has an instance, and accepted for likes, whose owner Empty has none.
  const Refusal refusals[] = {
      {"INVALRELMODIF5", [&] { dba.Link(holds, "RvSuccessors", person); }},
      {"INVALRELMODIF3",
       [&] {
         // Empty has no instances, so no stored link is in the way here. The inverse coveredBy is
         // on Company, which would no longer be among the successors.
         dba.Link(covers, "RvSuccessors", person);
         dba.Unlink(covers, "RvSuccessors", company);
       }},
      {"INVALSUCCREMOVE",
       [&] {
         for (const RvOid cls : dba.Successors(meta_relationship, "RvSuccessors")) {
           dba.Unlink(meta_relationship, "RvSuccessors", cls);
         }
       }},
      {"", [&] { dba.Link(likes, "RvSuccessors", person); }},
  };
  for (const Refusal& refusal : refusals) {
    EXPECT_EQ(Apply(refusal.change), refusal.statuses) << "case " << &refusal - refusals;
  }

  // RvObject made way for the class that was added.
  dba.Begin();
  // The accepted case comes last in the table and its effect is read here. The refused change of
  // holds left RvObject as its one successor class.
  EXPECT_THAT(dba.Successors(likes, "RvSuccessors"), ElementsAre(person));
  EXPECT_THAT(dba.Successors(holds, "RvSuccessors"), ElementsAre(dba.Class("RvObject")));
  dba.Commit();
}

TEST_F(PopulatedSchema, InstancesLiveThroughTheChangesThatLeaveThemValid) {
  const auto change = [&] {
    const RvOid rank = dba.DefineAttribute(person, "rank", RV_INTEGER, {.nullable = false});
    // A refused commit leaves the transaction open. The default set next repairs the change, and
    // the commit in Apply then succeeds.
    EXPECT_ANSWER(dba, RAVONEL_INVALCLASSMODIF2, dba.TryCommit());
    dba.Set(rank, "RvDefaultValue", 3);
    dba.Set(TypeOf(name), "RvMaxSize", 20);
    dba.Set(TypeOf(age), "RvBasicType", RV_ANY);
    // The value -1 does not count as falling below the stored maximum of 5.
    dba.SetIntegers(works_for, "RvCardinality", {0, -1});
    dba.Link(person, "RvSuperclasses", empty);
    // The type has to go first, because TypeOf reaches it through the attribute. Removing the
    // attribute object is accepted although an Employee exists, whereas merely unlinking an
    // attribute from its class is refused with INVALCLASSMODIF4.
    dba.Remove(TypeOf(salary));
    dba.Remove(salary);
  };
  ASSERT_EQ(Apply(change), "");

  user.Begin();
  // The Employee was stored before rank existed and reads its default.
  EXPECT_EQ(user.Integer(ada, "rank"), 3);
  EXPECT_EQ(user.String(ada, "name"), "Ada");
  EXPECT_THAT(user.Instances("Empty"), ElementsAre(ada));
  // Empty has taken the place of RvObject as the superclass, so it stands alone in the list.
  EXPECT_THAT(user.Successors(person, "RvSuperclasses"), ElementsAre(empty));
  user.Set(ada, "age", "unknown");
  // The maximum is now 20: 21 characters are refused by the commit, and the same transaction goes
  // on to commit with 20.
  user.Set(ada, "name", std::string(21, 'a'));
  EXPECT_ANSWER(user, RAVONEL_INVALATTSIZE, user.TryCommit());
  user.Set(ada, "name", std::string(20, 'a'));
  user.Commit();
}

// Only stored instances read the default of an attribute that their class gains; one made in the
// same transaction, before the change, is held to the new attribute by its own check.
TEST_F(SchemaChange, AnInstanceMadeBeforeItsMetaClassChangesIsHeldToTheNewAttribute) {
  RvOid owner = 0, code = 0;
  ASSERT_EQ(Apply([&] {
              owner = dba.DefineClass("Owner");
              code = dba.DefineAttribute(owner, "code", RV_INTEGER, {.nullable = false});
              dba.Set(code, "RvDefaultValue", 0);
            }),
            "");
  dba.Begin();
  // The index is itself an instance of RvIndex, made before that class gains weight below. The
  // first commit therefore complains of its missing value, NONULLVALUE, and setting one is enough
  // to repair it.
  const RvOid index = dba.DefineIndex("byCode", owner, {code}, /*unique=*/false);
  dba.DefineAttribute(dba.Class("RvIndex"), "weight", RV_INTEGER, {.nullable = false});
  EXPECT_ANSWER(dba, RAVONEL_NONULLVALUE, dba.TryCommit());
  dba.Set(index, "weight", 7);
  dba.Commit();

  // A stored instance stands in the way.
  dba.Begin();
  // The same kind of change now meets a stored index, so the class modification is refused
  // instead, and the transaction is given up.
  dba.DefineAttribute(dba.Class("RvIndex"), "height", RV_INTEGER, {.nullable = false});
  EXPECT_ANSWER(dba, RAVONEL_INVALCLASSMODIF2, dba.TryCommit());
  dba.Abort();
  user.Begin();
  EXPECT_EQ(user.Integer(index, "weight"), 7);
  user.Commit();
}

TEST_F(PopulatedSchema, KeysAreBuiltOverOldInstancesAndNewSubclassesTogether) {
  // One transaction adds a subclass, a dictionary, an attribute with a default and an index over
  // it, so the keys must cover an instance stored earlier and a class that is itself new.
  const auto change = [&] {
    dba.DefineClass("Manager", employee);
    dba.DefineDictionary("names", name, /*unique=*/false);
    const RvOid rank = dba.DefineAttribute(person, "rank", RV_INTEGER, {.nullable = false});
    dba.Set(rank, "RvDefaultValue", 3);
    dba.DefineIndex("byRank", person, {rank}, /*unique=*/false);
  };
  ASSERT_EQ(Apply(change), "");

  user.Begin();
  user.Set(user.Create("Manager"), "name", "Ada");
  user.Commit();
  user.Begin();
  uint32_t count = 0;
  // Without a result array the call only counts. Lower-case "ada" finds both objects named "Ada":
  // the Employee from SetUp and the new Manager.
  user.Check(RvCtxGetObjectsFromEntryPoint(user, &count, nullptr, "ada", "names", nullptr));
  EXPECT_EQ(count, 2u);
  uint32_t entries = 0;
  user.Check(RvCtxGetIndexInfo(user, "byRank", &entries, nullptr, nullptr, nullptr));
  // Neither object was given a rank, so both are in the index through the default of 3.
  EXPECT_EQ(entries, 2u);
}

TEST_F(PopulatedSchema, AnInstanceOfASubclassOfRvAttributeIsAnAttribute) {
  const auto extend = [&] {
    dba.DefineAttribute(dba.DefineClass("Measure", dba.Class("RvAttribute")), "unit", RV_STRING);
  };
  ASSERT_EQ(Apply(extend), "");
  RvOid height = 0;
  const auto use = [&] {
    // The attribute is an instance of Measure, so it carries a unit of its own besides what
    // RvAttribute defines. It shares the type object of age, so a change of that type would reach
    // both.
    height = Named("Measure", "height");
    dba.Set(height, "unit", "cm");
    dba.Link(height, "RvAttributeType", TypeOf(age));
    dba.Link(person, "RvAttributes", height);
  };
  ASSERT_EQ(Apply(use), "");

  user.Begin();
  user.Set(ada, "height", 170);
  EXPECT_EQ(user.String(height, "unit"), "cm");
  user.Commit();
}

TEST_F(PopulatedSchema, ARenamedObjectFreesItsNameAtOnce) {
  RvOid new_name, new_person;
  // The lookups stand inside the change, so they show the effect of each renaming before the
  // commit.
  const auto change = [&] {
    dba.Set(name, "RvName", "surname");
    dba.Set(person, "RvName", "Human");
    RvOid found = 0;
    EXPECT_ANSWER(dba, RAVONEL_NOSUCHCLASS, RvCtxGetClass(dba, &found, "Person"));
    EXPECT_FALSE(RV_SUCCEEDED(RvCtxGetClassAttribute(dba, &found, "Employee", "name")));
    // Employee inherits the attribute that was called name. This definition would clash with it,
    // had the renaming not freed the name.
    new_name = dba.DefineAttribute(employee, "name", RV_INTEGER);
    new_person = dba.DefineClass("Person");
    dba.Link(empty, "RvNamespaceClassOf", inner);
    EXPECT_ANSWER(dba, RAVONEL_NOSUCHCLASS, RvCtxGetClass(dba, &found, "Empty"));
    dba.Set(outer, "RvName", "top");
  };
  ASSERT_EQ(Apply(change), "");

  user.Begin();
  // The value stays with the attribute object and is read under its new name.
  EXPECT_EQ(user.String(ada, "surname"), "Ada");
  EXPECT_EQ(user.Class("Person"), new_person);
  EXPECT_EQ(user.Class("top.inner.Empty"), empty);
  // The variable name still holds the attribute that is now called surname. Inherited attributes
  // come first, then those of Employee.
  EXPECT_THAT(List(user, RvCtxMGetAllAttributes, "Employee"),
              ElementsAre(name, age, salary, new_name));
}

// A sharable attribute, or one of no class, is known by its name alone.
TEST_F(PopulatedSchema, ARenamedSharableAttributeMovesInTheSchemaCatalog) {
  RvOid shared = 0, loose = 0;
  const auto define = [&] {
    shared = dba.DefineAttribute(person, "shared", RV_INTEGER);
    dba.SetBoolean(shared, "RvSharable", 1);
    loose = Named("RvAttribute", "loose");
    dba.Link(loose, "RvAttributeType", TypeOf(age));
  };
  ASSERT_EQ(Apply(define), "");
  // Turns a failed lookup into 0, so that a name that is gone can be compared like one that is
  // found.
  const auto find = [](Client& client, const char* attribute_name) {
    RvOid found = 0;
    const sts_status status = RvCtxGetAttribute(client, &found, attribute_name);
    return RV_SUCCEEDED(status) ? found : RvOid{0};
  };
  const auto rename = [&] {
    EXPECT_EQ(find(dba, "shared"), shared);
    dba.Set(shared, "RvName", "common");
    dba.Set(loose, "RvName", "free");
    // Lookups ignore case, so the old name must be gone in this spelling too.
    EXPECT_EQ(find(dba, "SHARED"), 0u);
    EXPECT_EQ(find(dba, "Common"), shared);
    EXPECT_EQ(find(dba, "loose"), 0u);
    EXPECT_EQ(find(dba, "free"), loose);
  };
  ASSERT_EQ(Apply(rename), "");

  user.Begin();
  EXPECT_EQ(find(user, "shared"), 0u);
  EXPECT_EQ(find(user, "common"), shared);
  EXPECT_EQ(find(user, "free"), loose);
  user.Set(ada, "common", 4);
  user.Commit();
}

TEST_F(PopulatedSchema, RemovingEverythingLeavesTheMetaSchema) {
  user.Begin();
  // The instances go first, since a class that still has some cannot be removed.
  user.Remove(user.Instances("Company").at(0));
  user.Remove(ada);
  user.Commit();

  // A subclass that loses its last superclass falls back on RvObject.
  const auto remove_superclass = [&] {
    // InverseOf reads through works_for, so the inverse must be removed before it. Removing the
    // inverse alone would fail at the commit; here both are gone by then.
    dba.Remove(InverseOf(works_for));
    dba.Remove(works_for);
    dba.Remove(person);
    // The attributes of Person outlive it as objects, to be removed below, but Employee no longer
    // inherits them.
    EXPECT_THAT(List(dba, RvCtxMGetAllAttributes, "Employee"), ElementsAre(salary));
    EXPECT_THAT(List(dba, RvCtxMGetAllSuperclasses, "Employee"),
                ElementsAre(dba.Class("RvObject")));
  };
  ASSERT_EQ(Apply(remove_superclass), "");
  const auto remove_rest = [&] {
    for (const RvOid object : {by_code, mottos, employee, company, empty, inner, outer}) {
      dba.Remove(object);
    }
    for (const RvOid attribute : {name, age, salary, code, motto}) {
      dba.Remove(TypeOf(attribute));
      dba.Remove(attribute);
    }
    // A class made and removed in one transaction must leave nothing behind either.
    dba.Remove(dba.DefineClass("Fleeting"));
  };
  ASSERT_EQ(Apply(remove_rest), "");

  user.Begin();
  // Schema objects are instances of RvObject too, so a single type or inverse left behind would
  // make this 70. Both numbers have to follow a change of the meta-schema itself.
  EXPECT_EQ(user.Count("RvObject"), 69u);
  EXPECT_EQ(List(user, RvCtxMGetAllSubclasses, "RvObject").size(), 9u);
}

TEST_F(PopulatedSchema, ATransactionEndsWhenTheSchemaThatItUsesChanges) {
  user.Begin();
  user.Create("Empty");
  ASSERT_EQ(Apply([&] { dba.DefineAttribute(empty, "x", RV_INTEGER, {.nullable = false}); }), "");
  // The status means that the transaction is already over: the next one begins without an abort,
  // and the object created in this one is gone.
  EXPECT_ANSWER(user, RAVONEL_SCHEMATRANABORTED, user.TryCommit());

  user.Begin();
  EXPECT_THAT(user.Instances("Empty"), IsEmpty());
  user.Set(user.Create("Empty"), "x", 1);
  user.Commit();

  // A change of other classes goes unnoticed, until the transaction meets one of them.
  RvOid later = 0;
  user.Begin();
  user.Set(ada, "age", 36);
  ASSERT_EQ(Apply([&] { dba.DefineClass("Other"); }), "");
  user.Commit();
  user.Begin();
  ASSERT_EQ(Apply([&] { later = dba.DefineClass("Later"); }), "");
  RvOid object = 0;
  // The class was defined after this transaction began, so its first use ends the transaction. The
  // next one sees the class and can use it.
  EXPECT_ANSWER(user, RAVONEL_SCHEMATRANABORTED, RvCtx_CreateObject(user, &object, later));
  user.Begin();
  user.Create("Later");
  user.Commit();
}

TEST_F(PopulatedSchema, ATransactionEndsWhenATypeThatItCheckedAgainstChanges) {
  RvOid label = 0;
  ASSERT_EQ(Apply([&] { label = dba.DefineAttribute(empty, "label", RV_STRING); }), "");
  user.Begin();
  user.Set(user.Create("Empty"), "label", "some text");
  // The class itself is untouched; only the type object of its attribute changes, after the text
  // was set under the old type.
  ASSERT_EQ(Apply([&] { dba.Set(TypeOf(label), "RvBasicType", RV_INTEGER); }), "");
  EXPECT_ANSWER(user, RAVONEL_SCHEMATRANABORTED, user.TryCommit());
}

TEST_F(PopulatedSchema, ATransactionEndsWhenASuperclassOfItsClassChanges) {
  ASSERT_EQ(Apply([&] { dba.DefineClass("Below", empty); }), "");
  user.Begin();
  user.Create("Below");
  // The transaction touched only Below, but Below inherits the new attribute from the changed
  // class.
  ASSERT_EQ(Apply([&] { dba.DefineAttribute(empty, "x", RV_INTEGER, {.nullable = false}); }), "");
  EXPECT_ANSWER(user, RAVONEL_SCHEMATRANABORTED, user.TryCommit());
}

TEST_F(SchemaChange, TheServerLinksObjectsByKey) {
  RvOid team, player, team_id, player_team, plays_for;
  const auto define = [&] {
    team = dba.DefineClass("Team");
    player = dba.DefineClass("Player");
    dba.DefineClass("Keeper", player);
    team_id = dba.DefineAttribute(team, "id", RV_INTEGER);
    player_team = dba.DefineAttribute(player, "teamId", RV_INTEGER);
    plays_for = dba.DefineRelationship({player, "playsFor"}, {team, "players"});
  };
  ASSERT_EQ(Apply(define), "");
  const auto create = [&](const char* class_name, const char* attribute, int32_t key) {
    const RvOid object = user.Create(class_name);
    user.Set(object, attribute, key);
    return object;
  };
  const auto build = [&] {
    // Each key is one attribute, passed as the address of its OID with a count of 1: a player is
    // linked to the team whose id equals its teamId.
    return RvCtx_BuildOneToManyRelationship(user, plays_for, team, &team_id, player, &player_team,
                                            1, 0, 1, 0, 0xFFFFFFFF);
  };

  user.Begin();
  const RvOid reds = create("Team", "id", 1);
  const RvOid striker = create("Player", "teamId", 1);
  // A Keeper is a Player by inheritance and has to be linked as well.
  const RvOid keeper = create("Keeper", "teamId", 1);
  user.Commit();
  user.Begin();
  ASSERT_ANSWER(user, RAVONEL_SUCCESS, build());
  user.Commit();

  user.Begin();
  EXPECT_THAT(user.Successors(reds, "players"), UnorderedElementsAre(striker, keeper));
  EXPECT_THAT(user.Successors(keeper, "playsFor"), ElementsAre(reds));
  // No team has the id 42, so the next build is refused, and its message quotes the key.
  create("Player", "teamId", 42);
  user.Commit();
  user.Begin();
  EXPECT_ANSWER(user, RAVONEL_UNMATCHEDFKEY, build());
  EXPECT_THAT(user.error(), ::testing::HasSubstr("\"42\""));
}

// The keys of both sides stand in a third class: a Contract with team 1 and player "ada" asks for
// a link between the team whose id is 1 and the player whose id is "ada".
TEST_F(SchemaChange, TheServerLinksObjectsThroughALinkClass) {
  RvOid team, player, contract, team_id, player_id, with_team, with_player, signed_up, captains;
  const auto define = [&] {
    team = dba.DefineClass("Team");
    player = dba.DefineClass("Player");
    contract = dba.DefineClass("Contract");
    team_id = dba.DefineAttribute(team, "id", RV_INTEGER);
    player_id = dba.DefineAttribute(player, "id", RV_STRING, {.max_size = 8});
    with_team = dba.DefineAttribute(contract, "team", RV_INTEGER);
    with_player = dba.DefineAttribute(contract, "player", RV_STRING, {.max_size = 8});
    signed_up = dba.DefineRelationship({team, "signed"}, {player, "signedBy"});
    captains = dba.DefineRelationship({player, "captains", true}, {team, "captain"});
  };
  ASSERT_EQ(Apply(define), "");
  user.Begin();
  const RvOid reds = user.Create("Team");
  const RvOid ada = user.Create("Player");
  const RvOid link = user.Create("Contract");
  user.Set(reds, "id", 1);
  user.Set(ada, "id", "ada");
  user.Set(link, "team", 1);
  user.Set(link, "player", "ada");
  user.Commit();

  constexpr uint32_t kNoMaximum = 0xFFFFFFFF;
  user.Begin();
  user.Check(RvCtx_BuildManyToManyRelationship(user, signed_up, team, &team_id, 1, player,
                                               &player_id, 1, contract, &with_team, &with_player, 0,
                                               0, 1, 0, kNoMaximum, 0, kNoMaximum));
  // The same contract feeds a second relationship, which runs from player to team, although the
  // team is again the first class passed.
  user.Check(RvCtx_BuildOneToManyOrderedRelationship(user, captains, team, &team_id, 1, player,
                                                     &player_id, 1, contract, &with_team,
                                                     &with_player, 0, 0, 1, 0, kNoMaximum));
  user.Commit();

  user.Begin();
  // Each relationship is read from both ends, which shows that the server filled in the inverses
  // too. A single contract gives one link in each.
  EXPECT_THAT(user.Successors(reds, "signed"), ElementsAre(ada));
  EXPECT_THAT(user.Successors(ada, "signedBy"), ElementsAre(reds));
  EXPECT_THAT(user.Successors(ada, "captains"), ElementsAre(reds));
  EXPECT_THAT(user.Successors(reds, "captain"), ElementsAre(ada));
}

}  // namespace
}  // namespace rv::test
