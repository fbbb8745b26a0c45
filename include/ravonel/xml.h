/* The XML interchange library, libravonelXML: reading and writing the XML data documents of a
 * database. A C++ interface over the client library; link with -lravonelXML -lravonel.
 *
 * Every call returns an RvXMLSTS (odd for success) and leaves its message with the calling thread,
 * where RvXMLError reads it. When a call into the client library failed, the status is
 * RVXML_RAVONEL_ERROR and RvXMLRAVONELError gives the client's own status.
 *
 * Reading a document object by object:
 *
 *   XmlInputStream* stream;
 *   RvXMLOpenInputFileStream(&stream, file);
 *   for (;;) {
 *     RvXMLObjElement* object = new RvXMLObjElement;
 *     RvXMLSTS status = RvXMLNextObjectRep(stream, object);
 *     if (status == RVXML_SUCCESS) use(object);
 *     RvXMLFreeObjectRep(object);
 *     if (status != RVXML_SUCCESS) break;   // RVXML_ENDOFSTREAM after the last object
 *   }
 *   RvXMLCloseInputStream(stream);
 *
 * Texts that the library returns are freed with RvXMLMFree. */
#ifndef RAVONEL_XML_H
#define RAVONEL_XML_H

#include <stdint.h>
#include <stdio.h>

#include "ravonel/types.h"
#include "ravonel/xml_status.h"

typedef uint32_t RvXMLSTS;

extern "C" {

/* The calling thread's last message; empty when it has none. Valid until the thread's next status.
 */
const char* RvXMLError();

/* The client status behind the thread's last RVXML_RAVONEL_ERROR; 0 when there was none. */
uint32_t RvXMLRAVONELError();

/* Frees what the library returned; null is accepted. RVXML_SUCCESS. */
RvXMLSTS RvXMLMFree(void* memory);
}

/* Records the message of `code` as the thread's last and returns `code`. With a non-zero
 * `with_arguments` the arguments fill the placeholders of the message, else they stay as written.
 */
RvXMLSTS RvXMLSignal(RvXMLSTS code);
RvXMLSTS RvXMLSignal(RvXMLSTS code, int with_arguments, ...);

/* The elements of one object read from a document, without regard to the schema.
 *
 * An element owns its name, its XML attributes, its value or relationship name and its children:
 * texts and pointer arrays are malloc blocks, elements and attributes are released with delete, so
 * deleting an object element frees its whole tree. A copy shares all of this with its original;
 * only one of the two may then be destroyed, and the other is unusable from then on. */

/* One name="value" of an element's start tag. */
class RvXMLAttribute {
 public:
  RvXMLAttribute();
  ~RvXMLAttribute();

  char* name;
  char* value;
};

class RvXMLElement {
 public:
  RvXMLElement();

  /* A new copy of the value that the element holds under `name`, or null. */
  virtual char* GetElementValue(const char* name) = 0;
  virtual ~RvXMLElement();

  char* name; /* the tag */
  uint32_t numAttributes;
  RvXMLAttribute** attributes; /* null when there are none */
};

/* One attribute of the object: the tag is the attribute's name. */
class RvXMLAttElement : public RvXMLElement {
 public:
  RvXMLAttElement();
  ~RvXMLAttElement() override;

  /* Its value (empty when it has none) when `name` is its own name, exactly; else null. */
  char* GetElementValue(const char* name) override;

  char* value;           /* the character data, or null when the element had none */
  uint32_t isPrimaryKey; /* 1 when the tag carried RvPrimaryKey="yes" */
};

class RvXMLObjElement;

/* One successor of the object: the tag is the successor's class. */
class RvXMLRelElement : public RvXMLElement {
 public:
  RvXMLRelElement();
  ~RvXMLRelElement() override;

  /* The successor's answer. */
  char* GetElementValue(const char* name) override;

  char* relationship; /* the RvRelationship attribute, else the tag */
  RvXMLObjElement* successor;
};

/* One object: the tag is its class. */
class RvXMLObjElement : public RvXMLElement {
 public:
  RvXMLObjElement();
  ~RvXMLObjElement() override;

  /* The first answer of its attribute elements, then of its relationship elements. */
  char* GetElementValue(const char* name) override;

  /* The name or the value of the one attribute element marked as the primary key; null unless
   * exactly one is. */
  char* GetPrimaryKeyElement();
  char* GetPrimaryKey();

  uint32_t numAttElements;
  uint32_t numRelElements;
  RvXMLAttElement** attElements; /* in document order; null when there are none */
  RvXMLRelElement** relElements;
};

/* What the processing instruction of a snapshot-replication document tells. Texts are copies that
 * the caller frees with RvXMLMFree. */
struct XsrDocumentHeader {
  void* xsrSettingsObject; /* the caller's; never touched */
  char* publisher;
  char snapshotType[16]; /* "full" or "increment" */
  char* timestamp;
  char* fromVersion;
  char* versionName;
  uint32_t versionNumber; /* the middle number of a name shaped RVXSR%08X_%08X_%08X */
  char* namespace_;
  uint32_t versionTime;
  uint32_t insertCount;
  uint32_t updateCount;
  uint32_t deleteCount;
};

/* An open document, read object by object. */
class XmlInputStream;

extern "C" {

/* Open a document held in an open file, which stays the caller's, or in a text, which must live as
 * long as the stream. The prolog is read now; an error in it is reported by the first read. */
RvXMLSTS RvXMLOpenInputFileStream(XmlInputStream** stream, FILE* file);
RvXMLSTS RvXMLOpenInputStringStream(XmlInputStream** stream, const char* text);
RvXMLSTS RvXMLCloseInputStream(XmlInputStream* stream);

/* Reads the next object into a freshly constructed element: RVXML_SUCCESS, RVXML_ENDOFSTREAM after
 * the last object, or RVXML_INVALXML with the line of a damaged document. */
RvXMLSTS RvXMLNextObjectRep(XmlInputStream* stream, RvXMLObjElement* element);
/* Deletes an element and its tree; null is accepted. */
RvXMLSTS RvXMLFreeObjectRep(RvXMLObjElement* element);

/* What the document is, by its rv_xml processing instruction: 0 a plain document, 1 an index
 * document, 2 an index document of attribute and relationship segments, 3 to 8 a segment document
 * (3 whole objects, 4 and 6 attributes inserted or updated, 5 and 7 relationships inserted or
 * updated, 8 deleted objects). */
RvXMLSTS RvXMLInputStreamType(XmlInputStream* stream, uint32_t* kind);
/* 1 when the document can be loaded in bulk. */
RvXMLSTS RvXMLInputSupportBulkMode(XmlInputStream* stream, uint32_t* flag);
/* The kind as above, or 9 and 10 for the index document of a full and of an increment snapshot,
 * and the document's snapshot-replication header. */
RvXMLSTS RvXMLInputSnapshotReplicationInfo(XmlInputStream* stream, uint32_t* kind,
                                           XsrDocumentHeader* header);
/* `target` reads on with the run state and parse context of `source`: its oid tables, its primary
 * keys and its counters. */
RvXMLSTS RvXMLShareParserContext(XmlInputStream* source, XmlInputStream* target);

/* Checks the syntax of a document type definition; its declarations are not kept. */
RvXMLSTS RvXMLImportDTD(const char* dtd);
RvXMLSTS RvXMLImportDTDFile(FILE* file);
}

/* Writing objects as a document.
 *
 * An output (XmlOutput) is opened and closed by the library's export runs. The options say how the
 * objects are written; the statistics say what was. */
struct XmlOutput;

struct XmlExportOptions {
  uint32_t reserved;
  uint32_t mediaInline;         /* 1: media values stay in the document */
  const char* workingDirectory; /* the document's directory, base of the media files; null "." */
  uint32_t mediaThreshold;      /* media values up to this many bytes stay in the document */
  const char* dbQualifiedName;  /* database@host, named in the header; may be null */
  const char* namespace_;       /* the namespace exported; may be null */
  const void* unused;
  const char* segmentPrefix;
  uint32_t maxFileSizeMB; /* 0: no limit */
  uint32_t prefetchCount;
  uint32_t splitCount;
  uint32_t splitRelationships;
  uint32_t outputMode;
  const char* rulesFile;    /* null: no export rules */
  uint32_t continueOnError; /* an object that cannot be read is reported on stderr and skipped */
  const char* logFile;
  uint32_t verbosity;
  const char* fromVersion;
  const char* toVersion;
  uint32_t versionTime;
};

struct XmlExportStats {
  uint32_t total; /* attribute parts inserted and updated, and objects deleted */
  uint32_t attributePartsInserted;
  uint32_t relationshipPartsInserted;
  uint32_t attributePartsUpdated;
  uint32_t relationshipPartsUpdated;
  uint32_t objectsDeleted;
  uint32_t objectsWritten; /* objects and references */
  uint32_t mediaFilesWritten;
  uint64_t mediaBytesWritten;
  RvTimestamp* schemaStart; /* filled when not null */
  RvTimestamp* schemaEnd;
};

extern "C" {
/* Writes one document of the `count` objects of `oids` to the open output, in the caller's
 * transaction or version access: with "oid" attributes when `with_oids`, else without identities
 * (references then name a key attribute of the successor). `stats` may be null. The output is
 * left open; a failure leaves the document unfinished. */
RvXMLSTS RvXML_FExportNumObjects(RvContext context, XmlOutput* output, uint32_t count,
                                 const uint32_t* oids, XmlExportStats* stats,
                                 const XmlExportOptions* options, uint32_t with_oids);
}

extern "C" {
/* The objects as a document without identities, media inline, into the caller's buffer of
 * `*length` bytes (RVXML_NOTENOUGHSPACE when it is too small) or, with M, into a new buffer that
 * the caller frees with RvXMLMFree. `*length` receives the text's length. */
RvXMLSTS RvXML_ExportNumObjects(RvContext context, uint64_t* length, char* buffer, uint32_t count,
                                const uint32_t* oids);
RvXMLSTS RvXML_MExportNumObjects(RvContext context, uint64_t* length, char** buffer, uint32_t count,
                                 const uint32_t* oids);
RvXMLSTS RvXML_ExportObject(RvContext context, uint64_t* length, char* buffer, uint32_t oid);
RvXMLSTS RvXML_MExportObject(RvContext context, uint64_t* length, char** buffer, uint32_t oid);
RvXMLSTS RvXML_ExportObjects(RvContext context, uint64_t* length, char* buffer, uint32_t count,
                             ...);
RvXMLSTS RvXML_MExportObjects(RvContext context, uint64_t* length, char** buffer, uint32_t count,
                              ...);

/* A whole document into the database, in the caller's transaction. `num_parsed` is the capacity
 * of `parsed_oids` on entry (when given) and the number of top-level objects read on return;
 * `num_created` likewise for the objects created. The M forms allocate the arrays. With
 * `update_mode` objects found by their primary key are updated. An object that a reference names
 * and the document never defines is created without values; when there are any, the import still
 * succeeds and RvXMLError says how many. */
RvXMLSTS RvXMLImportXML(RvContext context, uint32_t* num_parsed, uint32_t* num_created,
                        uint32_t* parsed_oids, uint32_t* created_oids, const char* xml_text,
                        uint32_t update_mode);
RvXMLSTS RvXMLMImportXML(RvContext context, uint32_t* num_parsed, uint32_t* num_created,
                         uint32_t** parsed_oids, uint32_t** created_oids, const char* xml_text,
                         uint32_t update_mode);
/* Media files are read below `media_directory`; class names lose a leading `origin_namespace` and
 * gain `namespace_`. */
RvXMLSTS RvXMLFImportXML(RvContext context, uint32_t* num_parsed, uint32_t* num_created,
                         uint32_t* parsed_oids, uint32_t* created_oids, FILE* file,
                         uint32_t update_mode, const char* media_directory,
                         const char* origin_namespace, const char* namespace_,
                         uint32_t* error_line);
RvXMLSTS RvXMLMFImportXML(RvContext context, uint32_t* num_parsed, uint32_t* num_created,
                          uint32_t** parsed_oids, uint32_t** created_oids, FILE* file,
                          uint32_t update_mode, const char* media_directory,
                          const char* origin_namespace, const char* namespace_);

/* A document in batches: parse up to `n` objects (RVXML_ENDOFSTREAM when none is left), sort them
 * by their primary keys, store them in the caller's transaction, free them. A batch may be stored
 * again after a rolled-back transaction. Store mode 1 loads nothing first, 3 the relationships of
 * the objects that the batch refers to, any other those objects whole. The counters receive what
 * this call added. */
RvXMLSTS RvXMLParseNObjects(XmlInputStream* stream, RvContext context, uint32_t n, uint32_t* line,
                            uint32_t* error_line);
RvXMLSTS RvXMLSortParsedNObjects(XmlInputStream* stream);
RvXMLSTS RvXMLStoreParsedNObjects(XmlInputStream* stream, RvContext context, uint32_t* num_parsed,
                                  uint32_t* parsed_oids, uint32_t* num_created,
                                  uint32_t* created_oids, uint32_t* created, uint32_t* read_from_db,
                                  uint32_t* deleted, uint32_t* load_calls, uint32_t* media_files,
                                  uint64_t* media_bytes, uint32_t update_mode,
                                  const char* media_directory, const char* origin_namespace,
                                  const char* namespace_, uint32_t store_mode, uint32_t force_flags,
                                  const char* log_file, uint32_t task_number, uint32_t verbosity);
RvXMLSTS RvXMLFreeParsedNObjects(XmlInputStream* stream);
RvXMLSTS RvXMLGetParsedObjectsCount(XmlInputStream* stream, uint32_t* parsed, uint32_t* created,
                                    uint32_t* relationships_followed, uint32_t* looked_up,
                                    uint32_t* batch_parsed);
}

extern "C" {
/* Whole runs for the administration console: each returns a new message, which the caller frees
 * with RvXMLMFree; a failure's details are also in RvXMLError. */
char* RvXMLImportFullDatabase(const char* host, const char* database, const char* user,
                              const char* password, const char* log_file, const char* data_file,
                              const char* origin_namespace, const char* namespace_,
                              uint32_t num_tasks, int32_t parse_count,
                              uint32_t objects_per_transaction);
char* RvXMLExportFullDatabase(const char* host, const char* database, const char* user,
                              const char* password, const char* log_file, const char* data_file,
                              const char* namespace_, uint32_t num_tasks, int32_t prefetch_count,
                              uint32_t max_file_size_mb, uint32_t media_inline,
                              uint32_t buffered_io);
char* RvXMLExportObjectList(const char* host, const char* database, const char* user,
                            const char* password, const char* log_file, uint32_t count,
                            const uint32_t* oids, const char* data_file, int32_t prefetch_count,
                            uint32_t max_file_size_mb, uint32_t media_inline, uint32_t buffered_io);
char* RvXMLExportObjectSelection(const char* host, const char* database, const char* user,
                                 const char* password, const char* log_file,
                                 const char* select_statement, const char* data_file,
                                 int32_t prefetch_count, uint32_t max_file_size_mb,
                                 uint32_t media_inline, uint32_t buffered_io);
}

#endif
