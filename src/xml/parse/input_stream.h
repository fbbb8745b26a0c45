// The three ways of reading XML: whole-document drivers, which load each object while the document
// is parsed; the DTD driver; and input streams, which deliver the objects of a document one at a
// time or in batches.
//
// A stream reads only as far as its parser looks, so it holds the current object's parse nodes (or
// the current batch) and a block of input, however large the document. A stream is used by one
// thread at a time.

#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ravonel/xml.h"
#include "xml/parse/input_source.h"
#include "xml/parse/interp_parser.h"
#include "xml/parse/lexer.h"
#include "xml/parse/parse_context.h"
#include "xml/parse/token_buffer.h"
#include "xml/run/run_state.h"

// An open document. After Xml_ShareParserContext two streams use one run state and one parse
// context, which live as long as either.
class XmlInputStream {
 public:
  explicit XmlInputStream(std::unique_ptr<rv::XmlInputSource> input);

  rv::InterpXMLParser& parser() { return *parser_; }
  rv::XMLLexer& lexer() { return *lexer_; }
  rv::RvXmlLibManager& run() { return *run_; }
  rv::XmlParseContext& context() { return *parser_->parseContext(); }

  // This stream reads with the run state and parse context of `source` from now on.
  void Share(XmlInputStream& source);
  bool shared() const { return shared_; }

 private:
  std::unique_ptr<rv::XmlInputSource> input_;
  std::unique_ptr<rv::XMLLexer> lexer_;
  std::unique_ptr<rv::XMLTokenBuffer> tokens_;
  std::shared_ptr<rv::RvXmlLibManager> run_;
  std::shared_ptr<rv::XmlParseContext> context_;
  std::unique_ptr<rv::InterpXMLParser> parser_;
  bool shared_ = false;
};

namespace rv {

// Whole documents. Each top-level object is loaded with `loader` as soon as its element ends, and
// loading stops at the first object that fails. SUCCESS with `line` 0; the loader's status with
// the line reached; or INVALXML with the line of the syntax error.
RvXMLSTS Xml_ParseDocument(RvXmlLibManager& run, XmlParseContext& context, XMLLexer& lexer,
                           XmlObjectLoader loader, uint32_t* line);
RvXMLSTS Xml_ParseDocumentString(RvXmlLibManager& run, XmlParseContext& context, const char* text,
                                 XmlObjectLoader loader, uint32_t* line);
RvXMLSTS Xml_ParseDocumentFile(RvXmlLibManager& run, XmlParseContext& context, FILE* file,
                               XmlObjectLoader loader, uint32_t* line);

// Checks a document type definition and gives its element declarations.
RvXMLSTS Xml_ParseDTDFile(std::vector<XmlElementDecl>* table, uint32_t* count, FILE* file,
                          uint32_t* line);

// Opens a stream; the caller closes it with Xml_CloseInputStream. The prolog and the container's
// start tag are read now; a syntax error in them is reported by the first read.
RvXMLSTS Xml_OpenInputStream(XmlInputStream** stream, std::unique_ptr<XmlInputSource> input);
RvXMLSTS Xml_OpenInputFileStream(XmlInputStream** stream, FILE* file);
RvXMLSTS Xml_OpenInputStringStream(XmlInputStream** stream, const char* text);
RvXMLSTS Xml_CloseInputStream(XmlInputStream* stream);

// The next object, into a freshly constructed element; ENDOFSTREAM after the last.
RvXMLSTS Xml_InputStreamNextObject(XmlInputStream* stream, RvXMLObjElement* element);

// Parses up to `n` objects into the run state's parsed batch. `line` is the line reached and
// `error_line` that of a syntax error. ENDOFSTREAM once no object is left.
RvXMLSTS Xml_ParseNObjects(XmlInputStream* stream, uint32_t n, uint32_t* line,
                           uint32_t* error_line);

RvXMLSTS Xml_InputStreamType(XmlInputStream* stream, uint32_t* kind);
RvXMLSTS Xml_InputSupportBulkMode(XmlInputStream* stream, uint32_t* flag);
RvXMLSTS Xml_InputSnapshotReplicationInfo(XmlInputStream* stream, uint32_t* kind,
                                          XsrDocumentHeader* header);
RvXMLSTS Xml_InputStreamRunState(XmlInputStream* stream, RvXmlLibManager** run);
RvXMLSTS Xml_InputStreamParseContext(XmlInputStream* stream, XmlParseContext** context);
RvXMLSTS Xml_ShareParserContext(XmlInputStream* source, XmlInputStream* target);

// The document oid tables of the stream's parse context, for an import run of `task_count` tasks.
RvXMLSTS Xml_InputStreamInitOidTables(XmlInputStream* stream, uint32_t task_count);
RvXMLSTS Xml_InputStreamShareOidTables(XmlInputStream* source, XmlInputStream* target);
RvXMLSTS Xml_InputStreamOidTablesKB(XmlInputStream* stream, uint64_t* size);

// What an import says of `count` such objects, without a line end.
std::string Xml_UndefinedReferencesText(uint32_t count);

}  // namespace rv
