// The object loader on a real database: oid modes, primary keys, relationship actions, value
// conversion and media paths.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "runtime/status.h"
#include "support/client.h"
#include "support/scratch.h"
#include "support/server.h"
#include "xml/load/loader.h"
#include "xml/output/output.h"
#include "xml/parse/input_stream.h"
#include "xml/status/status.h"
#include "xml/writer/writer.h"

namespace rv::test {
namespace {

// Start of a document whose objects are identified by document oids. It leaves RvContainer open,
// so each document built on it has to end with kEnd. An object element without an oid attribute is
// refused under this header with RVXML_INVALOIDVALUE, as the end of
// ForwardReferencesMakeOneObjectEach shows.
const std::string kOidHeader =
    "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\"\n         container=\"yes\"\n"
    "         oid=\"yes\"?>\n<RvContainer>\n";
// Start of a document without oids, whose objects are found by key. Each RvPrimaryKey is followed
// by the dictionary to look it up in: a Person by name through PeopleByName, a Team by title
// through TeamsByTitle. These names must stay the same as those that SetUpTestSuite defines.
const std::string kKeyHeader =
    "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\""
    " RvPrimaryKey=\"Person::name\" RvEntryPointDictionary=\"PeopleByName\""
    " RvPrimaryKey=\"Team::title\" RvEntryPointDictionary=\"TeamsByTitle\"?>\n<RvContainer>\n";
const std::string kEnd = "</RvContainer>\n";

// Person: name (a dictionary), age, scores, tags, photo. Team: title (a dictionary), members ->
// Person, ordered, with the inverse teams.
class XmlLoaderTest : public ::testing::Test {
 protected:
  // Builds the schema once for the whole suite and commits it, so that the clients of the single
  // tests can see it. The tests share this database, which is why each works in a transaction of
  // its own that its destructor aborts.
  static void SetUpTestSuite() {
    server_ = new TestServer;
    Client designer(server_->name(), DATA_DEFINITION);
    designer.Begin();
    const RvOid person = designer.DefineClass("Person");
    const RvOid team = designer.DefineClass("Team");
    // The key attribute takes no null, so an object that a reference makes ahead of its definition
    // is incomplete until the document gives its name.
    const RvOid name = designer.DefineAttribute(person, "name", RV_STRING, {.nullable = false});
    designer.DefineAttribute(person, "age", RV_INTEGER);
    designer.DefineAttribute(person, "small", RV_SHORT);
    designer.DefineAttribute(person, "octet", RV_BYTE);
    designer.DefineAttribute(person, "real", RV_DOUBLE);
    designer.DefineAttribute(person, "flag", RV_BOOLEAN);
    designer.DefineAttribute(person, "scores", RV_INTEGER_LIST);
    designer.DefineAttribute(person, "marks", RV_INTEGER_LIST);
    designer.DefineAttribute(person, "days", RV_DATE_LIST);
    designer.DefineAttribute(person, "tags", RV_STRING_LIST);
    designer.DefineAttribute(person, "photo", RV_IMAGE);
    designer.DefineAttribute(person, "anything", RV_ANY);
    // Two attributes that hold UTF-16, beside the plain name, tags and anything. The first pair
    // spells out std::pair so that the element type of the list can be deduced; the second can
    // then be bare braces.
    for (const auto& [wide, type] : {std::pair{"wide", RV_STRING}, {"wideTags", RV_STRING_LIST}}) {
      const RvOid attribute = designer.DefineAttribute(person, wide, type);
      // The encoding belongs to the attribute's type object, not to the attribute, so it is
      // reached through RvAttributeType. It is set in the same transaction that defines the
      // attribute.
      designer.Set(designer.Successors(attribute, "RvAttributeType").front(), "RvCharacterEncoding",
                   RV_UTF16);
    }
    const RvOid title = designer.DefineAttribute(team, "title", RV_STRING, {.nullable = false});
    // The true marks members as ordered. The tests compare whole lists of names and so depend on
    // the order of the successors as well as on who they are.
    designer.DefineRelationship({team, "members", true}, {person, "teams"});
    designer.DefineDictionary("PeopleByName", name, true);
    designer.DefineDictionary("TeamsByTitle", title, true);

    // A subscriber's class: each copy keeps its publisher's oid under a dictionary.
    const RvOid member = designer.DefineClass("Member");
    designer.DefineAttribute(member, "name", RV_STRING);
    designer.DefineAttribute(member, "score", RV_INTEGER);
    designer.DefineRelationship({member, "friends", true}, {member, "friendOf"});
    // The name contains the class's own oid as eight upper-case hexadecimal digits, so the class
    // has to be defined first: an oid of 0x1A2 would give RvXsrOid000001A2. The loader's lookup
    // for xsrOid documents goes by this attribute.
    const std::string xsr_name = sts_format("RvXsrOid%08X", member);
    const RvOid xsr =
        designer.DefineAttribute(member, xsr_name.c_str(), RV_INTEGER, {.nullable = false});
    designer.DefineDictionary("MembersByPublisherOid", xsr, true);
    designer.Commit();
  }
  static void TearDownTestSuite() { delete server_; }

  // Opens the transaction that the whole test works in and gives the run the scratch directory,
  // against which media file names are resolved. The same run serves each Load of a test, so its
  // counters add up over several documents.
  XmlLoaderTest() : client_(server_->name()) {
    client_.Begin();
    run_.context = client_;
    run_.SetImportOptions(0, directory_.path().c_str(), nullptr, nullptr, 0, nullptr, 0, 0);
  }
  // Rolls back whatever the test made, also after a failed assertion, so that exact counts such as
  // two persons hold for the next test. The state is checked first because a client that is merely
  // connected has no transaction to abort.
  ~XmlLoaderTest() override {
    if (client_.state() != RV_STATE_CONNECTED) client_.Abort();
  }

  // Loads a whole document object by object.
  RvXMLSTS Load(const std::string& document) {
    // A new context for each document, so the document oid table starts empty and nothing that one
    // Load entered there helps the next. What carries over between Loads is the database
    // transaction and run_.
    XmlParseContext context;
    context.oidTableAllowed = 1;
    uint32_t line = 0;
    // Stops at the first failure and returns it, with the details in RvXMLError(). Objects stored
    // before the failure stay in the transaction, so a test that goes on after an expected failure
    // still has them.
    return Xml_ParseDocumentString(run_, context, document.c_str(), Xml_LoadObject, &line);
  }

  // Makes a person through the client and not through the loader, for tests that need an existing
  // object and its database oid before they load anything.
  RvOid Person(const char* name) {
    const RvOid person = client_.Create("Person");
    client_.Set(person, "name", std::string(name));
    return person;
  }
  RvOid Find(const char* name) {
    // Goes in as the room in the result, one oid, and comes back as the number found. With no
    // match it is 0 and the function returns 0, which the tests use to show that an object is
    // gone.
    uint32_t count = 1;
    RvOid found = 0;
    client_.Check(
        RvCtxGetObjectsFromEntryPoint(client_, &count, &found, name, "PeopleByName", "Person"));
    return count ? found : 0;
  }
  // Keeps the order of the oids, so comparing the result with a list also checks the order of an
  // ordered relationship.
  std::vector<std::string> Names(const Oids& oids) {
    std::vector<std::string> names;
    for (const RvOid oid : oids) names.push_back(client_.String(oid, "name"));
    return names;
  }
  std::vector<int32_t> Integers(RvOid oid, const char* attribute) {
    void* value = nullptr;
    uint32_t rank = 0;
    client_.Check(RvCtxMGetValue(client_, oid, attribute, nullptr, &value, &rank, nullptr));
    // Stays 0 when the value has no dimension. The vector is then built from an empty range and
    // the result is empty, even if value is still null.
    uint32_t count = 0;
    if (rank) client_.Check(RvCtxGetDimension(client_, oid, attribute, 0, &count));
    const auto* elements = static_cast<const int32_t*>(value);
    std::vector<int32_t> result(elements, elements + count);
    // The call allocated the value for its caller, so it is freed here, after the elements were
    // copied into result.
    RvMFree(value);
    return result;
  }

  static TestServer* server_;
  ScratchDirectory directory_;
  Client client_;
  // Declared after client_, whose context it holds, so it is destroyed before the client is.
  RvXmlLibManager run_;
};

TestServer* XmlLoaderTest::server_ = nullptr;

// Follows two persons through create, find, update and delete, all by name. The first Load makes
// Ada and Grace, and the second finds them: the count stays at two and createdCount is still 2,
// although both Loads add to the same counter.
TEST_F(XmlLoaderTest, APrimaryKeyDocumentFindsWhatItMadeAndUpdatesAndDeletesByKey) {
  const std::string people = kKeyHeader +
                             "<Person>\n<name>Ada</name>\n<age>36</age>\n</Person>\n"
                             "<Person>\n<name>Grace</name>\n</Person>\n" +
                             kEnd;
  ASSERT_EQ(Load(people), RVXML_SUCCESS) << RvXMLError();
  ASSERT_EQ(Load(people), RVXML_SUCCESS) << RvXMLError();
  EXPECT_EQ(client_.Count("Person"), 2u);
  EXPECT_EQ(run_.createdCount, 2u);  // the second load found both

  // Found without RvAction and without the update mode: nothing is written.
  ASSERT_EQ(Load(kKeyHeader + "<Person>\n<name>Ada</name>\n<age>99</age>\n</Person>\n" + kEnd),
            RVXML_SUCCESS);
  EXPECT_EQ(client_.Integer(Find("Ada"), "age"), 36);
  ASSERT_EQ(Load(kKeyHeader +
                 "<Person RvAction=\"update\">\n<name>Ada</name>\n<age>37</age>\n"
                 "</Person>\n<Person RvAction=\"delete\">\n<name>Grace</name>\n"
                 "</Person>\n<Person RvAction=\"delete\">\n<name>Nobody</name>\n"
                 "</Person>\n" +
                 kEnd),
            RVXML_SUCCESS)
      << RvXMLError();
  // The key element selects the object and the other elements are written to it, so age goes from
  // 36 to 37. The 99 of the document without an action left no trace.
  EXPECT_EQ(client_.Integer(Find("Ada"), "age"), 37);
  EXPECT_EQ(Find("Grace"), 0u);
  EXPECT_EQ(client_.Count("Person"), 1u);
  // Two elements ask for a deletion but one object is removed. Deleting a key that nobody has is
  // no failure, and it does not make the missing person first, as the count of one person shows.
  EXPECT_EQ(run_.objectsRemoved, 1u);
}

TEST_F(XmlLoaderTest, RelationshipActionsOfADocumentWithoutOids) {
  const std::string red = kKeyHeader +
                          "<Team>\n<title>Red</title>\n"
                          "<Person RvRelationship=\"members\">\n<name>Ada</name>\n</Person>\n"
                          "<Person RvRelationship=\"members\" RvAction=\"append\">\n"
                          "<name>Grace</name>\n</Person>\n</Team>\n" +
                          kEnd;
  ASSERT_EQ(Load(red), RVXML_SUCCESS) << RvXMLError();
  uint32_t count = 1;
  RvOid team = 0;
  client_.Check(
      RvCtxGetObjectsFromEntryPoint(client_, &count, &team, "Red", "TeamsByTitle", "Team"));
  ASSERT_EQ(count, 1u);
  // Ada's element has no action and so replaces the relationship, which is empty in a new team;
  // Grace's then appends. Both persons were made on the way, as neither was in the database.
  EXPECT_EQ(Names(client_.Successors(team, "members")), (std::vector<std::string>{"Ada", "Grace"}));

  // Without an action the relationship is replaced; removeIfExist of a non-member is no failure.
  ASSERT_EQ(Load(kKeyHeader +
                 "<Team RvAction=\"update\">\n<title>Red</title>\n"
                 "<Person RvRelationship=\"members\">\n<name>Linus</name>\n</Person>\n"
                 "<Person RvRelationship=\"members\" RvAction=\"forceAppend\">\n"
                 "<name>Ada</name>\n</Person>\n"
                 "<Person RvRelationship=\"members\" RvAction=\"removeIfExist\">\n"
                 "<name>Grace</name>\n</Person>\n</Team>\n" +
                 kEnd),
            RVXML_SUCCESS)
      << RvXMLError();
  // Linus, without an action, replaces Ada and Grace. Ada is then appended again, and Grace is no
  // longer a member when removeIfExist reaches her, so nothing happens. The order of the elements
  // matters: if Linus came last he would be alone.
  EXPECT_EQ(Names(client_.Successors(team, "members")), (std::vector<std::string>{"Linus", "Ada"}));

  // A clearing element names no object: it empties the relationship and makes no person.
  const uint32_t people = client_.Count("Person");
  ASSERT_EQ(Load(kKeyHeader +
                 "<Team RvAction=\"update\">\n<title>Red</title>\n"
                 "<Person  RvRelationship=\"members\" RvAction=\"clear\"/>\n</Team>\n" +
                 kEnd),
            RVXML_SUCCESS)
      << RvXMLError();
  EXPECT_TRUE(client_.Successors(team, "members").empty());
  EXPECT_EQ(client_.Count("Person"), people);
}

// Here the references carry the oids of existing database objects. The context's table starts
// empty, yet inside an updated team such an oid leads to the object itself and makes no copy.
TEST_F(XmlLoaderTest, RelationshipActionsOfAnOidDocument) {
  const RvOid team = client_.Create("Team");
  const RvOid ada = Person("Ada");
  const RvOid grace = Person("Grace");
  const RvOid linus = Person("Linus");
  const RvOid barbara = Person("Barbara");
  for (const RvOid member : {ada, grace, linus}) client_.Link(team, "members", member);
  // An element without content: it names a successor and an action and brings no values, so it
  // changes the relationship and leaves the person's attributes alone.
  auto reference = [](RvOid oid, const char* action) {
    return "<Person oid=\"" + std::to_string(oid) + "\" RvRelationship=\"members\" RvAction=\"" +
           action + "\"/>\n";
  };
  // Leaves the Team element open; each document adds its references and then the closing tag.
  const std::string update = "<Team oid=\"" + std::to_string(team) + "\" RvAction=\"update\">\n";
  ASSERT_EQ(
      Load(kOidHeader + update + reference(grace, "remove") + reference(barbara, "removeIfExist") +
           reference(ada, "removeIfExist") + reference(barbara, "appendIfNotExist") +
           reference(linus, "append") + "</Team>\n" + kEnd),
      RVXML_SUCCESS)
      << RvXMLError();
  // Step by step from Ada, Grace, Linus: remove Grace gives Ada, Linus; Barbara is not there to
  // remove; without Ada it is Linus; Barbara is added, giving Linus, Barbara. Appending Linus, who
  // is already a member, moves him to the end and does not list him twice.
  EXPECT_EQ(Names(client_.Successors(team, "members")),
            (std::vector<std::string>{"Barbara", "Linus"}));

  // "remove" of a successor that is not there is the client's failure.
  EXPECT_EQ(Load(kOidHeader + update + reference(grace, "remove") + "</Team>\n" + kEnd),
            RVXML_RAVONEL_ERROR);

  // The oid 0 names no object; the action alone matters. It is loaded twice below, the second time
  // on a relationship that is already empty, and that must succeed too.
  const std::string clear = "<Person oid=\"0\" RvRelationship=\"members\" RvAction=\"clear\"/>\n";
  ASSERT_EQ(Load(kOidHeader + update + clear + "</Team>\n" + kEnd), RVXML_SUCCESS) << RvXMLError();
  EXPECT_TRUE(client_.Successors(team, "members").empty());
  ASSERT_EQ(Load(kOidHeader + update + clear + "</Team>\n" + kEnd), RVXML_SUCCESS) << RvXMLError();

  // Update and delete name database objects by their oids.
  ASSERT_EQ(Load(kOidHeader + "<Person oid=\"" + std::to_string(ada) +
                 "\" RvAction=\"update\">\n<age RvBasicType=\"RV_INTEGER\">5</age>\n</Person>\n"
                 "<Person oid=\"" +
                 std::to_string(grace) + "\" RvAction=\"delete\"/>\n" + kEnd),
            RVXML_SUCCESS)
      << RvXMLError();
  EXPECT_EQ(client_.Integer(ada, "age"), 5);
  EXPECT_EQ(Find("Grace"), 0u);
}

TEST_F(XmlLoaderTest, ASnapshotIncrementFindsThePublishersObjectsAndMirrorsTheirState) {
  // Ends inside the processing instruction so that further attributes can follow. The variable
  // whole closes it at once, while updated_attributes first adds the segment attributes.
  const std::string xsr_header =
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\"\n         container=\"yes\"\n"
      "         xsrOid=\"yes\"";
  const std::string whole = xsr_header + "?>\n<RvContainer>\n";
  ASSERT_EQ(Load(whole +
                 "<Member xsrOid=\"100\">\n<name>m1</name>\n"
                 "<Member xsrOid=\"101\" RvRelationship=\"friends\"/>\n"
                 "<Member xsrOid=\"102\" RvRelationship=\"friends\"/>\n</Member>\n"
                 "<Member xsrOid=\"101\">\n<name>m2</name>\n<score>5</score>\n</Member>\n"
                 "<Member xsrOid=\"102\">\n<name>m3</name>\n</Member>\n" +
                 kEnd),
            RVXML_SUCCESS)
      << RvXMLError();
  // Members 101 and 102 are referenced before they are defined. Three objects, not five, mean that
  // the later definitions filled in the copies which the references had made.
  ASSERT_EQ(client_.Count("Member"), 3u);

  // Each document of the increment has a table of its own: old objects are found, not made again.
  ASSERT_EQ(Load(whole +
                 "<Member xsrOid=\"103\">\n<name>m4</name>\n"
                 "<Member xsrOid=\"101\" RvRelationship=\"friends\"/>\n</Member>\n" +
                 kEnd),
            RVXML_SUCCESS)
      << RvXMLError();
  ASSERT_EQ(Load(whole +
                 "<Member xsrOid=\"100\" RvAction=\"update\">\n"
                 "<Member xsrOid=\"102\" RvRelationship=\"friends\"/>\n"
                 "<Member xsrOid=\"103\" RvRelationship=\"friends\"/>\n</Member>\n" +
                 kEnd),
            RVXML_SUCCESS)
      << RvXMLError();
  // Marks the document as a segment of updated attributes. In such a segment an attribute that the
  // element omits goes back to its default, as score does below. In the plain document before it,
  // the update of member 100 gives no name either, and m1 keeps its name.
  const std::string updated_attributes =
      xsr_header +
      "\n         segmentedDocument=\"yes\"\n         segmentMode=\"update\"\n"
      "         segmentType=\"attr\"?>\n<RvContainer segment=\"2\">\n";
  ASSERT_EQ(
      Load(updated_attributes +
           "<Member xsrOid=\"101\" RvAction=\"update\">\n<name>m2b</name>\n</Member>\n" + kEnd),
      RVXML_SUCCESS)
      << RvXMLError();
  ASSERT_EQ(Load(whole + "<Member xsrOid=\"102\" RvAction=\"delete\"/>\n" + kEnd), RVXML_SUCCESS)
      << RvXMLError();

  std::map<std::string, RvOid> members;
  for (const RvOid oid : client_.Instances("Member")) members[client_.String(oid, "name")] = oid;
  // Three entries also prove that the three names differ. The names are checked before the lookups
  // because operator[] would insert an oid of 0 for a missing one.
  ASSERT_EQ(members.size(), 3u);
  ASSERT_TRUE(members.contains("m1") && members.contains("m2b") && members.contains("m4"));
  // The friends of m1 were 101 and 102, then replaced by 102 and 103. Deleting 102 took it out of
  // the relationship as well, which leaves 103, named m4.
  EXPECT_EQ(Names(client_.Successors(members["m1"], "friends")), (std::vector<std::string>{"m4"}));
  EXPECT_EQ(Names(client_.Successors(members["m4"], "friends")), (std::vector<std::string>{"m2b"}));
  // The flag is what the test wants; the number read into score is not looked at. Member 101 had 5
  // from the first document, so a default here means that the update reset it.
  RvBoolean is_default = 0;
  int32_t score = 0;
  uint32_t size = sizeof score;
  client_.Check(RvCtxGetValue(client_, members["m2b"], "score", nullptr, &score, nullptr, &size,
                              &is_default));
  EXPECT_TRUE(is_default);
}

// A batch that is stored again after its transaction was rolled back, as after a deadlock, makes
// its objects again: each copy must remember its publisher's oid again, or no later document finds
// it.
TEST_F(XmlLoaderTest, ObjectsMadeAgainAfterARollbackKeepTheirPublishersOids) {
  const std::string document =
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\" xsrOid=\"yes\"?>\n"
      "<RvContainer>\n<Member xsrOid=\"200\">\n<name>r1</name>\n"
      "<Member xsrOid=\"201\" RvRelationship=\"friends\"/>\n</Member>\n"
      "<Member xsrOid=\"201\">\n<name>r2</name>\n</Member>\n" +
      kEnd;
  XmlInputStream* stream = nullptr;
  ASSERT_EQ(RvXMLOpenInputStringStream(&stream, document.c_str()), RVXML_SUCCESS);
  uint32_t line = 0;
  uint32_t error_line = 0;
  // Reads up to ten objects into the stream without storing them. The parsed batch and its oid
  // table stay with the stream, so the batch can be stored more than once.
  ASSERT_EQ(RvXMLParseNObjects(stream, client_, 10, &line, &error_line), RVXML_SUCCESS);
  // Stores the same batch on each call. The null arguments mean that the caller asks for no oids
  // or counts; the objects are looked up in the database afterwards.
  auto store = [&] {
    return RvXMLStoreParsedNObjects(stream, client_, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, 0, ".", nullptr,
                                    nullptr, 1, 0, nullptr, 0, 0);
  };
  ASSERT_EQ(store(), RVXML_SUCCESS) << RvXMLError();
  // Undoes the first store in the database while the stream's oid table still names the objects it
  // made. The second store has to notice that they no longer exist, and needs a new transaction to
  // work in.
  client_.Abort();
  client_.Begin();
  ASSERT_EQ(store(), RVXML_SUCCESS) << RvXMLError();
  RvXMLCloseInputStream(stream);

  std::map<std::string, RvOid> members;
  for (const RvOid oid : client_.Instances("Member")) members[client_.String(oid, "name")] = oid;
  ASSERT_EQ(members.size(), 2u);
  // The first is made again as an inserted object, the second as a successor.
  for (const auto& [key, name] : {std::pair{"200", "r1"}, {"201", "r2"}}) {
    uint32_t count = 1;
    RvOid found = 0;
    client_.Check(RvCtxGetObjectsFromEntryPoint(client_, &count, &found, key,
                                                "MembersByPublisherOid", "Member"));
    EXPECT_EQ(count, 1u) << key;
    // Looks up the publisher's oid and compares the result with the object that has the expected
    // name. A dictionary entry that was missing, or that led to the other copy, would fail here.
    EXPECT_EQ(found, members[name]) << key;
  }
}

// The team names 21 before 20, while the document defines 20 before 21. The successors come out as
// Grace, Ada: the references set the order and the definitions do not disturb it.
TEST_F(XmlLoaderTest, ForwardReferencesMakeOneObjectEach) {
  ASSERT_EQ(Load(kOidHeader +
                 "<Team oid=\"10\">\n<Person oid=\"21\" RvRelationship=\"members\"/>\n"
                 "<Person oid=\"20\" RvRelationship=\"members\"/>\n</Team>\n"
                 "<Person oid=\"20\">\n<name>Ada</name>\n</Person>\n"
                 "<Person oid=\"21\">\n<name>Grace</name>\n</Person>\n" +
                 kEnd),
            RVXML_SUCCESS)
      << RvXMLError();
  EXPECT_EQ(client_.Count("Person"), 2u);
  EXPECT_EQ(run_.objectsCreated, 3u);
  // Counts objects made as top-level elements, here the team alone, while objectsCreated counts
  // all three. When the definitions of the two people arrive, they find objects that already
  // exist.
  EXPECT_EQ(run_.createdCount, 1u);  // both people were made as successors first
  const Oids teams = client_.Instances("Team");
  ASSERT_EQ(teams.size(), 1u);
  EXPECT_EQ(Names(client_.Successors(teams[0], "members")),
            (std::vector<std::string>{"Grace", "Ada"}));

  EXPECT_EQ(Load(kOidHeader + "<Person>\n<name>Nobody</name>\n</Person>\n" + kEnd),
            RVXML_INVALOIDVALUE);
}

// One element per row: the attribute's element, and the status and reason that it gives.
TEST_F(XmlLoaderTest, ConvertsEachTypeOrSaysWhyNot) {
  // An empty reason is not compared; any other must occur somewhere in the error text. Several
  // rows sit on a limit: 255 is the largest byte, 32768 is one more than a short holds, ABCDEF1
  // leaves half a byte over, and ABCDEFGH has two letters that are not hexadecimal digits.
  struct Case {
    std::string element;
    RvXMLSTS status;
    std::string reason;
  } cases[] = {
      {"<octet>255</octet>", RVXML_SUCCESS, ""},
      {"<octet>256</octet>", RVXML_INVALATTVALUE, "Byte out of range"},
      {"<octet>-1</octet>", RVXML_INVALATTVALUE, "Byte out of range"},
      {"<small>32768</small>", RVXML_INVALATTVALUE, "Short out of range"},
      {"<real>12abc</real>", RVXML_INVALATTVALUE, "Not valid numeric input for double"},
      {"<real>abc</real>", RVXML_INVALATTVALUE, "Not valid numeric input for double"},
      {"<flag>TRUE</flag>", RVXML_SUCCESS, ""},
      {"<flag>1</flag>", RVXML_INVALATTVALUE, "Boolean must be either true or false"},
      {"<photo>ABCDEF1</photo>", RVXML_INVALATTVALUE, "Not valid Bytes format"},
      {"<photo>ABCDEFGH</photo>", RVXML_INVALATTVALUE, "Not valid Bytes format"},
      {"<days></days>", RVXML_SUCCESS, ""},
      {"<days>2024-01-01, 2024-13-01</days>", RVXML_INVALATTVALUE,
       "Not valid timestamp/date format"},
      // A date keeps no time of day, which would be dropped without a word.
      {"<days>2024-01-01 00:00:00, 2024-01-02</days>", RVXML_SUCCESS, ""},
      {"<days>2024-01-01 10:00:00</days>", RVXML_INVALATTVALUE, "A date holds no time of day"},
      {"<anything RvBasicType=\"RV_DATE\">2024-01-01 00:00:00.5</anything>", RVXML_INVALATTVALUE,
       "A date holds no time of day"},
      // A string would end at a 0 unit, and keep only what comes before it.
      {"<wide>x\\u0000y</wide>", RVXML_INVALATTVALUE, "cannot hold the character \\u0000"},
      {"<wideTags>a</wideTags>\n<wideTags>\\u0000</wideTags>", RVXML_INVALATTVALUE,
       "cannot hold the character \\u0000"},
      {"<wide>x\\u0001y</wide>", RVXML_SUCCESS, ""},
      // A second value of one attribute would replace the first without a word.
      {"<age>1</age>\n<age>2</age>", RVXML_INVALATTVALUE, "given twice in its object"},
      {"<flag>true</flag>\n<flag RvBasicType=\"RV_NULL\"/>", RVXML_INVALATTVALUE,
       "given twice in its object"},
      // So would a value of another type after a list, or its elements be read as the list's.
      {"<scores>1 2</scores>\n<scores RvBasicType=\"RV_NULL\"/>", RVXML_INVALATTVALUE,
       "given twice in its object"},
      {"<scores RvBasicType=\"RV_NULL\"/>\n<scores>1 2</scores>", RVXML_INVALATTVALUE,
       "given twice in its object"},
      {"<anything RvBasicType=\"RV_INTEGER_LIST\">1 2</anything>\n"
       "<anything RvBasicType=\"RV_DOUBLE_LIST\">3.5</anything>",
       RVXML_INVALATTVALUE, "given twice in its object"},
      {"<anything RvBasicType=\"RV_INTEGER\">5</anything>\n"
       "<anything RvBasicType=\"RV_INTEGER_LIST\">1</anything>",
       RVXML_INVALATTVALUE, "given twice in its object"},
      {"<anything RvBasicType=\"RV_INTEGER_LIST\">1</anything>\n"
       "<anything RvBasicType=\"RV_INTEGER_LIST\">2</anything>",
       RVXML_SUCCESS, ""},
      {"<anything>5</anything>", RVXML_INVALATTVALUE, "Invalid Type"},
      {"<anything RvBasicType=\"RV_NULL\">5</anything>", RVXML_SUCCESS, ""},
  };
  int row_number = 0;
  for (const Case& row : cases) {
    // Each row needs a name of its own. With a repeated name the loader would find the earlier
    // person and, without an action, write nothing, so the value under test would not be converted
    // at all.
    const std::string name = "<name>row " + std::to_string(++row_number) + "</name>\n";
    const RvXMLSTS status =
        Load(kKeyHeader + "<Person>\n" + name + row.element + "\n</Person>\n" + kEnd);
    EXPECT_EQ(status, row.status) << row.element << ": " << RvXMLError();
    if (!row.reason.empty()) {
      EXPECT_NE(std::string(RvXMLError()).find(row.reason), std::string::npos) << RvXMLError();
    }
  }
}

TEST_F(XmlLoaderTest, ListElementsContinueOnlyTheSameAttributeOfOneObject) {
  ASSERT_EQ(Load(kKeyHeader +
                 "<Person>\n<name>Ada</name>\n<scores>1 2</scores>\n<marks>9</marks>\n"
                 "<scores>3</scores>\n<tags>a</tags>\n<tags Nullpointer=\"1\"></tags>\n"
                 "<tags>&lt;b&gt;</tags>\n</Person>\n"
                 "<Person>\n<name>Grace</name>\n<scores>1 2</scores>\n</Person>\n"
                 "<Person RvAction=\"update\">\n<name>Grace</name>\n<scores>3</scores>\n"
                 "<tags Emptylist=\"1\"></tags>\n</Person>\n" +
                 kEnd),
            RVXML_SUCCESS)
      << RvXMLError();
  const RvOid ada = Find("Ada");
  // The marks element between them does not end the list: 1 2 and the later 3 are collected into
  // one value.
  EXPECT_EQ(Integers(ada, "scores"), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Integers(ada, "marks"), (std::vector<int32_t>{9}));
  // The same values in two object elements are two lists. The update's 3 replaces the 1 2 that the
  // first element stored, and is not appended to it.
  EXPECT_EQ(Integers(Find("Grace"), "scores"), (std::vector<int32_t>{3}));
  uint32_t count = 0;
  client_.Check(RvCtxGetDimension(client_, ada, "tags", 0, &count));
  // The element marked Nullpointer counts as a member of the list, between the two texts.
  EXPECT_EQ(count, 3u);
}

// A string marked UTF-16 goes into an 8-bit attribute as UTF-8, and into a UTF-16 attribute as it
// stands; plain and marked elements of one list keep their text either way, and plain text its
// characters.
TEST_F(XmlLoaderTest, AStringMarkedUtf16TakesTheFormItsAttributeReadsBack) {
  // The doubled backslashes put the escapes into the document as plain characters, so the loader
  // decodes them and not the C++ compiler. D83D and DE00 are a surrogate pair for one character,
  // U+1F600, which takes the four bytes F0 9F 98 80 in UTF-8.
  ASSERT_EQ(Load(kKeyHeader +
                 "<Person>\n<name>Eve</name>\n"
                 "<anything RvBasicType=\"RV_STRING\" CharEncoding=\"UTF16\">"
                 "caf\\u00E9 \\uD83D\\uDE00</anything>\n"
                 "<tags>plain</tags>\n<tags CharEncoding=\"UTF16\">\\u00FCber</tags>\n"
                 "<tags>last</tags>\n"
                 "<wide CharEncoding=\"UTF16\">\\u4E00!</wide>\n"
                 "<wideTags>plain</wideTags>\n<wideTags CharEncoding=\"UTF16\">\\u4E00</wideTags>\n"
                 // The document's own characters, which XML writes in UTF-8.
                 "<wideTags>\xC3\xBC"
                 "ber \xF0\x9F\x98\x80</wideTags>\n"
                 "</Person>\n" +
                 kEnd),
            RVXML_SUCCESS)
      << RvXMLError();
  const RvOid eve = Find("Eve");
  EXPECT_EQ(client_.String(eve, "anything"), "caf\xC3\xA9 \xF0\x9F\x98\x80");

  auto strings = [&](const char* attribute) {
    void* value = nullptr;
    uint32_t rank = 0;
    client_.Check(RvCtxMGetValue(client_, eve, attribute, nullptr, &value, &rank, nullptr));
    uint32_t count = 0;
    client_.Check(RvCtxGetDimension(client_, eve, attribute, 0, &count));
    std::vector<const void*> elements(static_cast<const void* const*>(value),
                                      static_cast<const void* const*>(value) + count);
    std::vector<std::string> texts;
    std::vector<std::u16string> wide;
    for (const void* element : elements) {
      texts.emplace_back(static_cast<const char*>(element));
      wide.emplace_back(static_cast<const char16_t*>(element));
    }
    RvMFree(value);
    return std::make_pair(texts, wide);
  };
  EXPECT_EQ(strings("tags").first, (std::vector<std::string>{"plain",
                                                             "\xC3\xBC"
                                                             "ber",
                                                             "last"}));
  EXPECT_EQ(strings("wideTags").second,
            (std::vector<std::u16string>{u"plain", u"\u4E00", u"\u00FCber \U0001F600"}));

  void* wide = nullptr;
  uint32_t rank = 0;
  client_.Check(RvCtxMGetValue(client_, eve, "wide", nullptr, &wide, &rank, nullptr));
  // For a single string the returned pointer leads straight to the text, while for a list it leads
  // to an array of pointers.
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(wide)), u"\u4E00!");
  RvMFree(wide);
}

TEST_F(XmlLoaderTest, AMediaPathMustStayBelowTheDocument) {
  {
    // The inner block closes the file, and so writes it out, before any document refers to it. Its
    // 1000 bytes are the number expected of mediaBytesLoaded at the end.
    std::ofstream media(directory_ / "photo.img", std::ios::binary);
    media << std::string(1000, 'p');
  }
  // Each document makes a new person: a failed one has made its person already.
  int made = 0;
  auto document = [&made](const std::string& path) {
    return kKeyHeader + "<Person>\n<name>" + std::to_string(++made) +
           "</name>\n<photo filename=\"yes\">" + path + "</photo>\n</Person>\n" + kEnd;
  };
  // Covers both separators, an absolute path of either style, and parent components at the start,
  // in the middle and alone. The backslash forms must be refused too, although Linux itself treats
  // a backslash as part of a name.
  for (const char* path : {"../secret", "/etc/passwd", "MediaFiles\\..\\..\\secret", "a/../../b",
                           "..", "C:\\secret"}) {
    EXPECT_EQ(Load(document(path)), RVXML_MEDIAIMPFAIL) << path;
  }
  // This path stays below the directory but names no file; the status is the same as for a refused
  // path.
  EXPECT_EQ(Load(document("missing.img")), RVXML_MEDIAIMPFAIL);
  // A single dot is allowed and the backslash separates, so this reaches photo.img in the scratch
  // directory.
  ASSERT_EQ(Load(document(".\\photo.img")), RVXML_SUCCESS) << RvXMLError();
  // The run is the one that took the refused documents as well, so a count of one shows that they
  // added nothing.
  EXPECT_EQ(run_.mediaFilesLoaded, 1u);
  EXPECT_EQ(run_.mediaBytesLoaded, 1000u);
}

TEST_F(XmlLoaderTest, TheLibrarysCallsExportToMemoryAndImportTextsAndBatches) {
  // The ampersand makes the name differ between the database and the XML text: it must be written
  // as an entity on export and come back as one character on import.
  const RvOid ada = Person("Ada & co");
  char small[10];
  // Holds the size of the buffer on the way in. The second export allocates its own text and
  // returns the length there, without the terminating zero.
  uint64_t length = sizeof small;
  EXPECT_EQ(RvXML_ExportObject(client_, &length, small, ada), RVXML_NOTENOUGHSPACE);
  char* text = nullptr;
  ASSERT_EQ(RvXML_MExportObjects(client_, &length, &text, 1, ada), RVXML_SUCCESS) << RvXMLError();
  ASSERT_TRUE(text);
  EXPECT_EQ(strlen(text), length);
  EXPECT_NE(std::string(text).find("<Person>\n<name>Ada &amp; co</name>\n</Person>"),
            std::string::npos);

  // Without identities the copy is a new object; the oid arrays need their counts.
  uint32_t parsed[1];
  // An oid array without a count is refused, and so is a count of 0, with a status of its own.
  // With room for one the call succeeds and count tells how many oids were filled in.
  EXPECT_EQ(RvXMLImportXML(client_, nullptr, nullptr, parsed, nullptr, text, 0), RVXML_NULLPOINTER);
  uint32_t capacity = 0;
  EXPECT_EQ(RvXMLImportXML(client_, &capacity, nullptr, parsed, nullptr, text, 0),
            RVXML_NOTENOUGHSPACE);
  uint32_t count = 1;
  uint32_t made = 0;
  ASSERT_EQ(RvXMLImportXML(client_, &count, &made, parsed, nullptr, text, 0), RVXML_SUCCESS)
      << RvXMLError();
  EXPECT_EQ(count, 1u);
  EXPECT_NE(parsed[0], ada);
  EXPECT_EQ(client_.String(parsed[0], "name"), "Ada & co");
  // The text belongs to the caller and serves as the input of the imports above, so it is released
  // after the last of them.
  RvXMLMFree(text);

  XmlInputStream* stream = nullptr;
  const std::string people = kKeyHeader +
                             "<Person>\n<name RvPrimaryKey=\"yes\">b</name>\n</Person>\n" +
                             "<Person>\n<name RvPrimaryKey=\"yes\">a</name>\n</Person>\n" + kEnd;
  ASSERT_EQ(RvXMLOpenInputStringStream(&stream, people.c_str()), RVXML_SUCCESS);
  uint32_t line = 0;
  uint32_t error_line = 0;
  ASSERT_EQ(RvXMLParseNObjects(stream, client_, 10, &line, &error_line), RVXML_SUCCESS);
  // Has to come between parsing and storing, since the store goes through the batch in its current
  // order. The document has b before a, and the oids come back as a, b.
  ASSERT_EQ(RvXMLSortParsedNObjects(stream), RVXML_SUCCESS);
  uint32_t stored = 2;
  uint32_t oids[2];
  uint32_t created = 0;
  ASSERT_EQ(RvXMLStoreParsedNObjects(stream, client_, &stored, oids, nullptr, nullptr, &created,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, 0, ".", nullptr,
                                     nullptr, 2, 0, nullptr, 0, 0),
            RVXML_SUCCESS)
      << RvXMLError();
  EXPECT_EQ(created, 2u);
  EXPECT_EQ(Names({oids[0], oids[1]}), (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(RvXMLFreeParsedNObjects(stream), RVXML_SUCCESS);
  // The first call asked for ten objects and took both, so the stream has none left to parse.
  EXPECT_EQ(RvXMLParseNObjects(stream, client_, 10, &line, &error_line), RVXML_ENDOFSTREAM);
  RvXMLCloseInputStream(stream);
}

TEST_F(XmlLoaderTest, AnExportToAFullDiskFails) {
  const RvOid ada = Person("Ada");
  XmlExportOptions options{};
  options.mediaInline = 1;
  for (const uint32_t kind : {1u, 2u}) {
    XmlOutput out;
    // On Linux /dev/full can be opened, but writes to it fail as on a disk without space, so
    // opening must succeed here.
    ASSERT_EQ(Xml_OpenOutput(&out, kind, "/dev/full", 0, nullptr, nullptr), RVXML_SUCCESS);
    const RvXMLSTS written = RvXML_FExportNumObjects(client_, &out, 1, &ada, nullptr, &options, 1);
    // Closed whatever the export returned. Buffered output may not reach the device until the
    // close, so the error can show up in either call, and one of the two has to report it.
    const RvXMLSTS closed = Xml_CloseOutput(&out);
    EXPECT_TRUE(written == RVXML_EXPORTFILEERROR || closed == RVXML_EXPORTFILEERROR)
        << "kind " << kind;
  }
}

}  // namespace
}  // namespace rv::test
