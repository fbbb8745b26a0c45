// The whole runs that the administration console calls: a manager filled from the arguments, the
// run, its report, and a message that tells how it went.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "runtime/status.h"
#include "xml/runs/runs.h"
#include "xml/status/status.h"

namespace rv {
namespace {

constexpr size_t kMessageSize = 1024;

char* new_message(const std::string& text) {
  char* message = static_cast<char*>(malloc(kMessageSize));
  if (!message) return nullptr;
  snprintf(message, kMessageSize, "%s", text.c_str());
  return message;
}

// The part of the manager that every whole run fills alike.
std::unique_ptr<RvXmlManager> new_manager(const char* host, const char* database, const char* user,
                                          const char* log_file, const char* data_file) {
  auto m = std::make_unique<RvXmlManager>();
  if (host) m->host = host;
  if (database) m->database = database;
  if (user) m->user = user;
  if (data_file) m->dataFile = data_file;
  if (log_file) {
    m->logFile = log_file;
    std::error_code ignored;
    std::filesystem::remove(log_file, ignored);
    m->verbosity = 3;
  }
  if (data_file) {
    std::error_code error;
    std::filesystem::path directory = std::filesystem::current_path(error);
    const std::filesystem::path file(data_file);
    if (file.has_parent_path()) {
      directory = file.is_absolute() ? file.parent_path() : directory / file.parent_path();
    }
    std::string text = directory.string().substr(0, 255);
    if (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    m->workingDirectory = text;
  }
  return m;
}

void set_tasks(RvXmlManager* m, uint32_t tasks) {
  if (tasks > 1) {
    m->parallelMode = 1;
    m->SetNumTasks(tasks);
  }
}

bool in_batch_range(int32_t count) { return count >= 1 && count <= 2048; }

char* finish(RvXmlManager* m, int result, bool import) {
  char* message = nullptr;
  if (result == 0) {
    if (m->verbosity >= 1) m->VerboseReport();
    message = new_message(
        sts_format("%s\n\"%s\" has been %s.\n",
                   import ? "XML Data loading completed." : "XML Data exporting completed.",
                   m->dataFile.c_str(), import ? "loaded" : "created"));
  } else {
    message = Xml_FailureMessage(m);
  }
  Xml_CleanupContext(m);
  return message;
}

char* missing(const char* what) {
  Xml_Signal(RVXML_NULLPOINTER);
  return new_message(sts_format("%s must be given\n", what));
}

}  // namespace

char* Xml_FailureMessage(const RvXmlManager* m) {
  const bool exporting = m->operation == RvXmlManager::kExport;
  const std::string committed = exporting ? "" : Xml_CommittedReport(*m, false);
  const std::string outcome =
      committed.empty()
          ? sts_format("\"%s\" has not been %s.", m->dataFile, exporting ? "created" : "loaded")
          : sts_format("\"%s\" has been loaded in part.\n%s", m->dataFile, committed);
  return new_message(
      sts_format("\"%s\" : %s\n%s\n%s", m->dataFile.c_str(), RvXMLError(),
                 exporting ? "XML Data Export failed.\n" : "XML Data Import failed.\n", outcome));
}

std::string Xml_CommittedReport(const RvXmlManager& m, bool resumable) {
  const XmlCommitted& c = m.committed;
  if (!c.any()) return {};
  std::string text;
  const bool kept = c.objects + c.deleted + c.relationships > 0;
  if (resumable) {
    // Objects refused after the last phase leave a subscription that took the whole document.
    const char* resumes = m.refusedObjects != 0
                              ? "the subscriber holds this snapshot, which the next one follows"
                              : "subscribing to the same document again resumes the "
                                "subscription without copying any object twice";
    if (kept) {
      std::string done = sts_format("%u objects were copied", c.objects);
      if (c.deleted) done += sts_format(" and %u deleted", c.deleted);
      if (c.relationships) done += sts_format(", and the relationships of %u set", c.relationships);
      text = sts_format("%s%s before the failure; they stay, and %s.\n",
                        c.unanswered ? "At least " : "", done, resumes);
    }
    if (c.unanswered) {
      text += sts_format(
          "Whether the last %u objects sent were committed is not known: the "
          "connection was lost before their commit answered%s%s.\n",
          c.unansweredObjects, kept ? "" : "; ", kept ? "" : resumes);
    }
    return text;
  }
  if (kept) {
    text = sts_format("%u top-level objects were committed before the failure", c.objects);
    if (c.deleted) text += sts_format(", %u objects deleted", c.deleted);
    if (c.relationships) text += sts_format(", the relationships of %u objects", c.relationships);
    if (!c.file.empty() && c.line) {
      text += sts_format(", the last of them read by line %u of %s", c.line, c.file);
    }
    text += ".\n";
  }
  if (c.unanswered) {
    text += sts_format("Whether the %u top-level objects%s", c.unansweredObjects,
                       kept ? " after them" : "");
    if (!c.unansweredFile.empty() && c.unansweredLastLine) {
      text += sts_format(", read by line %u of %s,", c.unansweredLastLine, c.unansweredFile);
    }
    text += " were committed is not known: the connection was lost before their commit answered.\n";
  }
  return text;
}

}  // namespace rv

using namespace rv;

char* RvXMLImportFullDatabase(const char* host, const char* database, const char* user,
                              const char* password, const char* log_file, const char* data_file,
                              const char* origin_namespace, const char* namespace_,
                              uint32_t num_tasks, int32_t parse_count,
                              uint32_t objects_per_transaction) {
  if (!database) return missing("The database");
  if (!data_file) return missing("The data file");
  auto m = new_manager(host, database, user, log_file, data_file);
  m->operation = RvXmlManager::kImport;
  m->commitMode = 1;
  if (objects_per_transaction) m->objectsPerTransaction = objects_per_transaction;
  if (origin_namespace) m->originNamespace = origin_namespace;
  if (namespace_) m->namespace_ = namespace_;
  set_tasks(m.get(), num_tasks);
  if (in_batch_range(parse_count)) m->parseCount = static_cast<uint32_t>(parse_count);
  const int result = Xml_RunImport(m.get(), user, password);
  return finish(m.get(), result, true);
}

namespace {

void export_options(RvXmlManager* m, int32_t prefetch_count, uint32_t max_file_size_mb,
                    uint32_t media_inline, uint32_t buffered_io) {
  m->operation = RvXmlManager::kExport;
  m->splitCount = 0xFFFFFFFF;
  m->maxFileSizeMB = max_file_size_mb;
  m->mediaInline = media_inline;
  m->bufferedIO = buffered_io;
  m->mediaThreshold = 0;
  if (in_batch_range(prefetch_count)) m->prefetchCount = static_cast<uint32_t>(prefetch_count);
}

}  // namespace

char* RvXMLExportFullDatabase(const char* host, const char* database, const char* user,
                              const char* password, const char* log_file, const char* data_file,
                              const char* namespace_, uint32_t num_tasks, int32_t prefetch_count,
                              uint32_t max_file_size_mb, uint32_t media_inline,
                              uint32_t buffered_io) {
  if (!database) return missing("The database");
  if (!data_file) return missing("The data file");
  auto m = new_manager(host, database, user, log_file, data_file);
  export_options(m.get(), prefetch_count, max_file_size_mb, media_inline, buffered_io);
  m->operationKind = RvXmlManager::kExportDatabase;
  m->SetOidMode(XmlOidMode::kOid);
  if (namespace_) m->namespace_ = namespace_;
  set_tasks(m.get(), num_tasks);
  const int result = Xml_RunExport(m.get(), user, password);
  return finish(m.get(), result, false);
}

char* RvXMLExportObjectList(const char* host, const char* database, const char* user,
                            const char* password, const char* log_file, uint32_t count,
                            const uint32_t* oids, const char* data_file, int32_t prefetch_count,
                            uint32_t max_file_size_mb, uint32_t media_inline,
                            uint32_t buffered_io) {
  if (!database) return missing("The database");
  if (!data_file) return missing("The data file");
  if (count > 0 && !oids) return missing("The oids");
  auto m = new_manager(host, database, user, log_file, data_file);
  export_options(m.get(), prefetch_count, max_file_size_mb, media_inline, buffered_io);
  m->operationKind = RvXmlManager::kExportOidList;
  m->oids.assign(oids, oids + count);
  const int result = Xml_RunExport(m.get(), user, password);
  return finish(m.get(), result, false);
}

char* RvXMLExportObjectSelection(const char* host, const char* database, const char* user,
                                 const char* password, const char* log_file,
                                 const char* select_statement, const char* data_file,
                                 int32_t prefetch_count, uint32_t max_file_size_mb,
                                 uint32_t media_inline, uint32_t buffered_io) {
  if (!database) return missing("The database");
  if (!data_file) return missing("The data file");
  if (!select_statement) return missing("The SELECT statement");
  auto m = new_manager(host, database, user, log_file, data_file);
  export_options(m.get(), prefetch_count, max_file_size_mb, media_inline, buffered_io);
  m->operationKind = RvXmlManager::kExportSelection;
  m->sqlStatement = select_statement;
  const int result = Xml_RunExport(m.get(), user, password);
  return finish(m.get(), result, false);
}
