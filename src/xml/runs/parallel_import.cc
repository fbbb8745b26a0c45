// The parallel import: tasks that load the segment documents of an index document side by side, in
// phases (deletions, inserted objects, updated objects, then their relationships), each task over
// a connection of its own and sharing the index document's oid tables.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "xml/load/loader.h"
#include "xml/parse/input_stream.h"
#include "xml/run/client_calls.h"
#include "xml/run/log.h"
#include "xml/runs/import_support.h"
#include "xml/runs/runs.h"
#include "xml/status/status.h"

namespace rv {
namespace {

struct ImportTask {
  uint32_t index = 0;
  int result = 0;
  RvXmlManager manager;
  XmlErrorContext errors;
};

struct ImportPhase {
  const std::vector<std::string>* work = nullptr;
  size_t cursor = 0;
  std::mutex lock;
  std::atomic<bool> stop{false};
  XmlInputStream* mainStream = nullptr;
  uint32_t batch = 0;
  uint32_t storeMode = kStoreWithoutPrefetch;
};

// The next segment of the phase, opened and sharing the index document's oid tables; false when
// there is none or the run stops.
RvXMLSTS next_import_work(ImportPhase& phase, RvXmlManager& m, XmlFile* file, XmlStream* stream,
                          bool* found) {
  *found = false;
  if (phase.stop.load()) return RVXML_SUCCESS;
  std::string name;
  {
    std::lock_guard lock(phase.lock);
    if (phase.cursor >= phase.work->size()) return RVXML_SUCCESS;
    name = (*phase.work)[phase.cursor++];
  }
  uint32_t kind = 0;
  XML_TRY(Xml_OpenSegment(&m, name, file, stream, &kind));
  XML_TRY(Xml_InputStreamShareOidTables(phase.mainStream, stream->get()));
  (*stream)->run().emptyClasses = m.emptyClasses;
  m.currentFile = name;
  *found = true;
  return RVXML_SUCCESS;
}

void import_task_main(ImportTask& task, ImportPhase& phase) {
  set_current_thread_name(sts_format("xmlppimp_%d", task.index));
  RvXmlManager& m = task.manager;
  int result = 0;
  for (;;) {
    XmlFile file;
    XmlStream stream;
    bool found = false;
    if (const RvXMLSTS s = next_import_work(phase, m, &file, &stream, &found); failed(s)) {
      result = Xml_RunResult(s);
      break;
    }
    if (!found) break;
    m.lineReached = m.errorLine = m.faultLine = 0;
    result = Xml_ImportBatches(&m, stream.get(), phase.batch, 1, phase.storeMode, &phase.stop);
    if (result != 0) break;
  }
  task.result = result;
  if (result != 0) {
    task.errors = Xml_GetThreadErrorContext();
    phase.stop.store(true);
    // The other tasks may be waiting for this task's locks, and they only see the stop flag
    // once they have them: end the transaction now rather than at the join.
    if (const RvConnectionState state = Xml_ConnectionState(m.context);
        state != RV_STATE_INITED && state != RV_STATE_CONNECTED && state != RV_STATE_VERSIONMODE &&
        state != RV_STATE_STREAMVERSIONMODE) {
      RvCtxAbortTransaction(m.context);
    }
  }
  Xml_FreeThreadErrorContext();
}

// Runs one phase over `work` with a thread a task; the first failing task's result.
int run_phase(RvXmlManager* m, std::vector<std::unique_ptr<ImportTask>>& tasks,
              const std::vector<RvContext>& contexts, XmlInputStream* main,
              const std::vector<std::string>& work, uint32_t batch, bool objects) {
  ImportPhase phase;
  phase.work = &work;
  phase.mainStream = main;
  phase.batch = batch;
  phase.storeMode = objects ? kStoreWithoutPrefetch : kStorePrefetchingRelationships;
  std::vector<std::thread> threads;
  for (auto& task : tasks) {
    task->manager.InitForPpTaskImport(*m, contexts[task->index], task->index);
    task->result = 0;
    try {
      threads.emplace_back(import_task_main, std::ref(*task), std::ref(phase));
    } catch (const std::system_error& error) {
      // A task that cannot start would leave its share of the segments unloaded.
      task->result = 3;
      Xml_Signal(RVXML_SYSTEMERROR, error.what());
      task->errors = Xml_GetThreadErrorContext();
      phase.stop.store(true);
    }
  }
  for (std::thread& thread : threads) thread.join();
  for (auto& task : tasks) {
    if (objects) {
      m->CombineStats(task->manager);
    } else {
      m->deadlocks += task->manager.deadlocks;
      m->relationshipPartsRead += task->manager.objectsReadFromDb;
    }
    m->committed.Add(task->manager.committed);
    task->manager.InitStats();
  }
  for (auto& task : tasks) {
    if (task->result != 0) {
      Xml_GetThreadErrorContext() = task->errors;
      // Where the failing task was, which the run's report names.
      const RvXmlManager& failed = task->manager;
      m->currentFile = failed.currentFile;
      m->previousLine = failed.previousLine;
      m->lineReached = failed.lineReached;
      m->errorLine = failed.errorLine;
      m->faultLine = failed.faultLine;
      return task->result;
    }
  }
  if (phase.cursor < work.size()) {
    Xml_Signal(RVXML_SYSTEMERROR, "a segment of the document was not loaded");
    return 3;
  }
  return 0;
}

int run_import_tasks(RvXmlManager* m, const std::vector<RvContext>& contexts, XmlInputStream* main,
                     uint32_t batch) {
  RvTimestampGetCurrent(&m->startTime);
  m->middleTime = m->endTime = m->startTime;
  // The segments of each kind.
  std::vector<std::string> work[static_cast<uint32_t>(XmlDocumentMode::kDelete) + 1];
  for (uint32_t i = 1; i <= m->segmentCount; ++i) {
    XmlFile file;
    XmlStream stream;
    uint32_t kind = 0;
    if (const int opened = Xml_OpenSegmentStep(m, m->segmentFiles[i], &file, &stream, &kind);
        opened != 0) {
      return opened;
    }
    // The phases of a parallel import take attribute and relationship segments only.
    if (Xml_DocumentMode(kind) == XmlDocumentMode::kSegment) {
      Xml_Signal(RVXML_INVALSTRMTYP, m->segmentFiles[i].c_str(), "unknown segmented document");
      return 3;
    }
    work[kind].push_back(m->segmentFiles[i]);
  }
  std::vector<std::unique_ptr<ImportTask>> tasks;
  for (uint32_t i = 0; i < contexts.size(); ++i) {
    tasks.push_back(std::make_unique<ImportTask>());
    tasks.back()->index = i;
  }
  int result = 0;
  // Deletions first, then the attributes of inserted and updated objects, then their relationships,
  // which may name objects of any attribute segment.
  for (const XmlDocumentMode phase : {XmlDocumentMode::kDelete, XmlDocumentMode::kAttributeInsert,
                                      XmlDocumentMode::kAttributeUpdate}) {
    const uint32_t kind = static_cast<uint32_t>(phase);
    if (result == 0 && !work[kind].empty()) {
      result = run_phase(m, tasks, contexts, main, work[kind], batch, true);
    }
  }
  RvTimestampGetCurrent(&m->middleTime);
  for (const XmlDocumentMode phase :
       {XmlDocumentMode::kRelationshipInsert, XmlDocumentMode::kRelationshipUpdate}) {
    const uint32_t kind = static_cast<uint32_t>(phase);
    if (result == 0 && !work[kind].empty()) {
      result = run_phase(m, tasks, contexts, main, work[kind], batch, false);
    }
  }
  RvTimestampGetCurrent(&m->endTime);
  return result;
}

}  // namespace

int Xml_ImportParallel(RvXmlManager* m, const char* user, const char* password,
                       uint32_t buffer_kb) {
  std::vector<RvContext> contexts;
  int result = 0;
  for (uint32_t i = 0; i < std::max(m->numTasks, 1u) && result == 0; ++i) {
    RvContext context = nullptr;
    result = Xml_ConnectForImport(m, user, password, buffer_kb, &context);
    if (context) contexts.push_back(context);
    if (result == 0 && m->verbosity >= 3) {
      uint32_t id = 0;
      result = Xml_ClientRunResult(context, RvCtxGetConnectionId(context, &id));
      if (result == 0) {
        Xml_LogLine(OrNull(m->logFile), "  [INFO] task #%d - connectionId %d\n", i + 1, id);
      }
    }
  }
  if (result == 0) {
    XmlFile file(fopen(m->dataFile.c_str(), "rb"));
    if (!file) {
      Xml_Signal(RVXML_XMLFILEERROR, m->dataFile.c_str(), strerror(errno));
      result = 3;
    }
    if (result == 0) result = Xml_RefuseEmptyFile(file.get());
    XmlInputStream* opened = nullptr;
    if (result == 0) result = Xml_RunResult(RvXMLOpenInputFileStream(&opened, file.get()));
    XmlStream stream(opened);
    uint32_t kind = 0;
    if (result == 0) {
      result = Xml_RunResult(Xml_InputStreamInitOidTables(opened, std::max(m->numTasks, 1u)));
    }
    if (result == 0) result = Xml_RunResult(RvXMLInputStreamType(opened, &kind));
    m->currentFile = m->dataFile;
    const uint32_t batch = m->GetNumParsedObjects();
    m->topLevelRead = m->topLevelCreated = 0;
    if (result == 0) {
      if (Xml_DocumentMode(kind) == XmlDocumentMode::kParallel) {
        result = Xml_ReadSegmentList(m, opened);
        if (result == 0) result = run_import_tasks(m, contexts, opened, batch);
      } else {
        Xml_Signal(RVXML_INVALSTRMTYP, m->dataFile.c_str(),
                   Xml_IsSegmentDocument(kind) ? "document segment"
                   : Xml_DocumentMode(kind) == XmlDocumentMode::kMultiDocument
                       ? "non parallel segmented-document"
                       : "non segmented-document");
        result = 3;
      }
    }
    if (result == 0) {
      uint64_t kb = 0;
      if (succeeded(Xml_InputStreamOidTablesKB(opened, &kb))) {
        m->oidTableSize = static_cast<uint32_t>(kb);
      }
      result = Xml_SettleRunReferences(m, opened);
      // The main connection of a subscription holds its settings transaction open: the check
      // runs on a task's connection, idle once the last phase is committed.
      if (result == 0 && !m->forceBulk) {
        result = Xml_CheckStoredObjects(m, contexts.front(), opened);
      }
    }
  }
  for (RvContext context : contexts) Xml_ReleaseImportContext(context);
  return result;
}

}  // namespace rv
