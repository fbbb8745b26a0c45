// The exported calls that write objects into memory and load whole documents or batches: pointer
// checks and the run state around the writer and the loader.

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ravonel/xml.h"
#include "xml/batch/parsed_batch.h"
#include "xml/batch/prefetch.h"
#include "xml/load/loader.h"
#include "xml/oids/oid_table.h"
#include "xml/output/output.h"
#include "xml/parse/input_stream.h"
#include "xml/run/client_calls.h"
#include "xml/status/status.h"
#include "xml/writer/writer.h"

using namespace rv;

namespace {

// Turns calls made with raw pointers into work for the writer and the loader, and copies the
// results back out. The exports meet in export_to_memory, reached through one wrapper for a
// caller's buffer and another for a growing one. Whole-document imports share import_document,
// which makes a fresh run, parses, settles undefined references and then hands out OIDs and
// counts. The batch calls instead keep their state in the stream's run, so a batch is parsed,
// sorted if wanted, stored and freed through the same stream.
RvXMLSTS null_pointer() { return Xml_Signal(RVXML_NULLPOINTER); }

// Closes the output whatever the export returned, so a failure does not leave it open. `length` is
// passed to the opening and set at the end from what was buffered, after a failed export too; a
// failed opening returns before that.
RvXMLSTS export_to_memory(RvContext context, uint64_t* length, char** location, XmlOutputKind kind,
                          uint32_t count, const uint32_t* oids) {
  XmlOutput out;
  XML_TRY(Xml_OpenOutput(&out, static_cast<uint32_t>(kind), nullptr, 0, location, length));
  XmlExportOptions options{};
  options.mediaInline = 1;
  options.workingDirectory = ".";
  const RvXMLSTS status = RvXML_FExportNumObjects(context, &out, count, oids, nullptr, &options, 0);
  Xml_CloseOutput(&out);
  *length = out.buffered;
  return status;
}

// `*length` goes in as the size of the buffer and comes out as the length the output reports, on
// failure as well. `location` is a local copy because the opening takes a pointer to a pointer.
RvXMLSTS fixed_export(RvContext context, uint64_t* length, char* buffer, uint32_t count,
                      const uint32_t* oids) {
  if (!length || !buffer || !oids) return null_pointer();
  char* location = buffer;
  uint64_t size = *length;
  const RvXMLSTS status =
      export_to_memory(context, &size, &location, XmlOutputKind::kFixedBuffer, count, oids);
  *length = size;
  return status;
}

// Takes no size from the caller: `*length` is purely a result here, and is zeroed together with
// `*buffer` once the pointers are checked.
RvXMLSTS growable_export(RvContext context, uint64_t* length, char** buffer, uint32_t count,
                         const uint32_t* oids) {
  if (!length || !buffer || !oids) return null_pointer();
  *length = 0;
  *buffer = nullptr;
  uint64_t size = 0;
  const RvXMLSTS status =
      export_to_memory(context, &size, buffer, XmlOutputKind::kGrowableBuffer, count, oids);
  *length = size;
  return status;
}

// At least `count` arguments must follow, each a 32-bit unsigned integer, as va_arg can check
// neither. The caller starts the va_list, and after this call may do nothing with it but end it.
std::vector<uint32_t> variadic_oids(uint32_t count, va_list arguments) {
  std::vector<uint32_t> oids(count);
  for (uint32_t& oid : oids) oid = va_arg(arguments, uint32_t);
  return oids;
}

// Where a whole-document import puts what it stored.
struct OidsOut {
  // With a fixed array this is read as the capacity and then overwritten with the run's count;
  // with a new array it is only written.
  uint32_t* numParsed;
  uint32_t* numCreated;
  uint32_t* parsedArray = nullptr;  // a fixed array of *numParsed entries
  uint32_t* createdArray = nullptr;
  uint32_t** parsedLocation = nullptr;  // or a new one
  uint32_t** createdLocation = nullptr;

  bool keep_parsed() const { return parsedArray || parsedLocation; }
  bool keep_created() const { return createdArray || createdLocation; }
};

// Serves both forms of result. A fixed array that is too small gets nothing: with room for 2 and 3
// OIDs to give, the call fails before copying. A new array comes from malloc and passes to the
// caller; when there are no OIDs its location is set to null and the call still succeeds.
RvXMLSTS copy_oids(const std::vector<RvOid>& oids, uint32_t* capacity, uint32_t* array,
                   uint32_t** location, const char* too_small) {
  if (array) {
    if (*capacity < oids.size()) return Xml_Signal(RVXML_NOTENOUGHSPACE, too_small);
    std::copy(oids.begin(), oids.end(), array);
  }
  if (location) {
    *location = nullptr;
    if (!oids.empty()) {
      *location = static_cast<uint32_t*>(malloc(oids.size() * sizeof(uint32_t)));
      if (!*location) return Xml_Signal(RVXML_NOTENOUGHSPACE, "No more memory");
      std::copy(oids.begin(), oids.end(), *location);
    }
  }
  return RVXML_SUCCESS;
}

RvXMLSTS give_oids(const RvXmlLibManager& run, const OidsOut& out) {
  XML_TRY(copy_oids(run.storedOids, out.numParsed, out.parsedArray, out.parsedLocation,
                    "Cannot copy the OIDs of all the parsed objects"));
  XML_TRY(copy_oids(run.createdOids, out.numCreated, out.createdArray, out.createdLocation,
                    "Cannot copy the OIDs of all the created objects"));
  // Written last, because until the copies are done these variables hold the capacities. The
  // values come from the run's counters and not from the list lengths, so a caller may ask for
  // counts without any array.
  if (out.numParsed) *out.numParsed = run.parsedCount;
  if (out.numCreated) *out.numCreated = run.createdCount;
  return RVXML_SUCCESS;
}

// One record a thread, so that imports running at the same time on different threads do not
// overwrite each other's.
thread_local XmlUndefinedReferences last_document_undefined_references;

// `parse` supplies the reading and is given the run and the parse context. A failing step ends the
// import at once, so OIDs and counts are handed out only after parsing and settling have
// succeeded.
template <class Parse>
RvXMLSTS import_document(RvContext context, const OidsOut& out, uint32_t update_mode,
                         const char* media_directory, const char* origin_namespace,
                         const char* namespace_, Parse parse) {
  // A wanted list needs its count, either as the capacity to check against or to tell the length
  // of the new array.
  if ((out.keep_parsed() && !out.numParsed) || (out.keep_created() && !out.numCreated)) {
    return null_pointer();
  }
  RvXmlLibManager run;
  run.InitImport(context, RvXmlLibManager::kExportedImport, out.keep_parsed(), out.keep_created());
  run.SetImportOptions(update_mode, media_directory, origin_namespace, namespace_, 0, nullptr, 0,
                       0);
  XmlParseContext parse_context;
  parse_context.oidTableAllowed = 1;
  // Emptied before parsing, so that a failed import does not leave the record of an earlier one
  // behind.
  last_document_undefined_references = {};
  XML_TRY(parse(run, parse_context));
  XmlUndefinedReferences undefined;
  if (parse_context.oidTable) {
    XML_TRY(Xml_SettleUndefinedReferences(context, *parse_context.oidTable, undefined));
  }
  XML_TRY(give_oids(run, out));
  // The import succeeds, and its message tells of the objects made without values or left out.
  const std::string said = undefined.Text();
  // The text is built before this move, which leaves `undefined` without dependable contents.
  last_document_undefined_references = std::move(undefined);
  if (!said.empty()) Xml_GetThreadErrorContext().message = said;
  return RVXML_SUCCESS;
}

RvXMLSTS text_import(RvContext context, const OidsOut& out, const char* text,
                     uint32_t update_mode) {
  if (!text) return null_pointer();
  return import_document(context, out, update_mode, nullptr, nullptr, nullptr,
                         [&](RvXmlLibManager& run, XmlParseContext& parse_context) {
                           uint32_t line = 0;
                           return Xml_ParseDocumentString(run, parse_context, text, Xml_LoadObject,
                                                          &line);
                         });
}

RvXMLSTS file_import(RvContext context, const OidsOut& out, FILE* file, uint32_t update_mode,
                     const char* media_directory, const char* origin_namespace,
                     const char* namespace_, uint32_t* error_line) {
  if (!file || !media_directory) return null_pointer();
  return import_document(context, out, update_mode, media_directory, origin_namespace, namespace_,
                         [&](RvXmlLibManager& run, XmlParseContext& parse_context) {
                           uint32_t line = 0;
                           const RvXMLSTS status = Xml_ParseDocumentFile(run, parse_context, file,
                                                                         Xml_LoadObject, &line);
                           // A line is given for invalid XML alone. After success or any other
                           // failure the caller reads 0, and not a line that marks no error.
                           if (error_line) *error_line = status == RVXML_INVALXML ? line : 0;
                           return status;
                         });
}

}  // namespace

namespace rv {

// Refers to the calling thread's own record, which that thread's next whole-document import
// empties and may refill. Copy it to keep it longer.
const XmlUndefinedReferences& Xml_LastDocumentUndefinedReferences() {
  return last_document_undefined_references;
}

std::string Xml_UndefinedReferencesText(uint32_t count) {
  return std::to_string(count) +
         " object(s) named by references were not defined in the document; they were created "
         "without values";
}

}  // namespace rv

RvXMLSTS RvXML_ExportNumObjects(RvContext context, uint64_t* length, char* buffer, uint32_t count,
                                const uint32_t* oids) {
  return fixed_export(context, length, buffer, count, oids);
}

RvXMLSTS RvXML_MExportNumObjects(RvContext context, uint64_t* length, char** buffer, uint32_t count,
                                 const uint32_t* oids) {
  return growable_export(context, length, buffer, count, oids);
}

RvXMLSTS RvXML_ExportObject(RvContext context, uint64_t* length, char* buffer, uint32_t oid) {
  // The parameter's address serves as an array of one, valid for the length of the call.
  return fixed_export(context, length, buffer, 1, &oid);
}

RvXMLSTS RvXML_MExportObject(RvContext context, uint64_t* length, char** buffer, uint32_t oid) {
  return growable_export(context, length, buffer, 1, &oid);
}

RvXMLSTS RvXML_ExportObjects(RvContext context, uint64_t* length, char* buffer, uint32_t count,
                             ...) {
  va_list arguments;
  va_start(arguments, count);
  const std::vector<uint32_t> oids = variadic_oids(count, arguments);
  va_end(arguments);
  return fixed_export(context, length, buffer, count, oids.data());
}

RvXMLSTS RvXML_MExportObjects(RvContext context, uint64_t* length, char** buffer, uint32_t count,
                              ...) {
  va_list arguments;
  va_start(arguments, count);
  const std::vector<uint32_t> oids = variadic_oids(count, arguments);
  va_end(arguments);
  return growable_export(context, length, buffer, count, oids.data());
}

RvXMLSTS RvXMLImportXML(RvContext context, uint32_t* num_parsed, uint32_t* num_created,
                        uint32_t* parsed_oids, uint32_t* created_oids, const char* xml_text,
                        uint32_t update_mode) {
  const OidsOut out{num_parsed, num_created, parsed_oids, created_oids};
  return text_import(context, out, xml_text, update_mode);
}

RvXMLSTS RvXMLMImportXML(RvContext context, uint32_t* num_parsed, uint32_t* num_created,
                         uint32_t** parsed_oids, uint32_t** created_oids, const char* xml_text,
                         uint32_t update_mode) {
  // The two nulls pass over the fixed arrays, so the last two arguments land in the location
  // fields and new arrays are made.
  const OidsOut out{num_parsed, num_created, nullptr, nullptr, parsed_oids, created_oids};
  return text_import(context, out, xml_text, update_mode);
}

RvXMLSTS RvXMLFImportXML(RvContext context, uint32_t* num_parsed, uint32_t* num_created,
                         uint32_t* parsed_oids, uint32_t* created_oids, FILE* file,
                         uint32_t update_mode, const char* media_directory,
                         const char* origin_namespace, const char* namespace_,
                         uint32_t* error_line) {
  const OidsOut out{num_parsed, num_created, parsed_oids, created_oids};
  return file_import(context, out, file, update_mode, media_directory, origin_namespace, namespace_,
                     error_line);
}

RvXMLSTS RvXMLMFImportXML(RvContext context, uint32_t* num_parsed, uint32_t* num_created,
                          uint32_t** parsed_oids, uint32_t** created_oids, FILE* file,
                          uint32_t update_mode, const char* media_directory,
                          const char* origin_namespace, const char* namespace_) {
  const OidsOut out{num_parsed, num_created, nullptr, nullptr, parsed_oids, created_oids};
  return file_import(context, out, file, update_mode, media_directory, origin_namespace, namespace_,
                     nullptr);
}

RvXMLSTS RvXMLParseNObjects(XmlInputStream* stream, RvContext context, uint32_t n, uint32_t* line,
                            uint32_t* error_line) {
  if (!stream) return Xml_Signal(RVXML_INVALSTREAM);
  // Sets up the stream's own run for parsing with neither OID list kept; whether to keep them is
  // decided by the store call.
  stream->run().InitImport(context, RvXmlLibManager::kBatchParse, false, false);
  uint32_t reached = 0;
  uint32_t failed_at = 0;
  // Local variables take both lines, so either pointer may be null, and the lines are reported
  // after a failed parse as well.
  const RvXMLSTS status = Xml_ParseNObjects(stream, n, &reached, &failed_at);
  if (line) *line = reached;
  if (error_line) *error_line = failed_at;
  // Any other succeeding status is folded into RVXML_SUCCESS, so callers can compare with that one
  // value.
  return succeeded(status) ? RVXML_SUCCESS : status;
}

RvXMLSTS RvXMLSortParsedNObjects(XmlInputStream* stream) {
  if (!stream) return Xml_Signal(RVXML_INVALSTREAM);
  Xml_SortParsedBatch(stream->run());
  return RVXML_SUCCESS;
}

RvXMLSTS RvXMLStoreParsedNObjects(XmlInputStream* stream, RvContext context, uint32_t* num_parsed,
                                  uint32_t* parsed_oids, uint32_t* num_created,
                                  uint32_t* created_oids, uint32_t* created, uint32_t* read_from_db,
                                  uint32_t* deleted, uint32_t* load_calls, uint32_t* media_files,
                                  uint64_t* media_bytes, uint32_t update_mode,
                                  const char* media_directory, const char* origin_namespace,
                                  const char* namespace_, uint32_t store_mode, uint32_t force_flags,
                                  const char* log_file, uint32_t task_number, uint32_t verbosity) {
  if ((parsed_oids && !num_parsed) || (created_oids && !num_created)) return null_pointer();
  if (!stream) return Xml_Signal(RVXML_INVALSTREAM);
  RvXmlLibManager& run = stream->run();
  run.SetUpStore(context, parsed_oids != nullptr, created_oids != nullptr);
  run.SetImportOptions(update_mode, media_directory, origin_namespace, namespace_, force_flags,
                       log_file, task_number, verbosity);
  // The counters belong to the run, which outlives one batch, so they are noted here and the
  // differences reported below: 40 objects created before the store and 55 after it give 15.
  const uint32_t objects_created = run.objectsCreated;
  const uint32_t objects_read = run.objectsReadFromDb;
  const uint32_t objects_removed = run.objectsRemoved;
  const uint32_t calls = run.loadCalls;
  const uint32_t files = run.mediaFilesLoaded;
  const uint64_t bytes = run.mediaBytesLoaded;
  XML_TRY(Xml_StoreParsedBatch(run, stream->context(), store_mode));
  const OidsOut out{num_parsed, num_created, parsed_oids, created_oids};
  // A failed store, or a result array that is too small, returns before any of the differences
  // below is written.
  XML_TRY(give_oids(run, out));
  if (created) *created = run.objectsCreated - objects_created;
  if (read_from_db) *read_from_db = run.objectsReadFromDb - objects_read;
  if (deleted) *deleted = run.objectsRemoved - objects_removed;
  if (load_calls) *load_calls = run.loadCalls - calls;
  if (media_files) *media_files = run.mediaFilesLoaded - files;
  if (media_bytes) *media_bytes = run.mediaBytesLoaded - bytes;
  // Emptied once handed out, so that these OIDs are not given again with the next batch.
  run.storedOids.clear();
  run.createdOids.clear();
  return RVXML_SUCCESS;
}

RvXMLSTS RvXMLFreeParsedNObjects(XmlInputStream* stream) {
  if (!stream) return Xml_Signal(RVXML_INVALSTREAM);
  Xml_FreeParsedBatch(stream->run());
  return RVXML_SUCCESS;
}

RvXMLSTS RvXMLGetParsedObjectsCount(XmlInputStream* stream, uint32_t* parsed, uint32_t* created,
                                    uint32_t* relationships_followed, uint32_t* looked_up,
                                    uint32_t* batch_parsed) {
  if (!stream) return Xml_Signal(RVXML_INVALSTREAM);
  // Gives the run's counters as they stand, where the store call gives differences for some of its
  // own. A null pointer skips its counter.
  const RvXmlLibManager& run = stream->run();
  if (parsed) *parsed = run.parsedCount;
  if (created) *created = run.createdCount;
  if (relationships_followed) *relationships_followed = run.relationshipsFollowed;
  if (looked_up) *looked_up = run.objectsLookedUp;
  if (batch_parsed) *batch_parsed = run.batchParsed;
  return RVXML_SUCCESS;
}
