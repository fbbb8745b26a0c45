// The document writer: database objects as the text of an XML data document, through an
// XmlOutput, with the media files beside the document.
//
// It works on one run state and reaches the database through the run's client context, in the
// caller's transaction or version access. Every call returns at its first failure: the output's
// status unchanged, RAVONEL_ERROR for a client call (its status kept with the thread's message),
// MEDIAEXPFAIL and XMLFILEERROR for media files, ERROR for a name that cannot be a tag. A failed
// export leaves what it wrote so far in the output.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ravonel/ravonel.h"
#include "ravonel/xml.h"
#include "xml/output/output.h"
#include "xml/run/run_state.h"

namespace rv {

// What part of an object a document holds.
enum class XmlSegmentType : uint32_t { kWhole = 0, kAttributes = 1, kRelationships = 2 };

// How an object is written: inserted (or plainly exported), updated, deleted.
enum class XmlWriteAction : uint32_t { kInsert = 0, kUpdate = 1, kDelete = 2 };

// Where a segment document's objects come from, in its processing instruction.
enum class XmlSegmentMode : uint32_t { kInsert = 0, kUpdate = 1, kDelete = 2 };

// The size of one inline piece of a media value: its hexadecimal text fits in one token.
inline constexpr uint32_t kMediaPieceBytes = 125952;

// The XML declaration and the header comments, the time taken once.
RvXMLSTS Xml_WriteDocumentHeader(RvXmlLibManager& run, XmlOutput& out);

// The rv_xml processing instruction and the root container's start tag. An index document
// (`multi_document`) names `parallel` segments and a `document_max_size` when they are not 0;
// otherwise a `segment` other than 0 makes a segment document of that number, whose XmlSegmentType
// `type_or_parallel` is. Without oids (XmlOidMode::kPrimaryKey) the instruction is one line,
// whatever else is asked.
RvXMLSTS Xml_WriteProcessingInstruction(RvXmlLibManager& run, XmlOutput& out, bool with_count,
                                        uint32_t count, bool multi_document,
                                        uint32_t document_max_size, uint32_t segment,
                                        uint32_t type_or_parallel, XmlSegmentMode segment_mode);

RvXMLSTS Xml_CloseContainer(XmlOutput& out);

// One object. `prefetched`: the caller has loaded it and fetched its successors' classes, and
// frees them. An object whose relationships are asked for alone and that has none to write is
// skipped.
RvXMLSTS Xml_WriteObject(RvXmlLibManager& run, XmlOutput& out, RvOid oid, bool prefetched,
                         XmlSegmentType segment_type, XmlWriteAction action);
RvXMLSTS Xml_WriteDeletedObject(RvXmlLibManager& run, XmlOutput& out, RvOid oid);

// The tag of a class's objects: its full name. ERROR when the name cannot be read back as a tag.
RvXMLSTS Xml_ClassTag(RvXmlLibManager& run, RvOid class_id, const std::string** tag);
// The tag of one object: the name that the export rules give it, else its class's.
RvXMLSTS Xml_ObjectTag(RvXmlLibManager& run, RvOid class_id, RvOid oid, std::string* tag);

RvXMLSTS Xml_WriteObjectStart(RvXmlLibManager& run, XmlOutput& out, RvOid class_id, RvOid oid,
                              XmlWriteAction action);
RvXMLSTS Xml_WriteObjectEnd(RvXmlLibManager& run, XmlOutput& out, RvOid class_id, RvOid oid);

// Every attribute of the class that holds a value of its own, in the class's order, after the
// object id when the rules ask for it; none that the rules ignore, each by its name in the rules.
RvXMLSTS Xml_WriteAttributes(RvXmlLibManager& run, XmlOutput& out, RvOid class_id, RvOid oid);
RvXMLSTS Xml_WriteAttribute(RvXmlLibManager& run, XmlOutput& out, RvOid class_id, RvOid oid,
                            RvOid attribute);
RvXMLSTS Xml_WritePseudoOidAttribute(RvXmlLibManager& run, XmlOutput& out, RvOid class_id,
                                     RvOid oid);

// Every relationship of the class written from this side, each successor in order. In an update
// a relationship without successors is written as a clearing element.
RvXMLSTS Xml_WriteRelationships(RvXmlLibManager& run, XmlOutput& out, RvOid class_id, RvOid oid,
                                bool keep_successors, XmlWriteAction action);
RvXMLSTS Xml_WriteReference(RvXmlLibManager& run, XmlOutput& out, RvOid successor,
                            const std::string& relationship_name, bool keep_successor);
RvXMLSTS Xml_WriteKeyAttribute(RvXmlLibManager& run, XmlOutput& out, RvOid class_id, RvOid oid);
RvXMLSTS Xml_WriteClear(RvXmlLibManager& run, XmlOutput& out, RvOid relationship,
                        const std::string& relationship_name);

// Whether the relationship is written from this side: each relationship and its inverse are
// written from one side only, unless both keep an order and both allow several successors. The
// first decision about a pair holds for the run. `unbounded` (may be null) tells whether a
// relationship written here allows any number of successors.
RvXMLSTS Xml_RelationshipSide(RvXmlLibManager& run, bool* this_side, bool* unbounded,
                              RvOid relationship);
RvXMLSTS Xml_CountUnboundedRelationships(RvXmlLibManager& run, RvOid class_id, uint32_t* count);
RvXMLSTS Xml_HasRelationshipsToWrite(RvXmlLibManager& run, RvOid class_id, RvOid oid, bool* result,
                                     XmlWriteAction action);

// Gathers the successors of the object written from this side; with `fetch_now`, starts afresh
// and fetches all their classes in one call.
RvXMLSTS Xml_PrefetchSuccessors(RvXmlLibManager& run, RvOid class_id, RvOid oid, bool fetch_now);
// The successors of every object of a batch, their classes fetched in one call.
RvXMLSTS Xml_PrefetchBatch(RvXmlLibManager& run, const RvOid* oids, uint32_t count);
RvXMLSTS Xml_FetchPrefetchedClasses(RvXmlLibManager& run);
// Frees the gathered successors from the client's cache.
RvXMLSTS Xml_FreePrefetched(RvXmlLibManager& run);

// The text with "<", ">", "&", the double quote and "'" written as entities.
std::string Xml_EscapeText(std::string_view text);

// Adds to the run's expected media values the class's instances for each media attribute.
RvXMLSTS Xml_CountMediaAttributes(RvXmlLibManager& run, RvOid class_id, uint32_t instances,
                                  uint32_t* count);
// Makes the directory and what is missing above it, each recorded as made by the run.
RvXMLSTS Xml_MakeMediaDirectory(RvXmlLibManager& run, const std::string& path);
// The MediaFiles tree under the working directory, sized for the expected media values.
RvXMLSTS Xml_MakeMediaDirectories(RvXmlLibManager& run);
// Hands what the run made of the media tree to the document's output, which a failed close
// discards with it.
void Xml_HandMedia(RvXmlLibManager& run, XmlOutput& output);

// For the time of an export: unless kept, what the run made of the media tree is discarded, so a
// failed export leaves none of it.
class XmlMediaScope {
 public:
  XmlMediaScope(RvXmlLibManager& run, XmlOutput& output) : run_(run), output_(output) {}
  XmlMediaScope(const XmlMediaScope&) = delete;
  XmlMediaScope& operator=(const XmlMediaScope&) = delete;
  ~XmlMediaScope() {
    if (!kept_) Xml_DiscardMedia(*run_.madeMedia);
  }
  // The export succeeded: its media go with the document.
  void Keep() {
    Xml_HandMedia(run_, output_);
    kept_ = true;
  }

 private:
  RvXmlLibManager& run_;
  XmlOutput& output_;
  bool kept_ = false;
};
// The directory, relative to the working directory, and the file name of the run's next media
// file. MEDIAEXPFAIL for an attribute name that holds a path separator.
RvXMLSTS Xml_MediaFileName(RvXmlLibManager& run, RvOid oid, const std::string& attribute_name,
                           RvTypeCode type, std::string* directory, std::string* name);
// Writes the value to the run's next media file and gives its path relative to the working
// directory.
RvXMLSTS Xml_WriteMediaFile(RvXmlLibManager& run, RvOid oid, RvOid attribute,
                            const std::string& attribute_name, RvTypeCode type, uint32_t size,
                            std::string* relative_path);

// Fills `stats` (when not null) from the run's counters.
void Xml_CopyExportStats(const RvXmlLibManager& run, XmlExportStats* stats);

// Sets up `run` for an export.
void Xml_InitExport(RvXmlLibManager& run, RvContext context, uint32_t run_kind,
                    const XmlExportOptions& options, uint32_t oid_mode, uint32_t full_export,
                    uint32_t preset_object_count, uint32_t write_every_relationship);

}  // namespace rv
