/*
 * Runs whole documents through Xml_ParseDocument with a loader that records what it is given. The
 * loader, record, leaves its findings in namespace variables; parse clears the list and sets the
 * failure point before each run, and the tests compare afterwards. Line numbers are the main
 * evidence: where each object starts, and which line comes back with a failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/parse/input_stream.h"
#include "xml/status/status.h"

namespace rv {
namespace {

// What the loader saw: the class and the first node of each object, and when to fail.
std::vector<std::string> loaded;
// Counted from 1. With 0 no object fails, as the list has an entry by the time its size is
// compared.
size_t fail_at = 0;
XmlStringMode string_mode;

RvXMLSTS record(RvXmlLibManager& run, XmlParseContext& context) {
  string_mode = run.stringMode;
  const std::vector<ParseNode>& nodes = context.chain.nodes;
  // Recorded before the failure is decided, so the object that fails is in the list too.
  loaded.push_back(nodes.empty() ? "(empty)"
                                 : nodes[0].text + "@" + std::to_string(context.chain.line));
  if (loaded.size() == fail_at) return Xml_Signal(RVXML_INVALATTVALUE, "0x1", "x", "bad");
  return RVXML_SUCCESS;
}

struct Parsed {
  RvXMLSTS status;
  uint32_t line;
};

Parsed parse(const std::string& document, XmlParseContext& context, size_t failing = 0) {
  loaded.clear();
  fail_at = failing;
  RvXmlLibManager run;
  Parsed parsed;
  XmlStringInput input(document.c_str());
  XMLLexer lexer(input);
  lexer.SetDiagnostics(nullptr);
  parsed.status = Xml_ParseDocument(run, context, lexer, record, &parsed.line);
  return parsed;
}

Parsed parse(const std::string& document, size_t failing = 0) {
  XmlParseContext context;
  return parse(document, context, failing);
}

const std::string kHeader =
    "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\"\n         container=\"yes\"\n"
    "         oid=\"yes\"?>\n";

TEST(XmlParseDocument, LoadsEachObjectAsItEnds) {
  const Parsed parsed = parse(kHeader +
                              "<RvContainer segment=\"1\">\n\n<A oid=\"1\"/>\n\n"
                              "<B oid=\"2\">\n<x>1</x>\n</B>\n\n</RvContainer>\n");
  EXPECT_EQ(parsed.status, RVXML_SUCCESS);
  EXPECT_EQ(parsed.line, 0u);
  EXPECT_EQ(loaded, (std::vector<std::string>{"A@7", "B@9"}));

  EXPECT_EQ(parse("<A/>\n<B><x>1</x></B>\n<C/>").status, RVXML_SUCCESS);
  EXPECT_EQ(loaded, (std::vector<std::string>{"A@1", "B@2", "C@3"}));
}

TEST(XmlParseDocument, StopsAtTheFirstObjectThatFails) {
  const std::string body = "<RvContainer>\n<A/>\n<B/>\n<C/>\n</RvContainer>\n";
  const Parsed failing = parse(kHeader + body, 2);
  EXPECT_EQ(failing.status, RVXML_INVALATTVALUE);
  EXPECT_EQ(failing.line, 8u);
  EXPECT_EQ(loaded, (std::vector<std::string>{"A@6", "B@7"}));

  const Parsed damaged =
      parse(kHeader + "<RvContainer>\n<A/>\n<B>\n<x>1</y>\n</B>\n<C/>\n</RvContainer>\n");
  EXPECT_EQ(damaged.status, RVXML_INVALXML);
  // A syntax error gives its own line: the container is on 5, A on 6, B on 7 and the mismatched
  // end tag on 8. B is not loaded.
  EXPECT_EQ(damaged.line, 8u);
  EXPECT_EQ(loaded, (std::vector<std::string>{"A@6"}));

  // Without an XML declaration no processing instruction may lead.
  EXPECT_EQ(parse("<?rv_xml version=\"2\" container=\"yes\"?>\n<R>\n</R>\n").status,
            RVXML_INVALXML);
}

TEST(XmlParseDocument, ObjectsAreLoadedWithTheStringModeOfTheirDocument) {
  // The mode follows the version in the processing instruction and must be set before the first
  // object is loaded.
  parse("<?xml version=\"1.0\"?>\n<?rv_xml version=\"1\" container=\"yes\"?>\n<R>\n<A/>\n</R>\n");
  EXPECT_EQ(string_mode, XmlStringMode::kEightBit);
  parse(kHeader + "<R>\n<A/>\n</R>\n");
  EXPECT_EQ(string_mode, XmlStringMode::kUtf16);
}

TEST(XmlParseDocument, AnOidDocumentGetsItsTableWithoutACount) {
  XmlParseContext context;
  // The header asks for oids but gives no count, so the table gets the default capacity.
  context.oidTableAllowed = 1;
  EXPECT_EQ(parse(kHeader + "<RvContainer>\n<A oid=\"1\"/>\n</RvContainer>\n", context).status,
            RVXML_SUCCESS);
  EXPECT_EQ(context.oidMode, XmlOidMode::kOid);
  ASSERT_TRUE(context.oidTable);
  EXPECT_EQ(context.oidTable->capacity, kDefaultObjectCount);
}

}  // namespace
}  // namespace rv
