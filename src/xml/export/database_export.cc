// The whole-database export, by one task or by several.
//
// A parallel export first lists the classes and counts their objects, then plans one work list a
// task, then runs the tasks. Each task is a thread with a client context of its own; all contexts
// read one database version, so the counts of the plan hold while the tasks write. The tasks share
// the segment numbering and the index document (under the group's mutex) and the writer's
// decisions about relationship sides, which the class listing makes before they start.

#include "xml/export/database_export.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/system.h"
#include "xml/export/class_changes.h"
#include "xml/rules/rules.h"
#include "xml/run/client_calls.h"
#include "xml/run/log.h"
#include "xml/runs/manager.h"

namespace rv {

void Xml_SetSharedOutput(RvXmlLibManager& run, XmlOutput* output) {
  if (run.segmentGroup) run.segmentGroup->index = output;
}

}  // namespace rv

void rv::RvXmlLibManager::InitTaskExport(
    RvContext client, uint32_t run_kind, const char* from_version, const char* to_version,
    uint32_t version_time, uint32_t oid_mode, uint32_t media_inline, const char* directory,
    uint32_t media_threshold, const char* db_qualified_name, const char* name_space,
    const char* segment_prefix, uint32_t max_size_mb, XmlOutput* index_output,
    uint32_t prefetch_count, uint32_t split_count, uint32_t split_flag, uint32_t tasks,
    const char* log_file, uint32_t verbosity_level, uint32_t continue_on_error) {
  XmlExportOptions options{};
  options.mediaInline = media_inline;
  options.workingDirectory = directory;
  options.mediaThreshold = media_threshold;
  options.dbQualifiedName = db_qualified_name;
  options.namespace_ = name_space;
  options.continueOnError = continue_on_error;
  options.logFile = log_file;
  options.verbosity = verbosity_level;
  options.fromVersion = from_version;
  options.toVersion = to_version;
  options.versionTime = version_time;
  Xml_InitExport(*this, client, run_kind, options, oid_mode, 1, 0, 0);
  segmentGroup = std::make_shared<XmlSegmentGroup>();
  segmentGroup->maxSizeMB = max_size_mb;
  segmentGroup->prefix = segment_prefix ? segment_prefix : "";
  segmentGroup->index = index_output;
  batchCapacity = prefetch_count ? prefetch_count : 128;
  splitRelationships = split_flag;
  splitCount = split_count;
  numTasks = tasks;
}

namespace rv {
namespace {

using RunKind = RvXmlLibManager::RunKind;

// A snapshot names objects by the publisher's oids, a whole-database export by the database's.
uint32_t oid_mode_of(RunKind kind) {
  return static_cast<uint32_t>(kind == RvXmlLibManager::kDatabaseExport ? XmlOidMode::kOid
                                                                        : XmlOidMode::kXsrOid);
}

// The run state of a whole-database export by one task, from its options.
void init_database_export(RvXmlLibManager& run, RvContext context,
                          const XmlExportOptions& options) {
  const RunKind kind = RvXmlLibManager::kDatabaseExport;
  Xml_InitExport(run, context, kind, options, oid_mode_of(kind), 1, 0, 0);
}

// The coordinating state of a parallel export or a snapshot from its options; the index output is
// attached once the main document's header is written.
void init_task_export(RvXmlLibManager& run, RvContext context, const XmlExportOptions& o,
                      RunKind kind, uint32_t tasks) {
  run.InitTaskExport(context, kind, o.fromVersion, o.toVersion, o.versionTime, oid_mode_of(kind),
                     o.mediaInline, o.workingDirectory, o.mediaThreshold, o.dbQualifiedName,
                     o.namespace_, o.segmentPrefix, o.maxFileSizeMB, nullptr, o.prefetchCount,
                     o.splitCount, o.splitRelationships != 0 ? 1 : 0, tasks, o.logFile, o.verbosity,
                     o.continueOnError);
}

// Loads a batch and fetches its successors' classes. `loaded` tells whether the batch is in the
// cache; with the continue-on-error flag a batch that cannot be loaded is written object by object.
RvXMLSTS load_batch(RvXmlLibManager& run, const std::vector<RvOid>& batch, bool* loaded) {
  *loaded = false;
  const auto count = static_cast<uint32_t>(batch.size());
  const sts_status status = RvCtxLoadNumObjects(run.context, count, batch.data(), 0);
  if (status != RAVONEL_SUCCESS) {
    if (!run.continueOnError) return Xml_ClientFailure(run.context, status);
    fprintf(stderr, "Ravonel Error, %s\n", RvCtxError(run.context));
    return RVXML_SUCCESS;
  }
  *loaded = true;
  return Xml_PrefetchBatch(run, batch.data(), count);
}

RvXMLSTS free_batch(RvXmlLibManager& run, const std::vector<RvOid>& batch, bool loaded) {
  if (loaded) XML_TRY(Xml_FreePrefetched(run));
  if (batch.empty()) return RVXML_SUCCESS;
  return Xml_Client(
      run.context,
      RvCtxFreeNumObjects(run.context, static_cast<uint32_t>(batch.size()), batch.data()));
}

// The documents that one task (or the one-task export) writes into: whole objects, or attributes
// and relationships apart; for the deleted objects of an increment, one document of deletions.
struct SegmentWriter {
  RvXmlLibManager& run;
  XmlSegmentGroup* group = nullptr;  // null: everything goes into `main`
  XmlOutput* main = nullptr;
  uint32_t outputKind = static_cast<uint32_t>(XmlOutputKind::kStream);
  bool split = false;
  XmlSegmentMode mode = XmlSegmentMode::kInsert;
  XmlOutput whole;
  XmlOutput attributes;
  XmlOutput relationships;

  XmlWriteAction action() const {
    return mode == XmlSegmentMode::kUpdate ? XmlWriteAction::kUpdate : XmlWriteAction::kInsert;
  }

  RvXMLSTS Open() {
    if (!group) return RVXML_SUCCESS;
    if (!split) {
      return Xml_OpenSegmentDocument(run, *group, XmlSegmentType::kWhole, mode, outputKind, &whole);
    }
    XML_TRY(Xml_OpenSegmentDocument(run, *group, XmlSegmentType::kAttributes, mode, outputKind,
                                    &attributes));
    return Xml_OpenSegmentDocument(run, *group, XmlSegmentType::kRelationships, mode, outputKind,
                                   &relationships);
  }

  RvXMLSTS Write(RvOid oid, bool prefetched) {
    if (!group) {
      return Xml_WriteObject(run, *main, oid, prefetched, XmlSegmentType::kWhole, action());
    }
    if (mode == XmlSegmentMode::kDelete) {
      XML_TRY(Xml_WriteDeletedObject(run, whole, oid));
      return Xml_RollSegmentDocument(run, *group, XmlSegmentType::kWhole, mode, outputKind, &whole);
    }
    if (!split) {
      XML_TRY(Xml_WriteObject(run, whole, oid, prefetched, XmlSegmentType::kWhole, action()));
      return Xml_RollSegmentDocument(run, *group, XmlSegmentType::kWhole, mode, outputKind, &whole);
    }
    XML_TRY(
        Xml_WriteObject(run, attributes, oid, prefetched, XmlSegmentType::kAttributes, action()));
    XML_TRY(Xml_WriteObject(run, relationships, oid, prefetched, XmlSegmentType::kRelationships,
                            action()));
    XML_TRY(Xml_RollSegmentDocument(run, *group, XmlSegmentType::kAttributes, mode, outputKind,
                                    &attributes));
    return Xml_RollSegmentDocument(run, *group, XmlSegmentType::kRelationships, mode, outputKind,
                                   &relationships);
  }

  RvXMLSTS Close() {
    const RvXMLSTS a = Xml_CloseSegmentDocument(&whole);
    const RvXMLSTS b = Xml_CloseSegmentDocument(&attributes);
    const RvXMLSTS c = Xml_CloseSegmentDocument(&relationships);
    return failed(a) ? a : failed(b) ? b : c;
  }
};

// Writes `count` objects of the class after skipping `offset`, in batches of the prefetch count.
// A set stop flag ends the work early, without failing.
RvXMLSTS write_class(RvXmlLibManager& run, SegmentWriter& writer, const XmlWorkEntry& entry,
                     uint32_t prefetch, const std::atomic<bool>* stop) {
  if (entry.count == 0) return RVXML_SUCCESS;
  RvContext context = run.context;
  RvCtxHandle stream = 0;
  XML_TRY(
      Xml_Client(context, RvCtx_OpenOwnInstancesStream(context, &stream, entry.classId, prefetch)));
  RvXMLSTS result = RVXML_SUCCESS;
  if (entry.offset > 0) {
    uint32_t skip = entry.offset;
    if (const sts_status s = RvCtxSkipObjects(context, stream, &skip); s != RAVONEL_SUCCESS) {
      result = Xml_ClientFailure(context, s);
    }
  }
  uint32_t due = entry.count;
  std::vector<RvOid> batch;
  while (succeeded(result) && due > 0) {
    uint32_t wanted = std::min(prefetch, due);
    batch.assign(wanted, 0);
    const sts_status next = RvCtxNextObjects(context, stream, batch.data(), &wanted);
    if (next != RAVONEL_SUCCESS && next != RAVONEL_ENDOFSTREAM) {
      result = Xml_ClientFailure(context, next);
      break;
    }
    batch.resize(wanted);
    if (batch.empty()) break;
    due -= wanted;
    bool loaded = false;
    result = load_batch(run, batch, &loaded);
    for (size_t i = 0; succeeded(result) && i < batch.size(); ++i) {
      if (stop && stop->load()) break;
      result = writer.Write(batch[i], loaded);
    }
    const RvXMLSTS freed = free_batch(run, batch, loaded);
    if (succeeded(result)) result = freed;
    if (stop && stop->load()) break;
    if (next == RAVONEL_ENDOFSTREAM) break;
  }
  const sts_status closed = RvCtxCloseStream(context, stream);
  if (succeeded(result) && closed != RAVONEL_SUCCESS) return Xml_ClientFailure(context, closed);
  return result;
}

std::unique_ptr<RvXmlExportRules> read_rules(RvContext context, const XmlExportOptions& options,
                                             RvXMLSTS* status) {
  *status = RVXML_SUCCESS;
  if (!options.rulesFile) return nullptr;
  auto rules = std::make_unique<RvXmlExportRules>();
  rules->SetContext(context, options.verbosity);
  *status = rules->ReadRulesFile(options.rulesFile);
  return rules;
}

void reset_stats(XmlExportStats* stats) {
  if (!stats) return;
  RvTimestamp* start = stats->schemaStart;
  RvTimestamp* end = stats->schemaEnd;
  *stats = XmlExportStats{};
  stats->schemaStart = start;
  stats->schemaEnd = end;
}

void note_time(RvTimestamp* when) {
  if (when) RvTimestampGetCurrent(when);
}

// The class statistics pass: the classes with their counts, the media directories made.
RvXMLSTS gather_schema_stats(RvXmlLibManager& run, std::vector<XmlClassCount>* classes,
                             uint64_t* total, XmlExportStats* stats) {
  note_time(stats ? stats->schemaStart : nullptr);
  XML_TRY(XmlPp_ListClasses(run, classes));
  XML_TRY(XmlPp_CountClassInstances(run, classes));
  XML_TRY(Xml_MakeMediaDirectories(run));
  *total = 0;
  for (const XmlClassCount& c : *classes) *total += c.instances;
  note_time(stats ? stats->schemaEnd : nullptr);
  return RVXML_SUCCESS;
}

// One export task: its own run state over its own context, its work lists, and what it left.
struct ExportTask {
  RvXmlLibManager run;
  XmlClassWork work[kClassSetCount];
  RvXMLSTS result = RVXML_SUCCESS;
  XmlErrorContext errors;  // the task thread's message when it failed
  RvTimestamp start{};
  RvTimestamp end{};
};

// "Start <what>:" and "End <what>  :" with the time taken, into the run's log.
void log_times(const RvXmlLibManager& run, const std::string& what, const RvTimestamp& start,
               const RvTimestamp& end) {
  FILE* log = Xml_OpenLog(run.logFile.value_or(""));
  Xml_FprintElapsed(log, ("Start " + what + ":").c_str(), start, start);
  Xml_FprintElapsed(log, ("End " + what + "  :").c_str(), end, start);
  Xml_CloseLog(log);
}

struct TaskSettings {
  XmlSegmentGroup* group = nullptr;
  uint32_t outputKind = static_cast<uint32_t>(XmlOutputKind::kStream);
  bool split = false;
  uint32_t prefetch = 128;
  bool anyDeletion = false;  // an increment: every task writes a document of deletions
  std::atomic<bool>* stop = nullptr;
  // An increment's deleted objects by class, in from-version order; read only by the tasks.
  const std::unordered_map<RvOid, std::vector<RvOid>>* deleted = nullptr;
};

RvXMLSTS write_share(ExportTask& task, const TaskSettings& settings) {
  SegmentWriter writer{task.run, settings.group, nullptr, settings.outputKind, settings.split};
  RvXMLSTS result = writer.Open();
  const XmlClassWork& work = task.work[kWholeOrInsertedSet];
  for (size_t i = 0; succeeded(result) && i < work.size() && !settings.stop->load(); ++i) {
    RvTimestamp start{};
    if (task.run.verbosity > 3) RvTimestampGetCurrent(&start);
    result = write_class(task.run, writer, work[i], settings.prefetch, settings.stop);
    if (task.run.verbosity > 3) {
      RvTimestamp end{};
      RvTimestampGetCurrent(&end);
      const std::string label = sts_format(
          "task #%d %d/%d cls=%u (%d at %d)", task.run.taskIndex + 1, static_cast<int>(i + 1),
          static_cast<int>(work.size()), work[i].classId, work[i].count, work[i].offset);
      Xml_FprintElapsed(stdout, label.c_str(), end, start);
    }
  }
  const RvXMLSTS closed = writer.Close();
  return failed(result) ? result : closed;
}

// The objects of an increment's work list for `mode`, page by page as the change selections give
// them, each loaded and written on its own.
RvXMLSTS write_increment_share(ExportTask& task, const TaskSettings& settings,
                               XmlSegmentMode mode) {
  RvXmlLibManager& run = task.run;
  const auto kind = static_cast<uint32_t>(mode);
  // The objects are selected in the to-version; deleted ones are then read in the from-version.
  std::vector<RvOid> oids;
  for (const XmlWorkEntry& entry : task.work[kind]) {
    if (mode == XmlSegmentMode::kDelete) {
      const std::vector<RvOid>& all = settings.deleted->at(entry.classId);
      oids.insert(oids.end(), all.begin() + entry.offset, all.begin() + entry.offset + entry.count);
      continue;
    }
    std::string text;
    XML_TRY(change_statement(run, kind, entry.classId, false, &entry, &text));
    if (run.verbosity > 2) {
      printf("XmlPp_WriteIncrementSegmentDocuments:\nSQL stmt: %s\n", text.c_str());
    }
    XML_TRY(select_rows(run.context, text, [&](uint64_t value) {
      oids.push_back(static_cast<RvOid>(value));
      return RVXML_SUCCESS;
    }));
  }
  const bool deleted = mode == XmlSegmentMode::kDelete;
  if (deleted) XML_TRY(read_version(run.context, run.fromVersion));
  SegmentWriter writer{run, settings.group, nullptr, settings.outputKind, !deleted, mode};
  RvXMLSTS result = writer.Open();
  for (size_t i = 0; succeeded(result) && i < oids.size() && !settings.stop->load(); ++i) {
    const std::vector<RvOid> one{oids[i]};
    bool loaded = false;
    result = load_batch(run, one, &loaded);
    if (succeeded(result)) result = writer.Write(oids[i], loaded);
    const RvXMLSTS freed = free_batch(run, one, loaded);
    if (succeeded(result)) result = freed;
  }
  const RvXMLSTS closed = writer.Close();
  const RvXMLSTS back = deleted ? read_version(run.context, run.toVersion) : RVXML_SUCCESS;
  return failed(result) ? result : failed(closed) ? closed : back;
}

RvXMLSTS write_increment(ExportTask& task, const TaskSettings& settings) {
  if (settings.anyDeletion) {
    XML_TRY(write_increment_share(task, settings, XmlSegmentMode::kDelete));
  }
  if (!task.work[kWholeOrInsertedSet].empty()) {
    XML_TRY(write_increment_share(task, settings, XmlSegmentMode::kInsert));
  }
  if (!task.work[kUpdatedSet].empty()) {
    XML_TRY(write_increment_share(task, settings, XmlSegmentMode::kUpdate));
  }
  return RVXML_SUCCESS;
}

template <class Body>
void run_export_task(ExportTask& task, const TaskSettings& settings, Body body) {
  set_current_thread_name(sts_format("xmlppxpt_%d", task.run.taskIndex));
  RvTimestampGetCurrent(&task.start);
  const RvXMLSTS result = body(task, settings);
  RvTimestampGetCurrent(&task.end);
  task.result = result;
  if (failed(result)) {
    task.errors = Xml_GetThreadErrorContext();
    settings.stop->store(true);
  }
  Xml_FreeThreadErrorContext();
}

// Runs a thread a task and gathers their counters into `run`; the first failing task's status.
template <class Body>
RvXMLSTS run_export_tasks(RvXmlLibManager& run, std::vector<std::unique_ptr<ExportTask>>& records,
                          const TaskSettings& settings, Body body) {
  std::vector<std::thread> threads;
  for (auto& task : records) {
    try {
      threads.emplace_back([&task, &settings, body] { run_export_task(*task, settings, body); });
    } catch (const std::system_error& error) {
      task->result = Xml_Signal(RVXML_SYSTEMERROR, error.what());
      task->errors = Xml_GetThreadErrorContext();
      settings.stop->store(true);
    }
  }
  for (std::thread& thread : threads) thread.join();
  if (run.verbosity >= 3) {
    for (const auto& task : records) {
      log_times(run, sts_format("extracting task #%d", task->run.taskIndex + 1), task->start,
                task->end);
    }
  }
  for (const auto& task : records) {
    if (failed(task->result)) {
      Xml_GetThreadErrorContext() = task->errors;
      return task->result;
    }
  }
  for (const auto& task : records) {
    run.attributePartsInserted += task->run.attributePartsInserted;
    run.relationshipPartsInserted += task->run.relationshipPartsInserted;
    run.attributePartsUpdated += task->run.attributePartsUpdated;
    run.relationshipPartsUpdated += task->run.relationshipPartsUpdated;
    run.objectsDeleted += task->run.objectsDeleted;
    run.objectsWritten += task->run.objectsWritten;
    run.mediaFilesWritten += task->run.mediaFilesWritten;
    run.mediaBytesWritten += task->run.mediaBytesWritten;
  }
  return RVXML_SUCCESS;
}

// The task records of an export: each over its own context with the settings of the run, sharing
// its relationship sides.
std::vector<std::unique_ptr<ExportTask>> make_tasks(const RvXmlLibManager& run, uint32_t tasks,
                                                    RvContext* contexts) {
  XmlExportOptions options{};
  options.mediaInline = run.mediaInline;
  options.workingDirectory = run.workingDirectory.c_str();
  options.mediaThreshold = run.mediaThreshold;
  options.dbQualifiedName = run.dbQualifiedName ? run.dbQualifiedName->c_str() : nullptr;
  options.namespace_ = run.namespace_ ? run.namespace_->c_str() : nullptr;
  options.continueOnError = run.continueOnError;
  options.logFile = run.logFile ? run.logFile->c_str() : nullptr;
  options.verbosity = run.verbosity;
  options.fromVersion = run.fromVersion.c_str();
  options.toVersion = run.toVersion.c_str();
  options.versionTime = run.versionTime;
  std::vector<std::unique_ptr<ExportTask>> records;
  for (uint32_t i = 0; i < tasks; ++i) {
    auto task = std::make_unique<ExportTask>();
    Xml_InitExport(task->run, contexts[i], run.runKind, options, run.oidMode, run.fullExport, 0,
                   run.writeEveryRelationship);
    task->run.rules = run.rules;
    task->run.taskIndex = i;
    task->run.mediaValues = run.mediaValues;
    task->run.mediaFanOut = run.mediaFanOut;
    task->run.madeMedia = run.madeMedia;
    task->run.relWrittenHere = run.relWrittenHere;
    task->run.relSkipped = run.relSkipped;
    task->run.relUnbounded = run.relUnbounded;
    records.push_back(std::move(task));
  }
  return records;
}

// The statistics, the index document's header, then the tasks' segment documents.
RvXMLSTS write_by_tasks(RvXmlLibManager& run, XmlOutput* output, XmlExportStats* stats,
                        uint32_t tasks, RvContext* contexts, RunKind kind) {
  // The statistics pass runs on the main context: the counts are of the version that every task
  // reads, and the listing fixes each relationship's side before the tasks share those lists.
  uint64_t total = 0;
  XML_TRY(XmlPp_GatherSchemaStats(run, &total, stats ? stats->schemaStart : nullptr,
                                  stats ? stats->schemaEnd : nullptr, tasks, contexts));
  // An increment's segments always hold attributes and relationships apart.
  const bool split = kind == RvXmlLibManager::kIncrementSnapshot || run.splitRelationships != 0;
  XML_TRY(Xml_WriteDocumentHeader(run, *output));
  XML_TRY(Xml_WriteProcessingInstruction(run, *output, true, static_cast<uint32_t>(total), true,
                                         run.segmentGroup->maxSizeMB, 0, split ? 1 : 0,
                                         XmlSegmentMode::kInsert));
  Xml_SetSharedOutput(run, output);
  XML_TRY(XmlPp_PlanSegments(run, tasks));
  XML_TRY(XmlPp_RunExtractTasks(run, nullptr, contexts, stats));
  return Xml_CloseContainer(*output);
}

// The parallel whole export, full snapshot or increment. A failed one leaves none of the segment
// files that it created.
RvXMLSTS export_by_tasks(RvContext context, XmlOutput* output, XmlExportStats* stats,
                         const XmlExportOptions* options, uint32_t tasks, RvContext* contexts,
                         RunKind kind) {
  if (!output || !options || (tasks > 0 && !contexts)) return Xml_Signal(RVXML_NULLPOINTER);
  RvXMLSTS status = RVXML_SUCCESS;
  const std::unique_ptr<RvXmlExportRules> rules = read_rules(context, *options, &status);
  XML_TRY(status);
  reset_stats(stats);
  RvXmlLibManager run;
  init_task_export(run, context, *options, kind, tasks);
  run.rules = rules.get();
  XmlMediaScope media(run, *output);
  status = write_by_tasks(run, output, stats, tasks, contexts, kind);
  if (failed(status)) {
    Xml_DiscardSegmentDocuments(*run.segmentGroup);
  } else {
    Xml_HandSegmentDocuments(*run.segmentGroup, *output);
    media.Keep();
  }
  return status;
}

// The changes of each class between the run's versions, counted in the to-version that the run's
// context reads.
RvXMLSTS count_changes(RvXmlLibManager& run, XmlClassStats& stats) {
  static constexpr const char* kCounted[] = {"insert", "update", "delete"};
  for (uint32_t kind = 0; kind < kClassSetCount; ++kind) {
    RvTimestamp start{};
    RvTimestampGetCurrent(&start);
    for (XmlClassCount& c : stats.sets[kind]) {
      if (kind == kDeletedSet) {
        // A version access does not see versions named after it, so no change selection
        // finds them: the deleted objects are those of the from-version that the to-version
        // lacks.
        std::vector<RvOid>& deleted = stats.deleted[c.classId];
        XML_TRY(find_deleted(run, c.classId, &deleted));
        c.instances = static_cast<uint32_t>(deleted.size());
        continue;
      }
      XML_TRY(Xml_CountClassChanges(run, kind, c.classId, &c.instances));
      if (c.instances > 0) {
        XML_TRY(Xml_CountMediaAttributes(run, c.classId, c.instances, &c.mediaAttributes));
      }
    }
    if (run.verbosity > 2) {
      RvTimestamp end{};
      RvTimestampGetCurrent(&end);
      log_times(run, sts_format("schema stats %s", kCounted[kind]), start, end);
    }
  }
  return RVXML_SUCCESS;
}

}  // namespace

RvXMLSTS XmlPp_GatherSchemaStats(RvXmlLibManager& run, uint64_t* count, RvTimestamp* start,
                                 RvTimestamp* end, uint32_t /*tasks*/, RvContext* /*contexts*/) {
  if (run.presetObjectCount != 0) {
    // An object list: its objects are counted already, and stand for the media values too.
    run.mediaValues = run.presetObjectCount;
    if (count) *count = run.presetObjectCount;
    return Xml_MakeMediaDirectories(run);
  }
  if (!run.classStats) {
    note_time(start);
    auto stats = std::make_shared<XmlClassStats>();
    std::vector<XmlClassCount> classes;
    XML_TRY(XmlPp_ListClasses(run, &classes));
    if (run.runKind == RvXmlLibManager::kIncrementSnapshot) {
      stats->sets[kWholeOrInsertedSet] = stats->sets[kUpdatedSet] = stats->sets[kDeletedSet] =
          classes;
      XML_TRY(count_changes(run, *stats));
    } else {
      XML_TRY(XmlPp_CountClassInstances(run, &classes));
      stats->sets[kWholeOrInsertedSet] = std::move(classes);
    }
    XML_TRY(Xml_MakeMediaDirectories(run));
    for (uint32_t set = 0; set < kClassSetCount; ++set) {
      for (const XmlClassCount& c : stats->sets[set]) stats->totals[set] += c.instances;
    }
    if (run.runKind == RvXmlLibManager::kIncrementSnapshot) {
      run.attributePartsInserted = static_cast<uint32_t>(stats->totals[kWholeOrInsertedSet]);
      run.attributePartsUpdated = static_cast<uint32_t>(stats->totals[kUpdatedSet]);
      run.objectsDeleted = static_cast<uint32_t>(stats->totals[kDeletedSet]);
    }
    run.classStats = std::move(stats);
    note_time(end);
  }
  if (count) {
    const uint64_t* totals = run.classStats->totals;
    *count = totals[kWholeOrInsertedSet] + totals[kUpdatedSet] + totals[kDeletedSet];
  }
  return RVXML_SUCCESS;
}

RvXMLSTS XmlPp_PlanSegments(RvXmlLibManager& run, uint32_t tasks) {
  uint64_t total = 0;
  XML_TRY(XmlPp_GatherSchemaStats(run, &total, nullptr, nullptr, tasks, nullptr));
  if (!run.classStats) return RVXML_SUCCESS;  // an object list: no class to plan
  XmlClassStats& stats = *run.classStats;
  for (uint32_t set = 0; set < kClassSetCount; ++set) {
    stats.work[set].clear();
    if (stats.totals[set] == 0) continue;
    uint32_t used = 0;
    XML_TRY(XmlPp_PlanTaskWork(tasks, stats.totals[set], run.splitCount, stats.sets[set],
                               &stats.work[set], &used));
    run.numTasks = std::max(run.numTasks, used);
  }
  return RVXML_SUCCESS;
}

RvXMLSTS XmlPp_RunExtractTasks(RvXmlLibManager& run, const RvXmlExportRules* rules,
                               RvContext* contexts, XmlExportStats* stats) {
  if (!run.classStats || !run.segmentGroup || !run.segmentGroup->index ||
      (run.numTasks > 0 && !contexts)) {
    return Xml_Signal(RVXML_NULLPOINTER);
  }
  if (rules) run.rules = rules;
  const XmlClassStats& planned = *run.classStats;
  auto records = make_tasks(run, run.numTasks, contexts);
  for (uint32_t i = 0; i < run.numTasks; ++i) {
    for (uint32_t set = 0; set < kClassSetCount; ++set) {
      if (i < planned.work[set].size()) records[i]->work[set] = planned.work[set][i];
    }
  }
  const bool increment = run.runKind == RvXmlLibManager::kIncrementSnapshot;
  std::atomic<bool> stop{false};
  const TaskSettings settings{
      run.segmentGroup.get(),
      Xml_FileOutputKind(static_cast<uint32_t>(run.segmentGroup->index->kind)),
      increment || run.splitRelationships != 0,
      run.batchCapacity ? run.batchCapacity : 128,
      increment && planned.totals[kDeletedSet] > 0,
      &stop,
      &planned.deleted};
  run.attributePartsInserted = run.relationshipPartsInserted = 0;
  run.attributePartsUpdated = run.relationshipPartsUpdated = 0;
  run.objectsDeleted = run.objectsWritten = run.mediaFilesWritten = 0;
  run.mediaBytesWritten = 0;
  const RvXMLSTS status =
      run_export_tasks(run, records, settings, increment ? write_increment : write_share);
  if (failed(status)) {
    reset_stats(stats);
    return status;
  }
  Xml_CopyExportStats(run, stats);
  return RVXML_SUCCESS;
}

}  // namespace rv

using namespace rv;

RvXMLSTS Xml_ExportFullDatabase(RvContext context, XmlOutput* output, XmlExportStats* stats,
                                const XmlExportOptions* options) {
  if (!output || !options) return Xml_Signal(RVXML_NULLPOINTER);
  RvXMLSTS status = RVXML_SUCCESS;
  const std::unique_ptr<RvXmlExportRules> rules = read_rules(context, *options, &status);
  XML_TRY(status);
  reset_stats(stats);
  RvXmlLibManager run;
  init_database_export(run, context, *options);
  run.rules = rules.get();
  XmlMediaScope media(run, *output);

  std::vector<XmlClassCount> classes;
  uint64_t total = 0;
  XML_TRY(gather_schema_stats(run, &classes, &total, stats));
  const uint32_t limit = options->maxFileSizeMB;
  XML_TRY(Xml_WriteDocumentHeader(run, *output));
  XML_TRY(Xml_WriteProcessingInstruction(run, *output, true, static_cast<uint32_t>(total),
                                         limit != 0, limit, 0, 0, XmlSegmentMode::kInsert));
  XmlSegmentGroup group;
  group.maxSizeMB = limit;
  group.prefix = options->segmentPrefix ? options->segmentPrefix : "";
  group.index = output;
  SegmentWriter writer{run, limit != 0 ? &group : nullptr, output, options->outputMode, false};
  if (limit == 0 && run.verbosity > 1) {
    Xml_LogLine(options->logFile, "  [INFO] task #%d writing %s.xml\n", 1, group.prefix.c_str());
  }
  const uint32_t prefetch = options->prefetchCount ? options->prefetchCount : 128;
  RvXMLSTS result = writer.Open();
  for (size_t i = 0; succeeded(result) && i < classes.size(); ++i) {
    result =
        write_class(run, writer, {classes[i].classId, 0, classes[i].instances}, prefetch, nullptr);
  }
  const RvXMLSTS closed = writer.Close();
  if (succeeded(result)) result = closed;
  if (succeeded(result)) result = Xml_CloseContainer(*output);
  // A failed export leaves none of the segment files that it created.
  if (failed(result)) {
    Xml_DiscardSegmentDocuments(group);
    return result;
  }
  Xml_HandSegmentDocuments(group, *output);
  media.Keep();
  Xml_CopyExportStats(run, stats);
  return RVXML_SUCCESS;
}

RvXMLSTS XmlPp_ExportFullDatabase(RvContext context, XmlOutput* output, XmlExportStats* stats,
                                  const XmlExportOptions* options, uint32_t tasks,
                                  RvContext* contexts) {
  return export_by_tasks(context, output, stats, options, tasks, contexts,
                         RvXmlLibManager::kDatabaseExport);
}

RvXMLSTS XmlPp_ExportFullSnapshot(RvContext context, XmlOutput* output, XmlExportStats* stats,
                                  const XmlExportOptions* options, uint32_t tasks,
                                  RvContext* contexts) {
  return export_by_tasks(context, output, stats, options, tasks, contexts,
                         RvXmlLibManager::kFullSnapshot);
}

RvXMLSTS XmlPp_ExportIncrement(RvContext context, XmlOutput* output, XmlExportStats* stats,
                               const XmlExportOptions* options, uint32_t tasks,
                               RvContext* contexts) {
  if (!output || !options || tasks == 0 || !contexts) return Xml_Signal(RVXML_NULLPOINTER);
  if (!options->fromVersion || !options->toVersion) return Xml_Signal(RVXML_NULLPOINTER);
  return export_by_tasks(context, output, stats, options, tasks, contexts,
                         RvXmlLibManager::kIncrementSnapshot);
}
