#include "xml/runs/manager.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>

#include "runtime/environment.h"
#include "runtime/names.h"
#include "runtime/password.h"
#include "runtime/status.h"
#include "runtime/sysinfo.h"
#include "xml/run/run_state.h"

// The numbers that callers of the manager store.
static_assert(RvXmlManager::kDtdLoad == 1 && RvXmlManager::kDescribeDocumentOnly == 7 &&
              RvXmlManager::kUnsubscribe == 12);
static_assert(RvXmlManager::kExportOidList == 3 && RvXmlManager::kUnpublishAll == 8 &&
              RvXmlManager::kReportDocument == 14);

RvXmlManager::RvXmlManager() {
  RvTimestampGetCurrent(&startTime);
  middleTime = endTime = startTime;
}

RvXmlManager::~RvXmlManager() {
  for (char* text : {xsrHeader.publisher, xsrHeader.timestamp, xsrHeader.fromVersion,
                     xsrHeader.versionName, xsrHeader.namespace_}) {
    RvXMLMFree(text);
  }
}

sts_status RvXmlManager::ParseDbQualifiedName(const char* text, std::string* database,
                                              std::string* host, int* port, std::string* user,
                                              std::string* message) {
  using rv::sts_format;
  message->clear();
  if (!text) {
    *message = "unspecified database";
    return rv::sts::ss::INSFARG;
  }
  rv::DatabaseAddress address;
  if (const sts_status s = rv::scan_db_qualified_name(text, address); rv::failed(s)) {
    *message =
        s == rv::sts::ss::IVINTNUM
            ? sts_format("Error: Invalid port number in database qualified name (%s)\n", text)
            : sts_format("Error: Invalid database qualified name (%s)\n", text);
    return rv::sts::ss::BADPARAM;
  }
  const std::string named_user = address.user.value_or("");
  if (named_user.size() > rv::kMaxUserNameLength) {
    *message = sts_format("Error: Username too long, limited to %d characters (%s)\n",
                          static_cast<int>(rv::kMaxUserNameLength), text);
    return rv::sts::ss::BADPARAM;
  }
  if (address.database.size() > rv::kMaxDatabaseNameLength) {
    *message = sts_format("Error: Database name should not exceed %d characters\n",
                          static_cast<int>(rv::kMaxDatabaseNameLength));
    return rv::sts::ss::BADPARAM;
  }
  if (address.database.empty() || !std::isalpha(static_cast<unsigned char>(address.database[0]))) {
    *message = "Error: Database name must be only letters and digits\n";
    return rv::sts::ss::BADPARAM;
  }
  *database = address.database;
  // The whole node name: a cut one would name another host.
  *host = address.host ? *address.host : rv::SysInfoNodeName();
  *port = address.port;
  *user = named_user;
  return rv::sts::OK;
}

void RvXmlManager::AuthenticateUser(std::string* user_out,
                                    std::optional<std::string>* password_out) const {
  using rv::PasswordPrompt;
  user_out->clear();
  password_out->reset();
  std::optional<std::string> password;
  if (askPassword == 1 && user.empty()) {
    *user_out = rv::process_username();
    password = rv::rvs_getuserpwd(*user_out, PasswordPrompt::kOwn);
  } else if (!user.empty()) {
    *user_out = user;
    password = rv::rvs_getuserpwd(user, PasswordPrompt::kOfUser);
  }
  if (password && !password->empty()) *password_out = std::move(password);
}

void RvXmlManager::SetXmlNamespace() {
  if (xsrHeader.namespace_) originNamespace = xsrHeader.namespace_;
}

void RvXmlManager::AllocXsrDescriptors(uint32_t n) {
  FreeXsrDescriptors();
  xsrDescriptors.assign(n, XsrDescriptor{});
  xsrCount = n;
}

void RvXmlManager::FreeXsrDescriptors() {
  xsrDescriptors.clear();
  xsrCount = 0;
}

uint32_t RvXmlManager::GetNumCpuCores() {
  if (cpuCores == 0) cpuCores = std::max(1u, std::thread::hardware_concurrency());
  return cpuCores;
}

int RvXmlManager::SetNumTasks(uint32_t n) {
  if (n <= GetMaxNumTasks()) {
    numTasks = n;
    return 1;
  }
  numTasks = GetMaxNumTasks();
  return 0;
}

void RvXmlManager::SetParallelMode() {
  if (parallelMode != 0) return;
  parallelMode = 1;
  numTasks = 1;
}

uint32_t RvXmlManager::GetNumParsedObjects() const {
  if (parseCount != 0) return parseCount;
  if (numTasks > 1) return 1024;
  return objectsPerTransaction < 4096 ? 128 : 256;
}

const std::string& RvXmlManager::GetDbQualifiedName() {
  if (dbQualifiedName.empty() && !database.empty()) {
    // A database named without a host is on this one.
    const std::string node = host.empty() ? rv::SysInfoNodeName() : host;
    if (!node.empty()) dbQualifiedName = database + "@" + node;
  }
  return dbQualifiedName;
}

int RvXmlManager::CanImportClass(const char* class_name) const {
  return rv::Xml_InNamespace(class_name ? class_name : "", namespace_) ? 1 : 0;
}

void RvXmlManager::UpdatePortmonAddr() const {
  if (port != 0) rv::rvs_setenv("RAVONEL_PORTMON_ADDR", rv::sts_format("%s-%d", "tcp", port));
}

void RvXmlManager::SetSegmentFilePrefix() {
  std::string name = dataFile.substr(dataFile.find_last_of("/\\") + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  segmentPrefix = name;
}

uint32_t RvXmlManager::GetXMLFileSize(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  const unsigned long value = strtoul(text, &end, 0);
  if (end == text) return 0;
  if (*end == 'M' || *end == 'm') return static_cast<uint32_t>(value);
  if (*end == 'G' || *end == 'g' || *end == '\0') return static_cast<uint32_t>(value * 1024);
  return 0;
}

void RvXmlManager::InitStats() {
  topLevelRead = objectsReadFromDb = relationshipPartsRead = topLevelCreated = 0;
  objectsCreated = objectsDeleted = mediaFilesImported = 0;
  mediaBytesImported = 0;
  oidTableSize = 0;
  xmlObjectsParsed = 0;
  RvTimestamp* start = exportStats.schemaStart;
  RvTimestamp* end = exportStats.schemaEnd;
  exportStats = XmlExportStats{};
  exportStats.schemaStart = start;
  exportStats.schemaEnd = end;
  deadlocks = 0;
  undefinedReferences = 0;
  referencesSettled = false;
  refusedObjects = 0;
  committed = XmlCommitted{};
}

void XmlCommitted::Add(const XmlCommitted& task) {
  if (objects + deleted + relationships == 0) {
    file = task.file;
    line = task.line;
  } else if (task.objects + task.deleted + task.relationships > 0) {
    file.clear();
    line = 0;
  }
  if (unanswered == 0) {
    unansweredFile = task.unansweredFile;
    unansweredLastLine = task.unansweredLastLine;
  } else if (task.unanswered > 0) {
    unansweredFile.clear();
    unansweredLastLine = 0;
  }
  objects += task.objects;
  deleted += task.deleted;
  relationships += task.relationships;
  unanswered += task.unanswered;
  unansweredObjects += task.unansweredObjects;
}

void RvXmlManager::InitExportStats() {
  InitStats();
  exportStats.schemaStart = &schemaStartTime;
  exportStats.schemaEnd = &schemaEndTime;
}

void RvXmlManager::CombineStats(const RvXmlManager& task) {
  topLevelRead += task.topLevelRead;
  objectsReadFromDb += task.objectsReadFromDb;
  relationshipPartsRead += task.relationshipPartsRead;
  topLevelCreated += task.topLevelCreated;
  objectsCreated += task.objectsCreated;
  objectsDeleted += task.objectsDeleted;
  mediaFilesImported += task.mediaFilesImported;
  mediaBytesImported += task.mediaBytesImported;
  const XmlExportStats& t = task.exportStats;
  exportStats.total += t.total;
  exportStats.attributePartsInserted += t.attributePartsInserted;
  exportStats.relationshipPartsInserted += t.relationshipPartsInserted;
  exportStats.attributePartsUpdated += t.attributePartsUpdated;
  exportStats.relationshipPartsUpdated += t.relationshipPartsUpdated;
  exportStats.objectsDeleted += t.objectsDeleted;
  exportStats.objectsWritten += t.objectsWritten;
  exportStats.mediaFilesWritten += t.mediaFilesWritten;
  exportStats.mediaBytesWritten += t.mediaBytesWritten;
  xmlObjectsParsed += task.xmlObjectsParsed;
  deadlocks += task.deadlocks;
}

void RvXmlManager::InitForPpTaskImport(const RvXmlManager& main, RvContext task_context,
                                       uint32_t task_number) {
  verbosity = main.verbosity;
  logFile = main.logFile;
  operation = main.operation;
  updateMode = main.updateMode;
  oidMode = main.oidMode;
  commitMode = main.commitMode;
  objectsPerTransaction = main.objectsPerTransaction;
  workingDirectory = main.workingDirectory;
  cpuCores = main.cpuCores;
  parallelMode = main.parallelMode;
  numTasks = main.numTasks;
  parseCount = main.parseCount;
  forceBulk = main.forceBulk;
  forceFlags = main.forceFlags;
  bufferedIO = main.bufferedIO;
  namespace_ = main.namespace_;
  originNamespace = main.originNamespace;
  emptyClasses = main.emptyClasses;
  taskNumber = task_number;
  context = task_context;
}

namespace rv {

void Xml_FprintElapsed(FILE* stream, const char* label, const RvTimestamp& end,
                       const RvTimestamp& start) {
  // The client's printer writes the whole line, "  [TIME] " and the label included; it takes the
  // start first.
  RvFprintElapsedTime(stream, label, &start, &end);
}

FILE* Xml_OpenLog(const std::string& path) {
  FILE* log = path.empty() ? nullptr : fopen(path.c_str(), "a+");
  return log ? log : stdout;
}

void Xml_CloseLog(FILE* stream) {
  fflush(stream);
  if (stream != stdout) fclose(stream);
}

// Writes the lines of one report into its log.
class XmlReportLines {
 public:
  explicit XmlReportLines(FILE* log) : log_(log) {}

  template <class... Args>
  void operator()(const char* format, const Args&... args) {
    fputs(rv::sts_format(format, args...).c_str(), log_);
  }
  void Time(const char* label, const RvTimestamp& end, const RvTimestamp& start) {
    rv::Xml_FprintElapsed(log_, label, end, start);
  }

 private:
  FILE* log_;
};

}  // namespace rv

namespace {

constexpr const char* kXsrProduct = "XML-based Snapshot Replication";

const char* or_root(const std::string& name) { return name.empty() ? "ROOT" : name.c_str(); }
const char* or_root(const char* name) { return name && *name ? name : "ROOT"; }

unsigned long long bytes(uint64_t n) { return static_cast<unsigned long long>(n); }

}  // namespace

void RvXmlManager::ReportImported(rv::XmlReportLines& line, bool subscribe) const {
  line("  [STAT] Number of top-level xml objects read: %d\n", topLevelRead);
  line("  [STAT] Number of objects created: %d\n", objectsCreated);
  if (objectsDeleted) line("  [STAT] Number of objects deleted: %d\n", objectsDeleted);
  if (verbosity >= 3) {
    line("  [STAT] Number of top-level objects created: %d\n", topLevelCreated);
    line("  [STAT] Number of objects read from database: %d\n", objectsReadFromDb);
    if (!subscribe) {
      line("  [STAT] Number of relationship object part read from database: %d\n",
           relationshipPartsRead);
    }
  }
  if (!subscribe && mediaFilesImported) {
    line("  [STAT] Number of media files imported: %d\n", mediaFilesImported);
    line("  [STAT] Total media files size imported: %.2f MB (%lluU)\n",
         mediaBytesImported / 1048576.0, bytes(mediaBytesImported));
    const uint64_t average = mediaBytesImported / mediaFilesImported;
    line("  [STAT] Average media files size imported: %.2f MB (%lluU)\n", average / 1048576.0,
         bytes(average));
  }
  if (oidTableSize) line("  [STAT] Size of oid mapping table: %.2f MB\n", oidTableSize / 1024.0);
  if (!subscribe && verbosity >= 3) {
    line("  [OPTN] Connection buffer size: %dKB\n", connectionBufferKB);
    if (forceFlags >= 1) line("  [OPTN] Force flags: %d (0x%08X)\n", forceFlags, forceFlags);
  }
  if (!namespace_.empty() || !originNamespace.empty()) {
    line("  [OPTN] Namespace origin: %s\n", or_root(originNamespace));
    line("  [OPTN] Namespace destination: %s\n", or_root(namespace_));
  }
}

void RvXmlManager::ReportLoading(rv::XmlReportLines& line, bool subscribe) const {
  const bool tasks = numTasks > 1;
  if (tasks) line("  [OPTN] Number of tasks: %d\n", numTasks);
  line("  [OPTN] Number of xml objects parsed at once: %d\n", GetNumParsedObjects());
  if (!tasks || !subscribe) {
    if (commitMode) {
      line("  [OPTN] Number of objects per transaction: %d\n", objectsPerTransaction);
    } else {
      line("  [OPTN] Single transaction: YES\n");
    }
  }
  if (!tasks) {
    if (verbosity >= 2) {
      line.Time("Start loading:", startTime, startTime);
      line.Time("End loading  :", endTime, startTime);
    }
    return;
  }
  line("  [STAT] Number of deadlocks: %d\n", deadlocks);
  if (verbosity >= 2) {
    line.Time("Start loading:", startTime, startTime);
    line.Time("Attr loaded  :", middleTime, startTime);
    line.Time("Rshp loaded  :", endTime, middleTime);
    line.Time("Total loading:", endTime, startTime);
  }
}

void RvXmlManager::ReportWritten(rv::XmlReportLines& line, bool publish) const {
  line("  [OPTN] Number of prefetch objects: %d\n", prefetchCount);
  line("  [OPTN] XML data with OID xml attribute: %s\n",
       GetOidMode() == (publish ? rv::XmlOidMode::kXsrOid : rv::XmlOidMode::kOid) ? "YES" : "NO");
  if (maxFileSizeMB) line("  [OPTN] XML data file max size: %d\n", maxFileSizeMB);
  line("  [OPTN] Media data into external files: %s", mediaInline ? "NO" : "YES");
  if (!mediaInline && mediaThreshold) line(" (> %d bytes)", mediaThreshold);
  line("\n");
  if (!namespace_.empty()) line("  [OPTN] Namespace: %s\n", namespace_.c_str());
  line("  [OPTN] XML data file I/O mode: %s\n", bufferedIO ? "buffered" : "stream");
  if (!publish && verbosity >= 3 && forceFlags >= 1) {
    line("  [OPTN] Force flags: %d (0x%08X)\n", forceFlags, forceFlags);
  }
  if (numTasks > 1) {
    line("  [OPTN] Number of tasks: %d\n", numTasks);
    if (splitCount != 0xFFFFFFFF) line("  [OPTN] Number of instances to split: %u\n", splitCount);
    if (!publish && verbosity >= 3) {
      line("  [OPTN] Connection buffer size: %dKB\n", connectionBufferKB);
    }
    if (!publish && verbosity >= 2 && !snapshotVersion.empty()) {
      line("  [STAT] Version name: %s\n", snapshotVersion.c_str());
      line("  [STAT] Version time: %u\n", snapshotVersionTime);
    }
  }
}

void RvXmlManager::ReportExtraction(rv::XmlReportLines& line, bool versions) const {
  if (verbosity < 2) return;
  if (versions) {
    line("  [STAT] Start Version time: %u\n", startVersionTime);
    line("  [STAT] End Version time: %u\n", endVersionTime);
  }
  line.Time("Start schema info building:", schemaStartTime, schemaStartTime);
  line.Time("End schema info building  :", schemaEndTime, schemaStartTime);
  line.Time("Start extracting:", schemaEndTime, schemaEndTime);
  line.Time("End extracting  :", endTime, schemaEndTime);
}

void RvXmlManager::VerboseReport() {
  FILE* log = rv::Xml_OpenLog(logFile);
  rv::XmlReportLines line(log);
  const XmlExportStats& x = exportStats;
  switch (operation) {
    case kParse:
      line("  [STAT] Number of XML objects read: %d\n", xmlObjectsParsed);
      if (verbosity >= 2) {
        line.Time("Start parsing:", startTime, startTime);
        line.Time("End parsing  :", endTime, startTime);
      }
      break;
    case kImport:
    case kSubscribe:
      ReportImported(line, operation == kSubscribe);
      ReportLoading(line, operation == kSubscribe);
      break;
    case kExport:
      line("  [STAT] Number of top-level objects exported: %d\n", x.total);
      if (verbosity >= 3)
        line("  [STAT] Number of object references exported: %d\n", x.objectsWritten);
      if (!mediaInline) {
        line("  [STAT] Number of media files exported: %d\n", x.mediaFilesWritten);
        line("  [STAT] Total media files size exported: %.2f MB (%lluU)\n",
             x.mediaBytesWritten / 1048576.0, bytes(x.mediaBytesWritten));
      }
      line("  [OPTN] Destination: %s\n", workingDirectory.c_str());
      ReportWritten(line, false);
      ReportExtraction(line, true);
      break;
    case kPublish:
      line("  [STAT] Number of top-level objects published: %d\n", x.total);
      if (verbosity >= 3) {
        line("  [STAT] Number of object references published: %d\n", x.objectsWritten);
      }
      line("  [STAT] Number of object insert published: %d\n", x.attributePartsInserted);
      line("  [STAT] Number of object update published: %d\n", x.attributePartsUpdated);
      line("  [STAT] Number of object delete published: %d\n", x.objectsDeleted);
      ReportWritten(line, true);
      ReportExtraction(line, false);
      break;
    default:
      break;
  }
  rv::Xml_CloseLog(log);
}

void RvXmlManager::Report() const {
  using rv::sts_format;
  if (operation < kDescribeDocumentOnly || operation > kDescribeSubscribers) return;
  auto line = [](const std::string& text) { fputs(text.c_str(), stdout); };
  if (operationKind == kReportDocument) {
    if (dataFile.empty()) return;
    const XsrDocumentHeader& h = xsrHeader;
    auto text = [](const char* t) { return t ? t : ""; };
    line(sts_format("%s Document:\n", kXsrProduct));
    line(sts_format("  Filename:          %s\n", dataFile));
    line(sts_format("  Publisher:         %s\n", text(h.publisher)));
    line(sts_format("  Generation date:   %s\n", text(h.timestamp)));
    line(sts_format("  Snapshot type:     %s (#%d)\n", h.snapshotType, h.versionNumber));
    if (h.fromVersion) line(sts_format("  From version name: %s\n", h.fromVersion));
    line(sts_format("  Version name:      %s\n", text(h.versionName)));
    line(sts_format("  Version time:      %u\n", h.versionTime));
    line(sts_format("  Namespace name:    %s\n", or_root(h.namespace_)));
    line(sts_format("  Insert count:      %d\n", h.insertCount));
    line(sts_format("  Update count:      %d\n", h.updateCount));
    line(sts_format("  Delete count:      %d\n", h.deleteCount));
    return;
  }
  if (operationKind != kReportPublishers && operationKind != kReportSubscribers) return;
  const bool subscribers = operationKind == kReportSubscribers;
  const char* role = subscribers ? "subscriber" : "publisher";
  line(sts_format("%s%s %s on database %s at time %u\n", xsrDescriptors.empty() ? "No " : "",
                  kXsrProduct, role, database, xsrTime));
  for (size_t i = 0; i < xsrDescriptors.size(); ++i) {
    const XsrDescriptor& d = xsrDescriptors[i];
    line(sts_format(subscribers ? "  Subscriber #%d\n" : "  Publisher #%d\n",
                    static_cast<int>(i + 1)));
    line(sts_format("    Publisher name:       %s\n", d.publisher));
    line(sts_format("    Snapshot type:        %s (#%d)\n", d.snapshotType, d.snapshotTypeNumber));
    line(sts_format("    Version name:         %s\n", d.versionName));
    line(sts_format("    Version time:         %u\n", d.versionTime));
    line(sts_format("    Publisher namespace:  %s\n", or_root(d.publisherNamespace)));
    if (subscribers) {
      line(sts_format("    Subscriber namespace: %s\n", or_root(d.subscriberNamespace)));
    }
  }
}
