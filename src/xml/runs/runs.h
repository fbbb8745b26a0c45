// Whole runs: connect, choose the strategy, move the data between a database and XML documents,
// retry around deadlocks, clean up.
//
// Every run returns a process-style result: 0 success; 2 a client failure (or an XML failure that
// wraps one); 3 any other XML failure; 4 the data file cannot be read, or an export statement that
// is not a SELECT. The message is in the calling thread's error context.

#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ravonel/ravonel.h"
#include "ravonel/xml.h"
#include "xml/load/loader.h"
#include "xml/output/output.h"
#include "xml/runs/manager.h"
#include "xml/status/status.h"

namespace rv {

// The result of a run from an XML status: 0, 2 for a failure that wraps a client call, else 3.
inline int Xml_RunResult(RvXMLSTS status) {
  if (succeeded(status)) return 0;
  return status == RVXML_RAVONEL_ERROR ? 2 : 3;
}
// The result of a run from a client status: 0, else 2 with the failure recorded.
inline int Xml_ClientRunResult(RvContext context, sts_status status) {
  if (status == RAVONEL_SUCCESS) return 0;
  Xml_ClientFailure(context, status);
  return 2;
}

// The text, or null when it is empty: what the client library takes for "none".
inline const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// What a run's context is for, which decides the options set before it connects.
enum class XmlConnectionUse {
  kReading,    // exports and publications: the network buffer at the given size
  kUpdating,   // subscriptions: access for update, and both transport buffers at the given size
               // unless it is 64
  kImporting,  // as kUpdating, in the data access mode without the commit's checks
};
// Allocates `*context` and connects it as a tool to the manager's database, for `use`: 0, or 2
// with the client's message in the thread's error context. `*context` is null when it could not be
// allocated; otherwise the caller frees it, connected or not.
int Xml_ConnectContext(const RvXmlManager* m, const char* user, const char* password,
                       XmlConnectionUse use, uint32_t buffer_kb, RvContext* context);
// The same for the manager's own context, with the manager's buffer size, once the client library
// knows the port monitor given with the database name.
int Xml_ConnectMain(RvXmlManager* m, const char* user, const char* password, XmlConnectionUse use);

int Xml_RunExport(RvXmlManager* m, const char* user, const char* password);
int Xml_RunImport(RvXmlManager* m, const char* user, const char* password);
// 0, or 3 with "The file is empty: it holds no XML document" when the file, read from where it
// stands to its first byte that is no blank, holds only blanks. A file that cannot be positioned
// (a pipe, a terminal) is not looked at. The file is left where it stood.
int Xml_RefuseEmptyFile(FILE* file);

// A client context connected for an export task, reading the manager's snapshot version (the
// latest without one); 0, or 2 with the client's message.
int Xml_ConnectForExport(RvXmlManager* m, const char* user, const char* password,
                         RvContext* context);
// Ends the version access and the connection of such a context and frees it.
void Xml_ReleaseExportContext(RvContext context);
// One such context for each of the run's tasks, in `contexts`; at the first failure none is kept
// and the result is 2.
int Xml_ConnectExportTasks(RvXmlManager* m, const char* user, const char* password,
                           std::vector<RvContext>* contexts);

// Ends what the manager's context still has open, disconnects and frees it.
void Xml_CleanupContext(RvXmlManager* m);
// The message of a failed run, in a malloc buffer of 1024 bytes.
char* Xml_FailureMessage(const RvXmlManager* m);
// After a failed import: what its commits kept, in lines that end with a line feed; empty when
// nothing was committed. A subscription (`resumable`) adds that applying the same document again
// resumes it.
std::string Xml_CommittedReport(const RvXmlManager& m, bool resumable);

// The steps, each with a process-style result.
int Xml_ExportObjectList(RvXmlManager* m, XmlOutput* out);
int Xml_ExportSelection(RvXmlManager* m, XmlOutput* out);
int Xml_ExportDatabase(RvXmlManager* m, XmlOutput* out);
int Xml_ExportDatabaseParallel(RvXmlManager* m, XmlOutput* out, const char* user,
                               const char* password);
int Xml_ImportOneTransaction(RvXmlManager* m);
int Xml_ImportSequential(RvXmlManager* m);
// Keeps the count of objects that references made and the document never defined, and warns of
// them in the log.
void Xml_ReportUndefinedReferences(RvXmlManager* m, const XmlUndefinedReferences& undefined);
// After the last commit of a run, in a transaction of its own: removes the objects that the
// stream's references made, that the document never defined and that their classes refuse without
// values, then reports them all. 0, or the run's status for a failure.
int Xml_SettleRunReferences(RvXmlManager* m, XmlInputStream* stream);
// After the last phase of a run whose phases committed without the commit's checks, in a
// transaction of its own on `context` (connected, none open) that writes nothing: runs those
// checks on every object of the stream's oid table and names each that one refuses. 0, or 2 with
// their count in `refusedObjects` (the objects stay stored), or the run's status for a failure.
int Xml_CheckStoredObjects(RvXmlManager* m, RvContext context, XmlInputStream* stream);
int Xml_ImportParallel(RvXmlManager* m, const char* user, const char* password, uint32_t buffer_kb);
int Xml_ImportBatches(RvXmlManager* m, XmlInputStream* stream, uint32_t batch,
                      uint32_t commit_each_batch, uint32_t store_mode,
                      const std::atomic<bool>* stop);

// The segment list of an index document: every segment registered and checked, in number order
// with no gap, before anything is loaded.
int Xml_ReadSegmentList(RvXmlManager* m, XmlInputStream* stream);
int Xml_RegisterSegment(RvXmlManager* m, int64_t number, const char* name);
int Xml_CheckSegmentList(RvXmlManager* m);

}  // namespace rv
