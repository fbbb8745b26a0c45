// Damaged documents, made by mutating sound ones at random, must fail cleanly: no crash, no hang,
// no read past a buffer (run it under the sanitizers). RAVONEL_XML_MUTATIONS sets the number of
// documents tried; the seed of each failure is printed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "xml/batch/parsed_batch.h"
#include "xml/parse/input_stream.h"
#include "xml/status/status.h"
#include "xml/values/builders.h"

namespace rv {
namespace {

const char* const kSound[] = {
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<!-- a header comment -->
<?rv_xml version="2"
         container="yes"
         oid="yes"
         count="4"
         RvPrimaryKey="Person::name" RvIndex="ByName"?>
<!DOCTYPE RvContainer [
  <!ELEMENT RvContainer (Person)*>
  <!ELEMENT Person (name, (note | age)*, Company?)>
  <!ATTLIST Person oid CDATA #REQUIRED kind NMTOKEN 'x'>
]>
<RvContainer>

<Person oid="1">
<name RvBasicType="RV_STRING" RvPrimaryKey="yes">Ada &amp; &lt;Grace&gt;</name>
<age RvBasicType="RV_INTEGER_LIST">1 2 3</age>
<Company oid="2" RvRelationship="employer"/>
<Person oid="3" RvRelationship="friends" RvAction="append"/>
</Person>

<Company oid="2">
<name RvBasicType="RV_STRING" CharEncoding="UTF16">Init\u00E9ch</name>
<logo RvBasicType="RV_IMAGE" segment="1" segmentTotal="1">0A0B0C</logo>
<empty RvBasicType="RV_NULL"/>
</Company>

<Person xsrOid="3" RvAction="delete"/>

</RvContainer>
)",
    R"(<Person>
<name>Ada</name>
<Company RvRelationship="employer">
<name>Initech</name>
<Address RvRelationship="site"><city>Paris</city></Address>
</Company>
</Person>
<Note>free text <b>bold</b> &quot;x&quot;</Note>
)",
    "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" multiDocument=\"yes\" parallel=\"yes\" "
    "xsrSnapshotType=\"full\" xsrVersionName=\"RVXSR00000001_00000002_00000003\"?>\n"
    "<RvContainer multiDocument=\"yes\" documentMaxSize=\"1\">\n\n"
    "  <RvDocument segment=\"1\" filename=\"db_xds_001.xml\"/>\n\n</RvContainer>\n",
    R"(<?xml version="1.0"?>
<!DOCTYPE Options [
  <!ELEMENT Options (Option+ | (Link, (From | To)*)+)>
  <!ELEMENT Option (#PCDATA | name | value)*>
  <!ELEMENT Link ((a, b?)*, c+)>
  <!ELEMENT Empty EMPTY>
  <!ATTLIST Option kind ID #REQUIRED ref IDREFS #IMPLIED v CDATA #FIXED "x" w NMTOKENS 'y'>
  <!ATTLIST Link e ENTITY #IMPLIED f ENTITIES #IMPLIED g NMTOKEN #IMPLIED h IDREF #IMPLIED>
]>
)",
};

const char* const kPieces[] = {
    "<",
    ">",
    "/",
    "&",
    ";",
    "=",
    "\"",
    "'",
    "!",
    "?",
    "-",
    "\n",
    "\r",
    " ",
    "<!--",
    "-->",
    "<?",
    "?>",
    "</",
    "/>",
    "&amp;",
    "&#233;",
    "<a>",
    "</a>",
    "<![CDATA[",
    "]]>",
    "RvRelationship=\"r\" ",
    "oid=\"x\" ",
    "oid=\"99999999999\" ",
    "xsrOid=\"-1\" ",
    "RvPrimaryKey=\"yes\" ",
    "<!DOCTYPE",
    "<!ELEMENT",
    "<!ATTLIST",
    "#PCDATA",
    "(",
    ")",
    "|",
    "*",
};

std::string mutate(std::string text, std::mt19937& random) {
  const int changes = 1 + static_cast<int>(random() % 6);
  for (int i = 0; i < changes && !text.empty(); ++i) {
    const size_t at = random() % text.size();
    switch (random() % 6) {
      case 0:
        text[at] = static_cast<char>(1 + random() % 255);
        break;
      case 1:
        text.erase(at, 1 + random() % 16);
        break;
      case 2:
        text.insert(at, kPieces[random() % std::size(kPieces)]);
        break;
      case 3:
        text.insert(at, text.substr(random() % text.size(), random() % 64));
        break;
      case 4:
        text.resize(at);
        break;
      default: {
        std::string deep;
        for (uint32_t n = random() % 80; n > 0; --n) deep += "<a RvRelationship=\"r\">";
        text.insert(at, deep);
        break;
      }
    }
  }
  return text;
}

RvXMLSTS build_schema_free(RvXmlLibManager& run, XmlParseContext& context) {
  rv_object_value object;
  const RvXMLSTS status = Xml_BuildObjectRep(run, context.chain, object);
  if (failed(status)) return status;
  RvXMLObjElement element;
  Xml_ObjectValueToElement(run, object, element);
  return RVXML_SUCCESS;
}

void read_every_way(const std::string& document) {
  const size_t bound = document.size() + 10;

  XmlInputStream* stream = nullptr;
  ASSERT_EQ(Xml_OpenInputStringStream(&stream, document.c_str()), RVXML_SUCCESS);
  stream->lexer().SetDiagnostics(nullptr);
  size_t reads = 0;
  for (RvXMLSTS status = RVXML_SUCCESS; status == RVXML_SUCCESS && reads < bound; ++reads) {
    RvXMLObjElement object;
    status = Xml_InputStreamNextObject(stream, &object);
  }
  EXPECT_LT(reads, bound);
  Xml_CloseInputStream(stream);

  ASSERT_EQ(Xml_OpenInputStringStream(&stream, document.c_str()), RVXML_SUCCESS);
  stream->lexer().SetDiagnostics(nullptr);
  uint32_t line = 0;
  uint32_t error_line = 0;
  for (reads = 0;
       reads < bound && Xml_ParseNObjects(stream, 3, &line, &error_line) == RVXML_SUCCESS;
       ++reads) {
    XmlParseContext context;
    for (const ParseChain& chain : stream->run().parsedBatch) {
      context.chain = chain;
      build_schema_free(stream->run(), context);
    }
  }
  EXPECT_LT(reads, bound);
  Xml_CloseInputStream(stream);

  XmlStringInput input(document.c_str());
  XMLLexer lexer(input);
  lexer.SetDiagnostics(nullptr);
  RvXmlLibManager run;
  XmlParseContext context;
  Xml_ParseDocument(run, context, lexer, build_schema_free, &line);

  std::string bytes = document;
  FILE* file = fmemopen(bytes.data(), bytes.size(), "r");
  ASSERT_NE(file, nullptr);
  std::vector<XmlElementDecl> declarations;
  uint32_t count = 0;
  Xml_ParseDTDFile(&declarations, &count, file, &line);
  fclose(file);
}

TEST(XmlMutations, DamagedDocumentsFailCleanly) {
  const char* asked = getenv("RAVONEL_XML_MUTATIONS");
  const int documents = asked ? atoi(asked) : 3000;
  XMLLexer::SetDefaultDiagnostics(nullptr);
  const uint32_t first_seed = std::random_device()();
  for (int i = 0; i < documents; ++i) {
    const uint32_t seed = first_seed + i;
    std::mt19937 random(seed);
    const std::string document = mutate(kSound[random() % std::size(kSound)], random);
    SCOPED_TRACE("seed " + std::to_string(seed));
    read_every_way(document);
    if (HasFailure()) break;
  }
  XMLLexer::SetDefaultDiagnostics(stderr);
}

TEST(XmlMutations, SoundDocumentsReadToTheirEnd) {
  for (const char* document : kSound) {
    XmlInputStream* stream = nullptr;
    ASSERT_EQ(Xml_OpenInputStringStream(&stream, document), RVXML_SUCCESS);
    RvXMLSTS status = RVXML_SUCCESS;
    for (int i = 0; i < 10 && status == RVXML_SUCCESS; ++i) {
      RvXMLObjElement object;
      status = Xml_InputStreamNextObject(stream, &object);
    }
    EXPECT_EQ(status, RVXML_ENDOFSTREAM) << RvXMLError() << "\n" << document;
    Xml_CloseInputStream(stream);
  }
  std::string dtd = kSound[std::size(kSound) - 1];
  FILE* file = fmemopen(dtd.data(), dtd.size(), "r");
  std::vector<XmlElementDecl> declarations;
  uint32_t count = 0;
  uint32_t line = 0;
  EXPECT_EQ(Xml_ParseDTDFile(&declarations, &count, file, &line), RVXML_SUCCESS) << RvXMLError();
  EXPECT_EQ(count, 4u);
  fclose(file);
}

}  // namespace
}  // namespace rv
