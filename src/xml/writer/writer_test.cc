// The document writer on a real database: what each choice of the writer puts in the text.

#include "xml/writer/writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/status.h"
#include "support/client.h"
#include "support/scratch.h"
#include "support/server.h"
#include "xml/status/status.h"

namespace rv::test {
namespace {

// Person: name (a dictionary), age with a default, photo, a publisher's oid; employer -> Company
// (at most one), unordered, inverse staff. Room: desks -> Desk, keyed by its label (a dictionary)
// and its serial (an index).
class XmlWriterTest : public ::testing::Test {
 protected:
  // One server and one schema serve all tests of the suite; the objects are made per test and go
  // with the abort in the destructor.
  static void SetUpTestSuite() {
    server_ = new TestServer;
    Client designer(server_->name(), DATA_DEFINITION);
    designer.Begin();
    const RvOid person = designer.DefineClass("Person");
    const RvOid company = designer.DefineClass("Company");
    const RvOid name = designer.DefineAttribute(person, "name", RV_STRING, {.nullable = false});
    const RvOid age = designer.DefineAttribute(person, "age", RV_INTEGER);
    designer.Set(age, "RvDefaultValue", 18);
    designer.DefineAttribute(person, "photo", RV_IMAGE);
    // The attribute's name carries the class's id as eight hexadecimal digits, so a class id of 42
    // would give RvXsrOid0000002A. The first test relies on this form to see the value left out.
    designer.DefineAttribute(person, sts_format("RvXsrOid%08X", person).c_str(), RV_INTEGER);
    designer.DefineAttribute(company, "title", RV_STRING);
    designer.DefineRelationship({person, "employer", false, 0, 1}, {company, "staff"});
    designer.DefineDictionary("PeopleByName", name, true);
    const RvOid room = designer.DefineClass("Room");
    const RvOid desk = designer.DefineClass("Desk");
    // The label is defined before the serial and both get a key below, which lets a test tell
    // which of the two the writer picks.
    const RvOid label = designer.DefineAttribute(desk, "label", RV_STRING, {.nullable = false});
    const RvOid serial = designer.DefineAttribute(desk, "serial", RV_INTEGER, {.nullable = false});
    designer.DefineDictionary("DesksByLabel", label, true);
    designer.DefineIndex("DesksBySerial", desk, {serial}, true);
    designer.DefineRelationship({room, "desks"}, {desk, "room", false, 0, 1});
    designer.Commit();
  }
  static void TearDownTestSuite() { delete server_; }

  // The last argument makes the run write every relationship, so a test of the choice of side must
  // set writeEveryRelationship to 0 itself. Media start inline and are switched to files by the
  // test that needs them.
  XmlWriterTest() : client_(server_->name()) {
    client_.Begin();
    XmlExportOptions options{};
    options.mediaInline = 1;
    options.workingDirectory = directory_.path().c_str();
    Xml_InitExport(run_, client_, 3, options, 2, 0, 0, 1);
  }
  ~XmlWriterTest() override {
    // The abort undoes what the test created, so the next test finds only the schema.
    client_.Abort();
    free(text_);
  }

  // The text that `write` gives on a growable buffer.
  template <class Write>
  std::string Text(Write write) {
    // The buffer of the call before is released first, and the destructor frees the last one.
    // Callers get a copy, so earlier results stay valid over several calls.
    free(text_);
    text_ = nullptr;
    uint64_t size = 0;
    XmlOutput out;
    EXPECT_EQ(Xml_OpenOutput(&out, 4, nullptr, 0, &text_, &size), RVXML_SUCCESS);
    EXPECT_EQ(write(out), RVXML_SUCCESS) << RvXMLError();
    Xml_CloseOutput(&out);
    // The length comes from the output's count of buffered bytes, so the text need not end in a
    // zero byte.
    return text_ ? std::string(text_, out.buffered) : "";
  }
  // Written as not prefetched, so the writer loads the object, fetches its successors' classes and
  // frees them on its own.
  std::string Object(RvOid oid, XmlWriteAction action = XmlWriteAction::kInsert) {
    return Text([&](XmlOutput& out) {
      return Xml_WriteObject(run_, out, oid, false, XmlSegmentType::kWhole, action);
    });
  }

  static TestServer* server_;
  // Members are destroyed in reverse order, so the directory outlives the client and the run that
  // was given its path.
  ScratchDirectory directory_;
  Client client_;
  RvXmlLibManager run_;
  char* text_ = nullptr;
};

TestServer* XmlWriterTest::server_ = nullptr;

TEST_F(XmlWriterTest, WritesOwnValuesOnlyAndNeverThePublishersOid) {
  const RvOid ada = client_.Create("Person");
  client_.Set(ada, "name", std::string("Ada"));
  client_.Set(ada, sts_format("RvXsrOid%08X", client_.Class("Person")).c_str(), 7);
  const std::string oid = std::to_string(ada);
  // The whole text is compared, so it also shows what is absent: the age, which has only its
  // default of 18, the photo without a value, and the publisher's oid 7.
  EXPECT_EQ(Object(ada), "<Person oid=\"" + oid +
                             "\">\n<name RvBasicType=\"RV_STRING\">Ada</name>\n</Person>\n\n");
  client_.Set(ada, "age", 18);  // the default's value, but the object's own
  EXPECT_NE(Object(ada).find("<age RvBasicType=\"RV_INTEGER\">18</age>"), std::string::npos);
}

TEST_F(XmlWriterTest, TheSideWithOneSuccessorWritesAnUnorderedPair) {
  const RvOid ada = client_.Create("Person");
  client_.Set(ada, "name", std::string("Ada"));
  const RvOid firm = client_.Create("Company");
  client_.Link(ada, "employer", firm);
  // With the flag at 0 the pair is decided by its facts. Neither half is ordered and employer
  // allows one successor, so employer is written and staff is entered as skipped.
  run_.writeEveryRelationship = 0;
  const std::string reference =
      "<Company oid=\"" + std::to_string(firm) + "\" RvRelationship=\"employer\"/>\n";
  EXPECT_NE(Object(ada).find(reference), std::string::npos);
  // Answered from the run's lists: writing the person has already decided the pair for both
  // halves.
  EXPECT_EQ(Object(firm).find("staff"), std::string::npos);

  // Written from both sides when every relationship is asked for; cleared in an update.
  run_.writeEveryRelationship = 1;
  // The lists still hold staff as skipped, but the flag is tested before them.
  EXPECT_NE(Object(firm).find("RvRelationship=\"staff\"/>"), std::string::npos);
  client_.Unlink(ada, "employer", firm);
  // An empty relationship gives no element in an insert; in the update below the same state gives
  // the clearing element, with oid 0 and the class's own name as its tag.
  EXPECT_EQ(Object(ada).find("employer"), std::string::npos);
  EXPECT_NE(Object(ada, XmlWriteAction::kUpdate)
                .find("<Company oid=\"0\" RvRelationship=\"employer\" RvAction=\"clear\"/>"),
            std::string::npos);
}

TEST_F(XmlWriterTest, ADocumentWithoutOidsNamesSuccessorsByAKeyAttribute) {
  const RvOid ada = client_.Create("Person");
  client_.Set(ada, "name", std::string("Ada & co"));
  const RvOid firm = client_.Create("Company");
  client_.Link(ada, "employer", firm);
  run_.oidMode = static_cast<uint32_t>(XmlOidMode::kPrimaryKey);
  // The instruction and the object go through one output, and the first failure is what Text gets
  // to check. A count of 2 is asked for, yet the form without oids leaves it out.
  const std::string text = Text([&](XmlOutput& out) {
    RvXMLSTS status =
        Xml_WriteProcessingInstruction(run_, out, true, 2, false, 0, 0, 0, XmlSegmentMode::kInsert);
    if (succeeded(status)) {
      status =
          Xml_WriteObject(run_, out, firm, false, XmlSegmentType::kWhole, XmlWriteAction::kInsert);
    }
    return status;
  });
  // The person stands inside the company by its name, the attribute with a dictionary, and the
  // ampersand is written as an entity there too. Without oids the values carry no RvBasicType.
  EXPECT_EQ(text,
            "<?rv_xml version=\"2\" container=\"yes\"?>\n<RvContainer>\n\n"
            "<Company>\n<Person RvRelationship=\"staff\">\n<name>Ada &amp; co</name>\n"
            "</Person>\n</Company>\n\n");

  // The key is the first attribute that a dictionary or an index keys, whichever keys it.
  const RvOid room = client_.Create("Room");
  const RvOid desk = client_.Create("Desk");
  client_.Set(desk, "label", std::string("D1"));
  client_.Set(desk, "serial", 7);
  client_.Link(room, "desks", desk);
  // Label and serial are both keyed, and only the label, first in class order, is written for the
  // desk.
  EXPECT_EQ(Object(room),
            "<Room>\n<Desk RvRelationship=\"desks\">\n<label>D1</label>\n</Desk>\n"
            "</Room>\n\n");
}

TEST_F(XmlWriterTest, MediaGoInlineInPiecesOrToFilesAboveTheThreshold) {
  const RvOid ada = client_.Create("Person");
  client_.Set(ada, "name", std::string("Ada"));
  // One byte more than a piece holds: 125953 bytes make a first piece of 125952 and a second of a
  // single byte, whose text is AB.
  const std::vector<uint8_t> photo(kMediaPieceBytes + 1, 0xAB);
  client_.Check(RvCtxSetValue(client_, ada, "photo", RV_IMAGE, photo.data(), 1,
                              static_cast<uint32_t>(photo.size())));
  const std::string inline_text = Object(ada);
  EXPECT_NE(inline_text.find("<photo RvBasicType=\"RV_IMAGE\" segment=\"1\">ABAB"),
            std::string::npos);
  // The last piece alone names the total; the first has only its number.
  EXPECT_NE(inline_text.find("<photo RvBasicType=\"RV_IMAGE\" segment=\"2\" segmentTotal=\"2\">"
                             "AB</photo>"),
            std::string::npos);

  run_.mediaInline = 0;
  // The threshold equals the value's size, 125953, and the value still goes inline. One less,
  // 125952, sends it to a file.
  run_.mediaThreshold = static_cast<uint32_t>(photo.size());
  EXPECT_EQ(run_.mediaFilesWritten, 0u);
  EXPECT_NE(Object(ada).find("segment=\"2\""), std::string::npos);  // at the threshold: inline
  run_.mediaThreshold -= 1;
  const std::string file_text = Object(ada);
  // The first file of the run goes to the first directory of the tree; its name is made of the
  // attribute, the object's id and an ending for the type.
  const std::string path = "MediaFiles/m0001/f0001/photo_" + std::to_string(ada) + ".img";
  EXPECT_NE(file_text.find("<photo RvBasicType=\"RV_IMAGE\" filename=\"yes\">" + path + "</photo>"),
            std::string::npos);
  EXPECT_EQ(run_.mediaFilesWritten, 1u);
  // The photo was written inline twice before, and neither time counts here: the sum is that of
  // the one file.
  EXPECT_EQ(run_.mediaBytesWritten, photo.size());
}

TEST(XmlMediaFileName, FillsTheTreeInOrderAndRefusesAPath) {
  RvXmlLibManager run;
  // A small fan-out makes the tree wrap within a few files. The places below fit count / 3 % 3 + 1
  // for the m directory and count % 3 + 1 for the f directory: 26 gives 3 and 3, and 27 is back at
  // 1 and 1.
  run.mediaFanOut = 3;
  std::string directory;
  std::string name;
  const std::pair<uint32_t, const char*> places[] = {{0, "MediaFiles/m0001/f0001"},
                                                     {2, "MediaFiles/m0001/f0003"},
                                                     {3, "MediaFiles/m0002/f0001"},
                                                     {26, "MediaFiles/m0003/f0003"},
                                                     {27, "MediaFiles/m0001/f0001"}};
  for (const auto& [count, expected] : places) {
    // Setting the counter stands in for writing that many files; the name depends on the count,
    // not on what is on disk.
    run.mediaFilesWritten = count;
    ASSERT_EQ(Xml_MediaFileName(run, 5, "photo", RV_VIDEO, &directory, &name), RVXML_SUCCESS);
    EXPECT_EQ(directory, expected) << count;
    EXPECT_EQ(name, "photo_5.vdo");
  }
  // The attribute's name becomes part of the file name, so a separator in it would lead to another
  // directory. Both kinds of slash are refused, on whatever platform the test runs.
  EXPECT_EQ(Xml_MediaFileName(run, 5, "../photo", RV_IMAGE, &directory, &name), RVXML_MEDIAEXPFAIL);
  EXPECT_EQ(Xml_MediaFileName(run, 5, "a\\b", RV_IMAGE, &directory, &name), RVXML_MEDIAEXPFAIL);
}

// Every form of the processing instruction and container, byte by byte; the snapshot's time is
// blanked out.
TEST(XmlProcessingInstruction, WritesEachFormInItsOrder) {
  struct Case {
    const char* name;
    RvXmlLibManager::RunKind runKind;
    XmlOidMode oidMode;
    uint32_t full;
    bool multiDocument;
    uint32_t maxSize;
    uint32_t segment;
    // Read in two ways: for a segment it is the XmlSegmentType, for an index document it tells
    // whether the export is parallel. A 1 gives segmentType "attr" in the first case and parallel
    // "yes" in the second.
    uint32_t typeOrParallel;
    XmlSegmentMode mode;
    const char* expected;
  };
  constexpr const char* kLong = "<?rv_xml version=\"2\"\n         container=\"yes\"";
  constexpr const char* kSnapshot =
      "\n         xsrPublisher=\"sales@box\"\n         xsrTimestamp=\"T\"";
  const std::string snapshot = std::string(kLong) + kSnapshot;
  const std::string versions =
      "\n         xsrVersionName=\"V2\"\n         xsrVersionTime=\"77\"\n         xsrOid=\"yes\"";
  // With oids, `expected` holds only what follows kLong; without them it is the whole text, as
  // that form stays on one line.
  const Case cases[] = {
      {"without oids, whatever else is asked", RvXmlLibManager::kObjectListExport,
       XmlOidMode::kPrimaryKey, 0, true, 4, 0, 1, XmlSegmentMode::kInsert,
       "<?rv_xml version=\"2\" container=\"yes\"?>\n<RvContainer>\n\n"},
      {"object list with oids", RvXmlLibManager::kObjectListExport, XmlOidMode::kOid, 0, false, 0,
       0, 0, XmlSegmentMode::kInsert,
       "\n         oid=\"yes\"\n         count=\"5\"?>\n<RvContainer>\n\n"},
      {"index of a parallel export", RvXmlLibManager::kDatabaseExport, XmlOidMode::kOid, 1, true, 4,
       0, 1, XmlSegmentMode::kInsert,
       "\n         oid=\"yes\"\n         full=\"yes\"\n         count=\"5\"\n         "
       "multiDocument=\"yes\"\n         parallel=\"yes\"?>\n"
       "<RvContainer multiDocument=\"yes\" documentMaxSize=\"4\">\n\n"},
      {"index without a size limit", RvXmlLibManager::kDatabaseExport, XmlOidMode::kOid, 1, true, 0,
       0, 0, XmlSegmentMode::kInsert,
       "\n         oid=\"yes\"\n         full=\"yes\"\n         count=\"5\"\n         "
       "multiDocument=\"yes\"?>\n<RvContainer multiDocument=\"yes\">\n\n"},
      {"segment of an export", RvXmlLibManager::kDatabaseExport, XmlOidMode::kOid, 1, false, 0, 12,
       1, XmlSegmentMode::kInsert,
       "\n         oid=\"yes\"\n         full=\"yes\"\n         segmentedDocument=\"yes\"\n"
       "         segmentType=\"attr\"?>\n<RvContainer segment=\"12\">\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RvXmlLibManager run;
    run.runKind = c.runKind;
    run.oidMode = static_cast<uint32_t>(c.oidMode);
    run.fullExport = c.full;
    char* text = nullptr;
    uint64_t size = 0;
    XmlOutput out;
    ASSERT_EQ(Xml_OpenOutput(&out, 4, nullptr, 0, &text, &size), RVXML_SUCCESS);
    // A count of 5 is asked for in each case, but the segment's text has none: only the object
    // list and the index documents show it.
    ASSERT_EQ(Xml_WriteProcessingInstruction(run, out, true, 5, c.multiDocument, c.maxSize,
                                             c.segment, c.typeOrParallel, c.mode),
              RVXML_SUCCESS);
    const std::string written(text, out.buffered);
    free(text);
    // The shared beginning is put in front only for the forms with oids.
    EXPECT_EQ(written, c.oidMode == XmlOidMode::kPrimaryKey ? std::string(c.expected)
                                                            : kLong + std::string(c.expected));
  }

  // Snapshots: the increment's main document counts its changes, its segments do not.
  RvXmlLibManager run;
  run.runKind = RvXmlLibManager::kIncrementSnapshot;
  run.oidMode = static_cast<uint32_t>(XmlOidMode::kXsrOid);
  run.fullExport = 1;
  run.dbQualifiedName = "sales@box";
  run.fromVersion = "V1";
  run.toVersion = "V2";
  run.versionTime = 77;
  run.namespace_ = "Sales";
  // Three different numbers, so that a mix-up of the insert, update and delete counts would show
  // in the text.
  run.attributePartsInserted = 1;
  run.attributePartsUpdated = 2;
  run.objectsDeleted = 3;
  // Segment 0 stands for the main document, which is then asked for with its count and as a
  // multi-document index; other numbers give a segment document.
  auto write = [&run](uint32_t segment, uint32_t type, XmlSegmentMode mode) {
    char* text = nullptr;
    uint64_t size = 0;
    XmlOutput out;
    EXPECT_EQ(Xml_OpenOutput(&out, 4, nullptr, 0, &text, &size), RVXML_SUCCESS);
    EXPECT_EQ(Xml_WriteProcessingInstruction(run, out, segment == 0, 6, segment == 0, 0, segment,
                                             type, mode),
              RVXML_SUCCESS);
    std::string written(text, out.buffered);
    free(text);
    // 14 is the length of the searched text, the twelve letters of xsrTimestamp with the equals
    // sign and the quote. The value runs from there to the next quote and is replaced by T.
    const size_t at = written.find("xsrTimestamp=\"") + 14;
    return written.replace(at, written.find('"', at) - at, "T");
  };
  const std::string head = snapshot +
                           "\n         xsrSnapshotType=\"increment\"\n         "
                           "xsrFromVersion=\"V1\"" +
                           versions + "\n         xsrNamespace=\"Sales\"";
  // The type of 1 means parallel here, as the segment is 0.
  EXPECT_EQ(write(0, 1, XmlSegmentMode::kInsert),
            head +
                "\n         xsrInsertCount=\"1\"\n         xsrUpdateCount=\"2\"\n         "
                "xsrDeleteCount=\"3\"\n         full=\"yes\"\n         count=\"6\"\n         "
                "multiDocument=\"yes\"\n         parallel=\"yes\"?>\n"
                "<RvContainer multiDocument=\"yes\">\n\n");
  // Type 2 is a relationships segment, written as "rshp". The change counts and the object count
  // are gone, while the snapshot's own attributes stay.
  EXPECT_EQ(write(4, 2, XmlSegmentMode::kUpdate),
            head +
                "\n         full=\"yes\"\n         segmentedDocument=\"yes\"\n         "
                "segmentMode=\"update\"\n         segmentType=\"rshp\"?>\n"
                "<RvContainer segment=\"4\">\n\n");
  // Type 0 is a whole object, for which no segmentType is written.
  EXPECT_EQ(write(5, 0, XmlSegmentMode::kDelete),
            head +
                "\n         full=\"yes\"\n         segmentedDocument=\"yes\"\n         "
                "segmentMode=\"delete\"?>\n<RvContainer segment=\"5\">\n\n");
}

TEST(XmlEscapeText, WritesTheFiveEntities) {
  // The quote, the ampersand and the apostrophe stand among angle brackets, so the text also shows
  // that the ampersands of the entities are not escaped again.
  EXPECT_EQ(Xml_EscapeText("<a href=\"x\">&'</a>"),
            "&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;");
  EXPECT_EQ(Xml_EscapeText(""), "");
}

}  // namespace
}  // namespace rv::test
