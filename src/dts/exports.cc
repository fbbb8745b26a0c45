// The exports of libravonelDTS: a manager filled from the arguments, without a command line.

#include "ravonel/dts.h"

#include <cstdlib>
#include <cstring>

#include "dts/loader.h"
#include "dts/manager.h"
#include "dts/messages.h"

namespace {

using rv::dts::DTSmanager;
using rv::dts::Operation;

void copy(std::optional<std::string>& field, const char* value) {
  if (value != nullptr) field = value;
}

char* give(std::string text) {
  if (text.size() >= rv::dts::kMessageBufferSize) text.resize(rv::dts::kMessageBufferSize - 1);
  char* result = static_cast<char*>(std::malloc(text.size() + 1));
  if (result != nullptr) std::memcpy(result, text.c_str(), text.size() + 1);
  return result;
}

// A call without its data file does nothing, and says so without the words of an earlier call.
char* refuse_without_file(Operation operation) {
  rv::dts::dts_set_message(rv::dts::kUsageError, "%s", "");
  if (operation == Operation::kExport)
    return give("Data Export failed.\n\nNo CSV file was given.\n");
  if (operation == Operation::kLink) {
    return give("Establishing Relationship failed.\n\nNo XRD file was given.\n");
  }
  return give("Data Import failed.\n\nNo CSV file was given.\n");
}

char* run_and_report(DTSmanager& manager) {
  std::string text;
  int status = manager.CheckFiles();
  if (status == 0) status = manager.LoadOptions();
  if (status == 0) status = manager.ProcessData();
  if (status != 0) {
    text = manager.FailureMessage();
    manager.Cleanup();
  } else {
    text = manager.CompletionMessage();
  }
  return give(std::move(text));
}

// The run's connection and files; false for a null file, which selects no operation.
bool prepare(DTSmanager& manager, const char* host, const char* database, const char* user,
             const char* password, const char* file, const char* options_file,
             Operation operation) {
  copy(manager.run.host, host);
  // A null database is an empty name, which the connection refuses as it refuses any name that
  // is not one.
  manager.run.database = database != nullptr ? database : "";
  copy(manager.run.user, user);
  copy(manager.run.password, password);
  copy(manager.run.options_path, options_file);
  manager.run.report = true;
  if (file == nullptr) return false;
  (operation == Operation::kLink ? manager.run.xrd_path : manager.run.csv_path) = file;
  manager.run.operation = operation;
  return true;
}

}  // namespace

extern "C" {

char* RvDTSImportDataFile(const char* host, const char* database, const char* user,
                          const char* password, const char* csv_file, const char* options_file,
                          const char* class_name) {
  DTSmanager manager;
  if (!prepare(manager, host, database, user, password, csv_file, options_file,
               Operation::kImport)) {
    return refuse_without_file(Operation::kImport);
  }
  copy(manager.options.import.className, class_name);
  // Streams that an earlier call closed are not reused.
  rv::dts::dts_reset_scanner_files();
  return run_and_report(manager);
}

char* RvDTSExportDataFile(const char* host, const char* database, const char* user,
                          const char* password, const char* csv_file, const char* options_file,
                          const char* select_statement) {
  DTSmanager manager;
  if (!prepare(manager, host, database, user, password, csv_file, options_file,
               Operation::kExport)) {
    return refuse_without_file(Operation::kExport);
  }
  copy(manager.options.export_.selectStatement, select_statement);
  return run_and_report(manager);
}

char* RvDTSEstablishRelationshipsFile(const char* host, const char* database, const char* user,
                                      const char* password, const char* xrd_file,
                                      const char* options_file) {
  DTSmanager manager;
  if (!prepare(manager, host, database, user, password, xrd_file, options_file, Operation::kLink)) {
    return refuse_without_file(Operation::kLink);
  }
  return run_and_report(manager);
}
}
