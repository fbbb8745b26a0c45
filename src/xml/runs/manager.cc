#include "xml/runs/manager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "runtime/environment.h"
#include "runtime/names.h"
#include "runtime/status.h"
#include "runtime/sysinfo.h"
#include "xml/run/run_state.h"

RvXmlManager::RvXmlManager() {
  RvTimestampGetCurrent(&startTime);
  middleTime = endTime = startTime;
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

uint32_t RvXmlManager::GetMilliSecDeadlockWaitTime() const {
  return (((deadlocks + taskNumber) & 7) + 1) * 125;
}

bool RvXmlManager::ParseDbQualifiedName(const char* text, std::string* message) {
  using rv::sts_format;
  message->clear();
  if (!text) {
    *message = "unspecified database";
    return false;
  }
  rv::DatabaseAddress address;
  const sts_status scanned = rv::scan_db_qualified_name(text, address);
  if (scanned == rv::sts::ss::IVINTNUM) {
    *message = sts_format("Error: Invalid port number in database qualified name (%s)\n", text);
    return false;
  }
  if (rv::failed(scanned)) {
    *message = sts_format("Error: Invalid database qualified name (%s)\n", text);
    return false;
  }
  if (address.user && address.user->size() > rv::kMaxUserNameLength) {
    *message = sts_format("Error: Username too long, limited to %d characters (%s)\n",
                          static_cast<int>(rv::kMaxUserNameLength), text);
    return false;
  }
  if (address.database.size() > rv::kMaxDatabaseNameLength) {
    *message = sts_format("Error: Database name should not exceed %d characters\n",
                          static_cast<int>(rv::kMaxDatabaseNameLength));
    return false;
  }
  if (address.database.empty() || !isalpha(static_cast<unsigned char>(address.database[0]))) {
    *message = "Error: Database name must be only letters and digits\n";
    return false;
  }
  database = address.database;
  host = address.host.value_or("");
  port = address.port;
  if (address.user) user = *address.user;
  dbQualifiedName.clear();
  return true;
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
  RvTimestamp* start = exportStats.schemaStart;
  RvTimestamp* end = exportStats.schemaEnd;
  exportStats = XmlExportStats{};
  exportStats.schemaStart = start;
  exportStats.schemaEnd = end;
  deadlocks = 0;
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

void XmlLatch::Enter() {
  std::lock_guard lock(mutex_);
  --count_;
}

void XmlLatch::Leave() {
  std::lock_guard lock(mutex_);
  if (++count_ >= 0) {
    signalled_ = true;
    condition_.notify_all();
  }
}

void XmlLatch::Wait() {
  std::unique_lock lock(mutex_);
  condition_.wait(lock, [this] { return signalled_; });
  signalled_ = false;
}

void Xml_FprintElapsed(FILE* stream, const char* label, const RvTimestamp& end,
                       const RvTimestamp& start) {
  // The client's printer takes the start first.
  const std::string text = sts_format("  [TIME] %-69.69s ", label);
  RvFprintElapsedTime(stream, text.c_str(), &start, &end);
}

FILE* Xml_OpenLog(const std::string& path) {
  FILE* log = path.empty() ? nullptr : fopen(path.c_str(), "a+");
  return log ? log : stdout;
}

void Xml_CloseLog(FILE* stream) {
  fflush(stream);
  if (stream != stdout) fclose(stream);
}

}  // namespace rv

void RvXmlManager::VerboseReport() {
  const bool parse = operation == 2, import = operation == 3 || operation == 6,
             extract = operation == 4 || operation == 5;
  if (!parse && !import && !extract) return;
  FILE* log = rv::Xml_OpenLog(logFile);
  auto line = [log](const std::string& text) { fputs(text.c_str(), log); };
  using rv::sts_format;
  if (parse) {
    line(sts_format("  [STAT] Number of XML objects read: %d\n", topLevelRead));
    if (verbosity >= 2) {
      rv::Xml_FprintElapsed(log, "Start parsing:", startTime, startTime);
      rv::Xml_FprintElapsed(log, "End parsing  :", endTime, startTime);
    }
  } else if (import) {
    const bool subscribe = operation == 6;
    line(sts_format("  [STAT] Number of top-level xml objects read: %d\n", topLevelRead));
    line(sts_format("  [STAT] Number of objects created: %d\n", objectsCreated));
    if (objectsDeleted)
      line(sts_format("  [STAT] Number of objects deleted: %d\n", objectsDeleted));
    if (verbosity >= 3) {
      line(sts_format("  [STAT] Number of top-level objects created: %d\n", topLevelCreated));
      line(sts_format("  [STAT] Number of objects read from database: %d\n", objectsReadFromDb));
      if (!subscribe) {
        line(sts_format("  [STAT] Number of relationship object part read from database: %d\n",
                        relationshipPartsRead));
      }
    }
    if (mediaFilesImported && !subscribe) {
      line(sts_format("  [STAT] Number of media files imported: %d\n", mediaFilesImported));
      line(sts_format("  [STAT] Total media files size imported: %.2f MB (%lluU)\n",
                      mediaBytesImported / 1048576.0,
                      static_cast<unsigned long long>(mediaBytesImported)));
      line(sts_format("  [STAT] Average media files size imported: %.2f MB (%lluU)\n",
                      mediaBytesImported / mediaFilesImported / 1048576.0,
                      static_cast<unsigned long long>(mediaBytesImported / mediaFilesImported)));
    }
    if (oidTableSize) {
      line(sts_format("  [STAT] Size of oid mapping table: %.2f MB\n", oidTableSize / 1024.0));
    }
    if (verbosity >= 3 && !subscribe) {
      line(sts_format("  [OPTN] Connection buffer size: %dKB\n", connectionBufferKB));
      if (forceFlags >= 1) {
        line(sts_format("  [OPTN] Force flags: %d (0x%08X)\n", forceFlags, forceFlags));
      }
    }
    if (!namespace_.empty() || !originNamespace.empty()) {
      line(sts_format("  [OPTN] Namespace origin: %s\n",
                      originNamespace.empty() ? "ROOT" : originNamespace.c_str()));
      line(sts_format("  [OPTN] Namespace destination: %s\n",
                      namespace_.empty() ? "ROOT" : namespace_.c_str()));
    }
    if (numTasks > 1) line(sts_format("  [OPTN] Number of tasks: %d\n", numTasks));
    line(sts_format("  [OPTN] Number of xml objects parsed at once: %d\n", GetNumParsedObjects()));
    if (numTasks <= 1 || !subscribe) {
      if (commitMode) {
        line(sts_format("  [OPTN] Number of objects per transaction: %d\n", objectsPerTransaction));
      } else {
        line("  [OPTN] Single transaction: YES\n");
      }
    }
    if (numTasks > 1) {
      line(sts_format("  [STAT] Number of deadlocks: %d\n", deadlocks));
      if (verbosity >= 2) {
        rv::Xml_FprintElapsed(log, "Start loading:", startTime, startTime);
        rv::Xml_FprintElapsed(log, "Attr loaded  :", middleTime, startTime);
        rv::Xml_FprintElapsed(log, "Rshp loaded  :", endTime, middleTime);
        rv::Xml_FprintElapsed(log, "Total loading:", endTime, startTime);
      }
    } else if (verbosity >= 2) {
      rv::Xml_FprintElapsed(log, "Start loading:", startTime, startTime);
      rv::Xml_FprintElapsed(log, "End loading  :", endTime, startTime);
    }
  } else {
    const bool publish = operation == 5;
    if (publish) {
      line(sts_format("  [STAT] Number of top-level objects published: %d\n", exportStats.total));
      if (verbosity >= 3) {
        line(sts_format("  [STAT] Number of object references published: %d\n",
                        exportStats.objectsWritten));
      }
      line(sts_format("  [STAT] Number of object insert published: %d\n",
                      exportStats.attributePartsInserted));
      line(sts_format("  [STAT] Number of object update published: %d\n",
                      exportStats.attributePartsUpdated));
      line(sts_format("  [STAT] Number of object delete published: %d\n",
                      exportStats.objectsDeleted));
    } else {
      line(sts_format("  [STAT] Number of top-level objects exported: %d\n", exportStats.total));
      if (verbosity >= 3) {
        line(sts_format("  [STAT] Number of object references exported: %d\n",
                        exportStats.objectsWritten));
      }
      if (!mediaInline) {
        line(sts_format("  [STAT] Number of media files exported: %d\n",
                        exportStats.mediaFilesWritten));
        line(sts_format("  [STAT] Total media files size exported: %.2f MB (%lluU)\n",
                        exportStats.mediaBytesWritten / 1048576.0,
                        static_cast<unsigned long long>(exportStats.mediaBytesWritten)));
      }
      line(sts_format("  [OPTN] Destination: %s\n", workingDirectory.c_str()));
    }
    line(sts_format("  [OPTN] Number of prefetch objects: %d\n", prefetchCount));
    line(sts_format("  [OPTN] XML data with OID xml attribute: %s\n",
                    oidMode == (publish ? 3u : 2u) ? "YES" : "NO"));
    if (maxFileSizeMB) line(sts_format("  [OPTN] XML data file max size: %d\n", maxFileSizeMB));
    line(sts_format("  [OPTN] Media data into external files: %s", mediaInline ? "NO" : "YES"));
    if (!mediaInline && mediaThreshold) line(sts_format(" (> %d bytes)", mediaThreshold));
    line("\n");
    if (!namespace_.empty()) line(sts_format("  [OPTN] Namespace: %s\n", namespace_.c_str()));
    line(sts_format("  [OPTN] XML data file I/O mode: %s\n", bufferedIO ? "buffered" : "stream"));
    if (verbosity >= 3 && forceFlags >= 1 && !publish) {
      line(sts_format("  [OPTN] Force flags: %d (0x%08X)\n", forceFlags, forceFlags));
    }
    if (numTasks > 1) {
      line(sts_format("  [OPTN] Number of tasks: %d\n", numTasks));
      if (splitCount != 0xFFFFFFFF) {
        line(sts_format("  [OPTN] Number of instances to split: %u\n", splitCount));
      }
      if (!publish && verbosity >= 3) {
        line(sts_format("  [OPTN] Connection buffer size: %dKB\n", connectionBufferKB));
      }
      if (!publish && verbosity >= 2 && !snapshotVersion.empty()) {
        line(sts_format("  [STAT] Version name: %s\n", snapshotVersion.c_str()));
        line(sts_format("  [STAT] Version time: %u\n", snapshotVersionTime));
      }
    }
    if (verbosity >= 2) {
      if (!publish) {
        line(sts_format("  [STAT] Start Version time: %u\n", startVersionTime));
        line(sts_format("  [STAT] End Version time: %u\n", endVersionTime));
      }
      rv::Xml_FprintElapsed(log, "Start schema info building:", schemaStartTime, schemaStartTime);
      rv::Xml_FprintElapsed(log, "End schema info building  :", schemaEndTime, schemaStartTime);
      rv::Xml_FprintElapsed(log, "Start extracting:", schemaEndTime, schemaEndTime);
      rv::Xml_FprintElapsed(log, "End extracting  :", endTime, schemaEndTime);
    }
  }
  rv::Xml_CloseLog(log);
}

void RvXmlManager::AllocXsrDescriptors(uint32_t n) {
  xsrDescriptors.clear();
  xsrDescriptors.resize(n);
}

void RvXmlManager::Report() const {
  if (operation < 7 || operation > 10) return;
  constexpr const char* kProduct = "XML-based Snapshot Replication";
  auto or_root = [](const std::optional<std::string>& name) {
    return name ? name->c_str() : "ROOT";
  };
  if (operationKind == 14 && !dataFile.empty()) {
    const XsrHeader& h = xsrHeader;
    printf("%s Document:\n", kProduct);
    printf("  Filename:          %s\n", dataFile.c_str());
    printf("  Publisher:         %s\n", h.publisher.c_str());
    printf("  Generation date:   %s\n", h.timestamp.c_str());
    printf("  Snapshot type:     %s (#%d)\n", h.snapshotType.c_str(), h.sequence);
    if (!h.fromVersion.empty()) printf("  From version name: %s\n", h.fromVersion.c_str());
    printf("  Version name:      %s\n", h.versionName.c_str());
    printf("  Version time:      %u\n", h.versionTime);
    printf("  Namespace name:    %s\n", or_root(h.namespace_));
    printf("  Insert count:      %d\n", h.insertCount);
    printf("  Update count:      %d\n", h.updateCount);
    printf("  Delete count:      %d\n", h.deleteCount);
    return;
  }
  if (operationKind != 12 && operationKind != 13) return;
  const bool publishers = operationKind == 12;
  const char* side = publishers ? "publisher" : "subscriber";
  printf("%s%s %s on database %s at time %u\n", xsrDescriptors.empty() ? "No " : "", kProduct, side,
         database.c_str(), xsrTime);
  int number = 0;
  for (const XsrDescriptor& d : xsrDescriptors) {
    printf(publishers ? "  Publisher #%d\n" : "  Subscriber #%d\n", ++number);
    printf("    Publisher name:       %s\n", d.publisher.c_str());
    printf("    Snapshot type:        %s (#%d)\n", d.snapshotType.c_str(), d.sequence);
    printf("    Version name:         %s\n", d.versionName.c_str());
    printf("    Version time:         %u\n", d.versionTime);
    printf("    Publisher namespace:  %s\n", or_root(d.publisherNamespace));
    if (!publishers) printf("    Subscriber namespace: %s\n", or_root(d.subscriberNamespace));
  }
}
