// The grammar of XML data documents and document type definitions, by recursive descent over the
// tokens of the lexer. The grammar's semantic actions are hooks that do nothing here;
// InterpXMLParser fills them in.
//
// The first syntax error, lexical errors included, ends the rule that met it and sets the error
// flag with the line of the token at fault; the entry rules do nothing once the flag is set. So a
// damaged document is never read on past its damage.
//
// Entry rules: `document` (a whole document, each top-level object handed to loadObject),
// `streamProlog` and `containerStart` (opening a stream), `nextObject` and `nextObjectForBatch`
// (one object a call) and `dtdDocument` (a document type definition).

#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ravonel/xml.h"
#include "xml/parse/token_buffer.h"

namespace rv {

// One attribute definition of an attribute-list declaration.
struct XmlAttributeDef {
  std::string name;
  uint32_t type = 0;         // 1 CDATA, 11 ID, 12 IDREF, 13 IDREFS, 14 ENTITY, 15 ENTITIES,
                             // 16 NMTOKEN, 17 NMTOKENS
  uint32_t defaultKind = 0;  // 1 #IMPLIED, 2 #REQUIRED, 10 a default value
  std::optional<std::string> defaultValue;
};

// What an element declaration allows inside the element.
enum class XmlContentKind : uint32_t {
  kPlain = 1,   // no repetition or choice; also EMPTY and ANY
  kChoice = 2,  // a choice, or a repeated name or group
  kPcdata = 3,  // (#PCDATA) alone
  kMixed = 4,   // #PCDATA mixed with names
};

class XMLParser {
 public:
  // Open elements that a document may nest, its container included.
  static constexpr size_t kMaxDepth = 64;

  explicit XMLParser(XMLTokenBuffer& tokens) : tokens_(tokens) {}
  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;
  virtual ~XMLParser() = default;

  void document();
  void streamProlog();
  void containerStart();
  void nextObject();
  void nextObjectForBatch();
  void dtdDocument();

  int errorFlag = 0;
  uint32_t errorLine = 0;  // of the token at fault
  RvXMLSTS loadStatus = RVXML_SUCCESS;
  int endOfInput = 0;     // the stream has delivered its last object
  int top_container = 0;  // the objects are wrapped in one container element

 protected:
  virtual void onVersion(const std::string&) {}
  virtual void onObjectStart(const std::string&) {}
  virtual void onChildStart(const std::string&) {}
  virtual void onAttributeName(const std::string&) {}
  virtual void onAttributeValue(const std::string&) {}
  virtual void onEndTag(const std::string&) {}
  virtual void onCharacters(const std::string&) {}
  virtual void onPrimaryKeyMarker() {}
  virtual void clearParseNodes() {}
  virtual void onEndOfDocument(bool /*keep*/) {}
  virtual void onDoctypeEnd() {}
  virtual void onElementDeclStart();
  virtual void recordElementDecl(const std::string&) {}
  virtual void onElementDeclDone();
  virtual void onAttlistStart();
  virtual void recordAttlist() {}
  virtual void onAttlistDone();
  virtual void onDataInstruction(const std::string&) {}
  virtual void onOtherInstruction(const std::string& /*target*/, const std::string&) {}
  // A top-level object is complete: loaded (document), built into the caller's element
  // (nextObject) or handed to the parsed batch (nextObjectForBatch, which says whether there was
  // one).
  virtual RvXMLSTS loadObject() { return RVXML_SUCCESS; }
  virtual RvXMLSTS deliverObject() { return RVXML_SUCCESS; }
  virtual RvXMLSTS batchObject(bool* handed) {
    *handed = false;
    return RVXML_SUCCESS;
  }

  // Sets the error flag and ends the rule in progress, at the line of the next token or at `line`.
  [[noreturn]] void Fail();
  [[noreturn]] void Fail(uint32_t line);
  // The line of the token taken last.
  uint32_t line() const { return line_; }
  FILE* diagnostics() { return tokens_.lexer().diagnostics(); }

  std::optional<std::string> doctypeName;
  // The element or attribute-list declaration being read.
  std::vector<std::string> childNames;
  XmlContentKind contentKind = XmlContentKind::kPlain;
  std::optional<std::string> attlistName;
  std::vector<XmlAttributeDef> attributeDefs;

 private:
  struct SyntaxError {};

  template <class Rule>
  void Guarded(Rule rule);

  bool Is(TokenType type) { return tokens_.LA(1) == type; }
  std::string Take(TokenType type);
  void Skip() { Take(tokens_.LA(1)); }

  void Prolog();
  void XmlDecl();
  void Pi();
  void DoctypeDecl();
  void ElementDecl();
  void ContentSpec();
  void Mixed();
  void ChoiceOrSeq(int nesting);
  void ContentParticle(int nesting);
  void AttlistDecl();
  void AttDef();
  std::string QuotedValue();

  void Body();
  void Objects();
  void Element();
  bool StartTag();  // false for an empty-element tag, which it closes
  void Attributes();
  void Content();
  void EndTag();
  void ContainerEnd();
  bool AtEndOfObjects();
  void KeepLineFeeds();
  void SkipText();

  XMLTokenBuffer& tokens_;
  uint32_t line_ = 1;
  bool recording_ = false;         // dtdDocument records the declarations
  int depth_ = 0;                  // the level of the next start tag: 0 container, 1 object
  std::vector<std::string> open_;  // names of the open elements
};

}  // namespace rv
