// The working state of one import or export as the library's code sees it: the client context,
// the options of the run and the counters kept while objects are read and stored.
//
// A state belongs to one thread. Each input stream has one; streams that share a parse context
// share it too.

#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ravonel/ravonel.h"
#include "ravonel/xml.h"
#include "runtime/files.h"
#include "xml/output/output.h"
#include "xml/run/oid_mode.h"
#include "xml/values/parse_node.h"

namespace rv {

// How the loader stores the string values of a document.
enum class XmlStringMode : uint32_t {
  kEightBit = 1,  // as 8-bit text; documents of version 1
  kUtf16 = 2,     // as UTF-16 converted from the text
};

// A set of oids: the writer's record of which side of each relationship it writes. The tasks of a
// parallel export share one.
class RvXmlOidList {
 public:
  bool Contains(RvOid oid) const {
    std::lock_guard lock(mutex_);
    return oids_.contains(oid);
  }
  void Add(RvOid oid) {
    std::lock_guard lock(mutex_);
    oids_.insert(oid);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_set<RvOid> oids_;
};

// Whether a class of full name `class_name` lies in namespace `name_space`: the name is the
// namespace, a "." and more (case is not significant). Every class lies in an empty namespace.
bool Xml_InNamespace(std::string_view class_name, std::string_view name_space);

// What the writer knows of an attribute, asked once a run.
struct XmlAttributeInfo {
  std::string name;  // its RvName
  RvTypeCode type = 0;
  uint32_t precision = 0;
  uint32_t scale = 0;
  int32_t encoding = -1;  // of its strings, asked when first needed
};

class RvXmlExportRules;
struct XmlClassStats;

// The segment numbering of one export, shared by its tasks: the counter, the file names and the
// index document that lists every segment.
struct XmlSegmentGroup {
  uint32_t maxSizeMB = 0;  // 0: no limit
  std::string prefix;
  XmlOutput* index = nullptr;
  uint32_t counter = 0;
  // The segment files that the group's opens created, each removed when the export fails.
  std::vector<rv::ExportedPath> created;
  std::mutex mutex;  // the counter, the index output and `created`
};

class RvXmlLibManager {
 public:
  RvXmlLibManager() = default;
  RvXmlLibManager(const RvXmlLibManager&) = delete;
  RvXmlLibManager& operator=(const RvXmlLibManager&) = delete;
  virtual ~RvXmlLibManager() = default;

  // What a run does: the value of `runKind`.
  enum RunKind : uint32_t {
    kDatabaseExport = 1,
    kObjectListExport = 3,
    kExportedImport = 4,  // an import by the exported import functions
    kBatchParse = 5,      // a batch parse and store
    kFullSnapshot = 6,
    kIncrementSnapshot = 7,
  };
  bool IsSnapshot() const { return runKind == kFullSnapshot || runKind == kIncrementSnapshot; }

  // The document's processing instruction gives its version; version 1 stores 8-bit strings.
  void SetDocumentStringMode(uint32_t version);

  // The class name under which an imported object is stored: without a leading origin namespace
  // and its ".", and with the destination namespace in front.
  std::string MapClassName(std::string_view class_name) const;

  uint32_t verbosity = 0;
  uint32_t documentStringMode = 2;
  XmlStringMode stringMode = XmlStringMode::kUtf16;
  RvContext context = nullptr;  // not owned
  uint32_t runKind = 0;         // a RunKind

  uint32_t parsedCount = 0;   // top-level objects parsed
  uint32_t createdCount = 0;  // of those, the new ones
  uint32_t relationshipsFollowed = 0;

  std::optional<std::string> namespace_;       // import: destination namespace
  std::optional<std::string> originNamespace;  // import: namespace removed from class names

  // The parsed batch: the chain of each top-level object parsed by the last Xml_ParseNObjects.
  std::vector<ParseChain> parsedBatch;
  uint32_t batchParsed = 0;
  // The line of the start tag of the object whose store failed last; 0 when no object was at fault.
  uint32_t faultLine = 0;

  // The database oids that the parsed batch refers to, loaded before it is stored.
  void AddPrefetchOid(RvOid oid) { prefetchSet.insert(oid); }
  const std::vector<RvOid>& GetPrefetchOids();
  uint32_t GetPrefetchCount() { return static_cast<uint32_t>(GetPrefetchOids().size()); }
  void ClearPrefetchOids();

  std::unordered_set<RvOid> prefetchSet;
  std::vector<RvOid> prefetchOids;  // the set's oids, made when asked for
  uint32_t objectsReadFromDb = 0;
  uint32_t loadCalls = 0;  // prefetch passes that loaded objects
  uint32_t taskIndex = 0;
  std::optional<std::string> logFile;  // where INFO lines go; standard output when absent

  // -- The loader's options and counters (the object loader and attribute conversion).

  // Starts an import of `run_kind` on `client`: clears the parse counters and the store's.
  void InitImport(RvContext client, uint32_t run_kind, bool keep_stored, bool keep_created);
  // Sets the options of a store; the directory defaults to the current one.
  void SetImportOptions(uint32_t update_mode, const char* directory, const char* origin_namespace,
                        const char* destination_namespace, uint32_t force_flags,
                        const char* log_file, uint32_t task_number, uint32_t verbosity_level);
  // Clears the counters of a store and says which oid lists are kept.
  void SetUpStore(RvContext client, bool keep_stored, bool keep_created);

  void AddStoredOid(RvOid oid);
  void AddStoredAndCreatedOid(RvOid oid);

  // The 512 KB buffer of media values, made on first use.
  std::vector<uint8_t>& GetMediaBuffer();

  std::string workingDirectory = ".";  // base of media files
  uint32_t updateMode = 0;             // objects found by primary key are updated
  uint32_t forceFlags = 0;             // 0x200: media and byte segments are not loaded

  uint32_t objectsLookedUp = 0;
  uint32_t objectsCreated = 0;
  uint32_t objectsRemoved = 0;
  uint32_t mediaFilesLoaded = 0;
  uint64_t mediaBytesLoaded = 0;

  bool keepStoredOids = false;
  bool keepCreatedOids = false;
  std::vector<RvOid> storedOids;  // kept only when asked for; the counts grow in any case
  std::vector<RvOid> createdOids;
  uint32_t storedOidCount = 0;
  uint32_t createdOidCount = 0;
  uint32_t preallocationCount = 0;

  // Schema lookups of the run: basic types, precision and scale, and the attribute's encoding.
  std::unordered_map<RvOid, XmlAttributeInfo> attributeInfo;

  // -- The writer's options and counters (the document writer).

  uint32_t oidMode = 1;  // an XmlOidMode
  XmlOidMode GetOidMode() const { return static_cast<XmlOidMode>(oidMode); }
  // Whether the objects written carry their oids.
  bool WritesOids() const {
    return GetOidMode() == XmlOidMode::kOid || GetOidMode() == XmlOidMode::kXsrOid;
  }
  // The XML attribute of a written object's oid.
  const char* OidAttribute() const {
    return GetOidMode() == XmlOidMode::kXsrOid ? "xsrOid" : "oid";
  }
  uint32_t fullExport = 0;
  std::string fromVersion;
  std::string toVersion;
  uint32_t versionTime = 0;
  std::optional<std::string> dbQualifiedName;
  std::optional<std::string> databaseName;
  uint32_t writeEveryRelationship = 1;
  uint32_t mediaInline = 1;
  uint32_t mediaThreshold = 0;  // media values up to this size stay inline
  uint32_t continueOnError = 0;
  uint32_t presetObjectCount = 0;

  uint32_t attributePartsInserted = 0;
  uint32_t relationshipPartsInserted = 0;
  uint32_t attributePartsUpdated = 0;
  uint32_t relationshipPartsUpdated = 0;
  uint32_t objectsDeleted = 0;
  uint32_t objectsWritten = 0;  // objects and references
  uint32_t mediaFilesWritten = 0;
  uint64_t mediaBytesWritten = 0;
  uint64_t mediaValues = 0;  // media values expected
  uint32_t mediaFanOut = 0;

  // Which relationships the writer writes from this side; shared by the tasks of one export.
  std::shared_ptr<RvXmlOidList> relWrittenHere;
  std::shared_ptr<RvXmlOidList> relSkipped;
  std::shared_ptr<RvXmlOidList> relUnbounded;

  const RvXmlExportRules* rules = nullptr;  // not owned; null without export rules
  std::vector<RvOid> successorOids;         // successors gathered for one fetch of their classes
  std::unordered_map<RvOid, std::string> classTags;  // the tag of each class's objects
  std::unordered_map<RvOid, RvOid> keyAttributes;    // of each class; 0 when it has none

  // -- A whole-database export by tasks (the segmented and parallel export).

  // Sets up the coordinating state of a task export: the export of kind `run_kind` with
  // `oid_mode`, whole class extents, each relationship written from one side; a new segment group
  // of `max_size_mb`, `segment_prefix` and `index_output` (null until Xml_SetSharedOutput gives
  // it); the namespace exported; `prefetch_count` objects a batch; the split settings; `tasks`.
  void InitTaskExport(RvContext client, uint32_t run_kind, const char* from_version,
                      const char* to_version, uint32_t version_time, uint32_t oid_mode,
                      uint32_t media_inline, const char* directory, uint32_t media_threshold,
                      const char* db_qualified_name, const char* name_space,
                      const char* segment_prefix, uint32_t max_size_mb, XmlOutput* index_output,
                      uint32_t prefetch_count, uint32_t split_count, uint32_t split_flag,
                      uint32_t tasks, const char* log_file, uint32_t verbosity_level,
                      uint32_t continue_on_error);

  std::shared_ptr<XmlSegmentGroup> segmentGroup;  // shared by the tasks of the export
  // What the export made of the media tree; shared by its tasks, handed to the document's output.
  std::shared_ptr<XmlMadeMedia> madeMedia = std::make_shared<XmlMadeMedia>();
  uint32_t batchCapacity = 0;        // objects fetched a batch
  uint32_t splitCount = 0xFFFFFFFF;  // instances a task share; all: no split
  uint32_t splitRelationships = 0;   // attributes and relationships in apart segments
  uint32_t numTasks = 0;
  // The classes of the export with their counts and the tasks' work; made by the first
  // statistics pass and shared by the tasks.
  std::shared_ptr<XmlClassStats> classStats;

  uint32_t expectedObjects = 0;  // object count announced by the document
  // Snapshot mode: classes without an earlier copy of any publisher's object (RvXmlManager).
  std::shared_ptr<const std::unordered_set<RvOid>> emptyClasses;
  uint32_t errorLine = 0;    // line of the syntax error met by the last Xml_ParseNObjects
  uint32_t currentLine = 0;  // line reached by the last Xml_ParseNObjects

 private:
  std::vector<uint8_t> mediaBuffer_;
};

}  // namespace rv
