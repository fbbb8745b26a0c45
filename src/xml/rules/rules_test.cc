// Export rules read from a file and applied by the writer on a real database.

#include "xml/rules/rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/client.h"
#include "support/scratch.h"
#include "support/server.h"
#include "xml/output/output.h"
#include "xml/status/status.h"
#include "xml/writer/writer.h"

namespace rv::test {
namespace {

// Person (name, age, photo) with the subclass Adult; Company; employer -> Company.
class XmlRulesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TestServer;
    Client designer(server_->name(), DATA_DEFINITION);
    designer.Begin();
    const RvOid person = designer.DefineClass("Person");
    designer.DefineClass("Adult", person);
    const RvOid company = designer.DefineClass("Company");
    designer.DefineAttribute(person, "name", RV_STRING);
    designer.DefineAttribute(person, "age", RV_INTEGER);
    designer.DefineAttribute(person, "photo", RV_IMAGE);
    designer.DefineAttribute(company, "title", RV_STRING);
    designer.DefineRelationship({person, "employer", false, 0, 1}, {company, "staff"});
    designer.Commit();
  }
  static void TearDownTestSuite() { delete server_; }

  XmlRulesTest() : client_(server_->name()) { client_.Begin(); }
  ~XmlRulesTest() override { client_.Abort(); }

  std::string RulesFile(const std::string& rules) {
    const std::string path = directory_ / "rules.xml";
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<rules>\n" << rules << "</rules>\n";
    return path;
  }

  RvXMLSTS Read(const std::string& rules) {
    RvXmlExportRules read;
    read.SetContext(client_, 0);
    return read.ReadRulesFile(RulesFile(rules).c_str());
  }

  static TestServer* server_;
  ScratchDirectory directory_;
  Client client_;
};

TestServer* XmlRulesTest::server_ = nullptr;

TEST_F(XmlRulesTest, RenameSplitIgnoreAndAddTheObjectId) {
  const RvOid young = client_.Create("Person");
  client_.Set(young, "name", std::string("Kid"));
  client_.Set(young, "age", 15);
  const RvOid grown = client_.Create("Person");
  client_.Set(grown, "name", std::string("Ada"));
  client_.Set(grown, "age", 36);
  const std::vector<uint8_t> photo(10, 1);
  client_.Check(RvCtxSetValue(client_, grown, "photo", RV_IMAGE, photo.data(), 1, 10u));
  const RvOid firm = client_.Create("Company");
  client_.Link(grown, "employer", firm);

  const std::string rules = RulesFile(
      "<splitClass name=\"adults\"><srcClass>Person</srcClass><destClass>Adult</destClass>\n"
      "<condition attribute=\"age\" comparator=\"lt\" basicType=\"RV_INTEGER\">17</condition>\n"
      "</splitClass>\n"
      "<renameClass><srcClass>Person</srcClass><destClass>Human</destClass></renameClass>\n"
      "<renameAttribute><srcClass>Person</srcClass><srcAttribute pseudo=\"True\">RvOid"
      "</srcAttribute><destAttribute>id</destAttribute></renameAttribute>\n"
      "<renameAttribute><srcClass>Person</srcClass><srcAttribute>name</srcAttribute>"
      "<destAttribute>fullName</destAttribute></renameAttribute>\n"
      "<ignoreAttribute><srcClass>Person</srcClass><srcAttribute>photo</srcAttribute>"
      "</ignoreAttribute>\n"
      "<ignoreClass><srcClass>Company</srcClass></ignoreClass>\n"
      "<renameRelationship><anything>x</anything></renameRelationship>\n");
  XmlExportOptions options{};
  options.mediaInline = 1;
  options.rulesFile = rules.c_str();
  char* text = nullptr;
  uint64_t size = 0;
  XmlOutput out;
  ASSERT_EQ(Xml_OpenOutput(&out, 4, nullptr, 0, &text, &size), RVXML_SUCCESS);
  const RvOid oids[] = {young, grown, firm};
  ASSERT_EQ(RvXML_FExportNumObjects(client_, &out, 3, oids, nullptr, &options, 1), RVXML_SUCCESS)
      << RvXMLError();
  const std::string document(text, out.buffered);
  free(text);

  const std::string y = std::to_string(young);
  const std::string g = std::to_string(grown);
  const std::string f = std::to_string(firm);
  EXPECT_NE(document.find("<Human oid=\"" + y + "\">\n<id RvBasicType=\"RV_INTEGER\">" + y +
                          "</id>\n<fullName RvBasicType=\"RV_STRING\">Kid</fullName>\n"
                          "<age RvBasicType=\"RV_INTEGER\">15</age>\n</Human>\n"),
            std::string::npos)
      << document;
  EXPECT_NE(document.find("<Adult oid=\"" + g + "\">\n<id RvBasicType=\"RV_INTEGER\">" + g +
                          "</id>\n<fullName RvBasicType=\"RV_STRING\">Ada</fullName>\n"
                          "<age RvBasicType=\"RV_INTEGER\">36</age>\n"
                          "<Company oid=\"" +
                          f + "\" RvRelationship=\"employer\"/>\n</Adult>\n"),
            std::string::npos)
      << document;
  EXPECT_EQ(document.find("<Company oid=\"" + f + "\">"), std::string::npos);
  EXPECT_EQ(document.find("photo"), std::string::npos);
}

TEST_F(XmlRulesTest, ABadRuleFailsTheReading) {
  struct Case {
    std::string rule;
    RvXMLSTS status;
    std::string message;
  } cases[] = {
      {"<renameClass><srcClass>Person</srcClass></renameClass>\n", RVXML_INVALRULE,
       "missing elements for renameClass in rule #1 (unamed)"},
      {"<ignoreClass><srcClass>Person</srcClass></ignoreClass>\n"
       "<mergeClass name=\"m\"><srcClass>Person</srcClass><destClass>Adult</destClass>"
       "</mergeClass>\n",
       RVXML_INVALRULE, "rule #2 (m)"},
      {"<splitClass><srcClass>Person</srcClass><destClass>Adult</destClass>"
       "<condition attribute=\"age\" comparator=\"LE\" basicType=\"RV_INTEGER\">1</condition>"
       "</splitClass>\n",
       RVXML_INVALRULE, "LE"},
      {"<splitClass><srcClass>Person</srcClass><destClass>Adult</destClass>"
       "<condition attribute=\"age\" comparator=\"EQ\" basicType=\"RV_INTEGER\">x</condition>"
       "</splitClass>\n",
       RVXML_INVALATTVALUE, "Not valid numeric input for Integer"},
      {"<renameTable><srcClass>Person</srcClass></renameTable>\n", RVXML_INVALRULETAG,
       "renameTable"},
      {"<ignoreClass><srcClass>Nowhere</srcClass></ignoreClass>\n", RVXML_RAVONEL_ERROR, ""},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(Read(row.rule), row.status) << row.rule << RvXMLError();
    EXPECT_NE(std::string(RvXMLError()).find(row.message), std::string::npos) << RvXMLError();
  }
  EXPECT_EQ(RvXmlExportRules().ReadRulesFile((directory_ / "missing.xml").c_str()),
            RVXML_XMLFILEERROR);
}

// Above verbosity 2 the reading shows each rule element, its reader and its parameters.
TEST_F(XmlRulesTest, AVerboseReadingTracesEachRule) {
  const std::string path = RulesFile(
      "<renameClass name=\"r\"><srcClass>Person</srcClass><destClass></destClass>"
      "<destClass>Human</destClass></renameClass>\n");
  RvXmlExportRules rules;
  rules.SetContext(client_, 3);
  ::testing::internal::CaptureStdout();
  const RvXMLSTS status = rules.ReadRulesFile(path.c_str());
  const std::string trace = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, RVXML_SUCCESS) << RvXMLError();
  EXPECT_EQ(trace,
            "RvXmlExportRules::ReadRulesFile\n"
            "  obj tag: rules\n"
            "    rel tag: renameClass - # xmlatt: 1 - # att: 3 - # rel: 0\n"
            "    xmlatt name: name - value:r:\n"
            "    RvXmlExportRules::GetRenameClsDefinition\n"
            "      att tag: srcClass - val:Person:\n"
            "      att tag: destClass - val:(null):\n"
            "      att tag: destClass - val:Human:\n");
}

TEST(XmlRuleCondition, TheRuleValueStandsOnTheLeft) {
  XmlRuleCondition condition;
  condition.type = RV_INTEGER;
  condition.text = "10";
  ASSERT_EQ(Xml_ParseConditionValue(condition), RVXML_SUCCESS);
  ASSERT_EQ(Xml_ParseComparator("Lt", &condition.comparator), RVXML_SUCCESS);
  const int32_t eleven = 11;
  const int32_t nine = 9;
  EXPECT_TRUE(Xml_EvaluateCondition(condition, RV_INTEGER, &eleven));
  EXPECT_FALSE(Xml_EvaluateCondition(condition, RV_INTEGER, &nine));
  EXPECT_FALSE(Xml_EvaluateCondition(condition, RV_SHORT, &eleven));  // another type never holds

  condition.type = RV_STRING;
  condition.text = "b";
  ASSERT_EQ(Xml_ParseConditionValue(condition), RVXML_SUCCESS);
  condition.comparator = XmlComparator::kGe;
  EXPECT_TRUE(Xml_EvaluateCondition(condition, RV_STRING, "a"));
  EXPECT_TRUE(Xml_EvaluateCondition(condition, RV_STRING, "b"));
  EXPECT_FALSE(Xml_EvaluateCondition(condition, RV_STRING, "\xE9"));
}

}  // namespace
}  // namespace rv::test
