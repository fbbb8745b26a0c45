/*
 * Tests the sorting of a parsed batch, the handling of an empty chain and the prefetching of
 * referenced objects. The documents are parsed by a real input stream, whose batch parse_batch
 * moves into the run state of the test. The sort tests need no server, while the prefetch test
 * shares one server across its suite and has a client for each test. That client supplies the
 * context of the run, and the oid table is filled by hand to control which document oids are
 * known.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/client.h"
#include "support/server.h"
#include "xml/batch/parsed_batch.h"
#include "xml/batch/prefetch.h"
#include "xml/parse/input_stream.h"
#include "xml/status/status.h"

namespace rv {
namespace {

// Parses every object of a document into the batch of `run`.
void parse_batch(const std::string& document, RvXmlLibManager& run,
                 XmlParseContext* context = nullptr) {
  // An ASSERT that fails here leaves only this helper, not the calling test, which goes on with an
  // empty batch.
  XmlInputStream* stream = nullptr;
  ASSERT_EQ(Xml_OpenInputStringStream(&stream, document.c_str()), RVXML_SUCCESS);
  uint32_t line = 0;
  uint32_t error_line = 0;
  ASSERT_EQ(Xml_ParseNObjects(stream, 100, &line, &error_line), RVXML_SUCCESS) << RvXMLError();
  // The stream owns the state it parsed into, so batch and context are moved out before it is
  // closed. The counters stay behind: `run.parsedCount` does not change.
  run.parsedBatch = std::move(stream->run().parsedBatch);
  if (context) *context = std::move(stream->context());
  Xml_CloseInputStream(stream);
}

// The first text of each chain of the batch.
std::vector<std::string> order_of(const RvXmlLibManager& run) {
  std::vector<std::string> order;
  for (const ParseChain& chain : run.parsedBatch) {
    const auto text = std::ranges::find(chain.nodes, NodeKind::kCharacters, &ParseNode::kind);
    order.push_back(chain.nodes.at(0).text + ":" + (text == chain.nodes.end() ? "" : text->text));
  }
  return order;
}

// The keys arrive as b, \xC3\xA9, a, b, none, ab, b. "Q" (0x51) sorts before "a" (0x61), and 0xC3
// comes last only because bytes compare as unsigned.
TEST(XmlParsedBatch, SortsByPrimaryKeyKeepingTheOrderOfEqualKeys) {
  RvXmlLibManager run;
  parse_batch(
      "<P RvAction=\"insert\"><k rvprimarykey=\"yes\">b</k></P>\n"
      "<P><k rvprimarykey=\"yes\">\xC3\xA9</k></P>\n"
      "<P><k rvprimarykey=\"yes\">a</k></P>\n"
      "<P RvAction=\"update\"><k rvprimarykey=\"yes\">b</k><x>1</x></P>\n"
      "<Q><k>none</k></Q>\n"
      "<P><k rvprimarykey=\"yes\">ab</k></P>\n"
      "<P RvAction=\"delete\"><k rvprimarykey=\"yes\">b</k><x>2</x></P>\n",
      run);
  Xml_SortParsedBatch(run);
  // An object without a key sorts by its class name.
  EXPECT_EQ(order_of(run),
            (std::vector<std::string>{"Q:none", "P:a", "P:ab", "P:b", "P:b", "P:b", "P:\xC3\xA9"}));
  // The three objects with key b must still be insert, update, delete; the texts 1 and 2 tell the
  // last two apart.
  EXPECT_EQ(run.parsedBatch[3].nodes.at(2).text, "insert");
  EXPECT_EQ(run.parsedBatch[4].nodes.at(8).text, "1");
  EXPECT_EQ(run.parsedBatch[5].nodes.at(8).text, "2");

  // Only the first object decides whether to sort: it has no marker, so b stays before a although
  // the second object has one.
  RvXmlLibManager unkeyed;
  parse_batch("<P><k>b</k></P>\n<P><k rvprimarykey=\"yes\">a</k></P>\n", unkeyed);
  Xml_SortParsedBatch(unkeyed);
  EXPECT_EQ(order_of(unkeyed), (std::vector<std::string>{"P:b", "P:a"}));
  Xml_FreeParsedBatch(unkeyed);
  EXPECT_TRUE(unkeyed.parsedBatch.empty());
}

TEST(XmlParsedBatch, AnEmptyChainIsNeitherKeptNorCounted) {
  RvXmlLibManager run;
  Xml_AllocParsedBatch(run, 4);
  EXPECT_EQ(Xml_AddToParsedBatch(run, ParseChain{}), RVXML_SUCCESS);
  EXPECT_TRUE(run.parsedBatch.empty());
  EXPECT_EQ(run.parsedCount, 0u);
}

class XmlPrefetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::TestServer;
    test::Client designer(server_->name(), DATA_DEFINITION);
    designer.Begin();
    designer.DefineClass("Part");
    designer.Commit();
  }
  static void TearDownTestSuite() { delete server_; }

  // Takes the name of the shared server, so SetUpTestSuite must have run. `client_` is declared
  // before `run_` and therefore outlives the run state that uses its context.
  XmlPrefetchTest() : client_(server_->name()) { run_.context = client_; }

  static test::TestServer* server_;
  test::Client client_;
  RvXmlLibManager run_;
};

test::TestServer* XmlPrefetchTest::server_ = nullptr;

TEST_F(XmlPrefetchTest, LoadsOnlyTheObjectsThatTheTableKnowsOnce) {
  client_.Begin();
  const RvOid first = client_.Create("Part");
  const RvOid second = client_.Create("Part");
  client_.Commit();

  XmlParseContext context;
  parse_batch(
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\" oid=\"yes\"?>\n"
      "<R>\n<Part oid=\"1\">\n<Part oid=\"2\" RvRelationship=\"next\"/>\n</Part>\n"
      "<Part oid=\"3\">\n<Part OID=\"1\" RvRelationship=\"next\"/>\n</Part>\n</R>\n",
      run_, &context);
  // Without a table the collection succeeds and finds nothing, so the later checks would have
  // nothing to load.
  Xml_CreateOidTables(context, 1, false);
  ASSERT_TRUE(context.oidTable);
  client_.Begin();
  EXPECT_EQ(Xml_PrefetchObjects(run_, context, RV_LOAD_FULL_OBJECT), RVXML_SUCCESS);
  EXPECT_EQ(run_.loadCalls, 0u);  // no document oid is known yet

  context.oidTable->Add(1, first);
  context.oidTable->Add(2, second);
  EXPECT_EQ(Xml_PrefetchObjects(run_, context, RV_LOAD_RELATIONSHIPS), RVXML_SUCCESS)
      << RvXMLError();
  // The document names 1, 2, 3 and 1 again, once as "OID". 3 is not in the table and 1 counts
  // once, which leaves two objects.
  EXPECT_EQ(run_.loadCalls, 1u);
  EXPECT_EQ(run_.objectsReadFromDb, 2u);
  EXPECT_EQ(run_.GetPrefetchCount(), 2u);
  client_.Abort();

  // Spoils the oid value of the second object. Collection fails before any load, so the aborted
  // transaction does not matter.
  run_.parsedBatch.at(1).nodes.at(2).text = "one";
  EXPECT_EQ(Xml_PrefetchObjects(run_, context, RV_LOAD_FULL_OBJECT), RVXML_INVALOIDVALUE);
}

}  // namespace
}  // namespace rv
