// The division of an export among its tasks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "xml/export/database_export.h"

namespace rv {
namespace {

using Lists = std::vector<XmlClassWork>;

// A row of the table below. `expected` holds one list a task, and an entry in it names the class,
// the first object taken and the number of objects. `name` is what a failing row shows.
struct PlanCase {
  const char* name;
  uint32_t tasks;
  uint32_t threshold;
  std::vector<XmlClassCount> classes;
  Lists expected;
};

TEST(XmlPlanTaskWork, DividesEachClassOnce) {
  // Five objects with a media attribute. Threshold 0 keeps them from counting as large, yet two
  // tasks share them in pieces of ceil(5 / 2) = 3 and the remaining 2.
  const XmlClassCount media{7, 5, 1, 0};
  // In the packed case 3 + 3 + 4 = 10 objects give a quota of 5 a task, so class 2 is cut after
  // its second object. In the staggered case the second entries move one task on, so the first
  // task ends with class 2 from object 3 and the second with class 2 from object 0.
  const PlanCase cases[] = {
      {"a large class, one piece a task", 3, 5, {{1, 10}}, {{{1, 0, 4}}, {{1, 4, 4}}, {{1, 8, 2}}}},
      {"small classes packed by count",
       2,
       100,
       {{1, 3}, {2, 3}, {3, 4}},
       {{{1, 0, 3}, {2, 0, 2}}, {{2, 2, 1}, {3, 0, 4}}}},
      {"threshold 0 splits nothing for its size", 2, 0, {{1, 10}}, {{{1, 0, 5}}, {{1, 5, 5}}}},
      {"media classes are spread all the same", 2, 0, {media}, {{{7, 0, 3}}, {{7, 3, 2}}}},
      {"unbounded relationships too",
       2,
       0xFFFFFFFF,
       {{4, 3, 0, 1}, {5, 2}},
       {{{4, 0, 2}, {5, 0, 1}}, {{4, 2, 1}, {5, 1, 1}}}},
      {"fewer objects than tasks", 3, 0xFFFFFFFF, {{1, 1, 1, 0}}, {{{1, 0, 1}}, {}, {}}},
      {"large classes are staggered",
       2,
       4,
       {{1, 4}, {2, 6}},
       {{{1, 0, 2}, {2, 3, 3}}, {{1, 2, 2}, {2, 0, 3}}}},
      {"empty classes give no work", 2, 0, {{1, 0}, {2, 0}}, {{}, {}}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t total = 0;
    for (const XmlClassCount& k : c.classes) total += k.instances;
    Lists lists;
    uint32_t used = 0;
    ASSERT_EQ(XmlPp_PlanTaskWork(c.tasks, total, c.threshold, c.classes, &lists, &used),
              RVXML_SUCCESS);
    EXPECT_EQ(lists, c.expected);
    // Counted from the expected lists and not from the result: one object among three tasks must
    // report 1 task used.
    uint32_t non_empty = 0;
    for (const XmlClassWork& list : c.expected) non_empty += list.empty() ? 0 : 1;
    EXPECT_EQ(used, non_empty);
  }
}

TEST(XmlPlanTaskWork, ACountThatDoesNotAddUpFails) {
  Lists lists;
  uint32_t used = 0;
  // Here the lists are built before the mismatch shows, 10 objects handed out against a total of
  // 11. With no tasks the planner decides at once, and only a total of 0 succeeds.
  EXPECT_EQ(XmlPp_PlanTaskWork(2, 11, 0, {{1, 10}}, &lists, &used), RVXML_INSTCNTMISMATCH);
  EXPECT_EQ(XmlPp_PlanTaskWork(0, 1, 0, {{1, 1}}, &lists, &used), RVXML_INSTCNTMISMATCH);
  EXPECT_EQ(XmlPp_PlanTaskWork(0, 0, 0, {}, &lists, &used), RVXML_SUCCESS);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// A dot separates components and a quote inside one is doubled. Blanks, parentheses, semicolons
// and dashes stay within the quotes, so the third name remains a single identifier.
TEST(XmlQuotedClassName, QuotesEachComponent) {
  EXPECT_EQ(Xml_QuotedClassName("Order"), "\"Order\"");
  EXPECT_EQ(Xml_QuotedClassName("Sales.Group"), "\"Sales\".\"Group\"");
  EXPECT_EQ(Xml_QuotedClassName("a\" c) x; --"), "\"a\"\" c) x; --\"");
}

// A snapshot writer sets its run up before it has the index document, and attaches that later: the
// segments opened from then on are listed in it, under the run's prefix and kind.
TEST(XmlTaskExport, SegmentsAreListedInTheOutputAttachedLater) {
  test::ScratchDirectory directory;
  RvXmlLibManager run;
  run.InitTaskExport(nullptr, 6, nullptr, "RVXSR00000001_00000001_00000009", 9, 3, 1,
                     directory.path().c_str(), 0, "sales@box", nullptr, "snap", 64, nullptr, 0,
                     0xFFFFFFFF, 1, 2, nullptr, 0, 0);
  ASSERT_TRUE(run.segmentGroup);
  EXPECT_EQ(run.segmentGroup->index, nullptr);
  EXPECT_EQ(run.GetOidMode(), XmlOidMode::kXsrOid);
  EXPECT_EQ(run.fullExport, 1u);
  EXPECT_EQ(run.writeEveryRelationship, 0u);
  EXPECT_EQ(run.batchCapacity, 128u);

  char* text = nullptr;
  uint64_t size = 0;
  XmlOutput index;
  ASSERT_EQ(Xml_OpenOutput(&index, 4, nullptr, 0, &text, &size), RVXML_SUCCESS);
  // Must come before the segment is opened, since opening it writes an entry through the group's
  // index, which was null until now.
  Xml_SetSharedOutput(run, &index);
  XmlOutput segment;
  ASSERT_EQ(Xml_OpenSegmentDocument(run, *run.segmentGroup, XmlSegmentType::kAttributes,
                                    XmlSegmentMode::kInsert, 1, &segment),
            RVXML_SUCCESS)
      << RvXMLError();
  EXPECT_EQ(Xml_CloseSegmentDocument(&segment), RVXML_SUCCESS);
  // The index is closed before `text` is compared; the buffer then belongs to the test, which
  // frees it.
  Xml_CloseOutput(&index);
  EXPECT_STREQ(text, "  <RvDocument segment=\"1\" filename=\"snap_xsr_ia001.xml\"/>\n");
  free(text);
}

// An object list counts no class: its own count stands for its objects and media values, and there
// is nothing to plan.
TEST(XmlTaskExport, AnObjectListKeepsItsCount) {
  test::ScratchDirectory directory;
  RvXmlLibManager run;
  run.presetObjectCount = 9;
  run.mediaInline = 0;
  run.workingDirectory = directory.path();
  uint64_t count = 0;
  ASSERT_EQ(XmlPp_GatherSchemaStats(run, &count, nullptr, nullptr, 0, nullptr), RVXML_SUCCESS)
      << RvXMLError();
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(run.mediaValues, 9u);
  // With media not inline, gathering the counts is also expected to prepare the media directories
  // under the working directory.
  EXPECT_TRUE(std::filesystem::is_directory(directory / "MediaFiles/m0001/f0001"));
  EXPECT_EQ(XmlPp_PlanSegments(run, 2), RVXML_SUCCESS);
}

}  // namespace
}  // namespace rv
