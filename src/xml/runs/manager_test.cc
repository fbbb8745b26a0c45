// The options of a run, and the registration of segment documents.

#include <gtest/gtest.h>

#include <string>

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

  for (uint32_t deadlocks = 0; deadlocks < 16; ++deadlocks) {
    m.deadlocks = deadlocks;
    const uint32_t wait = m.GetMilliSecDeadlockWaitTime();
    EXPECT_GE(wait, 125u);
    EXPECT_LE(wait, 1000u);
  }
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

}  // namespace
}  // namespace rv
