// RvXmlManager: one run of the XML tools, as its caller describes it: the connection, the options,
// the working paths, and the statistics and timings that the run leaves. The run functions take a
// filled manager; the exported whole runs and the command-line front ends fill it.

#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ravonel/ravonel.h"
#include "ravonel/xml.h"
#include "runtime/status.h"
#include "xml/output/output.h"
#include "xml/run/oid_mode.h"

// One snapshot version of a publisher, or one subscription, as a describe run lists it.
struct XsrDescriptor {
  std::string publisher;
  std::string snapshotType;  // "full" or "increment"
  std::string versionName;
  std::string publisherNamespace;   // empty: the root
  std::string subscriberNamespace;  // empty: the root
  uint32_t versionTime = 0;
  uint32_t snapshotTypeNumber = 0;  // the sequence number of the version
};

namespace rv {
class XmlReportLines;
}

// What the commits of an import kept. They stay when it fails later, and the failure says so.
struct XmlCommitted {
  uint32_t objects = 0;        // top-level objects of the committed transactions
  uint32_t deleted = 0;        // objects that they deleted
  uint32_t relationships = 0;  // top-level objects whose relationships they stored
  // Of one task: the document of its last commit, and the line that the objects committed reached.
  std::string file;
  uint32_t line = 0;
  // Commits that a lost connection left unanswered: whether they took effect is not known.
  uint32_t unanswered = 0;
  uint32_t unansweredObjects = 0;   // the top-level objects that they held
  std::string unansweredFile;       // of one task: the document of the last of them, and the
  uint32_t unansweredLastLine = 0;  // line that their objects reached

  bool any() const { return objects + deleted + relationships + unanswered > 0; }
  // Adds what a task's commits kept; the places stay only while one task has committed.
  void Add(const XmlCommitted& task);
};

class RvXmlManager {
 public:
  // What a run does: the value of `operation`, numbered from 0 as callers store it.
  enum Operation : uint32_t {
    kNoOperation,
    kDtdLoad,
    kParse,
    kImport,
    kExport,
    kPublish,
    kSubscribe,
    kDescribeDocumentOnly,
    kDescribeAll,
    kDescribePublishers,
    kDescribeSubscribers,
    kUnpublish,
    kUnsubscribe,
  };
  // How it does it: the value of `operationKind`. Describe runs set the kind of what they report.
  enum OperationKind : uint32_t {
    kNoOperationKind,
    kExportDatabase,
    kExportSelection,  // by an SQL statement
    kExportOidList,
    kPublishFull = 6,
    kPublishIncrement,
    kUnpublishAll,
    kUnpublishNamespace,
    kUnsubscribeAll,
    kUnsubscribeNamespace,
    kReportPublishers,
    kReportSubscribers,
    kReportDocument,
  };

  // Bits of `forceFlags`; the others go to the object loader.
  enum ForceFlag : int32_t {
    kForceCurrentState = 0x1,     // a parallel export reads the current state, not a named version
    kForceContinueOnError = 0x2,  // the document writer reports and skips what it cannot read
    kForceBulk = 0x100,           // sets forceBulk
  };

  RvXmlManager();
  // A copy shares the texts of the snapshot header with its original: only one of the two may be
  // destroyed.
  RvXmlManager(const RvXmlManager&) = default;
  RvXmlManager& operator=(const RvXmlManager&) = default;
  // Frees the texts of the snapshot header.
  virtual ~RvXmlManager();

  uint32_t GetNumTasks() const { return numTasks; }
  uint32_t GetNumCpuCores();
  uint32_t GetMaxNumTasks() { return 2 * GetNumCpuCores(); }
  // Sets the task count, cut to twice the cores; 0 when it was cut.
  int SetNumTasks(uint32_t n);
  void SetParallelMode();
  // Objects parsed per batch: the given count, else 1024 with several tasks, else 128 or, for
  // transactions of 4096 objects and more, 256.
  uint32_t GetNumParsedObjects() const;
  // "database@host", the host being this one when none is given; empty without a database.
  const std::string& GetDbQualifiedName();
  // Splits "[<user>:]<dbname>[@<host>[:<port>]]". sts::OK, with the host the local node's name
  // when the text names none; else SS-F-INSFARG for no text or SS-F-BADPARAM, and `message` says
  // what is wrong. An empty `user` means that the text names none.
  static sts_status ParseDbQualifiedName(const char* text, std::string* database, std::string* host,
                                         int* port, std::string* user, std::string* message);
  // The user and password of the connection: with askPassword and no user, the process's user and
  // its password asked on the console; with a user, that user's password; else neither, and the
  // connection goes by the operating-system identity. An empty password is none.
  void AuthenticateUser(std::string* user_out, std::optional<std::string>* password_out) const;
  // Whether a class of that full name lies in the run's namespace (every class without one).
  int CanImportClass(const char* class_name) const;
  // Lets the client library find a port monitor given with the database name.
  void UpdatePortmonAddr() const;
  // The data file's name without its directory and extension.
  void SetSegmentFilePrefix();
  // A size such as "64m" or "2G" in MB; a bare number is in GB; 0 for anything else.
  static uint32_t GetXMLFileSize(const char* text);

  void InitStats();
  // InitStats for a database export, whose schema pass notes its times in the manager.
  void InitExportStats();
  void CombineStats(const RvXmlManager& task);
  // Makes this the manager of task `task_number` of `main`'s parallel import, over `context`.
  void InitForPpTaskImport(const RvXmlManager& main, RvContext context, uint32_t task_number);

  // A subscriber reads into the namespace that the snapshot was published from.
  void SetXmlNamespace();
  void AllocXsrDescriptors(uint32_t n);
  void FreeXsrDescriptors();

  // The run report, appended to the log (standard output without one).
  void VerboseReport();
  // What a describe run found (operations kDescribeDocumentOnly to kDescribeSubscribers), on
  // standard output.
  void Report() const;

  uint32_t cpuCores = 0;
  uint32_t numTasks = 0;
  int32_t verbosity = 0;
  std::string logFile;     // empty: standard output
  uint32_t parseInfo = 0;  // a parse run prints its progress
  std::string dataFile;
  uint32_t useStdin = 0;
  uint32_t useStdout = 0;
  std::string host;
  std::string database;
  std::string user;
  uint32_t port = 0;
  uint32_t askPassword = 0;
  std::string dbQualifiedName;
  uint32_t connectionBufferKB = 128;
  // The processing instruction of a snapshot document; its texts are the manager's.
  XsrDocumentHeader xsrHeader{};

  uint32_t operation = kNoOperation;          // an Operation
  uint32_t operationKind = kNoOperationKind;  // an OperationKind
  uint32_t oidMode = 1;                       // an XmlOidMode
  rv::XmlOidMode GetOidMode() const { return static_cast<rv::XmlOidMode>(oidMode); }
  void SetOidMode(rv::XmlOidMode mode) { oidMode = static_cast<uint32_t>(mode); }
  uint32_t definitionMode = 0;
  uint32_t maxFileSizeMB = 0;
  uint32_t updateMode = 0;
  uint32_t commitMode = 1;
  uint32_t objectsPerTransaction = 20480;
  uint32_t mediaInline = 0;
  std::string workingDirectory = ".";
  uint32_t mediaThreshold = 0;
  std::string segmentPrefix;
  uint32_t parallelMode = 0;
  uint32_t prefetchCount = 128;
  uint32_t splitCount = 0xFFFFFFFF;
  uint32_t parseCount = 0;
  uint32_t bufferedIO = 0;
  // The output of an export document: buffered whole writes with bufferedIO, else stdio.
  XmlOutputKind GetOutputKind() const {
    return bufferedIO ? XmlOutputKind::kBufferedFile : XmlOutputKind::kStream;
  }
  std::string rulesFile;
  uint32_t forceBulk = 0;
  int32_t forceFlags = 0;
  std::string sqlStatement;
  std::vector<uint32_t> oids;
  std::string namespace_;       // export: written; import: destination
  std::string originNamespace;  // import: the document's
  RvContext context = nullptr;
  std::string snapshotVersion;  // the version that a parallel export reads
  uint32_t snapshotVersionTime = 0;
  uint32_t startVersionTime = 0;
  uint32_t endVersionTime = 0;
  uint32_t taskNumber = 0;
  std::string currentFile;  // file being loaded, for messages
  // A snapshot subscription's classes that had no instance of their own when it began; null when
  // not known. No earlier run can have copied a publisher's object into one of them.
  std::shared_ptr<const std::unordered_set<uint32_t>> emptyClasses;
  uint32_t segmentCapacity = 64;
  std::vector<std::string> segmentFiles = std::vector<std::string>(65);  // by number, from 1
  uint32_t segmentCount = 0;

  uint32_t topLevelRead = 0;
  uint32_t objectsReadFromDb = 0;
  uint32_t relationshipPartsRead = 0;
  uint32_t topLevelCreated = 0;
  uint32_t objectsCreated = 0;
  uint32_t objectsDeleted = 0;
  uint32_t mediaFilesImported = 0;
  uint64_t mediaBytesImported = 0;
  uint32_t oidTableSize = 0;  // KB
  XmlExportStats exportStats{};
  uint32_t xmlObjectsParsed = 0;  // parse run
  uint32_t deadlocks = 0;
  uint32_t undefinedReferences = 0;  // objects made for references that the document never defined
  // A whole document stored with the commit's checks: its objects that references made and it
  // never defined are settled in its last transaction, before the checks see them.
  bool settleBeforeLastCommit = false;
  bool referencesSettled = false;
  uint32_t refusedObjects = 0;  // stored by the phases, refused by the checks after the last one
  XmlCommitted committed;

  RvTimestamp startTime{};
  RvTimestamp middleTime{};
  RvTimestamp endTime{};
  RvTimestamp schemaStartTime{};
  RvTimestamp schemaEndTime{};

  uint32_t xsrTime = 0;  // describe: the database's current version time
  uint32_t xsrCount = 0;
  std::vector<XsrDescriptor> xsrDescriptors;

  uint32_t errorLine = 0;
  uint32_t lineReached = 0;
  uint32_t previousLine = 0;
  uint32_t faultLine = 0;  // import: the start-tag line of the object that could not be stored

 private:
  // The parts of VerboseReport that imports and subscriptions, and exports and publications,
  // share.
  void ReportImported(rv::XmlReportLines& line, bool subscribe) const;
  void ReportLoading(rv::XmlReportLines& line, bool subscribe) const;
  void ReportWritten(rv::XmlReportLines& line, bool publish) const;
  void ReportExtraction(rv::XmlReportLines& line, bool versions) const;
};

namespace rv {

// "  [TIME] label  end  Elapsed H:M:S.C" to `stream`, through the client's elapsed-time printer.
void Xml_FprintElapsed(FILE* stream, const char* label, const RvTimestamp& end,
                       const RvTimestamp& start);
FILE* Xml_OpenLog(const std::string& path);
void Xml_CloseLog(FILE* stream);

}  // namespace rv
