/*
 * Publishes, lists and removes the named database versions from which snapshot documents are
 * extracted. A version's name carries its scope and sequence number, and the runs find their state
 * by reading those names back. A publish run reads the scope's versions, names a new one, writes
 * the document from it and then removes the versions it replaces; when an earlier step fails, it
 * removes the new one instead. The steps share the manager's context and report through the
 * thread's error context, so a reading transaction has to end before a step that starts its own.
 */
#include "xml/tools/publish.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "ravonel/xml_status.h"
#include "runtime/files.h"
#include "runtime/status.h"
#include "xml/export/database_export.h"
#include "xml/output/output.h"
#include "xml/runs/runs.h"
#include "xml/status/status.h"

namespace rv {
namespace {

constexpr std::string_view kSnapshotPrefix = "RVXSR";  // of every snapshot version's name
// "RVXSR" has 5 characters and the scope 8 hexadecimal digits, which makes 13.
constexpr size_t kScopeLength = 13;                    // the prefix and the scope's field

// Scope 1 and sequence 2 give "RVXSR00000001_00000002_". That is 23 characters, and two 32-bit
// numbers never need more than 8 digits each, so the buffer is large enough.
std::string VersionPrefix(uint32_t scope, uint32_t sequence) {
  char text[32];
  snprintf(text, sizeof text, "RVXSR%08X_%08X_", scope, sequence);
  return text;
}

// Also ends transactions that were opened just for reading. The state starts as RV_STATE_INITED,
// so a state query that sets nothing leads to no abort.
void AbortIfOpen(RvContext context) {
  RvConnectionState state = RV_STATE_INITED;
  RvCtxGetConnectionState(context, &state);
  if (state == RV_STATE_TRANSACTION) RvCtxAbortTransaction(context);
}

// Removes `names` in one transaction.
int RemoveVersions(RvContext context, const std::vector<std::string>& names) {
  // Nothing to remove is a success and opens no transaction.
  if (names.empty()) return 0;
  sts_status status = RvCtxStartTransaction(context, 0);
  for (size_t i = 0; status == RAVONEL_SUCCESS && i < names.size(); ++i) {
    status = RvCtxRemoveVersion(context, names[i].c_str());
  }
  if (status == RAVONEL_SUCCESS) status = RvCtxCommitTransaction(context, nullptr, nullptr);
  // The names go together or not at all: the first removal that fails stops the loop, and the
  // abort undoes those before it.
  if (status != RAVONEL_SUCCESS) AbortIfOpen(context);
  return Xml_ClientRunResult(context, status);
}

// The versions whose names begin with `prefix`, in stream order, and their times.
int ReadVersions(RvContext context, std::string_view prefix, std::vector<std::string>& names,
                 std::vector<uint32_t>& times) {
  RvCtxHandle stream = 0;
  if (const sts_status s = RvCtxOpenVersionStream(context, &stream); s != RAVONEL_SUCCESS) {
    return Xml_ClientRunResult(context, s);
  }
  char name[64];
  uint32_t time = 0;
  sts_status s;
  while ((s = RvCtxNextVersion(context, stream, name, sizeof name, &time)) == RAVONEL_SUCCESS) {
    if (std::string_view(name).starts_with(prefix)) {
      // Both lists grow together, so a name and its time share one index.
      names.emplace_back(name);
      times.push_back(time);
    }
  }
  RvCtxCloseStream(context, stream);
  // The end of the stream is the normal way out of the loop; any other status is a failure, even
  // when some names were already collected.
  return s == RAVONEL_ENDOFSTREAM ? 0 : Xml_ClientRunResult(context, s);
}

// Scope 1 stands for the root, which applies when the manager has no namespace; otherwise the
// scope is the namespace's object id.
struct ScopeVersions {
  uint32_t scope = 1;
  std::vector<std::string> names;  // in stream order
  std::vector<uint32_t> times;
};

int ReadScope(RvXmlManager* m, ScopeVersions& found) {
  RvContext context = m->context;
  if (!m->namespace_.empty()) {
    RvOid oid = 0;
    if (const sts_status s = RvCtxGetNamespace(context, &oid, m->namespace_.c_str());
        s != RAVONEL_SUCCESS) {
      return Xml_ClientRunResult(context, s);
    }
    found.scope = oid;
  }
  // The sequence passed here has no effect, because the cut after 13 characters leaves just
  // "RVXSR" and the scope, such as "RVXSR00000001".
  const std::string prefix = VersionPrefix(found.scope, 1).substr(0, kScopeLength);
  return ReadVersions(context, prefix, found.names, found.times);
}

// Declares the new version of the scope. The versions that the run replaces stay until its
// document is written.
int NewPublisherVersion(RvXmlManager* m, const ScopeVersions& scope, std::string& from,
                        std::string& made, uint32_t& made_time) {
  RvContext context = m->context;
  uint32_t sequence = 1;
  if (m->operationKind == RvXmlManager::kPublishIncrement) {
    // An increment needs exactly one version to start from. With none there is no base, and with
    // several the base would be ambiguous.
    if (scope.names.size() != 1) {
      Xml_Signal(RVXML_XSRPINVALINCR, static_cast<int64_t>(scope.names.size()));
      return 3;
    }
    from = scope.names[0];
    unsigned field1 = 0, field2 = 0;
    if (sscanf(from.c_str(), "RVXSR%08X_%08X_", &field1, &field2) != 2) {
      Xml_Signal(RVXML_XSRPINVALINCR, 0);
      return 3;
    }
    // The second field of the base's name counts the chain: a base "RVXSR00000001_00000002_"
    // followed by its time gives sequence 3.
    sequence = field2 + 1;
  } else {
    RvVersion current = 0;
    if (const sts_status s = RvCtxGetCurrentVersion(context, &current); s != RAVONEL_SUCCESS) {
      return Xml_ClientRunResult(context, s);
    }
    // A full snapshot of a database whose current version is 0 is refused before any version is
    // named.
    if (current == 0) {
      Xml_Signal(RVXML_XSRPNODATA);
      return 3;
    }
  }
  const std::string prefix = VersionPrefix(scope.scope, sequence);
  sts_status s = RvCtxStartTransaction(context, 0);
  char* name = nullptr;
  // The transaction changes nothing; it is committed for the version name that the commit makes
  // from the prefix. The returned name is the caller's to free.
  if (s == RAVONEL_SUCCESS) s = RvCtxCommitTransaction(context, prefix.c_str(), &name);
  if (s != RAVONEL_SUCCESS) {
    AbortIfOpen(context);
    return Xml_ClientRunResult(context, s);
  }
  // Handed out before the time is looked up, so that Xsr_RunPublish can remove the version even if
  // that lookup fails.
  made = name ? name : "";
  RvMFree(name);
  RvVersion time = 0;
  s = RvCtxStartVersionAccess(context, nullptr);
  if (s == RAVONEL_SUCCESS) {
    s = RvCtxGetVersionFromName(context, &time, made.c_str());
    const sts_status ended = RvCtxEndVersionAccess(context);
    // The status of ending the access counts only if the lookup itself succeeded, so the earlier
    // failure is the one reported.
    if (s == RAVONEL_SUCCESS) s = ended;
  }
  made_time = time;
  return Xml_ClientRunResult(context, s);
}

// The options hold pointers into the manager and into from and to, so these must stay alive and
// unchanged while the options are used. A full snapshot has an empty from, which becomes null.
XmlExportOptions SnapshotOptions(const RvXmlManager* m, const std::string& from,
                                 const std::string& to, uint32_t time) {
  XmlExportOptions options{};
  options.mediaInline = 1;
  options.workingDirectory = m->workingDirectory.c_str();
  options.dbQualifiedName = OrNull(m->dbQualifiedName);
  options.namespace_ = OrNull(m->namespace_);
  options.segmentPrefix = m->segmentPrefix.c_str();
  options.maxFileSizeMB = m->maxFileSizeMB;
  options.prefetchCount = m->prefetchCount;
  options.splitCount = m->splitCount;
  options.splitRelationships = 1;
  options.outputMode = static_cast<uint32_t>(m->GetOutputKind());
  options.continueOnError = m->forceFlags & RvXmlManager::kForceContinueOnError;
  options.logFile = OrNull(m->logFile);
  options.verbosity = static_cast<uint32_t>(std::max(m->verbosity, 0));
  options.fromVersion = OrNull(from);
  options.toVersion = to.c_str();
  options.versionTime = time;
  return options;
}

// Writes the snapshot document from the new version with the run's tasks.
int WriteSnapshot(RvXmlManager* m, const char* user, const char* password, const std::string& from,
                  const std::string& to, uint32_t time) {
  std::vector<RvContext> contexts;
  int result = Xml_ConnectExportTasks(m, user, password, &contexts);
  if (result == 0) {
    m->InitExportStats();
    const XmlExportOptions options = SnapshotOptions(m, from, to, time);
    XmlOutput out;
    RvXMLSTS status = Xml_OpenOutput(&out, static_cast<uint32_t>(m->GetOutputKind()),
                                     m->dataFile.c_str(), 0, nullptr, nullptr);
    if (succeeded(status)) {
      // The two exports take the same arguments, so one call below serves both.
      const auto write = m->operationKind == RvXmlManager::kPublishIncrement
                             ? XmlPp_ExportIncrement
                             : XmlPp_ExportFullSnapshot;
      status = write(m->context, &out, &m->exportStats, &options,
                     static_cast<uint32_t>(contexts.size()), contexts.data());
      // A document cut by a failed write or close is no snapshot.
      const RvXMLSTS closed = Xml_CloseOutput(&out);
      if (succeeded(status) && failed(closed)) status = closed;
      // A snapshot without objects is no base for the scope's next increment.
      if (succeeded(status) && m->exportStats.total == 0) status = Xml_Signal(RVXML_XSRPNODATA);
      // Nothing of a failed run is left to be loaded, and the earlier document stays whole.
      if (succeeded(status)) status = Xml_CommitOutput(&out);
      if (failed(status)) Xml_DiscardOutput(&out);
    }
    result = Xml_RunResult(status);
  }
  // Runs on each way out, so contexts that were already made are released even when connecting the
  // tasks failed.
  for (RvContext context : contexts) Xml_ReleaseExportContext(context);
  return result;
}

}  // namespace

int Xsr_RunDescribePublishers(RvXmlManager* m, const char* user, const char* password) {
  int result = Xml_ConnectMain(m, user, password, XmlConnectionUse::kReading);
  RvContext context = m->context;
  RvVersion current = 0;
  std::vector<std::string> names;
  std::vector<uint32_t> times;
  std::vector<std::string> scopes;
  if (result == 0) result = Xml_ClientRunResult(context, RvCtxGetCurrentVersion(context, &current));
  if (result == 0) result = ReadVersions(context, kSnapshotPrefix, names, times);
  if (result == 0 && !names.empty()) {
    result = Xml_ClientRunResult(context, RvCtxStartVersionAccess(context, nullptr));
    // Names, times and scopes are matched by index. A failed lookup ends the loop early, but the
    // descriptors below are filled only on success, when scopes has an entry for each name.
    for (size_t i = 0; result == 0 && i < names.size(); ++i) {
      unsigned scope = 0;
      sscanf(names[i].c_str(), "RVXSR%08X_", &scope);
      // The root scope is not looked up as an object; it gets a marker, which the descriptors
      // later show as an empty namespace.
      if (scope == 1) {
        scopes.emplace_back("ROOT");
        continue;
      }
      char* full = nullptr;
      result = Xml_ClientRunResult(context, RvCtxMGetObjectFullName(context, &full, scope));
      scopes.emplace_back(full ? full : "");
      RvMFree(full);
    }
    RvCtxEndVersionAccess(context);
  }
  if (result == 0) {
    m->xsrTime = current;
    m->AllocXsrDescriptors(static_cast<uint32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
      unsigned scope = 0, sequence = 0;
      sscanf(names[i].c_str(), "RVXSR%08X_%08X_", &scope, &sequence);
      XsrDescriptor& d = m->xsrDescriptors[i];
      d.publisher = m->GetDbQualifiedName();
      // Sequence 1 is the full snapshot that starts a chain, and 2 is the first increment after
      // it.
      d.snapshotType = sequence <= 1 ? "full" : "increment";
      d.snapshotTypeNumber = sequence;
      d.versionName = names[i];
      d.versionTime = times[i];
      d.publisherNamespace = scopes[i] == "ROOT" ? "" : scopes[i];
    }
  }
  Xml_CleanupContext(m);
  return result;
}

int Xsr_RunUnpublish(RvXmlManager* m, const char* user, const char* password) {
  int result = Xml_ConnectMain(m, user, password, XmlConnectionUse::kReading);
  RvContext context = m->context;
  std::vector<std::string> names, removed;
  std::vector<uint32_t> times;
  if (result == 0) {
    result = Xml_ClientRunResult(context, RvCtxStartTransaction(context, 0));
    std::string prefix(kSnapshotPrefix);
    if (result == 0 && m->operationKind == RvXmlManager::kUnpublishNamespace) {
      ScopeVersions scope;
      result = ReadScope(m, scope);
      // Narrows the filter from "RVXSR" to the 13 characters of one scope. The loop below applies
      // it to the versions read for the whole database.
      prefix = VersionPrefix(scope.scope, 1).substr(0, kScopeLength);
    }
    if (result == 0) result = ReadVersions(context, kSnapshotPrefix, names, times);
    // The reading transaction has to be over before RemoveVersions starts its own on the same
    // context.
    AbortIfOpen(context);
    for (const std::string& name : names) {
      if (name.starts_with(prefix)) removed.push_back(name);
    }
  }
  if (result == 0) result = RemoveVersions(context, removed);
  Xml_CleanupContext(m);
  return result;
}

int Xsr_RunPublish(RvXmlManager* m, const char* user, const char* password) {
  RvTimestampGetCurrent(&m->startTime);
  m->middleTime = m->endTime = m->startTime;
  m->SetParallelMode();
  m->GetDbQualifiedName();
  m->SetSegmentFilePrefix();
  int result = Xml_ConnectMain(m, user, password, XmlConnectionUse::kReading);
  RvContext context = m->context;
  ScopeVersions scope;
  if (result == 0) {
    const sts_status s = RvCtxStartTransaction(context, 0);
    result = Xml_ClientRunResult(context, s);
    if (result == 0) result = ReadScope(m, scope);
    // Ends the transaction that covered the reading, since NewPublisherVersion starts another.
    AbortIfOpen(context);
  }
  std::string from, made;
  uint32_t made_time = 0;
  if (result == 0) result = NewPublisherVersion(m, scope, from, made, made_time);
  if (result == 0) {
    m->snapshotVersion = made;
    // The access to the named version stays open while the document is written, so changes
    // committed meanwhile stay out of the main context's view.
    result = Xml_ClientRunResult(context, RvCtxStartVersionAccess(context, made.c_str()));
    if (result == 0) {
      result = WriteSnapshot(m, user, password, from, made, made_time);
      const sts_status ended = RvCtxEndVersionAccess(context);
      if (result == 0) result = Xml_ClientRunResult(context, ended);
    }
  }
  if (result == 0) {
    // The new version is now the scope's only one.
    std::vector<std::string> replaced = scope.names;
    result = RemoveVersions(context, replaced);
  } else if (!made.empty()) {
    // Also when the version was declared but could not be read back: a version left behind would
    // refuse every later increment of the scope.
    const XmlErrorContext failure = Xml_GetThreadErrorContext();
    RemoveVersions(context, {made});
    // The removal may have put its own message in the error context, so the one that explains the
    // failed run is restored.
    Xml_GetThreadErrorContext() = failure;
  }
  m->snapshotVersion.clear();
  Xml_CleanupContext(m);
  RvTimestampGetCurrent(&m->endTime);
  return result;
}

}  // namespace rv
