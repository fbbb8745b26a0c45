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

#include "xml/rules/rules.h"
#include "xml/run/client_calls.h"
#include "xml/run/log.h"

namespace rv {
namespace {

constexpr const char* kSegmentEntry = "  <RvDocument segment=\"%s\" filename=\"%s\"/>\n";

uint64_t ceil_div(uint64_t a, uint64_t n) { return (a + n - 1) / n; }

bool splits_for_size(uint32_t threshold) { return threshold != 0 && threshold != 0xFFFFFFFF; }

// Gives task j the j-th piece of ceil(c / n) objects of the class while pieces remain.
void spread(const XmlClassCount& c, std::vector<XmlClassWork>& lists) {
  const uint64_t n = lists.size();
  const uint64_t piece = ceil_div(c.instances, n);
  for (uint64_t j = 0; j < n && j * piece < c.instances; ++j) {
    const uint64_t count = std::min<uint64_t>(piece, c.instances - j * piece);
    lists[j].push_back({c.classId, static_cast<uint32_t>(j * piece), static_cast<uint32_t>(count)});
  }
}

}  // namespace

RvXMLSTS XmlPp_PlanTaskWork(uint32_t tasks, uint64_t total, uint32_t threshold,
                            const std::vector<XmlClassCount>& classes,
                            std::vector<XmlClassWork>* lists, uint32_t* used) {
  *used = 0;
  lists->assign(tasks, {});
  if (tasks == 0) {
    return total == 0 ? RVXML_SUCCESS : Xml_Signal(RVXML_INSTCNTMISMATCH);
  }
  const bool by_size = splits_for_size(threshold);
  auto large = [&](const XmlClassCount& c) { return by_size && c.instances >= threshold; };

  // 1. Large classes, one piece a task.
  for (const XmlClassCount& c : classes) {
    if (c.instances > 0 && large(c)) spread(c, *lists);
  }
  // 2. Stagger them, so that the tasks do not all start on the same class: the e-th entries move
  // e tasks on.
  size_t common = SIZE_MAX;
  for (const XmlClassWork& list : *lists) common = std::min(common, list.size());
  for (size_t e = 0; e < common; ++e) {
    std::vector<XmlWorkEntry> column(tasks);
    for (uint32_t t = 0; t < tasks; ++t) column[(t + e) % tasks] = (*lists)[t][e];
    for (uint32_t t = 0; t < tasks; ++t) (*lists)[t][e] = column[t];
  }
  // 3. Dear classes, spread over all tasks.
  for (const XmlClassCount& c : classes) {
    if (c.instances > 0 && !large(c) && (c.mediaAttributes != 0 || c.unboundedRelationships > 0)) {
      spread(c, *lists);
    }
  }
  // 4. The rest packed in class order, at most ceil(R / n) objects a task.
  uint64_t rest = 0;
  for (const XmlClassCount& c : classes) {
    if (c.instances > 0 && !large(c) && c.mediaAttributes == 0 && c.unboundedRelationships == 0) {
      rest += c.instances;
    }
  }
  const uint64_t quota = ceil_div(rest, tasks);
  uint32_t task = 0;
  uint64_t room = quota;
  for (const XmlClassCount& c : classes) {
    if (c.instances == 0 || large(c) || c.mediaAttributes != 0 || c.unboundedRelationships > 0) {
      continue;
    }
    uint64_t offset = 0;
    while (offset < c.instances && task < tasks) {
      const uint64_t count = std::min<uint64_t>(room, c.instances - offset);
      (*lists)[task].push_back(
          {c.classId, static_cast<uint32_t>(offset), static_cast<uint32_t>(count)});
      offset += count;
      room -= count;
      if (room == 0) {
        ++task;
        room = quota;
      }
    }
  }
  // 5. Every object once.
  uint64_t assigned = 0;
  for (const XmlClassWork& list : *lists) {
    for (const XmlWorkEntry& entry : list) assigned += entry.count;
    if (!list.empty()) ++*used;
  }
  if (assigned != total) return Xml_Signal(RVXML_INSTCNTMISMATCH);
  return RVXML_SUCCESS;
}

RvXMLSTS XmlPp_ListClasses(RvXmlLibManager& run, std::vector<XmlClassCount>* classes) {
  classes->clear();
  RvContext context = run.context;
  RvCtxHandle stream = 0;
  XML_TRY(Xml_Client(context, RvCtxOpenInstancesStream(context, &stream, "RvClass", 0)));
  RvXMLSTS result = RVXML_SUCCESS;
  for (;;) {
    RvOid class_id = 0;
    const sts_status next = RvCtxNextObject(context, stream, &class_id);
    if (next == RAVONEL_ENDOFSTREAM) break;
    if (next != RAVONEL_SUCCESS) {
      result = Xml_ClientFailure(context, next);
      break;
    }
    RvBoolean meta = 0;
    if (const sts_status s = RvCtxIsMetaSchemaObject(context, &meta, class_id);
        s != RAVONEL_SUCCESS) {
      result = Xml_ClientFailure(context, s);
      break;
    }
    if (meta) continue;
    if (run.namespace_ && !run.namespace_->empty()) {
      char* name = nullptr;
      if (const sts_status s = RvCtxMGetObjectFullName(context, &name, class_id);
          s != RAVONEL_SUCCESS) {
        result = Xml_ClientFailure(context, s);
        break;
      }
      const ClientMemory<char> owned(name);
      if (!Xml_InNamespace(name, *run.namespace_)) continue;
    }
    XmlClassCount count;
    count.classId = class_id;
    result = Xml_CountUnboundedRelationships(run, class_id, &count.unboundedRelationships);
    if (failed(result)) break;
    classes->push_back(count);
  }
  const sts_status closed = RvCtxCloseStream(context, stream);
  if (succeeded(result) && closed != RAVONEL_SUCCESS) return Xml_ClientFailure(context, closed);
  return result;
}

RvXMLSTS XmlPp_CountClassInstances(RvXmlLibManager& run, std::vector<XmlClassCount>* classes) {
  for (XmlClassCount& c : *classes) {
    XML_TRY(
        Xml_Client(run.context, RvCtx_GetOwnInstancesNumber(run.context, &c.instances, c.classId)));
    if (c.instances > 0) {
      XML_TRY(Xml_CountMediaAttributes(run, c.classId, c.instances, &c.mediaAttributes));
    }
  }
  return RVXML_SUCCESS;
}

// -- Segment documents.

std::string Xml_SegmentFileName(const RvXmlLibManager& run, const XmlSegmentGroup& group,
                                XmlSegmentType type, uint32_t number) {
  const char* suffix = "";
  if (type == XmlSegmentType::kAttributes) suffix = run.runKind == 1 ? "a" : "ia";
  if (type == XmlSegmentType::kRelationships) suffix = run.runKind == 1 ? "r" : "ir";
  return sts_format("%s_%s_%s%3.3d.xml", group.prefix.c_str(), run.runKind == 1 ? "xds" : "xsr",
                    suffix, number);
}

RvXMLSTS Xml_OpenSegmentDocument(RvXmlLibManager& run, XmlSegmentGroup& group, XmlSegmentType type,
                                 uint32_t output_kind, XmlOutput* out) {
  uint32_t number = 0;
  {
    std::lock_guard lock(group.mutex);
    number = ++group.counter;
  }
  const std::string name = Xml_SegmentFileName(run, group, type, number);
  const std::string path = run.workingDirectory + "/" + name;
  *out = XmlOutput{};
  XML_TRY(Xml_OpenOutput(out, output_kind == 2 ? 2 : 1, path.c_str(), 0, nullptr, nullptr));
  XML_TRY(Xml_WriteDocumentHeader(run, *out));
  XML_TRY(Xml_WriteProcessingInstruction(run, *out, false, 0, false, 0, number,
                                         static_cast<uint32_t>(type), XmlSegmentMode::kInsert));
  {
    std::lock_guard lock(group.mutex);
    const std::string text = std::to_string(number);
    XML_TRY(Xml_WriteOutput(group.index, kSegmentEntry, text.c_str(), name.c_str()));
  }
  if (run.verbosity >= 2) {
    Xml_LogLine(run.logFile ? run.logFile->c_str() : nullptr, "  [INFO] task #%d writing %s\n",
                run.taskIndex + 1, name.c_str());
  }
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_CloseSegmentDocument(XmlOutput* out) {
  if (!out->stream) return RVXML_SUCCESS;
  const RvXMLSTS written = Xml_CloseContainer(*out);
  const RvXMLSTS closed = Xml_CloseOutput(out);
  return failed(written) ? written : closed;
}

RvXMLSTS Xml_RollSegmentDocument(RvXmlLibManager& run, XmlSegmentGroup& group, XmlSegmentType type,
                                 uint32_t output_kind, XmlOutput* out) {
  if (group.maxSizeMB == 0) return RVXML_SUCCESS;
  if (Xml_OutputPosition(out) <= int64_t{group.maxSizeMB} * 1048576) return RVXML_SUCCESS;
  XML_TRY(Xml_CloseSegmentDocument(out));
  return Xml_OpenSegmentDocument(run, group, type, output_kind, out);
}

namespace {

// The run state of a whole-database export, from its options.
void init_database_export(RvXmlLibManager& run, RvContext context,
                          const XmlExportOptions& options) {
  Xml_InitExport(run, context, 1, options, 2, 1, 0, 0);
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
// and relationships apart.
struct SegmentWriter {
  RvXmlLibManager& run;
  XmlSegmentGroup* group = nullptr;  // null: everything goes into `main`
  XmlOutput* main = nullptr;
  uint32_t outputKind = 1;
  bool split = false;
  XmlOutput whole;
  XmlOutput attributes;
  XmlOutput relationships;

  RvXMLSTS Open() {
    if (!group) return RVXML_SUCCESS;
    if (!split)
      return Xml_OpenSegmentDocument(run, *group, XmlSegmentType::kWhole, outputKind, &whole);
    XML_TRY(
        Xml_OpenSegmentDocument(run, *group, XmlSegmentType::kAttributes, outputKind, &attributes));
    return Xml_OpenSegmentDocument(run, *group, XmlSegmentType::kRelationships, outputKind,
                                   &relationships);
  }

  RvXMLSTS Write(RvOid oid, bool prefetched) {
    if (!group) {
      return Xml_WriteObject(run, *main, oid, prefetched, XmlSegmentType::kWhole,
                             XmlWriteAction::kInsert);
    }
    if (!split) {
      XML_TRY(Xml_WriteObject(run, whole, oid, prefetched, XmlSegmentType::kWhole,
                              XmlWriteAction::kInsert));
      return Xml_RollSegmentDocument(run, *group, XmlSegmentType::kWhole, outputKind, &whole);
    }
    XML_TRY(Xml_WriteObject(run, attributes, oid, prefetched, XmlSegmentType::kAttributes,
                            XmlWriteAction::kInsert));
    XML_TRY(Xml_WriteObject(run, relationships, oid, prefetched, XmlSegmentType::kRelationships,
                            XmlWriteAction::kInsert));
    XML_TRY(
        Xml_RollSegmentDocument(run, *group, XmlSegmentType::kAttributes, outputKind, &attributes));
    return Xml_RollSegmentDocument(run, *group, XmlSegmentType::kRelationships, outputKind,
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

// One export task: its own run state over its own context, its work list, and what it left.
struct ExportTask {
  RvXmlLibManager run;
  XmlClassWork work;
  RvXMLSTS result = RVXML_SUCCESS;
  XmlErrorContext errors;  // the task thread's message when it failed
};

void run_export_task(ExportTask& task, XmlSegmentGroup& group, uint32_t output_kind, bool split,
                     uint32_t prefetch, std::atomic<bool>& stop) {
  SegmentWriter writer{task.run, &group, nullptr, output_kind, split};
  RvXMLSTS result = writer.Open();
  for (size_t i = 0; succeeded(result) && i < task.work.size() && !stop.load(); ++i) {
    result = write_class(task.run, writer, task.work[i], prefetch, &stop);
  }
  const RvXMLSTS closed = writer.Close();
  if (succeeded(result)) result = closed;
  task.result = result;
  if (failed(result)) {
    task.errors = Xml_GetThreadErrorContext();
    stop.store(true);
  }
  Xml_FreeThreadErrorContext();
}

}  // namespace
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
  XML_TRY(result);
  XML_TRY(closed);
  XML_TRY(Xml_CloseContainer(*output));
  Xml_CopyExportStats(run, stats);
  return RVXML_SUCCESS;
}

RvXMLSTS XmlPp_ExportFullDatabase(RvContext context, XmlOutput* output, XmlExportStats* stats,
                                  const XmlExportOptions* options, uint32_t tasks,
                                  RvContext* contexts) {
  if (!output || !options || (tasks > 0 && !contexts)) return Xml_Signal(RVXML_NULLPOINTER);
  RvXMLSTS status = RVXML_SUCCESS;
  const std::unique_ptr<RvXmlExportRules> rules = read_rules(context, *options, &status);
  XML_TRY(status);
  reset_stats(stats);
  RvXmlLibManager run;
  init_database_export(run, context, *options);
  run.rules = rules.get();

  // The statistics pass runs on the main context: the counts are of the version that every task
  // reads, and the listing fixes each relationship's side before the tasks share those lists.
  std::vector<XmlClassCount> classes;
  uint64_t total = 0;
  XML_TRY(gather_schema_stats(run, &classes, &total, stats));
  const bool split = options->splitRelationships != 0;
  XML_TRY(Xml_WriteDocumentHeader(run, *output));
  XML_TRY(Xml_WriteProcessingInstruction(run, *output, true, static_cast<uint32_t>(total), true,
                                         options->maxFileSizeMB, 0, split ? 1 : 0,
                                         XmlSegmentMode::kInsert));
  std::vector<XmlClassWork> lists;
  uint32_t used = 0;
  XML_TRY(XmlPp_PlanTaskWork(tasks, total, options->splitCount, classes, &lists, &used));

  XmlSegmentGroup group;
  group.maxSizeMB = options->maxFileSizeMB;
  group.prefix = options->segmentPrefix ? options->segmentPrefix : "";
  group.index = output;
  const uint32_t prefetch = options->prefetchCount ? options->prefetchCount : 128;
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<ExportTask>> records;
  for (uint32_t i = 0; i < tasks; ++i) {
    auto task = std::make_unique<ExportTask>();
    init_database_export(task->run, contexts[i], *options);
    task->run.rules = rules.get();
    task->run.taskIndex = i;
    task->run.mediaValues = run.mediaValues;
    task->run.mediaFanOut = run.mediaFanOut;
    task->run.relWrittenHere = run.relWrittenHere;
    task->run.relSkipped = run.relSkipped;
    task->run.relUnbounded = run.relUnbounded;
    task->work = std::move(lists[i]);
    records.push_back(std::move(task));
  }
  std::vector<std::thread> threads;
  for (auto& task : records) {
    try {
      threads.emplace_back(run_export_task, std::ref(*task), std::ref(group), options->outputMode,
                           split, prefetch, std::ref(stop));
    } catch (const std::system_error& error) {
      task->result = Xml_Signal(RVXML_SYSTEMERROR, error.what());
      task->errors = Xml_GetThreadErrorContext();
      stop.store(true);
    }
  }
  for (std::thread& thread : threads) thread.join();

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
  XML_TRY(Xml_CloseContainer(*output));
  Xml_CopyExportStats(run, stats);
  return RVXML_SUCCESS;
}
