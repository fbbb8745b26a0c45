// The import runs: a whole document in one transaction, or batches committed every so many
// objects, also of the segment documents that an index document lists; the batches of one segment
// are what each task of a parallel import (parallel_import.cc) loads.
//
// Deadlocks and aborts from outside are retried. A batched import keeps every batch stored since
// the last commit, so that when the transaction is lost all of them are stored again in the next
// one, and each is counted once, when it is committed.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "runtime/retry.h"
#include "xml/load/loader.h"
#include "xml/parse/input_stream.h"
#include "xml/run/client_calls.h"
#include "xml/run/log.h"
#include "xml/runs/import_support.h"
#include "xml/runs/runs.h"
#include "xml/status/status.h"

namespace rv {
namespace {

// Retries a unit of work; each retry is logged at verbosity 3 with what failed.
class ImportRetry {
 public:
  ImportRetry(RvXmlManager* m, const std::atomic<bool>* stop) : m_(m), backoff_(stop) {}

  // After a failed store or commit whose client status is `failure`: true when the work is to be
  // done again, after a wait. A retryable failure leaves no transaction open.
  bool Again(sts_status failure, const char* step, uint32_t first_line, uint32_t last_line) {
    if (!sts_is_retryable(failure)) return false;
    RvContext context = m_->context;
    if (Xml_ConnectionState(context) != RV_STATE_CONNECTED) RvCtxAbortTransaction(context);
    ++m_->deadlocks;
    if (m_->verbosity >= 3) {
      Xml_LogLine(OrNull(m_->logFile),
                  "  [INFO] task #%d - line (%d,%d) - %s error 0x%08X - deadlocks %d\n",
                  m_->taskNumber + 1, first_line, last_line, step, failure, m_->deadlocks);
    }
    if (backoff_.Wait(failure)) return true;
    if (backoff_.exhausted()) {
      Xml_LogLine(OrNull(m_->logFile),
                  "  [ERROR] task #%d - line (%d,%d) - %s error 0x%08X after %d retries\n",
                  m_->taskNumber + 1, first_line, last_line, step, failure, backoff_.retries());
    }
    return false;
  }

  void Succeeded() { backoff_.Succeeded(); }

 private:
  RvXmlManager* m_;
  RetryBackoff backoff_;
};

void log_loading(const RvXmlManager* m) {
  if (m->verbosity >= 2) {
    Xml_LogLine(OrNull(m->logFile), "  [INFO] task #%d loading %s\n", m->taskNumber + 1,
                m->currentFile.empty() ? "stdin" : m->currentFile.c_str());
  }
}

// A segment's file name must stay below the index document's directory.
bool safe_segment_name(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() > 1 && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find_first_of("/\\", start), name.size());
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// What the store of one batch added.
struct BatchCounts {
  uint32_t topLevelRead = 0;
  uint32_t topLevelCreated = 0;
  uint32_t created = 0;
  uint32_t readFromDb = 0;
  uint32_t deleted = 0;
  uint32_t loadCalls = 0;
  uint32_t mediaFiles = 0;
  uint64_t mediaBytes = 0;
};

// A parsed batch, kept until its transaction commits.
struct PendingBatch {
  std::vector<ParseChain> chains;
  uint32_t parsedBase = 0;  // the run state's counters after the parse
  uint32_t createdBase = 0;
  uint32_t firstLine = 0;
  uint32_t lastLine = 0;
  BatchCounts counts;
};

bool same_name(const char* a, const char* b);

class BatchImport {
 public:
  BatchImport(RvXmlManager* m, XmlInputStream* stream, uint32_t commit_each_batch,
              uint32_t store_mode, const std::atomic<bool>* stop)
      : m_(m),
        stream_(stream),
        commitEachBatch_(commit_each_batch),
        storeMode_(store_mode),
        retry_(m, stop) {}

  // Stores the batch just parsed, committing when the transaction is full (or always with
  // `final`, when no batch is added). 0 or a process-style failure. A transaction lost to a
  // deadlock or an abort is done again, with every batch stored in it, a bounded number of times.
  int Store(bool final) {
    for (;;) {
      RvContext context = m_->context;
      if (Xml_ConnectionState(context) == RV_STATE_CONNECTED) {
        if (pending_.empty()) return 0;
        if (const sts_status s = RvCtxStartTransaction(context, 9); s != RAVONEL_SUCCESS) {
          return Xml_ClientRunResult(context, s);
        }
        transactionObjects_ = 0;
        stored_ = 0;  // the transaction is new: every pending batch goes into it
      }
      RvXMLSTS status = RVXML_SUCCESS;
      while (stored_ < pending_.size() && succeeded(status = StoreOne(pending_[stored_]))) {
        ++stored_;
      }
      if (failed(status)) {
        if (status == RVXML_RAVONEL_ERROR &&
            retry_.Again(RvXMLRAVONELError(), "store", FirstLine(), LastLine())) {
          continue;
        }
        return Xml_RunResult(status);
      }
      if (!final && !commitEachBatch_) {
        bool awaits = false;
        if (transactionObjects_ >= Due()) status = AwaitsADefinition(awaits);
        if (failed(status)) return Xml_RunResult(status);
        if (transactionObjects_ < Due() || awaits) return 0;
      }
      if (final && m_->settleBeforeLastCommit) status = SettleUndefined();
      if (failed(status)) {
        if (status == RVXML_RAVONEL_ERROR &&
            retry_.Again(RvXMLRAVONELError(), "store", FirstLine(), LastLine())) {
          continue;
        }
        return Xml_RunResult(status);
      }
      if (Xml_ConnectionState(context) == RV_STATE_CONNECTED) continue;  // lost before the commit
      const sts_status committed = RvCtxCommitTransaction(context, nullptr, nullptr);
      if (RefusedWithTransactionOpen(context, committed)) {
        // An object that its own element leaves invalid can still be made valid by a later one:
        // the successors that the other side of a pair lists. The checks hold only at the end of
        // the document; until then the transaction stays open and tries again at twice its size,
        // so that a document that stays invalid is checked at most twice over.
        if (!final && !commitEachBatch_) {
          deferredTo_ = 2 * std::max({transactionObjects_, m_->objectsPerTransaction, 1u});
          return 0;
        }
        return RefusedByCheck(context, committed);
      }
      if (committed == RAVONEL_SUCCESS) {
        deferredTo_ = 0;
        for (const PendingBatch& batch : pending_) Count(batch.counts);
        KeepCommitted(m_->committed.objects, m_->committed.relationships, m_->committed.deleted);
        m_->committed.file = m_->currentFile;
        m_->committed.line = LastLine();
        pending_.clear();
        stored_ = 0;
        retry_.Succeeded();
        return 0;
      }
      if (sts_is_connection_lost(committed)) {
        XmlCommitted& c = m_->committed;
        uint32_t relationships = 0, deleted = 0;
        ++c.unanswered;
        KeepCommitted(c.unansweredObjects, relationships, deleted);
        c.unansweredFile = m_->currentFile;
        c.unansweredLastLine = LastLine();
      }
      if (!retry_.Again(committed, "commit", FirstLine(), LastLine())) {
        return Xml_ClientRunResult(context, committed);
      }
    }
  }

  void Add(PendingBatch batch) { pending_.push_back(std::move(batch)); }

  uint32_t loadCalls = 0;
  uint32_t mediaFiles = 0;
  uint64_t mediaBytes = 0;

 private:
  // A document committed with the client's checks would have an object refused that a reference
  // made before its element and that its class takes only with values: the commit waits until the
  // document has defined it. One never defined fails the last commit of a document that is not
  // whole; a whole one settles it first.
  RvXMLSTS AwaitsADefinition(bool& awaits) {
    awaits = false;
    XmlParseContext* parsed = nullptr;
    if (failed(Xml_InputStreamParseContext(stream_, &parsed)) || !parsed->oidTable ||
        parsed->oidTable->ForwardCount() == 0) {
      return RVXML_SUCCESS;
    }
    return Xml_AwaitsItsDefinition(m_->context, *parsed->oidTable, awaits);
  }

  // The object count at which the open transaction commits.
  uint32_t Due() const { return std::max(m_->objectsPerTransaction, deferredTo_); }

  // Objects that references made and the document never defined: those that their class takes
  // empty stay, the others go with the references to them (the same rule as a whole document in
  // one transaction), before the commit's checks would refuse them.
  RvXMLSTS SettleUndefined() {
    XmlUndefinedReferences undefined;
    XmlParseContext* parsed = nullptr;
    if (succeeded(Xml_InputStreamParseContext(stream_, &parsed)) && parsed->oidTable &&
        parsed->oidTable->ForwardCount() > 0) {
      XML_TRY(Xml_SettleUndefinedReferences(m_->context, *parsed->oidTable, undefined));
    }
    settled_ = std::move(undefined);
    return RVXML_SUCCESS;
  }

  // A commit refused for an object of the transaction, which stays open: the client's checks, or
  // a key that a unique index holds already.
  static bool RefusedWithTransactionOpen(RvContext context, sts_status committed) {
    if (committed == RAVONEL_SUCCESS || sts_is_retryable(committed) ||
        sts_is_connection_lost(committed)) {
      return false;
    }
    return Xml_ConnectionState(context) != RV_STATE_CONNECTED &&
           RvCtxGetInvalidObject(context) != 0;
  }

  // A commit that the client's checks refused: the client's reason, and the object at fault as
  // the document names it, with the line of its start tag when a pending batch holds it.
  int RefusedByCheck(RvContext context, sts_status committed) {
    const char* text = RvCtxError(context);
    std::string said = text ? text : "";
    XmlParseContext* parsed = nullptr;
    const RvOid invalid = RvCtxGetInvalidObject(context);
    const uint32_t document_oid =
        succeeded(Xml_InputStreamParseContext(stream_, &parsed)) && parsed->oidTable
            ? parsed->oidTable->KeyOf(invalid)
            : 0;
    const uint32_t line = LineOf(document_oid);
    m_->faultLine = line;
    said += document_oid != 0 ? sts_format(" (the document's object oid=\"%u\"", document_oid)
                              : std::string(" (an object");
    said += line != 0 ? sts_format(" at line %u", line)
                      : sts_format(" of lines %u to %u", FirstLine() + 1, LastLine());
    said += m_->currentFile.empty() ? ")" : " of " + m_->currentFile + ")";
    Xml_SetClientStatus(committed);
    Xml_Signal(RVXML_RAVONEL_ERROR, said.c_str());
    return 2;
  }

  // The start-tag line of the pending object element whose oid attribute is `document_oid`, or 0.
  uint32_t LineOf(uint32_t document_oid) const {
    if (document_oid == 0) return 0;
    for (const PendingBatch& batch : pending_) {
      for (const ParseChain& chain : batch.chains) {
        for (size_t i = 1; i + 1 < chain.nodes.size(); ++i) {
          const ParseNode& node = chain.nodes[i];
          if (node.kind == NodeKind::kPrimaryKeyMarker) continue;
          if (node.kind != NodeKind::kAttributeName) break;
          const ParseNode& value = chain.nodes[++i];
          if (same_name(node.text.c_str(), "oid") &&
              strtoul(value.text.c_str(), nullptr, 10) == document_oid) {
            return chain.line;
          }
        }
      }
    }
    return 0;
  }

  uint32_t FirstLine() const { return pending_.empty() ? 0 : pending_.front().firstLine; }
  uint32_t LastLine() const { return pending_.empty() ? 0 : pending_.back().lastLine; }

  RvXMLSTS StoreOne(PendingBatch& batch) {
    RvXmlLibManager& run = stream_->run();
    run.parsedBatch = std::move(batch.chains);
    run.parsedCount = batch.parsedBase;
    run.createdCount = batch.createdBase;
    BatchCounts& c = batch.counts;
    c = BatchCounts{};
    const RvXMLSTS status = RvXMLStoreParsedNObjects(
        stream_, m_->context, &c.topLevelRead, nullptr, &c.topLevelCreated, nullptr, &c.created,
        &c.readFromDb, &c.deleted, &c.loadCalls, &c.mediaFiles, &c.mediaBytes, m_->updateMode,
        m_->workingDirectory.c_str(), OrNull(m_->originNamespace), OrNull(m_->namespace_),
        storeMode_, static_cast<uint32_t>(m_->forceFlags), OrNull(m_->logFile), m_->taskNumber,
        static_cast<uint32_t>(std::max(m_->verbosity, 0)));
    batch.chains = std::move(run.parsedBatch);
    run.parsedBatch.clear();
    m_->faultLine = failed(status) ? run.faultLine : 0;
    if (succeeded(status)) {
      transactionObjects_ += (c.created ? c.created - 1 : 0) + c.readFromDb + c.topLevelCreated;
    }
    return status;
  }

  // The top-level objects of the pending batches: objects, or in a relationship phase objects
  // whose relationships were stored; and the objects deleted.
  void KeepCommitted(uint32_t& objects, uint32_t& relationships, uint32_t& deleted) const {
    for (const PendingBatch& batch : pending_) {
      (storeMode_ == kStorePrefetchingRelationships ? relationships : objects) +=
          batch.counts.topLevelRead;
      deleted += batch.counts.deleted;
    }
  }

  void Count(const BatchCounts& c) {
    m_->topLevelRead += c.topLevelRead;
    m_->topLevelCreated += c.topLevelCreated;
    m_->objectsReadFromDb += c.readFromDb;
    m_->objectsCreated += c.created;
    m_->objectsDeleted += c.deleted;
    loadCalls += c.loadCalls;
    mediaFiles += c.mediaFiles;
    mediaBytes += c.mediaBytes;
  }

  RvXmlManager* m_;
  XmlInputStream* stream_;
  uint32_t commitEachBatch_;
  uint32_t storeMode_;
  std::vector<PendingBatch> pending_;  // stored since the last commit
  size_t stored_ = 0;                  // of those, stored in the open transaction
  uint32_t transactionObjects_ = 0;
  uint32_t deferredTo_ = 0;  // a commit refused by the checks waits for this many objects
  ImportRetry retry_;

 public:
  std::optional<XmlUndefinedReferences> settled_;  // by the last transaction, when it settled
};

bool same_name(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) !=
        std::tolower(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  return *a == *b;
}

// Opens the data file or standard input.
int open_input(RvXmlManager* m, XmlFile* file) {
  if (m->useStdin) {
    file->reset(stdin);
    m->currentFile.clear();
    return 0;
  }
  file->reset(fopen(m->dataFile.c_str(), "rb"));
  if (!*file) {
    Xml_Signal(RVXML_XMLFILEERROR, m->dataFile.c_str(), strerror(errno));
    return 4;
  }
  m->currentFile = m->dataFile;
  return Xml_RefuseEmptyFile(file->get());
}

int load_segments(RvXmlManager* m, XmlInputStream* main, uint32_t batch) {
  for (uint32_t i = 1; i <= m->segmentCount; ++i) {
    XmlFile file;
    XmlStream stream;
    uint32_t kind = 0;
    if (const int opened = Xml_OpenSegmentStep(m, m->segmentFiles[i], &file, &stream, &kind);
        opened != 0) {
      return opened;
    }
    // The segment continues the index document: its oid table and run state.
    if (const RvXMLSTS s = RvXMLShareParserContext(main, stream.get()); failed(s)) {
      return Xml_RunResult(s);
    }
    m->currentFile = m->segmentFiles[i];
    m->errorLine = m->lineReached = m->previousLine = m->faultLine = 0;
    const int result =
        Xml_ImportBatches(m, stream.get(), batch, 0, kStorePrefetchingObjects, nullptr);
    m->currentFile.clear();
    if (result != 0) return result;
  }
  return 0;
}

}  // namespace

void Xml_ReportCleanupFailure(RvContext context, sts_status status) {
  if (status == RAVONEL_SUCCESS) return;
  const char* message = RvCtxError(context);
  fputs(sts_cleanup_line("XML", status, message ? message : "").c_str(), stderr);
}

RvConnectionState Xml_ConnectionState(RvContext context) {
  RvConnectionState state = RV_STATE_INITED;
  RvCtxGetConnectionState(context, &state);
  return state;
}

RvXMLSTS Xml_OpenSegment(const RvXmlManager* m, const std::string& name, XmlFile* file,
                         XmlStream* stream, uint32_t* kind) {
  const std::string path = m->workingDirectory + "/" + name;
  file->reset(fopen(path.c_str(), "rb"));
  if (!*file) return Xml_Signal(RVXML_XMLFILEERROR, path.c_str(), strerror(errno));
  XmlInputStream* opened = nullptr;
  XML_TRY(Xml_OpenInputFileStream(&opened, file->get()));
  stream->reset(opened);
  XML_TRY(Xml_InputStreamInitOidTables(opened, std::max(m->numTasks, 1u)));
  return Xml_InputStreamType(opened, kind);
}

int Xml_OpenSegmentStep(const RvXmlManager* m, const std::string& name, XmlFile* file,
                        XmlStream* stream, uint32_t* kind) {
  if (const RvXMLSTS s = Xml_OpenSegment(m, name, file, stream, kind); failed(s)) {
    return Xml_RunResult(s);
  }
  if (!Xml_IsSegmentDocument(*kind)) {
    Xml_Signal(RVXML_INVALSTRMTYP, name.c_str(), "non segmented document");
    return 3;
  }
  return 0;
}

int Xml_ConnectForImport(const RvXmlManager* m, const char* user, const char* password,
                         uint32_t buffer_kb, RvContext* context) {
  return Xml_ConnectContext(m, user, password, XmlConnectionUse::kImporting, buffer_kb, context);
}

void Xml_ReleaseImportContext(RvContext context) {
  const RvConnectionState state = Xml_ConnectionState(context);
  if (state == RV_STATE_VERSIONMODE || state == RV_STATE_STREAMVERSIONMODE) {
    RvCtxEndVersionAccess(context);
  } else if (state != RV_STATE_INITED && state != RV_STATE_CONNECTED) {
    RvCtxAbortTransaction(context);
  }
  if (state != RV_STATE_INITED) RvCtxDisconnectDatabase(context);
  RvCtxFreeContext(context);
}

namespace {

// The task's lines at verbosity 3: its times and what it loaded.
void log_task_end(const RvXmlManager* m, const RvTimestamp& start, const BatchImport& import) {
  if (m->verbosity < 3) return;
  const uint32_t task = m->taskNumber + 1;
  RvTimestamp now{};
  RvTimestampGetCurrent(&now);
  FILE* log = Xml_OpenLog(m->logFile);
  Xml_FprintElapsed(log, sts_format("Start task #%d:", task).c_str(), start, start);
  Xml_FprintElapsed(log, sts_format("End task #%d - %d lines:", task, m->previousLine).c_str(), now,
                    start);
  Xml_CloseLog(log);
  if (import.loadCalls) {
    Xml_LogLine(OrNull(m->logFile),
                "  [INFO] task #%d - LoadNumObjectsCallCnt %d - allLoadedObjectCnt %d - avg %.1f\n",
                task, import.loadCalls, m->objectsReadFromDb,
                static_cast<double>(m->objectsReadFromDb) / import.loadCalls);
  }
  if (import.mediaFiles) {
    Xml_LogLine(OrNull(m->logFile),
                "  [INFO] task #%d - numMediaFileLoaded %d - totalMediaFilesSizeLoaded %lluU - avg "
                "%lluU\n",
                task, import.mediaFiles, static_cast<unsigned long long>(import.mediaBytes),
                static_cast<unsigned long long>(import.mediaBytes / import.mediaFiles));
  }
}

}  // namespace

int Xml_ImportBatches(RvXmlManager* m, XmlInputStream* stream, uint32_t batch,
                      uint32_t commit_each_batch, uint32_t store_mode,
                      const std::atomic<bool>* stop) {
  log_loading(m);
  m->previousLine = 0;
  RvTimestamp start{};
  RvTimestampGetCurrent(&start);
  BatchImport import(m, stream, commit_each_batch, store_mode, stop);
  RvXMLSTS parse = RVXML_SUCCESS;
  for (;;) {
    if (stop && stop->load()) break;
    parse = RvXMLParseNObjects(stream, m->context, batch, &m->lineReached, &m->errorLine);
    if (parse != RVXML_SUCCESS) break;
    RvXMLSortParsedNObjects(stream);
    RvXmlLibManager& run = stream->run();
    PendingBatch pending;
    pending.chains = std::move(run.parsedBatch);
    run.parsedBatch.clear();
    pending.parsedBase = run.parsedCount;
    pending.createdBase = run.createdCount;
    pending.firstLine = m->previousLine;
    pending.lastLine = m->lineReached;
    import.Add(std::move(pending));
    if (const int result = import.Store(false); result != 0) return result;
    m->previousLine = m->lineReached;
  }
  if (parse != RVXML_SUCCESS && parse != RVXML_ENDOFSTREAM) {
    Xml_CheckXmlStatus(parse, m->context, OrNull(m->currentFile), static_cast<int>(m->lineReached),
                       static_cast<uint32_t>(std::max(m->verbosity, 0)));
    return Xml_RunResult(parse);
  }
  if (const int result = import.Store(true); result != 0) return result;
  if (import.settled_) {
    Xml_ReportUndefinedReferences(m, *import.settled_);
    m->referencesSettled = true;
  }
  m->mediaFilesImported += import.mediaFiles;
  m->mediaBytesImported += import.mediaBytes;
  log_task_end(m, start, import);
  return 0;
}

int Xml_RegisterSegment(RvXmlManager* m, int64_t number, const char* name) {
  if (number > m->segmentCapacity) {
    m->segmentCapacity += 64;
    m->segmentFiles.resize(m->segmentCapacity + 1);  // slots count from 1
  }
  const int32_t capacity = static_cast<int32_t>(m->segmentCapacity);
  if (number < 1 || number > capacity) {
    Xml_Signal(RVXML_INVALXMLDOCATT, static_cast<int32_t>(number), 1, capacity, name);
    return 3;
  }
  const std::string file = name;
  if (!safe_segment_name(file)) {
    Xml_Signal(RVXML_XMLFILEERROR, file.c_str(),
               "a segment must lie below the directory of its index document");
    return 3;
  }
  {
    XmlFile opened;
    XmlStream stream;
    uint32_t kind = 0;
    if (const int result = Xml_OpenSegmentStep(m, file, &opened, &stream, &kind); result != 0) {
      return result;
    }
  }
  if (!m->segmentFiles[number].empty()) {
    Xml_Signal(RVXML_INVALXMLDOCATT, static_cast<int32_t>(number), 1, capacity, name);
    return 3;
  }
  m->segmentFiles[number] = file;
  ++m->segmentCount;
  return 0;
}

int Xml_CheckSegmentList(RvXmlManager* m) {
  for (uint32_t i = 1; i <= m->segmentCount; ++i) {
    if (i >= m->segmentFiles.size() || m->segmentFiles[i].empty()) {
      Xml_Signal(RVXML_INVALXMLDOCSEQ, static_cast<int32_t>(i), m->dataFile.c_str());
      return 3;
    }
  }
  return 0;
}

int Xml_ReadSegmentList(RvXmlManager* m, XmlInputStream* stream) {
  for (;;) {
    RvXMLObjElement element;
    const RvXMLSTS status = RvXMLNextObjectRep(stream, &element);
    // Only the end of the stream ends the list: a cut index fails before anything is loaded.
    if (status == RVXML_ENDOFSTREAM) break;
    if (failed(status)) return Xml_RunResult(status);
    const char* number = nullptr;
    const char* name = nullptr;
    for (uint32_t i = 0; i < element.numAttributes; ++i) {
      const RvXMLAttribute* a = element.attributes[i];
      if (same_name(a->name, "segment")) number = a->value;
      if (same_name(a->name, "filename")) name = a->value;
    }
    if (!element.name || strcmp(element.name, "RvDocument") != 0 || !number || !name) {
      Xml_Signal(RVXML_INVALXMLDOCATT, 0, 1, static_cast<int32_t>(m->segmentCapacity),
                 name ? name : "");
      return 3;
    }
    char* end = nullptr;
    const long long n = strtoll(number, &end, 10);
    if (end == number || *end != '\0') {
      Xml_Signal(RVXML_INVALXMLDOCATT, 0, 1, static_cast<int32_t>(m->segmentCapacity), name);
      return 3;
    }
    if (const int result = Xml_RegisterSegment(m, n, name); result != 0) return result;
  }
  return Xml_CheckSegmentList(m);
}

int Xml_ImportOneTransaction(RvXmlManager* m) {
  XmlFile file;
  if (const int result = open_input(m, &file); result != 0) return result;
  RvContext context = m->context;
  if (const sts_status s = RvCtxSetConnectionOption(context, RV_DATA_ACCESS_MODE, 0);
      s != RAVONEL_SUCCESS) {
    return Xml_ClientRunResult(context, s);
  }
  log_loading(m);
  RvTimestampGetCurrent(&m->startTime);
  m->endTime = m->startTime;
  // Standard input cannot be read twice: a lost transaction is tried again only from a file.
  ImportRetry retry(m, nullptr);
  RvXMLSTS status = RVXML_RAVONEL_ERROR;
  for (uint32_t attempt = 0;; ++attempt) {
    if (attempt > 0) {
      file.reset(fopen(m->dataFile.c_str(), "rb"));
      if (!file) {
        Xml_Signal(RVXML_XMLFILEERROR, m->dataFile.c_str(), strerror(errno));
        return 4;
      }
    }
    if (m->definitionMode == 1) {
      if (const sts_status s = RvCtxSetConnectionOption(context, RV_DATA_ACCESS_MODE, 2);
          s != RAVONEL_SUCCESS) {
        return Xml_ClientRunResult(context, s);
      }
    }
    if (const sts_status s = RvCtxStartTransaction(context, 9); s != RAVONEL_SUCCESS) {
      return Xml_ClientRunResult(context, s);
    }
    status = RvXMLFImportXML(context, &m->topLevelRead, &m->topLevelCreated, nullptr, nullptr,
                             file.get(), m->updateMode, m->workingDirectory.c_str(),
                             OrNull(m->originNamespace), OrNull(m->namespace_), &m->errorLine);
    if (failed(status)) {
      const sts_status client = RvXMLRAVONELError();
      const bool again = status == RVXML_RAVONEL_ERROR && !m->useStdin;
      if (again && retry.Again(client, "store", 0, m->errorLine)) continue;
      if (Xml_ConnectionState(context) != RV_STATE_CONNECTED) RvCtxAbortTransaction(context);
      break;
    }
    const sts_status committed = RvCtxCommitTransaction(context, nullptr, nullptr);
    if (committed == RAVONEL_SUCCESS) break;
    if (sts_is_connection_lost(committed)) {
      XmlCommitted& c = m->committed;
      ++c.unanswered;
      c.unansweredObjects += m->topLevelRead;
      c.unansweredFile = m->currentFile;
      c.unansweredLastLine = 0;  // the whole document
    }
    if (!sts_is_retryable(committed)) return Xml_ClientRunResult(context, committed);
    Xml_ClientFailure(context, committed);
    status = RVXML_RAVONEL_ERROR;
    if (m->useStdin || !retry.Again(committed, "commit", 0, m->errorLine)) break;
  }
  if (failed(status)) return Xml_RunResult(status);
  Xml_ReportUndefinedReferences(m, Xml_LastDocumentUndefinedReferences());
  m->objectsCreated = m->topLevelCreated;
  RvTimestampGetCurrent(&m->endTime);
  return 0;
}

int Xml_ImportSequential(RvXmlManager* m) {
  XmlFile file;
  if (const int result = open_input(m, &file); result != 0) return result;
  RvTimestampGetCurrent(&m->startTime);
  m->endTime = m->startTime;
  const uint32_t batch = m->GetNumParsedObjects();
  m->topLevelRead = m->topLevelCreated = 0;
  XmlInputStream* opened = nullptr;
  if (const RvXMLSTS s = RvXMLOpenInputFileStream(&opened, file.get()); failed(s)) {
    return Xml_RunResult(s);
  }
  XmlStream stream(opened);
  RvContext context = m->context;
  uint32_t bulk = 0;
  if (const RvXMLSTS s = RvXMLInputSupportBulkMode(opened, &bulk); failed(s)) {
    return Xml_RunResult(s);
  }
  uint32_t kind = 0;
  if (const RvXMLSTS x = Xml_InputStreamInitOidTables(opened, std::max(m->numTasks, 1u));
      failed(x)) {
    return Xml_RunResult(x);
  }
  if (const RvXMLSTS x = RvXMLInputStreamType(opened, &kind); failed(x)) return Xml_RunResult(x);
  const XmlDocumentMode mode = Xml_DocumentMode(kind);
  // A plain document holds each object whole, so the commit's checks see every object complete
  // once the references ahead are defined: a whole one too is stored with them, or it would keep
  // values and successors that its schema refuses. Segments hold attributes and relationships
  // apart and keep the bulk mode; the force flag keeps it for any document.
  const bool checked = (!bulk || mode == XmlDocumentMode::kPlain) && !m->forceBulk;
  m->settleBeforeLastCommit = checked && bulk && mode == XmlDocumentMode::kPlain;
  sts_status s = RAVONEL_SUCCESS;
  if (checked) s = RvCtxSetConnectionOption(context, RV_DATA_ACCESS_MODE, 0);
  if (s == RAVONEL_SUCCESS && m->definitionMode == 1) {
    s = RvCtxSetConnectionOption(context, RV_DATA_ACCESS_MODE, 2);
  }
  if (s != RAVONEL_SUCCESS) return Xml_ClientRunResult(context, s);
  int result = 0;
  if (mode == XmlDocumentMode::kPlain) {
    result = Xml_ImportBatches(m, opened, batch, 0, kStorePrefetchingObjects, nullptr);
  } else if (mode == XmlDocumentMode::kMultiDocument || mode == XmlDocumentMode::kParallel) {
    result = Xml_ReadSegmentList(m, opened);
    if (result == 0) result = load_segments(m, opened, batch);
  } else if (Xml_IsSegmentDocument(kind)) {
    Xml_Signal(RVXML_INVALSTRMTYP, m->dataFile.c_str(), "document segment");
    result = 3;
  }
  if (result == 0) {
    uint64_t kb = 0;
    if (succeeded(Xml_InputStreamOidTablesKB(opened, &kb)))
      m->oidTableSize = static_cast<uint32_t>(kb);
    result = Xml_SettleRunReferences(m, opened);
    // Segments commit objects before the phase that brings their relationships: the commit's
    // checks could not run on them, and run once the last phase is committed. The force flag
    // leaves them out.
    if (result == 0 && !checked && !m->forceBulk) {
      result = Xml_CheckStoredObjects(m, m->context, opened);
    }
  }
  RvTimestampGetCurrent(&m->endTime);
  return result;
}

int Xml_RefuseEmptyFile(FILE* file) {
  const long start = ftell(file);
  if (start < 0) return 0;
  int c = 0;
  while ((c = fgetc(file)) == ' ' || c == '\t' || c == '\r' || c == '\n') {
  }
  const bool blank = c == EOF && !ferror(file);
  clearerr(file);
  fseek(file, start, SEEK_SET);
  if (!blank) return 0;
  // The grammar takes a document of no object, but a file without a single token is no document
  // at all: an import of it would load nothing and end as a success.
  Xml_Signal(RVXML_ERROR, "The file is empty: it holds no XML document");
  return 3;
}

void Xml_ReportUndefinedReferences(RvXmlManager* m, const XmlUndefinedReferences& undefined) {
  m->undefinedReferences = undefined.kept + static_cast<uint32_t>(undefined.left_out.size());
  const std::string said = undefined.Text();
  if (!said.empty()) Xml_LogLine(OrNull(m->logFile), "  [WARNING] %s\n", said.c_str());
}

int Xml_SettleRunReferences(RvXmlManager* m, XmlInputStream* stream) {
  if (m->referencesSettled) return 0;
  XmlParseContext* parsed = nullptr;
  XmlUndefinedReferences undefined;
  if (failed(Xml_InputStreamParseContext(stream, &parsed)) || !parsed->oidTable ||
      parsed->oidTable->ForwardCount() == 0) {
    Xml_ReportUndefinedReferences(m, undefined);
    return 0;
  }
  RvContext context = m->context;
  if (const sts_status s = RvCtxStartTransaction(context, 9); s != RAVONEL_SUCCESS) {
    return Xml_ClientRunResult(context, s);
  }
  if (const RvXMLSTS x = Xml_SettleUndefinedReferences(context, *parsed->oidTable, undefined);
      failed(x)) {
    RvCtxAbortTransaction(context);
    return Xml_RunResult(x);
  }
  if (const sts_status s = RvCtxCommitTransaction(context, nullptr, nullptr);
      s != RAVONEL_SUCCESS) {
    return Xml_ClientRunResult(context, s);
  }
  Xml_ReportUndefinedReferences(m, undefined);
  return 0;
}

namespace {

// The full name of a class, or its oid when the name cannot be had.
std::string class_name_of(RvContext context, RvOid class_oid) {
  char* name = nullptr;
  if (RvCtxMGetObjectFullName(context, &name, class_oid) != RAVONEL_SUCCESS || !name) {
    return sts_format("%u", class_oid);
  }
  const ClientMemory<char> owned(name);
  return name;
}

// The attributes and relationships of a class, its inherited ones included.
sts_status properties_of(RvContext context, RvOid class_oid, std::vector<RvOid>* properties) {
  for (const auto list : {RvCtx_MGetAllAttributes, RvCtx_MGetAllRelationships}) {
    uint32_t count = 0;
    RvOid* oids = nullptr;
    if (const sts_status s = list(context, &count, &oids, class_oid); s != RAVONEL_SUCCESS) {
      return s;
    }
    const ClientMemory<RvOid> owned(oids);
    properties->insert(properties->end(), oids, oids + count);
  }
  return RAVONEL_SUCCESS;
}

}  // namespace

int Xml_CheckStoredObjects(RvXmlManager* m, RvContext context, XmlInputStream* stream) {
  XmlParseContext* parsed = nullptr;
  if (failed(Xml_InputStreamParseContext(stream, &parsed)) || !parsed->oidTable) return 0;
  const std::vector<std::pair<uint32_t, uint32_t>> entries = parsed->oidTable->Entries();
  if (entries.empty()) return 0;
  // The phases ran without the checks, which the connection's mode leaves out of every call.
  sts_status s = RvCtxSetConnectionOption(context, RV_DATA_ACCESS_MODE, DATA_MODIFICATION);
  if (s == RAVONEL_SUCCESS) s = RvCtxStartTransaction(context, 0);
  if (s != RAVONEL_SUCCESS) return Xml_ClientRunResult(context, s);
  const auto fail = [&](sts_status status) {
    RvCtxAbortTransaction(context);
    return Xml_ClientRunResult(context, status);
  };
  const char* log = OrNull(m->logFile);
  std::unordered_map<RvOid, std::vector<RvOid>> classes;
  uint32_t refused = 0;
  sts_status first = RAVONEL_SUCCESS;
  const auto check = [&](uint32_t document_oid, RvOid oid) {
    RvOid class_oid = 0;
    sts_status status = RvCtxGetObjectClass(context, &class_oid, oid);
    // An object that a later phase deleted is no longer the import's to check.
    if (status == sts::OBJECTNOTFOUND || status == sts::OBJECTDELETED) return RAVONEL_SUCCESS;
    if (status != RAVONEL_SUCCESS) return status;
    auto [known, added] = classes.try_emplace(class_oid);
    if (added && (status = properties_of(context, class_oid, &known->second)) != RAVONEL_SUCCESS) {
      return status;
    }
    // An object read back is not one that the transaction changed, which is all that the
    // object's own check looks at: each of its properties is checked instead.
    for (const RvOid property : known->second) {
      const sts_status checked = RvCtx_CheckProperty(context, property, oid);
      if (checked == RAVONEL_SUCCESS) continue;
      // A lost connection or a conflict says nothing of the object; anything else is its refusal.
      if (sts_is_connection_lost(checked) || sts_is_retryable(checked)) return checked;
      if (refused++ == 0) first = checked;
      const char* text = RvCtxError(context);
      Xml_LogLine(log, "  [ERROR] The document's object oid=\"%u\" (%#x, of class %s): %s\n",
                  document_oid, oid, class_name_of(context, class_oid), text ? text : "");
      break;
    }
    return RAVONEL_SUCCESS;
  };
  // The objects are read a buffer at a time, and leave the cache once checked.
  const int64_t configured = RvCtxGetConfigurationInfo(context, RV_MAX_BUFFERED_OBJECTS);
  const size_t most = static_cast<size_t>(std::clamp<int64_t>(configured, 1, 100'000));
  std::vector<RvOid> oids;
  for (size_t from = 0; from < entries.size(); from += most) {
    const size_t to = std::min(entries.size(), from + most);
    oids.clear();
    for (size_t i = from; i < to; ++i) {
      if (entries[i].second != 0) oids.push_back(entries[i].second);
    }
    if (oids.empty()) continue;
    s = RvCtxLoadNumObjects(context, static_cast<uint32_t>(oids.size()), oids.data(),
                            RV_LOAD_FULL_OBJECT);
    // With one of them gone, each is read on its own as it is checked.
    if (s != RAVONEL_SUCCESS && s != sts::OBJECTNOTFOUND && s != sts::OBJECTDELETED) {
      return fail(s);
    }
    for (size_t i = from; i < to; ++i) {
      if (entries[i].second == 0) continue;
      if (s = check(entries[i].first, entries[i].second); s != RAVONEL_SUCCESS) return fail(s);
    }
    // Only the cache's room depends on it: an object that stays is checked all the same.
    (void)RvCtxFreeNumObjects(context, static_cast<uint32_t>(oids.size()), oids.data());
  }
  if (s = RvCtxAbortTransaction(context); s != RAVONEL_SUCCESS) {
    return Xml_ClientRunResult(context, s);
  }
  if (refused == 0) return 0;
  m->refusedObjects = refused;
  Xml_SetClientStatus(first);
  Xml_Signal(RVXML_RAVONEL_ERROR,
             sts_format("The import stored %u object(s) that the schema refuses, each named above; "
                        "its phases are committed and the database now holds them",
                        refused)
                 .c_str());
  return 2;
}

int Xml_RunImport(RvXmlManager* m, const char* user, const char* password) {
  if (const int connected = Xml_ConnectMain(m, user, password, XmlConnectionUse::kImporting);
      connected != 0) {
    return connected;
  }
  RvContext context = m->context;

  int result = 0;
  if (m->commitMode == 0) {
    result = Xml_ImportOneTransaction(m);
  } else if (m->parallelMode != 1 || m->numTasks < 2) {
    result = Xml_ImportSequential(m);
  } else {
    result = Xml_ImportParallel(m, user, password, m->connectionBufferKB);
  }
  if (result != 0) {
    const RvConnectionState state = Xml_ConnectionState(context);
    if (state == RV_STATE_VERSIONMODE || state == RV_STATE_STREAMVERSIONMODE) {
      Xml_ReportCleanupFailure(context, RvCtxEndVersionAccess(context));
    } else if (state != RV_STATE_INITED && state != RV_STATE_CONNECTED) {
      Xml_ReportCleanupFailure(context, RvCtxAbortTransaction(context));
    }
  }
  if (Xml_ConnectionState(context) != RV_STATE_INITED) {
    if (const sts_status d = RvCtxDisconnectDatabase(context); d != RAVONEL_SUCCESS) {
      return result != 0 ? result : Xml_ClientRunResult(context, d);
    }
  }
  RvCtxFreeContext(context);
  m->context = nullptr;
  return result;
}

void Xml_CleanupContext(RvXmlManager* m) {
  if (!m->context) return;
  RvContext context = m->context;
  const RvConnectionState state = Xml_ConnectionState(context);
  auto report = [&](sts_status status) { Xml_ReportCleanupFailure(context, status); };
  if (state == RV_STATE_VERSIONMODE || state == RV_STATE_STREAMVERSIONMODE) {
    report(RvCtxEndVersionAccess(context));
  } else if (state != RV_STATE_CONNECTED && state != RV_STATE_INITED) {
    report(RvCtxAbortTransaction(context));
  }
  if (state != RV_STATE_INITED) report(RvCtxDisconnectDatabase(context));
  report(RvCtxFreeContext(context));
  m->context = nullptr;
}

}  // namespace rv
