// The whole-database export: every object of every exported class, into one document, into
// size-limited segment documents listed by an index document, or, with several tasks, into the
// segment documents of each task, which write side by side over connections of their own that read
// one database version.

#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ravonel/ravonel.h"
#include "ravonel/xml.h"
#include "xml/output/output.h"
#include "xml/run/run_state.h"
#include "xml/status/status.h"
#include "xml/writer/writer.h"

namespace rv {

// One exported class: its objects and what makes them dear to write.
struct XmlClassCount {
  RvOid classId = 0;
  uint32_t instances = 0;
  uint32_t mediaAttributes = 0;
  uint32_t unboundedRelationships = 0;
};

// One piece of a task's work: `count` objects of a class after skipping `offset` of them.
struct XmlWorkEntry {
  RvOid classId = 0;
  uint32_t offset = 0;
  uint32_t count = 0;
  bool operator==(const XmlWorkEntry&) const = default;
};
using XmlClassWork = std::vector<XmlWorkEntry>;

// The sets of a task export's class statistics and work.
enum XmlClassSet : uint32_t {
  kWholeOrInsertedSet = 0,  // the exported classes with their own instances; an increment's inserts
  kUpdatedSet = 1,          // an increment's updated objects
  kDeletedSet = 2,          // an increment's deleted objects
  kClassSetCount = 3,
};

// The class statistics of a task export and the work planned from them, by XmlClassSet. The oids of
// the deleted objects are kept by class in from-version order.
struct XmlClassStats {
  std::vector<XmlClassCount> sets[kClassSetCount];
  uint64_t totals[kClassSetCount] = {0, 0, 0};
  std::unordered_map<RvOid, std::vector<RvOid>> deleted;
  std::vector<XmlClassWork> work[kClassSetCount];  // of each set with objects, one list a task
};

// The statistics pass of a task export set up by RvXmlLibManager::InitTaskExport: lists the
// exported classes and counts their objects (an increment's inserted, updated and deleted ones, and
// the run's insert, update and delete counters then hold those numbers for the main document), on
// the run's own context, which reads the version that the tasks read. Nothing when the run has its
// statistics already; for an object list (a preset object count) only the media directories are
// made for that many values. `count` (may be null) receives the objects of the three sets; `start`
// and `end` (may be null) the times of the pass. `tasks` and `contexts` are not needed to count.
RvXMLSTS XmlPp_GatherSchemaStats(RvXmlLibManager& run, uint64_t* count, RvTimestamp* start,
                                 RvTimestamp* end, uint32_t tasks, RvContext* contexts);
// Plans each set with objects over `tasks` work lists (INSTCNTMISMATCH when they do not add up),
// after the statistics pass when it has not run; the run's task count rises to the lists used.
RvXMLSTS XmlPp_PlanSegments(RvXmlLibManager& run, uint32_t tasks);
// Runs the run's task count of tasks, task i over `contexts[i]`, each writing its planned work
// into segment documents listed in the run's shared output (Xml_SetSharedOutput), and gathers
// their counters into the run and into `stats` (may be null; all zero when a task failed). The
// first failing task's status, with its message in the calling thread. `rules` (may be null)
// replaces the run's rules.
RvXMLSTS XmlPp_RunExtractTasks(RvXmlLibManager& run, const RvXmlExportRules* rules,
                               RvContext* contexts, XmlExportStats* stats);

// The index output of a task export set up without one (RvXmlLibManager::InitTaskExport).
void Xml_SetSharedOutput(RvXmlLibManager& run, XmlOutput* output);

// Divides `classes` among `tasks` work lists (see the algorithm in database_export.cc): large
// classes are cut into one piece a task, classes with media or unbounded relationships are spread
// over the tasks, the others packed by object count. `threshold` 0 or 0xFFFFFFFF splits no class
// for its size. INSTCNTMISMATCH when the pieces do not add up to `total`. `used` receives the
// number of lists with work.
RvXMLSTS XmlPp_PlanTaskWork(uint32_t tasks, uint64_t total, uint32_t threshold,
                            const std::vector<XmlClassCount>& classes,
                            std::vector<XmlClassWork>* lists, uint32_t* used);

// The exported classes: every class of the database but those of the meta-schema and, with a
// namespace, those outside it; each class's relationships get their writing side now, before any
// task starts, so that tasks only read those decisions.
RvXMLSTS XmlPp_ListClasses(RvXmlLibManager& run, std::vector<XmlClassCount>* classes);

// The own-instance count and media attribute count of each listed class, with the run's context.
RvXMLSTS XmlPp_CountClassInstances(RvXmlLibManager& run, std::vector<XmlClassCount>* classes);

// The objects of a class inserted (`kind` kWholeOrInsertedSet) or updated (kUpdatedSet) after the
// run's from-version, or deleted (kDeletedSet) since then: those of the from-version that the
// to-version lacks. The run's context reads the
// to-version.
RvXMLSTS Xml_CountClassChanges(RvXmlLibManager& run, uint32_t kind, RvOid class_id,
                               uint32_t* count);

// A class's full name as an SQL name: each component quoted.
std::string Xml_QuotedClassName(std::string_view full_name);

// The file name of segment `number` for `type` (whole objects, attributes, relationships) and
// `mode` (inserted, updated, deleted objects).
std::string Xml_SegmentFileName(const RvXmlLibManager& run, const XmlSegmentGroup& group,
                                XmlSegmentType type, XmlSegmentMode mode, uint32_t number);

// A segment document of the run's group: opened with the next number and listed in the index, or
// closed with its container end tag.
RvXMLSTS Xml_OpenSegmentDocument(RvXmlLibManager& run, XmlSegmentGroup& group, XmlSegmentType type,
                                 XmlSegmentMode mode, uint32_t output_kind, XmlOutput* out);
RvXMLSTS Xml_CloseSegmentDocument(XmlOutput* out);
// Closes the document and opens the next of its type once it is larger than the group's limit.
RvXMLSTS Xml_RollSegmentDocument(RvXmlLibManager& run, XmlSegmentGroup& group, XmlSegmentType type,
                                 XmlSegmentMode mode, uint32_t output_kind, XmlOutput* out);
// After a failed export: removes every segment file that the group's opens created. A path that
// existed before is left as it is.
void Xml_DiscardSegmentDocuments(XmlSegmentGroup& group);
// After a successful export: hands the segment files that the group's opens created to the index
// document, whose failed close removes them too.
void Xml_HandSegmentDocuments(XmlSegmentGroup& group, XmlOutput& index);

}  // namespace rv

extern "C" {
/* The whole database into `output`, by one task, in the caller's version access: one document, or
 * with a size limit in the options an index document with its segment documents beside it. */
RvXMLSTS Xml_ExportFullDatabase(RvContext context, XmlOutput* output, XmlExportStats* stats,
                                const XmlExportOptions* options);
/* The same by `tasks` tasks, task i over `contexts[i]`, each connected and reading the same
 * database version as `context`. `output` receives the index document. */
RvXMLSTS XmlPp_ExportFullDatabase(RvContext context, XmlOutput* output, XmlExportStats* stats,
                                  const XmlExportOptions* options, uint32_t tasks,
                                  RvContext* contexts);
/* Snapshot replication: the full snapshot is the parallel whole export with publisher oids; the
 * increment holds the objects inserted and updated after the options' from-version up to its
 * to-version, and those deleted. `context` and every task context read the to-version; the tasks
 * read the from-version for the deleted objects themselves. */
RvXMLSTS XmlPp_ExportFullSnapshot(RvContext context, XmlOutput* output, XmlExportStats* stats,
                                  const XmlExportOptions* options, uint32_t tasks,
                                  RvContext* contexts);
RvXMLSTS XmlPp_ExportIncrement(RvContext context, XmlOutput* output, XmlExportStats* stats,
                               const XmlExportOptions* options, uint32_t tasks,
                               RvContext* contexts);
}
