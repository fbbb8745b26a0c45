// The parser with its hooks filled in. It turns the parse of each top-level object into the
// parse-node chain of the parse context, reads the rv_xml processing instruction into the parse
// state, the parse context and the run state, keeps the snapshot-replication header of the
// document and, while a DTD is parsed, records its declarations.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ravonel/xml.h"
#include "xml/parse/parse_context.h"
#include "xml/parse/parser.h"
#include "xml/run/run_state.h"

namespace rv {

// One element declaration of a DTD, with the attribute list declared for it.
struct XmlElementDecl {
  std::string name;
  std::vector<std::string> childNames;
  XmlContentKind contentKind = XmlContentKind::kPlain;
  std::vector<XmlAttributeDef> attributes;
};

// Stores one top-level object of a whole-document import: the chain of the parse context.
using XmlObjectLoader = RvXMLSTS (*)(RvXmlLibManager& run, XmlParseContext& context);

// What a document is, by its processing instruction: the stream type of an input stream.
enum class XmlDocumentMode : uint32_t {
  kPlain = 0,
  kMultiDocument = 1,    // an index document
  kParallel = 2,         // an index document of attribute and relationship segments
  kSegment = 3,          // a segment of whole objects
  kAttributeInsert = 4,  // a segment of attributes only
  kRelationshipInsert = 5,
  kAttributeUpdate = 6,
  kRelationshipUpdate = 7,
  kDelete = 8,
  // As reported for the index document of a snapshot.
  kFullSnapshot = 9,
  kIncrementSnapshot = 10,
};

// The mode of a document kind, as the input streams report it.
inline XmlDocumentMode Xml_DocumentMode(uint32_t kind) {
  return static_cast<XmlDocumentMode>(kind);
}
// Whether a document kind is that of a segment document: kSegment to kDelete.
inline bool Xml_IsSegmentDocument(uint32_t kind) {
  return kind >= static_cast<uint32_t>(XmlDocumentMode::kSegment) &&
         kind <= static_cast<uint32_t>(XmlDocumentMode::kDelete);
}

class InterpXMLParser : public XMLParser {
 public:
  explicit InterpXMLParser(XMLTokenBuffer& tokens) : XMLParser(tokens) {}

  // The chain of each object goes into `context`, which must outlive the parse.
  void beginParseChain(XmlParseContext& context) { context_ = &context; }
  // Moves the pending chain into `context` and uses it from now on.
  void adoptParseContext(XmlParseContext& context);
  void setRunState(RvXmlLibManager& run) { run_ = &run; }
  RvXmlLibManager* getRunState() const { return run_; }
  XmlParseContext* parseContext() const { return context_; }

  // Where nextObject builds the next object.
  void setTargetElement(RvXMLObjElement* element) { target_ = element; }
  // What document loads each top-level object with.
  void setLoader(XmlObjectLoader loader) { loader_ = loader; }
  // Where dtdDocument records the declarations.
  void beginElementDecls(std::vector<XmlElementDecl>& table) { declarations_ = &table; }

  XmlDocumentMode documentMode() const { return documentMode_; }
  XmlOidMode oidMode() const { return oidMode_; }
  uint32_t documentVersion() const { return documentVersion_; }
  bool fullDocument() const { return full_; }

  // The document mode, or the snapshot kind of an index document, and the header of a
  // snapshot-replication document. Texts are malloc copies for the caller.
  void SnapshotReplicationInfo(uint32_t* kind, XsrDocumentHeader& header) const;

 protected:
  void onObjectStart(const std::string& name) override;
  void onChildStart(const std::string& name) override;
  void onAttributeName(const std::string& name) override;
  void onAttributeValue(const std::string& value) override;
  void onEndTag(const std::string& name) override;
  void onCharacters(const std::string& text) override;
  void onPrimaryKeyMarker() override;
  void clearParseNodes() override;
  void onEndOfDocument(bool keep) override;
  void recordElementDecl(const std::string& name) override;
  void recordAttlist() override;
  void onDataInstruction(const std::string& text) override;
  RvXMLSTS loadObject() override;
  RvXMLSTS deliverObject() override;
  RvXMLSTS batchObject(bool* handed) override;

 private:
  struct SnapshotHeader {
    std::optional<std::string> publisher, timestamp, snapshotType, fromVersion, versionName,
        namespace_;
    uint32_t versionTime = 0, insertCount = 0, updateCount = 0, deleteCount = 0;
  };

  void Append(NodeKind kind, const std::string& text);

  XmlParseContext* context_ = nullptr;
  RvXmlLibManager* run_ = nullptr;
  RvXMLObjElement* target_ = nullptr;
  XmlObjectLoader loader_ = nullptr;
  std::vector<XmlElementDecl>* declarations_ = nullptr;

  XmlDocumentMode documentMode_ = XmlDocumentMode::kPlain;
  XmlOidMode oidMode_ = XmlOidMode::kPrimaryKey;
  uint32_t documentVersion_ = 1;
  bool full_ = false;
  SnapshotHeader snapshot_;
};

}  // namespace rv
