// The options of a run, and the registration of segment documents.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "runtime/names.h"
#include "runtime/sysinfo.h"
#include "support/scratch.h"
#include "xml/runs/manager.h"
#include "xml/runs/runs.h"
#include "xml/status/status.h"

namespace rv {
namespace {

TEST(XmlManager, SizesAndCounts) {
  struct Size {
    const char* text;
    uint32_t mb;
  };
  for (const Size& s :
       {Size{"2", 2048}, {"64m", 64}, {"1G", 1024}, {"5k", 0}, {"0x10M", 16}, {"", 0}, {"M", 0}}) {
    EXPECT_EQ(RvXmlManager::GetXMLFileSize(s.text), s.mb) << s.text;
  }
  EXPECT_EQ(RvXmlManager::GetXMLFileSize(nullptr), 0u);

  RvXmlManager m;
  m.objectsPerTransaction = 4096;
  EXPECT_EQ(m.GetNumParsedObjects(), 256u);
  m.objectsPerTransaction = 4095;
  EXPECT_EQ(m.GetNumParsedObjects(), 128u);
  m.numTasks = 3;
  EXPECT_EQ(m.GetNumParsedObjects(), 1024u);
  m.parseCount = 7;
  EXPECT_EQ(m.GetNumParsedObjects(), 7u);

  m.cpuCores = 4;
  EXPECT_EQ(m.SetNumTasks(8), 1);
  EXPECT_EQ(m.numTasks, 8u);
  EXPECT_EQ(m.SetNumTasks(9), 0);
  EXPECT_EQ(m.numTasks, 8u);
}

TEST(XmlManager, ANamespaceHoldsOnlyTheClassesBelowIt) {
  RvXmlManager m;
  EXPECT_EQ(m.CanImportClass("Anything"), 1);
  m.namespace_ = "Sales";
  EXPECT_EQ(m.CanImportClass("Sales.Order"), 1);
  EXPECT_EQ(m.CanImportClass("sales.Order"), 1);
  EXPECT_EQ(m.CanImportClass("SalesArchive.Order"), 0);
  EXPECT_EQ(m.CanImportClass("Sa"), 0);
  EXPECT_EQ(m.CanImportClass("Sales"), 0);
  EXPECT_EQ(m.CanImportClass("Sales."), 0);
}

TEST(XmlManager, SegmentNumbersStayInRange) {
  test::ScratchDirectory directory;
  const std::string segment =
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\"\n container=\"yes\"\n oid=\"yes\"\n"
      " full=\"yes\"\n segmentedDocument=\"yes\"?>\n<RvContainer segment=\"1\">\n</RvContainer>\n";
  FILE* file = fopen((directory / "s.xml").c_str(), "w");
  ASSERT_TRUE(file);
  fputs(segment.c_str(), file);
  fclose(file);

  RvXmlManager m;
  m.workingDirectory = directory.path();
  EXPECT_EQ(Xml_RegisterSegment(&m, 100, "s.xml"), 0) << RvXMLError();
  EXPECT_EQ(m.segmentCapacity, 128u);
  EXPECT_EQ(Xml_RegisterSegment(&m, 200, "s.xml"), 3);
  EXPECT_NE(std::string(RvXMLError()).find("[1,192]"), std::string::npos) << RvXMLError();
  RvXmlManager fresh;
  fresh.workingDirectory = directory.path();
  EXPECT_EQ(Xml_RegisterSegment(&fresh, 130, "s.xml"), 3);
  EXPECT_NE(std::string(RvXMLError()).find("[1,128]"), std::string::npos) << RvXMLError();
  EXPECT_EQ(Xml_RegisterSegment(&fresh, 0, "s.xml"), 3);
  EXPECT_EQ(Xml_RegisterSegment(&fresh, 1, "missing.xml"), 3);
  EXPECT_EQ(Xml_RegisterSegment(&fresh, 1, "s.xml"), 0);
  EXPECT_EQ(Xml_RegisterSegment(&fresh, 1, "s.xml"), 3);  // twice the same number
  EXPECT_EQ(Xml_RegisterSegment(&fresh, 2, "s.xml"), 0);
  EXPECT_EQ(Xml_CheckSegmentList(&fresh), 0);
}

TEST(XmlManager, QualifiedDatabaseNames) {
  struct Case {
    const char* text;
    sts_status status;
    const char* message;  // or the parts: database, host, port, user
    const char* database = "";
    const char* host = "";
    int port = 0;
    const char* user = "";
  };
  const std::string node = SysInfoNodeName();
  const std::string long_user = std::string(32, 'u') + ":db";
  for (const Case& c : {
           Case{"sales", sts::OK, "", "sales", node.c_str()},
           Case{"ann:sales@box:7500", sts::OK, "", "sales", "box", 7500, "ann"},
           Case{nullptr, sts::ss::INSFARG, "unspecified database"},
           Case{"sales@box:x", sts::ss::BADPARAM,
                "Error: Invalid port number in database qualified name (sales@box:x)\n"},
           Case{"sales@a@b", sts::ss::BADPARAM,
                "Error: Invalid database qualified name (sales@a@b)\n"},
           Case{long_user.c_str(), sts::ss::BADPARAM, nullptr},
           Case{"abcdefghijklmnopqrstuvwxyz012345", sts::ss::BADPARAM,
                "Error: Database name should not exceed 31 characters\n"},
           Case{"9lives", sts::ss::BADPARAM,
                "Error: Database name must be only letters and digits\n"},
           Case{"ann:@box", sts::ss::BADPARAM,
                "Error: Database name must be only letters and digits\n"},
       }) {
    std::string database, host, user, message;
    int port = -1;
    const sts_status status =
        RvXmlManager::ParseDbQualifiedName(c.text, &database, &host, &port, &user, &message);
    const std::string label = c.text ? c.text : "(null)";
    EXPECT_EQ(status, c.status) << label;
    if (!c.message) {
      EXPECT_EQ(message,
                "Error: Username too long, limited to 31 characters (" + long_user + ")\n");
    } else {
      EXPECT_EQ(message, c.message) << label;
    }
    if (status != sts::OK) continue;
    EXPECT_EQ(database, c.database) << label;
    EXPECT_EQ(host, c.host) << label;
    EXPECT_EQ(port, c.port) << label;
    EXPECT_EQ(user, c.user) << label;
  }
}

std::string ReportOf(RvXmlManager& m, const test::ScratchDirectory& directory) {
  m.logFile = directory / "report.log";
  std::filesystem::remove(m.logFile);
  m.VerboseReport();
  std::ifstream in(m.logFile);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Has(const std::string& text, const std::string& line) {
  return text.find(line) != std::string::npos;
}

TEST(XmlManager, EveryRunHasItsReport) {
  test::ScratchDirectory directory;
  RvXmlManager parse;
  parse.operation = RvXmlManager::kParse;
  parse.verbosity = 2;
  parse.xmlObjectsParsed = 12;
  const std::string parsed = ReportOf(parse, directory);
  EXPECT_TRUE(Has(parsed, "  [STAT] Number of XML objects read: 12\n")) << parsed;
  EXPECT_TRUE(Has(parsed, "Start parsing:")) << parsed;
  EXPECT_TRUE(Has(parsed, "End parsing  :")) << parsed;

  RvXmlManager publish;
  publish.operation = RvXmlManager::kPublish;
  publish.SetOidMode(XmlOidMode::kXsrOid);
  publish.exportStats.total = 9;
  publish.exportStats.attributePartsInserted = 4;
  publish.exportStats.attributePartsUpdated = 3;
  publish.exportStats.objectsDeleted = 2;
  const std::string published = ReportOf(publish, directory);
  for (const char* line : {"  [STAT] Number of top-level objects published: 9\n",
                           "  [STAT] Number of object insert published: 4\n",
                           "  [STAT] Number of object update published: 3\n",
                           "  [STAT] Number of object delete published: 2\n",
                           "  [OPTN] XML data with OID xml attribute: YES\n"}) {
    EXPECT_TRUE(Has(published, line)) << line << published;
  }
  EXPECT_FALSE(Has(published, "references published")) << published;

  RvXmlManager subscribe;
  subscribe.operation = RvXmlManager::kSubscribe;
  subscribe.verbosity = 3;
  subscribe.numTasks = 2;
  subscribe.topLevelRead = 5;
  subscribe.objectsCreated = 4;
  subscribe.mediaFilesImported = 1;
  const std::string subscribed = ReportOf(subscribe, directory);
  for (const char* line :
       {"  [STAT] Number of top-level xml objects read: 5\n",
        "  [STAT] Number of objects created: 4\n", "  [OPTN] Number of tasks: 2\n",
        "  [STAT] Number of deadlocks: 0\n", "Total loading:"}) {
    EXPECT_TRUE(Has(subscribed, line)) << line << subscribed;
  }
  EXPECT_FALSE(Has(subscribed, "media files")) << subscribed;
  EXPECT_FALSE(Has(subscribed, "per transaction")) << subscribed;

  RvXmlManager import;
  import.operation = RvXmlManager::kImport;
  import.verbosity = 3;
  import.forceFlags = 0x102;
  import.mediaFilesImported = 4;
  import.mediaBytesImported = 4 * 1048576;
  const std::string imported = ReportOf(import, directory);
  for (const char* line :
       {"  [STAT] Average media files size imported: 1.00 MB (1048576U)\n",
        "  [OPTN] Connection buffer size: 128KB\n", "  [OPTN] Force flags: 258 (0x00000102)\n"}) {
    EXPECT_TRUE(Has(imported, line)) << line << imported;
  }
}

TEST(XmlManager, DescribeReports) {
  RvXmlManager m;
  m.operation = RvXmlManager::kDescribePublishers;
  m.operationKind = RvXmlManager::kReportPublishers;
  m.database = "sales";
  m.xsrTime = 77;
  testing::internal::CaptureStdout();
  m.Report();
  m.AllocXsrDescriptors(1);
  m.xsrDescriptors[0] = {"sales@box", "full", "RVXSR00000001_00000001_00000042", "", "", 66, 1};
  m.Report();
  m.operationKind = RvXmlManager::kReportSubscribers;
  m.xsrDescriptors[0].subscriberNamespace = "Copy";
  m.Report();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed,
            "No XML-based Snapshot Replication publisher on database sales at time 77\n"
            "XML-based Snapshot Replication publisher on database sales at time 77\n"
            "  Publisher #1\n"
            "    Publisher name:       sales@box\n"
            "    Snapshot type:        full (#1)\n"
            "    Version name:         RVXSR00000001_00000001_00000042\n"
            "    Version time:         66\n"
            "    Publisher namespace:  ROOT\n"
            "XML-based Snapshot Replication subscriber on database sales at time 77\n"
            "  Subscriber #1\n"
            "    Publisher name:       sales@box\n"
            "    Snapshot type:        full (#1)\n"
            "    Version name:         RVXSR00000001_00000001_00000042\n"
            "    Version time:         66\n"
            "    Publisher namespace:  ROOT\n"
            "    Subscriber namespace: Copy\n");
  m.FreeXsrDescriptors();
  EXPECT_EQ(m.xsrCount, 0u);

  m.operationKind = RvXmlManager::kReportDocument;
  m.dataFile = "snap.xml";
  m.xsrHeader.publisher = strdup("sales@box");
  m.xsrHeader.versionName = strdup("RVXSR00000001_00000002_00000050");
  m.xsrHeader.fromVersion = strdup("RVXSR00000001_00000001_00000042");
  m.xsrHeader.namespace_ = strdup("Sales");
  strcpy(m.xsrHeader.snapshotType, "increment");
  m.xsrHeader.versionNumber = 2;
  m.xsrHeader.insertCount = 3;
  testing::internal::CaptureStdout();
  m.Report();
  const std::string document = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(
      document.starts_with("XML-based Snapshot Replication Document:\n"
                           "  Filename:          snap.xml\n"
                           "  Publisher:         sales@box\n"))
      << document;
  EXPECT_TRUE(Has(document, "  Snapshot type:     increment (#2)\n")) << document;
  EXPECT_TRUE(Has(document, "  From version name: RVXSR00000001_00000001_00000042\n"));
  EXPECT_TRUE(Has(document, "  Namespace name:    Sales\n  Insert count:      3\n"));
  m.SetXmlNamespace();
  EXPECT_EQ(m.originNamespace, "Sales");
}

}  // namespace
}  // namespace rv
