// The segment documents of an export: their names, and opening, closing and rolling them over
// when they reach the group's size, each listed in the index document as it is opened.

#include <mutex>

#include "xml/export/database_export.h"
#include "xml/output/output.h"
#include "xml/run/client_calls.h"
#include "xml/run/log.h"
#include "xml/writer/writer.h"

namespace rv {
namespace {

// Names, opens, closes and replaces the numbered documents that the tasks of an export write side
// by side. The tasks share a group, whose mutex guards the counter, the list of created files and
// the entries written to the index. Created files stay in the group's list until they are either
// discarded or handed to the index output, and both empty the list. Rolling over is a close
// followed by an open, so the new document takes the next number and its own index entry.
constexpr const char* kSegmentEntry = "  <RvDocument segment=\"%s\" filename=\"%s\"/>\n";

}  // namespace

std::string Xml_SegmentFileName(const RvXmlLibManager& run, const XmlSegmentGroup& group,
                                XmlSegmentType type, XmlSegmentMode mode, uint32_t number) {
  const char* suffix = "";
  const bool snapshot = run.IsSnapshot();
  const bool updated = mode == XmlSegmentMode::kUpdate;
  if (type == XmlSegmentType::kAttributes) suffix = !snapshot ? "a" : updated ? "ua" : "ia";
  if (type == XmlSegmentType::kRelationships) suffix = !snapshot ? "r" : updated ? "ur" : "ir";
  // Comes last because it replaces the suffix chosen by type: deletions in a snapshot are named
  // the same way for attributes and relationships.
  if (snapshot && mode == XmlSegmentMode::kDelete) suffix = "do";
  // Numbers are padded to three digits and grow beyond that: 12 gives 012, 1000 stays 1000.
  return sts_format("%s_%s_%s%3.3d.xml", group.prefix.c_str(),
                    run.runKind == RvXmlLibManager::kDatabaseExport ? "xds" : "xsr", suffix,
                    number);
}

RvXMLSTS Xml_OpenSegmentDocument(RvXmlLibManager& run, XmlSegmentGroup& group, XmlSegmentType type,
                                 XmlSegmentMode mode, uint32_t output_kind, XmlOutput* out) {
  uint32_t number = 0;
  {
    std::lock_guard lock(group.mutex);
    // Numbers start at 1 and are unique within the group. The lock ends before the file is opened,
    // so tasks do not wait for each other's opening; a failed opening still uses up its number.
    number = ++group.counter;
  }
  const std::string name = Xml_SegmentFileName(run, group, type, mode, number);
  const std::string path = run.workingDirectory + "/" + name;
  *out = XmlOutput{};
  const RvXMLSTS opened =
      Xml_OpenOutput(out, Xml_FileOutputKind(output_kind), path.c_str(), 0, nullptr, nullptr);
  // Recorded before `opened` is checked, so that a file created by an opening that then failed can
  // still be discarded.
  if (out->created) {
    std::lock_guard lock(group.mutex);
    group.created.push_back(*out->created);
  }
  XML_TRY(opened);
  XML_TRY(Xml_WriteDocumentHeader(run, *out));
  XML_TRY(Xml_WriteProcessingInstruction(run, *out, false, 0, false, 0, number,
                                         static_cast<uint32_t>(type), mode));
  {
    // Reached after the header is written, so a document that failed earlier is not listed.
    // Entries may be out of number order when tasks overlap.
    std::lock_guard lock(group.mutex);
    const std::string text = std::to_string(number);
    XML_TRY(Xml_WriteOutput(group.index, kSegmentEntry, text.c_str(), name.c_str()));
  }
  if (run.verbosity >= 2) {
    Xml_LogLine(run.logFile ? run.logFile->c_str() : nullptr, "  [INFO] task #%d writing %s\n",
                run.taskIndex + 1, name.c_str());
  }
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_CloseSegmentDocument(XmlOutput* out) {
  if (!out->stream) return RVXML_SUCCESS;
  // The output is closed even when ending the container failed, and the earlier failure is the one
  // returned.
  const RvXMLSTS written = Xml_CloseContainer(*out);
  const RvXMLSTS closed = Xml_CloseOutput(out);
  return failed(written) ? written : closed;
}

void Xml_DiscardSegmentDocuments(XmlSegmentGroup& group) {
  std::lock_guard lock(group.mutex);
  for (const ExportedPath& path : group.created) path.Discard();
  group.created.clear();
}

void Xml_HandSegmentDocuments(XmlSegmentGroup& group, XmlOutput& index) {
  std::lock_guard lock(group.mutex);
  for (ExportedPath& path : group.created) index.segments.push_back(std::move(path));
  group.created.clear();
}

RvXMLSTS Xml_RollSegmentDocument(RvXmlLibManager& run, XmlSegmentGroup& group, XmlSegmentType type,
                                 XmlSegmentMode mode, uint32_t output_kind, XmlOutput* out) {
  if (group.maxSizeMB == 0) return RVXML_SUCCESS;
  // Widened to 64 bits before multiplying, as 4096 MB would not fit in 32. With a limit of 64, a
  // document of exactly 67108864 bytes is kept and one byte more rolls it over.
  if (Xml_OutputPosition(out) <= int64_t{group.maxSizeMB} * 1048576) return RVXML_SUCCESS;
  XML_TRY(Xml_CloseSegmentDocument(out));
  return Xml_OpenSegmentDocument(run, group, type, mode, output_kind, out);
}

}  // namespace rv
