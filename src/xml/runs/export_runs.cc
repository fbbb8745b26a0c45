// The export runs: a whole database, a list of objects or an SQL selection, read in one version
// access (for several tasks, of a named version that every task's connection reads too).

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "xml/export/database_export.h"
#include "xml/output/output.h"
#include "xml/run/client_calls.h"
#include "xml/runs/runs.h"
#include "xml/status/status.h"

namespace rv {
namespace {

constexpr const char* kVersionPrefix = "rvxml_pp_";

XmlExportOptions export_options(RvXmlManager* m) {
  XmlExportOptions options{};
  options.mediaInline = m->mediaInline;
  options.workingDirectory = m->workingDirectory.c_str();
  options.mediaThreshold = m->mediaThreshold;
  options.dbQualifiedName = OrNull(m->GetDbQualifiedName());
  options.namespace_ = OrNull(m->namespace_);
  options.segmentPrefix = m->segmentPrefix.c_str();
  options.maxFileSizeMB = m->maxFileSizeMB;
  options.prefetchCount = m->prefetchCount;
  options.splitCount = m->splitCount;
  options.splitRelationships = m->parallelMode;
  options.outputMode = static_cast<uint32_t>(m->GetOutputKind());
  options.rulesFile = OrNull(m->rulesFile);
  options.continueOnError = m->forceFlags & RvXmlManager::kForceContinueOnError;
  options.logFile = OrNull(m->logFile);
  options.verbosity = static_cast<uint32_t>(std::max(m->verbosity, 0));
  return options;
}

int export_oids(RvXmlManager* m, XmlOutput* out, uint32_t count, const uint32_t* oids) {
  m->InitStats();
  const XmlExportOptions options = export_options(m);
  const RvXMLSTS status = RvXML_FExportNumObjects(m->context, out, count, oids, &m->exportStats,
                                                  &options, m->GetOidMode() == XmlOidMode::kOid);
  if (failed(status)) return Xml_RunResult(status);
  m->exportStats.total = count;
  return 0;
}

// Removes the named version that the run made, in a transaction of its own.
int remove_version(RvXmlManager* m) {
  RvContext context = m->context;
  sts_status status = RvCtxStartTransaction(context, 0);
  if (status == RAVONEL_SUCCESS) status = RvCtxRemoveVersion(context, m->snapshotVersion.c_str());
  if (status == RAVONEL_SUCCESS) {
    status = RvCtxCommitTransaction(context, nullptr, nullptr);
  } else {
    RvConnectionState state = RV_STATE_INITED;
    RvCtxGetConnectionState(context, &state);
    if (state != RV_STATE_CONNECTED && state != RV_STATE_INITED) RvCtxAbortTransaction(context);
  }
  return Xml_ClientRunResult(context, status);
}

// 0 for a SELECT statement; 4 for another; 2 when its syntax is wrong.
int check_select(const std::string& text) {
  RvContext probe = nullptr;  // never connected: it checks the syntax only
  if (const sts_status s = RvCtxAllocateContext(&probe); s != RAVONEL_SUCCESS) {
    return Xml_ClientRunResult(nullptr, s);
  }
  RvCtxHandle statement = 0;
  sts_status s = RvCtxSQLAllocStmt(probe, &statement);
  if (s == RAVONEL_SUCCESS) s = RvCtxSQLParse(probe, statement, text.c_str());
  RvSQLStmtType type{};
  if (s == RAVONEL_SUCCESS) s = RvCtxSQLGetStmtType(probe, statement, &type);
  int result = Xml_ClientRunResult(probe, s);
  if (result == 0 && type != RVSQL_SELECT) {
    Xml_Signal(RVXML_SYSTEMERROR, "The SQL statement must be a SELECT statement\n");
    result = 4;
  }
  if (statement) RvCtxSQLFreeStmt(probe, statement);
  RvCtxFreeContext(probe);
  return result;
}

}  // namespace

int Xml_ConnectForExport(RvXmlManager* m, const char* user, const char* password,
                         RvContext* context) {
  *context = nullptr;
  RvContext made = nullptr;
  int result = Xml_ConnectContext(m, user, password, XmlConnectionUse::kReading,
                                  m->connectionBufferKB, &made);
  if (result == 0) {
    result = Xml_ClientRunResult(made, RvCtxStartVersionAccess(made, OrNull(m->snapshotVersion)));
  }
  if (result != 0) {
    if (made) {
      RvCtxDisconnectDatabase(made);
      RvCtxFreeContext(made);
    }
    return result;
  }
  *context = made;
  return 0;
}

void Xml_ReleaseExportContext(RvContext context) {
  RvConnectionState state = RV_STATE_INITED;
  RvCtxGetConnectionState(context, &state);
  if (state == RV_STATE_VERSIONMODE || state == RV_STATE_STREAMVERSIONMODE) {
    RvCtxEndVersionAccess(context);
  }
  if (state != RV_STATE_INITED) RvCtxDisconnectDatabase(context);
  RvCtxFreeContext(context);
}

int Xml_ExportObjectList(RvXmlManager* m, XmlOutput* out) {
  return export_oids(m, out, static_cast<uint32_t>(m->oids.size()), m->oids.data());
}

namespace {

constexpr uint32_t kFirstColumn = 1;  // column 0 is the object of a row that the library made

// The object of a row's first column, which the server gives as an id or, in the rows that it makes
// itself, as the id's text ("0x10a4"); zero for NULL. `objects` becomes false for anything else.
sts_status first_column_object(RvContext context, RvCtxHandle rows, RvOid& oid, bool& objects) {
  char value[32] = "";
  uint32_t size = sizeof value - 1;
  RvTypeCode type = 0;
  const sts_status status = RvCtxSQLGetRowValue(context, rows, kFirstColumn, &type, value, &size);
  oid = 0;
  if (status == RAVONEL_NOTENOUGHSPACE) {
    objects = false;  // longer than any id
    return RAVONEL_SUCCESS;
  }
  if (status != RAVONEL_SUCCESS || size == 0) return status;
  if (type == RV_OID && size == sizeof oid) {
    std::memcpy(&oid, value, sizeof oid);
    return status;
  }
  const std::string_view text(value, strnlen(value, size));
  const std::string_view digits = text.substr(std::min<size_t>(2, text.size()));
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), oid, 16);
  objects = type == RV_STRING && text.starts_with("0x") && !digits.empty() &&
            error == std::errc() && end == digits.data() + digits.size();
  if (!objects) oid = 0;
  return status;
}

// The objects that a query chose, each once, at most `selected` of them. Where the library made the
// rows, the statement holds them, whatever rows a path to many gave them. Where the server made the
// rows, it holds none, and they are the objects of the first column; `objects` is false when that
// column holds something else.
sts_status read_selection(RvContext context, RvCtxHandle statement, uint32_t selected,
                          std::vector<uint32_t>& oids, bool& objects) {
  const auto read = [&](bool by_rows) {
    RvCtxHandle rows = 0;
    if (const sts_status s = RvCtxSQLOpenStream(context, &rows, statement); s != RAVONEL_SUCCESS) {
      return s;
    }
    std::unordered_set<RvOid> seen;
    sts_status next = RAVONEL_SUCCESS;
    while (oids.size() < selected) {
      RvOid oid = 0;
      next = by_rows ? RvCtxSQLNext(context, rows) : RvCtxNextObject(context, rows, &oid);
      if (next == RAVONEL_SUCCESS && by_rows) {
        next = first_column_object(context, rows, oid, objects);
      }
      if (next != RAVONEL_SUCCESS || !objects) break;
      if (oid != 0 && seen.insert(oid).second) oids.push_back(oid);
    }
    const sts_status closed = RvCtxCloseStream(context, rows);
    return next == RAVONEL_ENDOFSTREAM || next == RAVONEL_SUCCESS ? closed : next;
  };
  const sts_status status = read(false);
  return status != RAVONEL_SUCCESS || !oids.empty() ? status : read(true);
}

}  // namespace

int Xml_ExportSelection(RvXmlManager* m, XmlOutput* out) {
  RvContext context = m->context;
  RvCtxHandle statement = 0;
  if (const sts_status s = RvCtxSQLAllocStmt(context, &statement); s != RAVONEL_SUCCESS) {
    return Xml_ClientRunResult(context, s);
  }
  auto fail = [&](sts_status s) {
    const int result = Xml_ClientRunResult(context, s);
    RvCtxSQLFreeStmt(context, statement);
    return result;
  };
  // The statement's kind is checked before it runs, from its syntax alone: an export changes
  // nothing, and the version access that it reads in could not compile an update anyway.
  if (const int checked = check_select(m->sqlStatement); checked != 0) {
    RvCtxSQLFreeStmt(context, statement);
    return checked;
  }
  if (const sts_status s = RvCtxSQLExecDirect(context, statement, m->sqlStatement.c_str());
      s != RAVONEL_SUCCESS) {
    return fail(s);
  }
  char text[32] = "";
  uint32_t size = sizeof text;
  if (const sts_status s =
          RvCtxSQLGetStmtInfo(context, statement, RVSQL_INFO_NUM_OBJECTS, text, &size);
      s != RAVONEL_SUCCESS) {
    return fail(s);
  }
  const uint32_t selected = static_cast<uint32_t>(strtoul(text, nullptr, 10));
  std::vector<uint32_t> oids;
  bool objects = true;
  if (selected > 0) {
    if (const sts_status s = read_selection(context, statement, selected, oids, objects);
        s != RAVONEL_SUCCESS) {
      return fail(s);
    }
  }
  if (!objects) {
    Xml_Signal(RVXML_SYSTEMERROR, "The first column of the SQL statement must be an object\n");
    RvCtxSQLFreeStmt(context, statement);
    return 4;
  }
  if (const sts_status s = RvCtxSQLFreeStmt(context, statement); s != RAVONEL_SUCCESS) {
    return Xml_ClientRunResult(context, s);
  }
  // Even an empty selection gives a document: its header and an empty container.
  return export_oids(m, out, static_cast<uint32_t>(oids.size()), oids.data());
}

int Xml_ExportDatabase(RvXmlManager* m, XmlOutput* out) {
  m->InitExportStats();
  const XmlExportOptions options = export_options(m);
  const RvXMLSTS status = Xml_ExportFullDatabase(m->context, out, &m->exportStats, &options);
  return Xml_RunResult(status);
}

int Xml_ConnectExportTasks(RvXmlManager* m, const char* user, const char* password,
                           std::vector<RvContext>* contexts) {
  contexts->clear();
  for (uint32_t i = 0; i < m->numTasks; ++i) {
    RvContext context = nullptr;
    if (const int result = Xml_ConnectForExport(m, user, password, &context); result != 0) {
      for (RvContext made : *contexts) Xml_ReleaseExportContext(made);
      contexts->clear();
      return result;
    }
    contexts->push_back(context);
  }
  return 0;
}

int Xml_ExportDatabaseParallel(RvXmlManager* m, XmlOutput* out, const char* user,
                               const char* password) {
  std::vector<RvContext> contexts;
  int result = Xml_ConnectExportTasks(m, user, password, &contexts);
  if (result == 0) {
    m->InitExportStats();
    const XmlExportOptions options = export_options(m);
    result = Xml_RunResult(XmlPp_ExportFullDatabase(m->context, out, &m->exportStats, &options,
                                                    static_cast<uint32_t>(contexts.size()),
                                                    contexts.data()));
  }
  for (RvContext context : contexts) Xml_ReleaseExportContext(context);
  return result;
}

namespace {

// A parallel export reads a version named for it, so that every task reads the same objects; it
// is made by committing an empty transaction. 0, or 2 with the version removed again.
int name_read_version(RvXmlManager* m) {
  m->snapshotVersion.clear();
  if (m->numTasks <= 1 || (m->forceFlags & RvXmlManager::kForceCurrentState) != 0) return 0;
  RvContext context = m->context;
  sts_status s = RvCtxStartTransaction(context, 0);
  char* name = nullptr;
  if (s == RAVONEL_SUCCESS) s = RvCtxCommitTransaction(context, kVersionPrefix, &name);
  if (name) {
    m->snapshotVersion = name;
    RvMFree(name);
  }
  if (s == RAVONEL_SUCCESS) return 0;
  const int result = Xml_ClientRunResult(context, s);
  if (!m->snapshotVersion.empty()) remove_version(m);
  return result;
}

// Starts the version access of the run and notes the version times; `in_version` tells whether
// the access was started.
int start_reading(RvXmlManager* m, bool* in_version) {
  RvContext context = m->context;
  sts_status s = RvCtxStartVersionAccess(context, OrNull(m->snapshotVersion));
  if (s == RAVONEL_SUCCESS) {
    *in_version = true;
    RvVersion version = 0;
    if (!m->snapshotVersion.empty()) {
      s = RvCtxGetVersionFromName(context, &version, m->snapshotVersion.c_str());
      m->snapshotVersionTime = version;
    }
    if (s == RAVONEL_SUCCESS) s = RvCtxGetCurrentVersion(context, &version);
    m->startVersionTime = version;
  }
  return Xml_ClientRunResult(context, s);
}

// Opens the data document, writes what the run exports into it and closes it.
int write_document(RvXmlManager* m, const char* user, const char* password) {
  XmlOutput out;
  const RvXMLSTS opened = Xml_OpenOutput(&out, static_cast<uint32_t>(m->GetOutputKind()),
                                         m->dataFile.c_str(), m->useStdout, nullptr, nullptr);
  if (failed(opened)) return Xml_RunResult(opened);
  if (m->useStdout) {
    m->segmentPrefix = m->database;
  } else {
    m->SetSegmentFilePrefix();
  }
  int result = 0;
  switch (m->operationKind) {
    case RvXmlManager::kExportDatabase:
      result = m->numTasks > 1 ? Xml_ExportDatabaseParallel(m, &out, user, password)
                               : Xml_ExportDatabase(m, &out);
      break;
    case RvXmlManager::kExportSelection:
      result = Xml_ExportSelection(m, &out);
      break;
    case RvXmlManager::kExportOidList:
      result = Xml_ExportObjectList(m, &out);
      break;
    default:
      break;
  }
  // Closing writes the last buffer: a failed close is a cut document.
  const RvXMLSTS closed = Xml_CloseOutput(&out);
  if (result == 0 && failed(closed)) result = Xml_RunResult(closed);
  // Only a whole run takes the place of what the paths held: a cut document is no export.
  if (result == 0) result = Xml_RunResult(Xml_CommitOutput(&out));
  if (result != 0) Xml_DiscardOutput(&out);
  return result;
}

// Ends the version access and removes the version named for the run; the run's result, or the
// first failure of these when the run succeeded.
int end_reading(RvXmlManager* m, bool in_version, int result) {
  RvContext context = m->context;
  if (in_version) {
    RvVersion version = 0;
    if (RvCtxGetCurrentVersion(context, &version) == RAVONEL_SUCCESS) m->endVersionTime = version;
    const sts_status ended = RvCtxEndVersionAccess(context);
    if (result == 0 && ended != RAVONEL_SUCCESS) result = Xml_ClientRunResult(context, ended);
  }
  if (!m->snapshotVersion.empty()) {
    if (in_version) {
      // The version access may still be open after a failed end; the removal needs it ended.
      RvBoolean reading = 0;
      if (RvCtxIsVersionAccessInProgress(context, &reading) == RAVONEL_SUCCESS && reading) {
        RvCtxEndVersionAccess(context);
      }
    }
    const int removed = remove_version(m);
    if (result == 0) result = removed;
  }
  return result;
}

}  // namespace

int Xml_RunExport(RvXmlManager* m, const char* user, const char* password) {
  RvTimestampGetCurrent(&m->startTime);
  m->middleTime = m->endTime = m->startTime;
  if (const int connected = Xml_ConnectMain(m, user, password, XmlConnectionUse::kReading);
      connected != 0) {
    return connected;
  }
  if (const int named = name_read_version(m); named != 0) return named;
  // From here on every way out removes the named version while the connection works.
  bool in_version = false;
  int result = start_reading(m, &in_version);
  if (result == 0) result = write_document(m, user, password);
  result = end_reading(m, in_version, result);
  // After a failure the connection goes too, and the run keeps its result.
  if (const sts_status d = RvCtxDisconnectDatabase(m->context);
      d != RAVONEL_SUCCESS && result == 0) {
    return Xml_ClientRunResult(m->context, d);
  }
  RvCtxFreeContext(m->context);
  m->context = nullptr;
  RvTimestampGetCurrent(&m->endTime);
  return result;
}

}  // namespace rv
