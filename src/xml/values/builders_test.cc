/*
 * Checks the schema-free builders and the oid conversion without a database. Documents pass
 * through the real parser: first_chain() takes the chain of the first object, and build() turns it
 * into a value tree whose fields the tests read. The last test carries such a tree on into an
 * exported element and queries that by name. Runs are local to a call or a test, so no builder
 * state passes between them.
 */
#include "xml/values/builders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "xml/parse/input_stream.h"
#include "xml/status/status.h"

namespace rv {
namespace {

// The chain of the first object of a document.
ParseChain first_chain(const std::string& document) {
  XmlInputStream* stream = nullptr;
  EXPECT_EQ(Xml_OpenInputStringStream(&stream, document.c_str()), RVXML_SUCCESS);
  uint32_t line = 0;
  uint32_t error_line = 0;
  EXPECT_EQ(Xml_ParseNObjects(stream, 1, &line, &error_line), RVXML_SUCCESS) << RvXMLError();
  // The chain is copied, since the batch it sits in belongs to the run of the stream that is
  // closed next.
  ParseChain chain = stream->run().parsedBatch.at(0);
  Xml_CloseInputStream(stream);
  return chain;
}

// The object sits behind a pointer because values cannot be copied; its address, and with it the
// raw primaryKey pointer into its tree, survives the return from build().
struct Built {
  RvXMLSTS status;
  std::unique_ptr<rv_object_value> object = std::make_unique<rv_object_value>();
};

Built build(const std::string& document) {
  RvXmlLibManager run;
  Built built;
  built.status = Xml_BuildObjectRep(run, first_chain(document), *built.object);
  return built;
}

// Text before the first child makes an attribute, so the nested x only adds its characters to a:
// "text" and "1" give "text1". Blank text before a child, as in b, still gives a relationship. An
// element without children is an attribute unless it carries RvRelationship.
TEST(XmlBuildObjectRep, TheShapeOfAnElementTellsAttributeFromRelationship) {
  const Built built = build(
      "<P>\n<a>text<x>1</x></a>\n<b>  \n<x>2</x>\n</b>\n<c/>\n<d>\n</d>\n"
      "<E oid=\"7\" RvRelationship=\"r1\"/>\n<F RvRelationship=\"r2\"/>\n</P>\n");
  ASSERT_EQ(built.status, RVXML_SUCCESS);
  const rv_object_value& object = *built.object;
  ASSERT_EQ(object.attValues.size(), 3u);
  EXPECT_EQ(object.attValues[0]->name, "a");
  EXPECT_EQ(object.attValues[0]->text, "text1");
  EXPECT_EQ(object.attValues[1]->name, "c");
  // An empty element has no text at all, which differs from d, whose single line feed is kept as
  // text.
  EXPECT_FALSE(object.attValues[1]->text);
  EXPECT_EQ(object.attValues[2]->text, "\n");
  ASSERT_EQ(object.relValues.size(), 3u);
  EXPECT_EQ(object.relValues[0]->name, "b");
  EXPECT_EQ(object.relValues[0]->successor->attValues.at(0)->text, "2");
  EXPECT_EQ(object.relValues[1]->name, "r1");
  EXPECT_EQ(object.relValues[1]->successor->className, "E");
  EXPECT_EQ(object.relValues[1]->successorOid, 7u);
  // F has no oid, so its successor number stays at the default 0.
  EXPECT_EQ(object.relValues[2]->successorOid, 0u);
}

TEST(XmlBuildObjectRep, ReservedXmlAttributesSteerTheValues) {
  const Built built = build(
      "<P RvAction=\"UPDATE\" xsrOid=\"0x10\">\n<n rvPrimaryKey='Yes' RvBasicType=\"RV_STRING\">k"
      "</n>\n<Q RvAction=\"removeIfExist\" RvRelationship=\"r\" oid=\"-1\"/>\n</P>\n");
  ASSERT_EQ(built.status, RVXML_SUCCESS);
  const rv_object_value& object = *built.object;
  EXPECT_EQ(object.action, ObjectAction::kUpdate);
  EXPECT_EQ(object.documentOid, 16u);
  EXPECT_EQ(object.isXsrOid, 1u);
  ASSERT_EQ(object.primaryKey, object.attValues.at(0).get());
  EXPECT_EQ(object.primaryKey->basicType, "RV_STRING");
  EXPECT_TRUE(Xml_HasXmlAttribute(*object.primaryKey, "rvprimarykey"));
  // The document spells it rvPrimaryKey='Yes', but the value tree holds the fixed form
  // RvPrimaryKey with "yes". The exact lookup therefore finds only that spelling, while
  // Xml_HasXmlAttribute takes any letter case.
  EXPECT_EQ(*Xml_GetXmlAttribute(*object.primaryKey, "RvPrimaryKey"), "yes");
  EXPECT_EQ(Xml_GetXmlAttribute(*object.primaryKey, "rvprimarykey"), nullptr);
  EXPECT_EQ(object.relValues.at(0)->action, RelationshipAction::kRemoveIfExist);
  EXPECT_EQ(object.relValues.at(0)->successorOid, 0xFFFFFFFFu);

  // An unknown action is no error: the object keeps its default, insert.
  EXPECT_EQ(build("<P RvAction=\"upsert\"/>").object->action, ObjectAction::kInsert);
}

TEST(XmlBuildObjectRep, RefusesBadOidsAndDeepNesting) {
  EXPECT_EQ(build("<P oid=\"12abc\"/>").status, RVXML_INVALOIDVALUE);
  EXPECT_STREQ(
      RvXMLError(),
      "-RVXML-E-INVALOIDVALUE, Invalid oid value: \"12abc\" - Not valid numeric input for Oid");
  std::string deep = "<P>";
  // The outer P and 50 nested S would be 51 open objects, above the limit of 48.
  for (int i = 0; i < 50; ++i) deep += "<S RvRelationship=\"r\">";
  for (int i = 0; i < 50; ++i) deep += "</S>";
  EXPECT_EQ(build(deep + "</P>").status, RVXML_INVALXML);
}

TEST(XmlTextToOid, TakesThirtyTwoBitsSignedOrNot) {
  struct Case {
    const char* text;
    RvXMLSTS status;
    uint32_t oid;
  };
  const Case cases[] = {
      {"12", RVXML_SUCCESS, 12},
      {" 12 ", RVXML_SUCCESS, 12},
      {"0x1F", RVXML_SUCCESS, 31},
      {"-1", RVXML_SUCCESS, 0xFFFFFFFF},
      {"-2147483648", RVXML_SUCCESS, 0x80000000},
      {"4294967295", RVXML_SUCCESS, 0xFFFFFFFF},
      {"4294967296", RVXML_INVALOIDVALUE, 0},
      {"-2147483649", RVXML_INVALOIDVALUE, 0},
      {"99999999999999999999", RVXML_INVALOIDVALUE, 0},
      {"", RVXML_INVALOIDVALUE, 0},
      {"x1", RVXML_INVALOIDVALUE, 0},
  };
  for (const Case& c : cases) {
    // The rows that fail expect 0 because a failed conversion leaves the output as it was.
    uint32_t oid = 0;
    EXPECT_EQ(Xml_TextToOid(&oid, c.text), c.status) << c.text;
    EXPECT_EQ(oid, c.oid) << c.text;
  }
}

TEST(XmlObjectValueToElement, CopiesTheTreeAndAnswersByName) {
  RvXmlLibManager run;
  XmlParseContext context;
  context.chain = first_chain(
      "<P>\n<k RvPrimaryKey=\"yes\">1</k>\n<e/>\n<C RvRelationship=\"r\">\n<t>x</t>\n</C>\n</P>\n");
  RvXMLObjElement element;
  ASSERT_EQ(Xml_NextObjectRep(run, context, element), RVXML_SUCCESS);
  EXPECT_EQ(run.parsedCount, 1u);
  const auto text = [](char* value) {
    const std::string copy = value ? value : "(null)";
    RvXMLMFree(value);
    return copy;
  };
  EXPECT_EQ(text(element.GetElementValue("k")), "1");
  EXPECT_EQ(text(element.GetElementValue("e")), "");
  // The element t belongs to the successor C, so the search by name goes down into nested objects.
  EXPECT_EQ(text(element.GetElementValue("t")), "x");
  EXPECT_EQ(text(element.GetElementValue("K")), "(null)");
  EXPECT_EQ(text(element.GetPrimaryKey()), "1");
  EXPECT_EQ(text(element.GetPrimaryKeyElement()), "k");
  // Marking e beside k gives the object two primary key elements, and null is expected instead of
  // either value.
  element.attElements[1]->isPrimaryKey = 1;
  EXPECT_EQ(text(element.GetPrimaryKey()), "(null)");

  RvXMLObjElement untouched;
  // An empty chain stands for the end of the input.
  context.chain.clear();
  EXPECT_EQ(Xml_NextObjectRep(run, context, untouched), RVXML_ENDOFSTREAM);
  EXPECT_EQ(untouched.name, nullptr);
}

}  // namespace
}  // namespace rv
