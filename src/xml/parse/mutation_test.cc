// Damaged documents, made by mutating sound ones at random, must fail cleanly: no crash, no hang,
// no read past a buffer (run it under the sanitizers), and every way of reading must take or refuse
// each one alike. RAVONEL_XML_MUTATIONS sets the number of
// documents tried; the seed of each failure is printed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "xml/batch/parsed_batch.h"
#include "xml/parse/input_stream.h"
#include "xml/status/status.h"
#include "xml/testing/element_text.h"
#include "xml/values/builders.h"

namespace rv {
namespace {

// The order matters to the last test: the first entry must hold three top-level objects, and the
// last must be a document type definition alone, since it is also read as a DTD file.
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

// Fragments that open, close or break off markup, spliced in at any position. The attributes end
// in a blank so that they can land in front of another attribute and still be well separated.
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

// Works on its own copy and draws every choice from `random`, so the generator's seed decides the
// outcome. Makes one to six changes, each on the result of the one before.
std::string mutate(std::string text, std::mt19937& random) {
  const int changes = 1 + static_cast<int>(random() % 6);
  // An erase or a cut can leave nothing, and the remainder by a size of zero below would be
  // undefined.
  for (int i = 0; i < changes && !text.empty(); ++i) {
    const size_t at = random() % text.size();
    switch (random() % 6) {
      case 0:
        // Gives 1 to 255 and never NUL, because the documents are passed on as C strings, which
        // would end there.
        text[at] = static_cast<char>(1 + random() % 255);
        break;
      case 1:
        text.erase(at, 1 + random() % 16);
        break;
      case 2:
        text.insert(at, kPieces[random() % std::size(kPieces)]);
        break;
      case 3:
        // Repeats up to 63 characters from elsewhere in the text. substr stops at the end of the
        // text and makes a copy, so inserting into the same string does not disturb it.
        text.insert(at, text.substr(random() % text.size(), random() % 64));
        break;
      case 4:
        // Cuts the document off at a random point, as `at` is always less than the size.
        text.resize(at);
        break;
      default: {
        std::string deep;
        // Up to 79 elements opened inside one another with no end tags of their own, to try deep
        // nesting.
        for (uint32_t n = random() % 80; n > 0; --n) deep += "<a RvRelationship=\"r\">";
        text.insert(at, deep);
        break;
      }
    }
  }
  return text;
}

// What one way of reading made of a document: its objects, and whether it read to the end.
struct Reading {
  std::vector<std::string> objects;
  bool whole = false;

  bool operator==(const Reading&) const = default;
};

// Where build_schema_free puts its objects. The callback's parameters have no place for a Reading,
// so the caller sets this before parsing and clears it afterwards. It is one plain variable, so
// only one reading can be under way at a time.
Reading* loading = nullptr;

// Serves both as the callback of Xml_ParseDocument and as a direct call for each chain of a batch,
// so that both ways build objects alike. A chain that cannot be built adds nothing, and its status
// goes back to the caller.
RvXMLSTS build_schema_free(RvXmlLibManager& run, XmlParseContext& context) {
  rv_object_value object;
  const RvXMLSTS status = Xml_BuildObjectRep(run, context.chain, object);
  if (failed(status)) return status;
  RvXMLObjElement element;
  Xml_ObjectValueToElement(run, object, element);
  if (loading) loading->objects.push_back(testing::element_text(element));
  return RVXML_SUCCESS;
}

XmlInputStream* open_quietly(const std::string& document) {
  XmlInputStream* stream = nullptr;
  // Opening must succeed for damaged documents too: their faults are expected to show when objects
  // are read. The caller has to close the stream.
  EXPECT_EQ(Xml_OpenInputStringStream(&stream, document.c_str()), RVXML_SUCCESS);
  return stream;
}

Reading read_object_by_object(const std::string& document) {
  Reading reading;
  XmlInputStream* stream = open_quietly(document);
  // An object takes up at least one character, so a reader that moves forward ends within this
  // bound. One that does not leaves the loop with success as its status and fails the check below.
  const size_t bound = document.size() + 10;
  RvXMLSTS status = RVXML_SUCCESS;
  for (size_t reads = 0; status == RVXML_SUCCESS && reads < bound; ++reads) {
    RvXMLObjElement object;
    status = Xml_InputStreamNextObject(stream, &object);
    if (status == RVXML_SUCCESS) reading.objects.push_back(testing::element_text(object));
  }
  // Only the end of the stream counts as whole. After another failure the objects read so far stay
  // in the list, but `whole` is false.
  reading.whole = status == RVXML_ENDOFSTREAM;
  EXPECT_NE(status, RVXML_SUCCESS) << "no end in sight";
  Xml_CloseInputStream(stream);
  return reading;
}

Reading read_in_batches(const std::string& document) {
  Reading reading;
  XmlInputStream* stream = open_quietly(document);
  const size_t bound = document.size() + 10;
  uint32_t line = 0;
  uint32_t error_line = 0;
  RvXMLSTS status = RVXML_SUCCESS;
  loading = &reading;
  for (size_t reads = 0; status == RVXML_SUCCESS && reads < bound; ++reads) {
    status = Xml_ParseNObjects(stream, 3, &line, &error_line);
    XmlParseContext context;
    for (const ParseChain& chain : stream->run().parsedBatch) {
      context.chain = chain;
      // Chains are built only while the status is success, so a call that reports the end or a
      // failure adds no objects. A failed build replaces the status, which skips the remaining
      // chains and also ends the outer loop.
      if (status == RVXML_SUCCESS) status = build_schema_free(stream->run(), context);
    }
  }
  loading = nullptr;
  reading.whole = status == RVXML_ENDOFSTREAM;
  Xml_CloseInputStream(stream);
  return reading;
}

Reading read_whole(const std::string& document) {
  Reading reading;
  XmlStringInput input(document.c_str());
  XMLLexer lexer(input);
  RvXmlLibManager run;
  XmlParseContext context;
  uint32_t line = 0;
  loading = &reading;
  // One call reads everything, so here success itself means that the end was reached, where the
  // stream readers wait for RVXML_ENDOFSTREAM.
  reading.whole = Xml_ParseDocument(run, context, lexer, build_schema_free, &line) == RVXML_SUCCESS;
  loading = nullptr;
  return reading;
}

// The status is ignored on purpose of the check: most mutated documents are no DTD, and what
// counts is that the parser returns. It returns void because ASSERT_NE can only be used in such a
// function.
void check_dtd(const std::string& document) {
  // fmemopen takes a pointer to writable memory, so it gets a copy of the document.
  std::string bytes = document;
  FILE* file = fmemopen(bytes.data(), bytes.size(), "r");
  ASSERT_NE(file, nullptr);
  std::vector<XmlElementDecl> declarations;
  uint32_t count = 0;
  uint32_t line = 0;
  Xml_ParseDTDFile(&declarations, &count, file, &line);
  fclose(file);
}

// Every way of reading takes a document whole or refuses it, and those that take it agree.
void read_every_way(const std::string& document) {
  const Reading by_object = read_object_by_object(document);
  const Reading in_batches = read_in_batches(document);
  const Reading whole = read_whole(document);
  EXPECT_EQ(by_object.whole, whole.whole);
  EXPECT_EQ(in_batches.whole, whole.whole);
  // Objects are compared only for documents read to their end. In a refused one the counts may
  // rightly differ: object by object keeps those before the fault, while a failed batch call adds
  // none of its up to three.
  if (whole.whole) {
    EXPECT_EQ(by_object, whole);
    EXPECT_EQ(in_batches, whole);
  }
  check_dtd(document);
}

TEST(XmlMutations, DamagedDocumentsFailCleanly) {
  const char* asked = getenv("RAVONEL_XML_MUTATIONS");
  // Without the variable 3000 documents are tried. atoi gives 0 for text that is not a number, and
  // then none is.
  const int documents = asked ? atoi(asked) : 3000;
  // Sets the default and not a single lexer, because the streams make their lexers out of reach of
  // this test. It must come before the first one is made, and is put back at the end, which the
  // break below also reaches.
  XMLLexer::SetDefaultDiagnostics(nullptr);
  const uint32_t first_seed = std::random_device()();
  for (int i = 0; i < documents; ++i) {
    // Each document has a generator of its own, so a printed seed is enough to make that one again
    // without those before it.
    const uint32_t seed = first_seed + i;
    std::mt19937 random(seed);
    const std::string document = mutate(kSound[random() % std::size(kSound)], random);
    // Adds the seed to failures raised inside the helper functions, which do not know it.
    SCOPED_TRACE("seed " + std::to_string(seed));
    read_every_way(document);
    if (HasFailure()) break;
  }
  XMLLexer::SetDefaultDiagnostics(stderr);
}

// Guards the other test: if a sound document were refused, its mutations would mostly be refused
// too, and the readers would agree without having compared any objects.
TEST(XmlMutations, SoundDocumentsReadToTheirEndEveryWay) {
  for (const char* document : kSound) {
    const Reading by_object = read_object_by_object(document);
    EXPECT_TRUE(by_object.whole) << RvXMLError() << "\n" << document;
    EXPECT_EQ(by_object, read_in_batches(document)) << document;
    EXPECT_EQ(by_object, read_whole(document)) << document;
  }
  // The two Person elements and the Company directly under RvContainer. Those nested in the first
  // Person belong to that object and are not counted.
  EXPECT_EQ(read_object_by_object(kSound[0]).objects.size(), 3u);
  std::string dtd = kSound[std::size(kSound) - 1];
  FILE* file = fmemopen(dtd.data(), dtd.size(), "r");
  std::vector<XmlElementDecl> declarations;
  uint32_t count = 0;
  uint32_t line = 0;
  EXPECT_EQ(Xml_ParseDTDFile(&declarations, &count, file, &line), RVXML_SUCCESS) << RvXMLError();
  // Options, Option, Link and Empty: the ATTLIST declarations do not add to the count.
  EXPECT_EQ(count, 4u);
  fclose(file);
}

}  // namespace
}  // namespace rv
