// The export of a list of objects: one document in the caller's transaction or version access.

#include <memory>

#include "xml/output/output.h"
#include "xml/rules/rules.h"
#include "xml/run/client_calls.h"
#include "xml/writer/writer.h"

namespace rv {

// Exports a list of objects as one document. RvXML_FExportNumObjects checks its arguments, loads
// the rules and fills a run through Xml_InitExport; export_objects then writes header,
// instruction, objects and container end, with the run as the shared state. Xml_InitExport sets
// the counters back and leaves run.rules alone, so the caller sets the rules after it. The
// counters are copied to the caller's statistics at the end of a successful export.
void Xml_InitExport(RvXmlLibManager& run, RvContext context, uint32_t run_kind,
                    const XmlExportOptions& options, uint32_t oid_mode, uint32_t full_export,
                    uint32_t preset_object_count, uint32_t write_every_relationship) {
  run.context = context;
  run.runKind = run_kind;
  run.oidMode = oid_mode;
  run.fullExport = full_export;
  run.presetObjectCount = preset_object_count;
  run.writeEveryRelationship = write_every_relationship;
  run.mediaInline = options.mediaInline;
  // A null or empty directory becomes ".", so that paths built as directory plus "/" stay relative
  // instead of starting at the root.
  run.workingDirectory =
      options.workingDirectory && *options.workingDirectory ? options.workingDirectory : ".";
  run.mediaThreshold = options.mediaThreshold;
  run.continueOnError = options.continueOnError;
  run.verbosity = options.verbosity;
  run.fromVersion = options.fromVersion ? options.fromVersion : "";
  run.toVersion = options.toVersion ? options.toVersion : "";
  run.versionTime = options.versionTime;
  // Keeps a null pointer apart from an empty string; the header writers test for the missing
  // value.
  auto optional = [](const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
  };
  run.logFile = optional(options.logFile);
  run.namespace_ = optional(options.namespace_);
  run.dbQualifiedName = optional(options.dbQualifiedName);
  run.databaseName = run.dbQualifiedName;
  // Cuts the name at the first "@": "sales@host1" gives "sales". Without one, find returns npos
  // and substr keeps the whole name.
  if (run.databaseName) run.databaseName = run.databaseName->substr(0, run.databaseName->find('@'));

  run.attributePartsInserted = run.relationshipPartsInserted = 0;
  run.attributePartsUpdated = run.relationshipPartsUpdated = 0;
  run.objectsDeleted = run.objectsWritten = run.mediaFilesWritten = 0;
  run.mediaBytesWritten = 0;
  run.mediaValues = 0;
  // 0 means that no media tree has been laid out; Xml_MediaFileName relies on this to pick its
  // fallback directory.
  run.mediaFanOut = 0;
  run.relWrittenHere.reset();
  run.relSkipped.reset();
  run.relUnbounded.reset();
  run.successorOids.clear();
}

void Xml_CopyExportStats(const RvXmlLibManager& run, XmlExportStats* stats) {
  if (!stats) return;
  // Counts attribute parts and deletions and leaves relationship parts out: 3 inserted, 2 updated
  // and 1 deleted give 6, however many relationship parts there were.
  stats->total = run.attributePartsInserted + run.attributePartsUpdated + run.objectsDeleted;
  stats->attributePartsInserted = run.attributePartsInserted;
  stats->relationshipPartsInserted = run.relationshipPartsInserted;
  stats->attributePartsUpdated = run.attributePartsUpdated;
  stats->relationshipPartsUpdated = run.relationshipPartsUpdated;
  stats->objectsDeleted = run.objectsDeleted;
  stats->objectsWritten = run.objectsWritten;
  stats->mediaFilesWritten = run.mediaFilesWritten;
  stats->mediaBytesWritten = run.mediaBytesWritten;
}

namespace {

RvXMLSTS export_objects(RvXmlLibManager& run, XmlOutput& out, uint32_t count, const RvOid* oids) {
  // The list's count stands for the objects and for the media values to expect.
  run.mediaValues = count;
  // Needs mediaValues from above, since the number of directories is worked out from it. A list of
  // 0 objects makes no tree.
  XML_TRY(Xml_MakeMediaDirectories(run));
  XML_TRY(Xml_WriteDocumentHeader(run, out));
  // The count written is presetObjectCount, which the entry point sets to the length of the list.
  XML_TRY(Xml_WriteProcessingInstruction(run, out, true, run.presetObjectCount, false, 0, 0, 0,
                                         XmlSegmentMode::kInsert));
  for (uint32_t i = 0; i < count; ++i) {
    XML_TRY(
        Xml_WriteObject(run, out, oids[i], false, XmlSegmentType::kWhole, XmlWriteAction::kInsert));
  }
  return Xml_CloseContainer(out);
}

}  // namespace
}  // namespace rv

using namespace rv;

RvXMLSTS RvXML_FExportNumObjects(RvContext context, XmlOutput* output, uint32_t count,
                                 const uint32_t* oids, XmlExportStats* stats,
                                 const XmlExportOptions* options, uint32_t with_oids) {
  // A null `oids` is accepted for an empty list, which gives a document with an empty container.
  if (!output || (!oids && count > 0) || !options) return Xml_Signal(RVXML_NULLPOINTER);
  std::unique_ptr<RvXmlExportRules> rules;
  if (options->rulesFile) {
    rules = std::make_unique<RvXmlExportRules>();
    rules->SetContext(context, options->verbosity);
    // The rules are read before the statistics are reset, so a rules file that fails leaves the
    // caller's statistics untouched.
    XML_TRY(rules->ReadRulesFile(options->rulesFile));
  }
  if (stats) {
    // The two schema pointers come from the caller and would be lost in the reset, so they are
    // saved and put back.
    RvTimestamp* start = stats->schemaStart;
    RvTimestamp* end = stats->schemaEnd;
    *stats = XmlExportStats{};
    stats->schemaStart = start;
    stats->schemaEnd = end;
  }
  RvXmlLibManager run;
  const XmlOidMode oid_mode = with_oids ? XmlOidMode::kOid : XmlOidMode::kPrimaryKey;
  Xml_InitExport(run, context, RvXmlLibManager::kObjectListExport, *options,
                 static_cast<uint32_t>(oid_mode), 0, count, 1);
  // The run gets a plain pointer. `rules` is declared before `run` and so is destroyed after it.
  run.rules = rules.get();
  // Declared after `run`, to which it is given, so that it ends while the run still exists.
  XmlMediaScope media(run, *output);
  const RvXMLSTS status = export_objects(run, *output, count, oids);
  // After a failure Keep is not called and the statistics stay at their reset values.
  if (succeeded(status)) {
    media.Keep();
    Xml_CopyExportStats(run, stats);
  }
  return status;
}
