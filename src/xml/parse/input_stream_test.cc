/*
 * Reads small documents, held as strings, through the stream functions and compares objects,
 * statuses and line numbers. Most tests open a stream, read it to the end with read_all, which
 * turns each object and the final status into text, and close it. Others look into the run state
 * and parse context behind the stream, for batches, oid tables and sharing. The DTD driver is
 * tested here too, and the last test pushes a large document through a pipe while it watches the
 * memory of the process.
 */
#include "xml/parse/input_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "xml/status/status.h"
#include "xml/testing/element_text.h"

namespace rv {
namespace {

// Reads a stream to its end: each object shown, then the status that ended it.
std::vector<std::string> read_all(XmlInputStream* stream) {
  std::vector<std::string> read;
  // The bound ends the test even if a stream kept on delivering objects.
  for (int i = 0; i < 1000; ++i) {
    // Built anew in each round, as the read wants a freshly constructed element.
    RvXMLObjElement object;
    const RvXMLSTS status = Xml_InputStreamNextObject(stream, &object);
    if (status != RVXML_SUCCESS) {
      // A status other than the end is recorded by its message, so a test can compare the line
      // number in it.
      read.push_back(status == RVXML_ENDOFSTREAM ? "ENDOFSTREAM" : RvXMLError());
      break;
    }
    read.push_back(testing::element_text(object));
  }
  return read;
}

std::vector<std::string> read_all(const std::string& document) {
  XmlInputStream* stream = nullptr;
  // Opening is expected to succeed for damaged documents too, because an error in the prolog is
  // kept for the first read.
  EXPECT_EQ(Xml_OpenInputStringStream(&stream, document.c_str()), RVXML_SUCCESS);
  stream->lexer().SetDiagnostics(nullptr);
  std::vector<std::string> read = read_all(stream);
  Xml_CloseInputStream(stream);
  return read;
}

using Objects = std::vector<std::string>;

constexpr const char* kDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- Written by hand: comments, a DTD, entities and nested successors. -->
<?rv_xml version="2"
         container="yes"?>
<!DOCTYPE RvContainer [
  <!ELEMENT RvContainer (Person | Company)*>
  <!-- a comment inside the internal subset -->
  <!ELEMENT Person (name, note?, employer?)>
  <!ATTLIST Person kind CDATA #IMPLIED>
]>
<RvContainer>

<!-- the first object -->
<Person kind='staff'>
<name RvPrimaryKey="YES">Ada &amp; Grace</name>
<note>&lt;b&gt; &quot;quoted&quot; &apos;too&apos;
second line</note>
<empty/>
<Company RvRelationship="employer">
<name>Initech</name>
<Address RvRelationship="site" RvAction="append">
<city>Paris</city>
</Address>
</Company>
</Person>

<Company><name>Globex</name><!-- no line feeds --></Company>
<Gadget/>

</RvContainer>
)";

TEST(XmlInputStream, ReadsEachObjectThenTheEnd) {
  // Comments, the DTD and the white space between elements leave no trace, while the line feed
  // inside note is kept. Entities arrive decoded and the YES of RvPrimaryKey as yes. An element
  // with RvRelationship is shown under the relationship's name, with its own tag as the class
  // behind the arrow.
  EXPECT_EQ(read_all(kDocument),
            (Objects{"Person[kind=staff]{name[RvPrimaryKey=yes]*=\"Ada & Grace\"; "
                     "note=\"<b> \"quoted\" 'too'\nsecond line\"; empty; employer"
                     "[RvRelationship=employer]->Company{name=\"Initech\"; site"
                     "[RvRelationship=site RvAction=append]->Address{city=\"Paris\"}}}",
                     "Company{name=\"Globex\"}", "Gadget{}", "ENDOFSTREAM"}));
}

TEST(XmlInputStream, AnEmptyContainerEndsAtOnce) {
  const std::string header =
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\"?>\n";
  // An open and close tag with blank lines between them and a self-closing tag must behave alike.
  EXPECT_EQ(read_all(header + "<RvContainer>\n\n</RvContainer>\n"), Objects{"ENDOFSTREAM"});
  EXPECT_EQ(read_all(header + "<RvContainer segment=\"4\"/>\n"), Objects{"ENDOFSTREAM"});
}

TEST(XmlInputStream, WithoutAContainerEveryTopLevelElementIsAnObject) {
  EXPECT_EQ(read_all("<A><x>1</x></A>\n<B/>\n<C><y>2</y></C>\n"),
            (Objects{"A{x=\"1\"}", "B{}", "C{y=\"2\"}", "ENDOFSTREAM"}));
  // An empty text is the end of a stream, not a syntax error.
  EXPECT_EQ(read_all(""), Objects{"ENDOFSTREAM"});
}

TEST(XmlInputStream, ReadsOnlyWhatTheCallerAsksFor) {
  XmlInputStream* stream = nullptr;
  ASSERT_EQ(Xml_OpenInputStringStream(&stream, kDocument), RVXML_SUCCESS);
  RvXMLObjElement first;
  ASSERT_EQ(Xml_InputStreamNextObject(stream, &first), RVXML_SUCCESS);
  EXPECT_STREQ(first.name, "Person");
  EXPECT_EQ(stream->lexer().line(), 27u);  // the lexer stands at the next object
  EXPECT_EQ(Xml_CloseInputStream(stream), RVXML_SUCCESS);
  EXPECT_EQ(Xml_CloseInputStream(nullptr), RVXML_INVALSTREAM);
  EXPECT_EQ(Xml_InputStreamNextObject(nullptr, &first), RVXML_INVALSTREAM);
}

TEST(XmlInputStream, ALongTextOnOneLineArrivesWhole) {
  std::string text;
  while (text.size() < (1 << 20)) text += "0123456789ABCDEF&amp;";
  // The text consists of 21-byte pieces, 49933 of them, the first number that reaches 1048576
  // bytes. They stand on a single line, so the size of a token is tested and not the number of
  // lines.
  const std::string document =
      "<Blob>\n<data RvBasicType=\"RV_BYTES\">" + text + "</data>\n</Blob>\n";
  XmlInputStream* stream = nullptr;
  ASSERT_EQ(Xml_OpenInputStringStream(&stream, document.c_str()), RVXML_SUCCESS);
  RvXMLObjElement object;
  ASSERT_EQ(Xml_InputStreamNextObject(stream, &object), RVXML_SUCCESS);
  ASSERT_EQ(object.numAttElements, 1u);
  std::string expected;
  // Each piece of 21 bytes shrinks to 17, as the entity of five characters becomes one ampersand;
  // 848861 characters remain in all.
  for (size_t at = 0; at < text.size(); at += 21) expected += "0123456789ABCDEF&";
  // Compared inside EXPECT_TRUE, so a failure prints the length instead of two long texts.
  EXPECT_TRUE(object.attElements[0]->value == expected) << strlen(object.attElements[0]->value);
  Xml_CloseInputStream(stream);
}

// A document damaged at `line`.
struct Damaged {
  // Names the case in a failure message.
  const char* what;
  std::string document;
  // The line that the error message must give.
  uint32_t line;
};

TEST(XmlInputStream, ADamagedDocumentFailsWithItsLine) {
  const std::string header =
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\"?>\n";
  std::string deep = header + "<RvContainer>\n<Deep>\n";
  for (int i = 0; i < 1000; ++i) deep += "<a>";
  const Damaged cases[] = {
      {"cut", header + "<RvContainer>\n<A>\n<x>1</x>\n</A>\n<B>\n<y>2", 8},
      {"cut before the container's end", header + "<RvContainer>\n<A/>\n", 5},
      {"mismatched end tag", header + "<RvContainer>\n<A>\n<x>1</y>\n</A>\n</RvContainer>\n", 5},
      {"character reference",
       header + "<RvContainer>\n<A>\n<x>caf&#233;</x>\n</A>\n</RvContainer>\n", 5},
      {"bare ampersand", "<A>\n<x>R&D</x>\n</A>\n", 2},
      {"CDATA section", "<A>\n<x><![CDATA[1]]></x>\n</A>\n", 2},
      {"deep nesting", deep, 5},
      {"empty attribute value", "<A>\n<x k=\"\">1</x>\n</A>\n", 2},
      {"unquoted attribute value", "<A>\n<x k=1>1</x>\n</A>\n", 2},
      {"unterminated comment", "<A/>\n<!-- and so on\n", 2},
      {"text after the container", header + "<RvContainer>\n</RvContainer>\n<B/>\n", 5},
      {"damaged prolog", "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\">\n<R/>",
       3},
  };
  for (const Damaged& c : cases) {
    const Objects read = read_all(c.document);
    const std::string expected =
        "-RVXML-E-INVALXML, Invalid XML document: Parsing error around line " +
        std::to_string(c.line);
    // The last entry is compared because intact objects may have been read before the damage.
    EXPECT_EQ(read.back(), expected) << c.what;
  }
}

TEST(XmlInputStream, TheProcessingInstructionTellsTheDocument) {
  // One row holds the data of the processing instruction, the expected document kind and the
  // expected bulk flag.
  struct Case {
    const char* data;
    uint32_t kind;
    uint32_t bulk;
  };
  // A segmented document is recognised before a multi-document one, as the row with both gives 3.
  // Without a segmentType the kind is 3 even for an update; with one, attr gives 4, 6 or 8 for no
  // mode, update or delete, and rshp 5 or 7 for insert or update. The bulk flag is 1 in the first
  // two rows: version 2 with full, and version 1 with oid.
  const Case cases[] = {
      {"version=\"2\" container=\"yes\" oid=\"yes\" full=\"yes\" count=\"7\"", 0, 1},
      {"version=\"1\" oid=\"yes\"", 0, 1},
      {"version=\"2\" multiDocument=\"yes\"", 1, 0},
      {"version=\"2\" multiDocument=\"yes\" parallel=\"yes\"", 2, 0},
      {"version=\"2\" segmentedDocument=\"yes\" segmentMode=\"update\"", 3, 0},
      {"version=\"2\" segmentedDocument=\"yes\" segmentType=\"attr\"", 4, 0},
      {"version=\"2\" segmentedDocument=\"yes\" segmentType=\"rshp\" segmentMode=\"insert\"", 5, 0},
      {"version=\"2\" segmentedDocument=\"yes\" segmentType=\"ATTR\" segmentMode=\"update\"", 6, 0},
      {"version=\"2\" segmentedDocument=\"yes\" segmentType=\"rshp\" segmentMode=\"update\"", 7, 0},
      {"version=\"2\" segmentedDocument=\"yes\" segmentType=\"attr\" segmentMode=\"delete\"", 8, 0},
      {"version=\"2\" multiDocument=\"yes\" segmentedDocument=\"yes\"", 3, 0},
      {"version=\"2\" container='yes' multiDocument='yes'", 0, 0},
  };
  for (const Case& c : cases) {
    const std::string document = "<?xml version=\"1.0\"?>\n<?rv_xml " + std::string(c.data) +
                                 "?>\n<RvContainer>\n</RvContainer>\n";
    XmlInputStream* stream = nullptr;
    ASSERT_EQ(Xml_OpenInputStringStream(&stream, document.c_str()), RVXML_SUCCESS);
    // 99 is not an expected value in any row, so a result that was not written shows up.
    uint32_t kind = 99;
    uint32_t bulk = 99;
    EXPECT_EQ(Xml_InputStreamType(stream, &kind), RVXML_SUCCESS);
    EXPECT_EQ(Xml_InputSupportBulkMode(stream, &bulk), RVXML_SUCCESS);
    EXPECT_EQ(kind, c.kind) << c.data;
    EXPECT_EQ(bulk, c.bulk) << c.data;
    Xml_CloseInputStream(stream);
  }
}

TEST(XmlInputStream, OidDocumentsGetTheirTablesAndKeysAreAllKept) {
  std::string keys;
  // Each round adds a primary key followed by its index, so the last pair checks that long lists
  // are kept whole and in order.
  for (int i = 1; i <= 17; ++i) {
    keys +=
        " RvPrimaryKey=\"C" + std::to_string(i) + "::k\" RvIndex=\"I" + std::to_string(i) + "\"";
  }
  const std::string document =
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\" "
      "xsrOid=\"yes\" count=\"0\"" +
      keys + "?>\n<RvContainer/>\n";
  XmlInputStream* stream = nullptr;
  ASSERT_EQ(Xml_OpenInputStringStream(&stream, document.c_str()), RVXML_SUCCESS);
  XmlParseContext& context = stream->context();
  EXPECT_EQ(context.oidMode, XmlOidMode::kXsrOid);
  // A count of 0 is replaced by the default, here and in the run state's expectedObjects.
  EXPECT_EQ(context.oidTableSize, kDefaultObjectCount);
  ASSERT_EQ(context.primaryKeys.size(), 17u);
  // The key C17::k is split at the double colon into class and attribute, and the RvIndex after it
  // gives the index name.
  EXPECT_EQ(context.primaryKeys[16].className, "C17");
  EXPECT_EQ(context.primaryKeys[16].attributeName, "k");
  EXPECT_EQ(context.primaryKeys[16].indexName, "I17");
  // No dictionary was named for the key, so the field stays without a value.
  EXPECT_FALSE(context.primaryKeys[16].dictionaryName);
  EXPECT_EQ(stream->run().expectedObjects, kDefaultObjectCount);

  // Opening has read the oid mode and the size; the tables are asked for separately, with the
  // number of tasks. With xsrOid a dictionary table is made beside the oid table.
  EXPECT_EQ(Xml_InputStreamInitOidTables(stream, 4), RVXML_SUCCESS);
  ASSERT_TRUE(context.oidTable && context.dictionaryTable);
  EXPECT_EQ(context.oidTable->lockCount, 128u);
  uint64_t kb = 0;
  EXPECT_EQ(Xml_InputStreamOidTablesKB(stream, &kb), RVXML_SUCCESS);
  EXPECT_GT(kb, 0u);
  Xml_CloseInputStream(stream);
}

TEST(XmlInputStream, ASnapshotHeaderComesWithItsNumbers) {
  const std::string document =
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\"\n         container=\"yes\"\n"
      "         xsrPublisher=\"pub@node\"\n         xsrTimestamp=\"2026-12-28 17:48:15\"\n"
      "         xsrSnapshotType=\"increment\"\n         "
      "xsrFromVersion=\"RVXSR00000001_00000002_00000003\"\n"
      "         xsrVersionName=\"RVXSR0000000A_0000001F_00000003\"\n"
      "         xsrVersionTime=\"77\"\n         xsrOid=\"yes\"\n         xsrNamespace=\"Sales\"\n"
      "         xsrInsertCount=\"1\"\n         xsrUpdateCount=\"2\"\n         "
      "xsrDeleteCount=\"3\"\n"
      "         multiDocument=\"yes\"?>\n<RvContainer multiDocument=\"yes\">\n\n</RvContainer>\n";
  XmlInputStream* stream = nullptr;
  ASSERT_EQ(Xml_OpenInputStringStream(&stream, document.c_str()), RVXML_SUCCESS);
  uint32_t kind = 0;
  XsrDocumentHeader header = {};
  ASSERT_EQ(Xml_InputSnapshotReplicationInfo(stream, &kind, &header), RVXML_SUCCESS);
  // The document says multiDocument as well, but a snapshot has kinds of its own in this call.
  EXPECT_EQ(kind, 10u);
  EXPECT_STREQ(header.publisher, "pub@node");
  EXPECT_STREQ(header.timestamp, "2026-12-28 17:48:15");
  EXPECT_STREQ(header.snapshotType, "increment");
  EXPECT_STREQ(header.fromVersion, "RVXSR00000001_00000002_00000003");
  // Taken from the middle group of xsrVersionName, read as hexadecimal: 0000001F. The middle group
  // of xsrFromVersion would have given 2.
  EXPECT_EQ(header.versionNumber, 0x1Fu);
  EXPECT_STREQ(header.namespace_, "Sales");
  EXPECT_EQ(header.versionTime, 77u);
  // Weights of 1, 10 and 100 check three counts at once: 1 + 20 + 300 = 321, and two swapped
  // counts would give another sum.
  EXPECT_EQ(header.insertCount + header.updateCount * 10 + header.deleteCount * 100, 321u);
  for (char* text : {header.publisher, header.timestamp, header.fromVersion, header.versionName,
                     header.namespace_}) {
    // These header strings belong to the caller and go back through RvXMLMFree.
    RvXMLMFree(text);
  }
  // Asking for the header consumes nothing; the stream still reads its empty container to the end.
  EXPECT_EQ(read_all(stream), Objects{"ENDOFSTREAM"});
  Xml_CloseInputStream(stream);
}

TEST(XmlInputStream, BatchesHoldTheChainsOfTheirObjects) {
  std::string document =
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\"?>\n<R>\n";
  for (int i = 0; i < 5; ++i) document += "<A><k>" + std::to_string(i) + "</k></A>\n";
  document += "</R>\n";
  XmlInputStream* stream = nullptr;
  ASSERT_EQ(Xml_OpenInputStringStream(&stream, document.c_str()), RVXML_SUCCESS);
  uint32_t line = 0;
  uint32_t error_line = 0;
  RvXmlLibManager& run = stream->run();
  // A request for no objects succeeds with an empty batch and leaves the stream where it was.
  EXPECT_EQ(Xml_ParseNObjects(stream, 0, &line, &error_line), RVXML_SUCCESS);
  EXPECT_EQ(run.parsedBatch.size(), 0u);
  EXPECT_EQ(Xml_ParseNObjects(stream, 3, &line, &error_line), RVXML_SUCCESS);
  EXPECT_EQ(run.parsedBatch.size(), 3u);
  // The third object is the one with k = 2, and the node at index 2 of its chain holds that text.
  EXPECT_EQ(run.parsedBatch[2].nodes[2].text, "2");
  EXPECT_EQ(line, 7u);
  EXPECT_EQ(Xml_ParseNObjects(stream, 3, &line, &error_line), RVXML_SUCCESS);
  EXPECT_EQ(run.parsedBatch.size(), 2u);
  // The batch is replaced by each call, while parsedCount adds up over them: 3 + 2.
  EXPECT_EQ(run.parsedCount, 5u);
  EXPECT_EQ(Xml_ParseNObjects(stream, 3, &line, &error_line), RVXML_ENDOFSTREAM);
  Xml_CloseInputStream(stream);

  const std::string damaged = "<A><k>1</k></A>\n<A><k>2</j></A>\n";
  ASSERT_EQ(Xml_OpenInputStringStream(&stream, damaged.c_str()), RVXML_SUCCESS);
  stream->lexer().SetDiagnostics(nullptr);
  EXPECT_EQ(Xml_ParseNObjects(stream, 10, &line, &error_line), RVXML_INVALXML);
  EXPECT_EQ(error_line, 2u);
  Xml_CloseInputStream(stream);
}

TEST(XmlInputStream, ASharedStreamReadsWithTheOthersContext) {
  const std::string first =
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\" "
      "oid=\"yes\" count=\"5\"?>\n<R>\n<A oid=\"1\"/>\n</R>\n";
  const std::string second =
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\"?>"
      "\n<R>\n<B oid=\"2\"/>\n</R>\n";
  XmlInputStream* source = nullptr;
  XmlInputStream* target = nullptr;
  ASSERT_EQ(Xml_OpenInputStringStream(&source, first.c_str()), RVXML_SUCCESS);
  // The second document declares neither oids nor a count, so the 5 checked below can come only
  // from the first.
  ASSERT_EQ(Xml_OpenInputStringStream(&target, second.c_str()), RVXML_SUCCESS);
  EXPECT_EQ(Xml_ShareParserContext(source, nullptr), RVXML_INVALSTREAM);
  EXPECT_EQ(Xml_ShareParserContext(source, target), RVXML_SUCCESS);
  EXPECT_EQ(&target->context(), &source->context());
  // The run state and context are shared, but not the input: the target goes on with its own
  // document.
  EXPECT_EQ(read_all(target), (Objects{"B[oid=2]{}", "ENDOFSTREAM"}));
  // The source is closed first on purpose. The shared state must live on for the target, whose one
  // object is the parsedCount of 1 and whose table size is the source's count.
  EXPECT_EQ(Xml_CloseInputStream(source), RVXML_SUCCESS);
  EXPECT_EQ(target->run().parsedCount, 1u);
  EXPECT_EQ(target->context().oidTableSize, 5u);
  Xml_CloseInputStream(target);
}

TEST(XmlInputStream, ADtdIsCheckedAndItsDeclarationsRecorded) {
  struct Case {
    const char* dtd;
    RvXMLSTS status;
    uint32_t line;
  };
  const Case cases[] = {
      {"<!DOCTYPE R [\n<!ELEMENT A (#PCDATA|b)*>\n<!ELEMENT B (a,b)>\n<!ELEMENT C ((a|b)*,c+)>\n"
       "<!ATTLIST B r IDREFS #IMPLIED v CDATA #FIXED 'x'>\n]>\n",
       RVXML_SUCCESS, 0},
      {"<!DOCTYPE R [\n<!ELEMENT A EMPTY>\n<!ATTLIST Q v CDATA #REQUIRED>\n]>\n", RVXML_INVALXML,
       3},
      {"<!DOCTYPE R SYSTEM \"r.dtd\">\n", RVXML_INVALXML, 1},
  };
  for (const Case& c : cases) {
    FILE* file = tmpfile();
    fputs(c.dtd, file);
    // The driver reads from the current position, so the file must be set back to its start after
    // writing.
    rewind(file);
    std::vector<XmlElementDecl> declarations;
    uint32_t count = 0;
    uint32_t line = 0;
    EXPECT_EQ(Xml_ParseDTDFile(&declarations, &count, file, &line), c.status) << c.dtd;
    fclose(file);
    if (c.status != RVXML_SUCCESS) {
      EXPECT_EQ(line, c.line) << c.dtd << RvXMLError();
      // The declarations are checked after a success only.
      continue;
    }
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(declarations[0].contentKind, XmlContentKind::kMixed);
    EXPECT_EQ(declarations[1].contentKind, XmlContentKind::kPlain);
    EXPECT_EQ(declarations[2].contentKind, XmlContentKind::kChoice);
    // The nested groups of the content model are flattened into one list of names, in document
    // order.
    EXPECT_EQ(declarations[2].childNames, (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(declarations[1].attributes.size(), 2u);
    EXPECT_EQ(declarations[1].attributes[0].type, 13u);
    // The value of a #FIXED attribute is recorded as its default.
    EXPECT_EQ(declarations[1].attributes[1].defaultValue, "x");
  }
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// The resident memory of the process, in bytes.
size_t resident_bytes() {
  // Linux gives the sizes in pages, the total first and the resident part second, hence the
  // multiplication by the page size. The result is 0 when the file cannot be read.
  FILE* statm = fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  unsigned long resident = 0;
  if (statm && fscanf(statm, "%lu %lu", &pages, &resident) != 2) resident = 0;
  if (statm) fclose(statm);
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

#ifdef __SANITIZE_ADDRESS__
// The sanitizer keeps freed memory aside, so the resident size tells nothing; the stream is still
// read to its end.
constexpr size_t kStreamMegabytes = 4;
// Switches off the memory check at the end of the test, not the reading.
constexpr bool kMeasured = false;
#else
constexpr size_t kStreamMegabytes = 32;
constexpr bool kMeasured = true;
#endif

// RAVONEL_XML_STREAM_MB sets the size of the document; it never exists whole, not even in the
// writer.
TEST(XmlInputStream, StreamsALargeDocumentInBoundedMemory) {
  const char* asked = getenv("RAVONEL_XML_STREAM_MB");
  const size_t megabytes = asked ? strtoul(asked, nullptr, 10) : kStreamMegabytes;
  // A pipe holds little, so the writer waits until the reader has taken some text. That is why
  // writing needs its own thread, and why the document is never in memory as a whole.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Used as the format of fprintf, which puts the object's number in place of %d. An object comes
  // to about 200 bytes.
  const std::string object =
      "<Person oid=\"%d\">\n<name RvBasicType=\"RV_STRING\">Ada &amp; Grace "
      "Lovelace-Hopper</name>\n"
      "<age RvBasicType=\"RV_INTEGER_LIST\">1 2 3 4 5 6 7 8 9 10</age>\n"
      "<Company oid=\"7\" RvRelationship=\"employer\"/>\n</Person>\n\n";
  size_t objects = 0;
  std::thread writer([&] {
    FILE* out = fdopen(ends[1], "w");
    fputs(
        "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\" oid=\"yes\"?>\n"
        "<RvContainer>\n\n",
        out);
    // The size is compared with megabytes times 1048576 and counts the objects alone, without the
    // header.
    for (size_t written = 0; written < megabytes << 20; ++objects) {
      written += fprintf(out, object.c_str(), static_cast<int>(objects + 1));
    }
    fputs("\n</RvContainer>\n", out);
    // Closing the writing end is what gives the reader its end of input; without it the last read
    // would wait.
    fclose(out);
  });
  FILE* in = fdopen(ends[0], "r");
  XmlInputStream* stream = nullptr;
  ASSERT_EQ(Xml_OpenInputFileStream(&stream, in), RVXML_SUCCESS);
  // Measured after the open, so the stream's block of input and its other first allocations are
  // not counted as growth.
  const size_t start = resident_bytes();
  size_t most = start;
  size_t read = 0;
  RvXMLSTS status = RVXML_SUCCESS;
  while (status == RVXML_SUCCESS) {
    RvXMLObjElement element;
    status = Xml_InputStreamNextObject(stream, &element);
    if (status != RVXML_SUCCESS) break;
    // Sampling every 4096 objects keeps the cost low; 32 MB hold some 160000 objects, which gives
    // about 39 samples.
    if (++read % 4096 == 0) most = std::max(most, resident_bytes());
  }
  // The writer counts in objects, so it must have ended before the two numbers are compared.
  writer.join();
  EXPECT_EQ(status, RVXML_ENDOFSTREAM) << RvXMLError();
  EXPECT_EQ(read, objects);
  if (kMeasured) {
    // The bound of 8 MB is a quarter of the default document, so a stream that kept what it had
    // read would exceed it.
    EXPECT_LT(most - start, size_t{8} << 20) << "MB read: " << megabytes;
  }
  // The stream borrows the file, so it is closed first and the file separately after it.
  Xml_CloseInputStream(stream);
  fclose(in);
}

}  // namespace
}  // namespace rv
