// The header, the processing instruction and the container of a document.

#include "runtime/status.h"
#include "xml/run/client_calls.h"
#include "xml/writer/writer.h"

namespace rv {
namespace {

// Writes what surrounds the objects of a document: the header comments, the rv_xml processing
// instruction with the container's opening tag, and the container's closing tag. An export calls
// the three functions in that order, with the objects between the last two. The text follows from
// the state of the run, such as its kind, names and counters, so those must be set before the
// call. The opening tag varies with the document's kind, and this constant keeps opening and
// closing tags the same.
constexpr const char* kContainer = "RvContainer";

std::string now_text() {
  RvTimestamp now{};
  RvTimestampGetCurrent(&now);
  char text[32] = "";
  RvTimestampPrint(text, sizeof text, "%Y-%m-%D %H:%M:%S", &now, 0);
  return text;
}

// One further attribute of the long form of the instruction.
RvXMLSTS instruction_attribute(XmlOutput& out, const char* name, const std::string& value) {
  // The nine spaces match the length of "<?rv_xml " with its blank, so the attributes line up
  // below "version" in the first line.
  return Xml_WriteOutput(&out, "\n         %s=\"%s\"", name, value.c_str());
}

}  // namespace

// Must be the first thing written to a document, since an XML declaration is allowed at the very
// start and nowhere else. The other lines are comments for human readers; the machine-readable
// facts are in the processing instruction.
RvXMLSTS Xml_WriteDocumentHeader(RvXmlLibManager& run, XmlOutput& out) {
  const std::string now = now_text();
  const bool snapshot = run.IsSnapshot();
  XML_TRY(Xml_WriteOutput(&out, "<?xml version=\"1.0\"?>\n"));
  XML_TRY(Xml_WriteOutput(&out, "<!-- Ravonel %s Document -->\n",
                          snapshot ? "XML-based Snapshot Replication" : "XML"));
  const std::string generator = sts_format(
      "<!-- Generated with Ravonel %s x%d Version %d.%d.%d.%d -->\n",
      snapshot ? "XML-based Snapshot Replication Manager" : "XML Manager", 64, 9, 1, 11, 0);
  XML_TRY(Xml_WriteRaw(&out, generator));
  XML_TRY(Xml_WriteOutput(&out, "<!-- Generation date: %s -->\n", now.c_str()));
  if (run.dbQualifiedName) {
    XML_TRY(Xml_WriteOutput(&out, "<!-- Produced from database '%s' -->\n",
                            run.dbQualifiedName->c_str()));
  }
  // A full snapshot names one version, an increment the two versions it leads between, and other
  // run kinds neither.
  if (run.runKind == RvXmlLibManager::kFullSnapshot) {
    XML_TRY(Xml_WriteOutput(&out, "<!-- Snapshot version: %s -->\n", run.toVersion.c_str()));
  } else if (run.runKind == RvXmlLibManager::kIncrementSnapshot) {
    XML_TRY(Xml_WriteOutput(&out, "<!-- Snapshot versions: from %s to %s -->\n",
                            run.fromVersion.c_str(), run.toVersion.c_str()));
  }
  if (run.namespace_ && !run.namespace_->empty()) {
    XML_TRY(Xml_WriteOutput(&out, "<!-- Selected Namespace: %s -->\n", run.namespace_->c_str()));
  }
  return RVXML_SUCCESS;
}

// `type_or_parallel` has two meanings. With `multi_document` a value other than 0 says that the
// parts are parallel; with a segment number it is an XmlSegmentType; with neither it is not read.
// `multi_document` goes before `segment` when both are given.
RvXMLSTS Xml_WriteProcessingInstruction(RvXmlLibManager& run, XmlOutput& out, bool with_count,
                                        uint32_t count, bool multi_document,
                                        uint32_t document_max_size, uint32_t segment,
                                        uint32_t type_or_parallel, XmlSegmentMode segment_mode) {
  // Without oids the instruction has its short form, and count, segment and multi-document
  // arguments have no effect.
  if (!run.WritesOids()) {
    XML_TRY(Xml_WriteOutput(&out, "<?rv_xml version=\"2\" container=\"yes\"?>\n"));
    return Xml_WriteOutput(&out, "<%s>\n\n", kContainer);
  }
  XML_TRY(Xml_WriteOutput(&out, "<?rv_xml version=\"2\"\n         container=\"yes\""));
  if (run.IsSnapshot()) {
    const bool increment = run.runKind == RvXmlLibManager::kIncrementSnapshot;
    XML_TRY(instruction_attribute(out, "xsrPublisher", run.dbQualifiedName.value_or("")));
    // The time is read anew here, so it can be a second or more later than the date in the header.
    XML_TRY(instruction_attribute(out, "xsrTimestamp", now_text()));
    XML_TRY(instruction_attribute(out, "xsrSnapshotType", increment ? "increment" : "full"));
    if (increment) XML_TRY(instruction_attribute(out, "xsrFromVersion", run.fromVersion));
    XML_TRY(instruction_attribute(out, "xsrVersionName", run.toVersion));
    XML_TRY(instruction_attribute(out, "xsrVersionTime", std::to_string(run.versionTime)));
    XML_TRY(instruction_attribute(out, "xsrOid", "yes"));
    if (run.namespace_ && !run.namespace_->empty()) {
      XML_TRY(instruction_attribute(out, "xsrNamespace", *run.namespace_));
    }
    // The counters are written as they stand at this moment, so for an increment they must be
    // final before this call. Segments with a number other than 0 leave them out.
    if (increment && segment == 0) {
      XML_TRY(
          instruction_attribute(out, "xsrInsertCount", std::to_string(run.attributePartsInserted)));
      XML_TRY(
          instruction_attribute(out, "xsrUpdateCount", std::to_string(run.attributePartsUpdated)));
      XML_TRY(instruction_attribute(out, "xsrDeleteCount", std::to_string(run.objectsDeleted)));
    }
  } else {
    XML_TRY(instruction_attribute(out, "oid", "yes"));
  }
  if (run.fullExport) XML_TRY(instruction_attribute(out, "full", "yes"));
  if (with_count && segment == 0)
    XML_TRY(instruction_attribute(out, "count", std::to_string(count)));
  if (multi_document) {
    XML_TRY(instruction_attribute(out, "multiDocument", "yes"));
    if (type_or_parallel) XML_TRY(instruction_attribute(out, "parallel", "yes"));
  } else if (segment != 0) {
    XML_TRY(instruction_attribute(out, "segmentedDocument", "yes"));
    // An insert segment gets no segmentMode; its absence is what marks it.
    if (segment_mode == XmlSegmentMode::kUpdate) {
      XML_TRY(instruction_attribute(out, "segmentMode", "update"));
    } else if (segment_mode == XmlSegmentMode::kDelete) {
      XML_TRY(instruction_attribute(out, "segmentMode", "delete"));
    }
    // Other segment types, kWhole among them, add no segmentType.
    const auto type = static_cast<XmlSegmentType>(type_or_parallel);
    if (type == XmlSegmentType::kAttributes) {
      XML_TRY(instruction_attribute(out, "segmentType", "attr"));
    }
    if (type == XmlSegmentType::kRelationships) {
      XML_TRY(instruction_attribute(out, "segmentType", "rshp"));
    }
  }
  XML_TRY(Xml_WriteOutput(&out, "?>\n"));

  if (multi_document) {
    // A maximum size of 0 means that none was given, so the attribute is left out; 5000 gives
    // documentMaxSize="5000".
    if (document_max_size == 0) {
      return Xml_WriteOutput(&out, "<%s %s=\"yes\">\n\n", kContainer, "multiDocument");
    }
    const std::string size = std::to_string(document_max_size);
    return Xml_WriteOutput(&out, "<%s multiDocument=\"yes\" documentMaxSize=\"%s\">\n\n",
                           kContainer, size.c_str());
  }
  // The segment number stands on the container, while the instruction says just that the document
  // is segmented.
  if (segment != 0) {
    const std::string number = std::to_string(segment);
    return Xml_WriteOutput(&out, "<%s segment=\"%s\">\n\n", kContainer, number.c_str());
  }
  return Xml_WriteOutput(&out, "<%s>\n\n", kContainer);
}

// Fits whichever opening was written, as an end tag repeats the name without attributes. To be
// called once the last object is out.
RvXMLSTS Xml_CloseContainer(XmlOutput& out) {
  return Xml_WriteOutput(&out, "\n</%s>\n", kContainer);
}

}  // namespace rv
