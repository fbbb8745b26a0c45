// The builder that reads a document's objects through the schema of a real database.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/client.h"
#include "support/server.h"
#include "xml/parse/input_stream.h"
#include "xml/status/status.h"
#include "xml/values/builders.h"

namespace rv::test {
namespace {

// Person: name, address (strings), employer -> Company, home -> Address
// Company: title; Address: city; a dictionary finds people by name.
class SchemaBuilderTest : public ::testing::Test {
 protected:
  // Runs once before the first test: the server and its schema are shared by the whole suite, so
  // tests must not change them for one another.
  static void SetUpTestSuite() {
    server_ = new TestServer;
    Client designer(server_->name(), DATA_DEFINITION);
    designer.Begin();
    const RvOid person = designer.DefineClass("Person");
    const RvOid company = designer.DefineClass("Company");
    const RvOid address = designer.DefineClass("Address");
    const RvOid name = designer.DefineAttribute(person, "name", RV_STRING, {.nullable = false});
    designer.DefineAttribute(person, "address", RV_STRING);
    designer.DefineAttribute(company, "title", RV_STRING);
    designer.DefineAttribute(address, "city", RV_STRING);
    designer.DefineRelationship({person, "employer"}, {company, "staff"});
    designer.DefineRelationship({person, "home"}, {address, "residents"});
    designer.DefineDictionary("PeopleByName", name, true);
    // The tests use clients of their own, which see the schema only once it is committed.
    designer.Commit();
  }
  static void TearDownTestSuite() { delete server_; }

  // Each test gets its own client with an open transaction, and the run does its schema lookups
  // through that client.
  SchemaBuilderTest() : client_(server_->name()) {
    client_.Begin();
    run_.context = client_;
  }
  // Ends the transaction without keeping anything; this body runs before the members are
  // destroyed, so the client is still there.
  ~SchemaBuilderTest() override { client_.Abort(); }

  // The first object of a document, built with its processing instruction's declarations.
  RvXMLSTS Build(const std::string& document, rv_object_value& object) {
    XmlInputStream* stream = nullptr;
    EXPECT_EQ(Xml_OpenInputStringStream(&stream, document.c_str()), RVXML_SUCCESS);
    uint32_t line = 0;
    uint32_t error_line = 0;
    EXPECT_EQ(Xml_ParseNObjects(stream, 1, &line, &error_line), RVXML_SUCCESS);
    // The stream parsed the processing instruction into its own context, while the builder is
    // given context_. Without this copy the declared keys would not reach it.
    context_.primaryKeys = stream->context().primaryKeys;
    // Copied before the stream is closed, like the keys above.
    const ParseChain chain = stream->run().parsedBatch.at(0);
    Xml_CloseInputStream(stream);
    return Xml_BuildObjectValue(run_, context_, chain, object);
  }

  static TestServer* server_;
  // Declared before run_, which refers to it, so it is destroyed after run_.
  Client client_;
  RvXmlLibManager run_;
  XmlParseContext context_;
};

TestServer* SchemaBuilderTest::server_ = nullptr;

// Opens the container R, so a document that starts with this text must close it. It declares
// Person::name as primary key and PeopleByName as the dictionary to look it up in.
const char* const kKeyed =
    "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\" "
    "RvPrimaryKey=\"Person::name\" RvEntryPointDictionary=\"PeopleByName\"?>\n<R>\n";

// The schema has neither shoeSize nor owner, so these two elements drop out without an error:
// three attribute elements leave two values, and two Company elements leave one relationship.
TEST_F(SchemaBuilderTest, ResolvesClassesPropertiesAndDeclaredKeys) {
  rv_object_value object;
  ASSERT_EQ(Build(std::string(kKeyed) +
                      "<Person>\n<name>Ada</name>\n<address RvPrimaryKey=\"yes\">Rue 1</address>\n"
                      "<shoeSize>44</shoeSize>\n"
                      "<Company RvRelationship=\"employer\">\n<title>Initech</title>\n</Company>\n"
                      "<Company RvRelationship=\"owner\">\n<title>Skipped</title>\n</Company>\n"
                      "</Person>\n</R>\n",
                  object),
            RVXML_SUCCESS)
      << RvXMLError();
  EXPECT_EQ(object.classId, client_.Class("Person"));
  ASSERT_EQ(object.attValues.size(), 2u);
  EXPECT_NE(object.attValues[0]->attributeId, 0u);
  // The name element carries no marker of its own; it is the key because the processing
  // instruction declares Person::name.
  EXPECT_EQ(object.primaryKey, object.attValues[0].get());
  EXPECT_EQ(object.attValues[0]->isPrimaryKey, 1u);
  EXPECT_EQ(object.attValues[1]->isPrimaryKey, 0u);  // the document's own marker does not count
  EXPECT_EQ(object.attValues[1]->text, "Rue 1");
  ASSERT_EQ(object.relValues.size(), 1u);
  const rv_rel_value& employer = *object.relValues[0];
  EXPECT_NE(employer.relationshipId, 0u);
  EXPECT_EQ(employer.successor->classId, client_.Class("Company"));
  EXPECT_EQ(employer.successor->attValues.at(0)->text, "Initech");
  // Building also resolves the dictionary's name and keeps its id in the context's declaration.
  EXPECT_NE(context_.primaryKeys.at(0).dictionaryId, 0u);
}

// Ignoring case, the tag Address would match the attribute address; RvRelationship decides, and
// the tag then names the successor's class. The plain address element that follows is still read
// as the attribute.
TEST_F(SchemaBuilderTest, ATagWithRvRelationshipIsAlwaysARelationship) {
  // The class Address has the name of an attribute of Person, in another case.
  rv_object_value object;
  ASSERT_EQ(
      Build("<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\" oid=\"yes\"?>\n"
            "<R>\n<Person oid=\"1\">\n<Address RvAction=\"append\" oid=\"9\" "
            "RvRelationship=\"home\"/>\n<address>Rue 2</address>\n"
            "<Company oid=\"8\" RvRelationship=\"employer\"/>\n</Person>\n</R>\n",
            object),
      RVXML_SUCCESS)
      << RvXMLError();
  EXPECT_EQ(object.documentOid, 1u);
  // Both relationships are kept in document order, home before employer.
  ASSERT_EQ(object.relValues.size(), 2u);
  EXPECT_EQ(object.relValues[0]->successorOid, 9u);
  EXPECT_EQ(object.relValues[0]->action, RelationshipAction::kAppend);
  EXPECT_EQ(object.relValues[0]->successor->classId, client_.Class("Address"));
  EXPECT_EQ(object.relValues[1]->successorOid, 8u);
  ASSERT_EQ(object.attValues.size(), 1u);
  EXPECT_EQ(object.attValues[0]->text, "Rue 2");
}

TEST_F(SchemaBuilderTest, FailsOnUnknownClassesAndKeysWithoutALookup) {
  rv_object_value unknown;
  // An element that names nothing is skipped inside an object, but the top-level tag must name a
  // class, so Robot fails the build.
  EXPECT_EQ(Build("<Robot>\n<name>R2</name>\n</Robot>\n", unknown), RVXML_RAVONEL_ERROR);
  // The database's own error number remains readable beside the XML status.
  EXPECT_EQ(RvXMLRAVONELError(), RAVONEL_NOSUCHCLASS);

  rv_object_value keyless;
  // The same declaration as in kKeyed, but without RvEntryPointDictionary. PeopleByName exists in
  // the schema and covers this attribute, yet it is not picked up by itself: the document has to
  // name it.
  EXPECT_EQ(Build("<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\" "
                  "RvPrimaryKey=\"Person::name\"?>\n<R>\n<Person>\n<name>Ada</name>\n</Person>\n"
                  "</R>\n",
                  keyless),
            RVXML_SYSTEMERROR);
  EXPECT_STREQ(RvXMLError(),
               "-RVXML-E-SYSTEMERROR, Ravonel XML Manager system error: An Index or Entry Point "
               "Dictionary must be associated with the Primary Key Person::name");
}

TEST_F(SchemaBuilderTest, MapsClassNamesThroughTheRunsNamespaces) {
  // With an origin namespace and no target namespace, the prefix is dropped: Src.Person is looked
  // up as Person.
  run_.originNamespace = "Src";
  rv_object_value object;
  ASSERT_EQ(Build("<Src.Person>\n<name>Ada</name>\n</Src.Person>\n", object), RVXML_SUCCESS)
      << RvXMLError();
  EXPECT_EQ(object.className, "Person");
  // Only a whole leading prefix counts; "Src." within MySrc.A is left alone.
  EXPECT_EQ(run_.MapClassName("MySrc.A"), "MySrc.A");
  // With a target namespace set as well, the origin prefix is replaced instead of dropped.
  run_.namespace_ = "Dst";
  EXPECT_EQ(run_.MapClassName("Src.Person"), "Dst.Person");
}

}  // namespace
}  // namespace rv::test
