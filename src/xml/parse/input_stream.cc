/*
 * Connects the layers of reading: an input source feeds a lexer, the lexer a token buffer, and
 * that the parser, which works on a run state and a parse context. The whole-document drivers
 * build this chain on the stack for one call, while a stream owns it and moves the parser on
 * object by object. The parser keeps syntax errors in errorFlag and errorLine and load results in
 * loadStatus; the functions here turn them into a status. Parsing runs inside guarded, so running
 * out of memory becomes a status as well.
 */
#include "xml/parse/input_stream.h"

#include <new>

#include "xml/batch/parsed_batch.h"
#include "xml/status/status.h"

// Each part is built from the one before it, so this relies on the order in which the class
// declares its members. Destruction runs the other way, and the parser goes before what it reads
// from.
XmlInputStream::XmlInputStream(std::unique_ptr<rv::XmlInputSource> input)
    : input_(std::move(input)),
      lexer_(std::make_unique<rv::XMLLexer>(*input_)),
      tokens_(std::make_unique<rv::XMLTokenBuffer>(*lexer_)),
      run_(std::make_shared<rv::RvXmlLibManager>()),
      context_(std::make_shared<rv::XmlParseContext>()),
      parser_(std::make_unique<rv::InterpXMLParser>(*tokens_)) {
  parser_->beginParseChain(*context_);
  parser_->setRunState(*run_);
}

void XmlInputStream::Share(XmlInputStream& source) {
  // The parser is moved to the source's context and run state first, because the two assignments
  // below may free the ones it has used so far.
  parser_->adoptParseContext(*source.context_);
  parser_->setRunState(*source.run_);
  context_ = source.context_;
  run_ = source.run_;
  shared_ = true;
}

namespace rv {
namespace {

// Runs a read; a failed allocation fails it instead of the process.
template <class Read>
RvXMLSTS guarded(Read read) {
  // Catches std::bad_alloc and nothing else; another exception passes through to the caller.
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return Xml_Signal(RVXML_SYSTEMERROR, "Not enough memory");
  }
}

RvXMLSTS invalid_xml(uint32_t line) { return Xml_Signal(RVXML_INVALXML, line); }

RvXMLSTS invalid_stream() { return Xml_Signal(RVXML_INVALSTREAM); }

}  // namespace

RvXMLSTS Xml_ParseDocument(RvXmlLibManager& run, XmlParseContext& context, XMLLexer& lexer,
                           XmlObjectLoader loader, uint32_t* line) {
  return guarded([&] {
    XMLTokenBuffer tokens(lexer);
    InterpXMLParser parser(tokens);
    // Context, run state and loader must be in place before document(), which parses the whole
    // input and calls the loader on the way.
    parser.beginParseChain(context);
    parser.setRunState(run);
    parser.setLoader(loader);
    parser.document();
    // A loader's failure is looked at before the syntax flag and returns its own status. Its line
    // is where the lexer stands, which can be past the failed object.
    if (parser.loadStatus != RVXML_SUCCESS) {
      *line = lexer.line();
      return parser.loadStatus;
    }
    *line = 0;
    if (!parser.errorFlag) return RVXML_SUCCESS;
    *line = parser.errorLine;
    return invalid_xml(*line);
  });
}

RvXMLSTS Xml_ParseDocumentString(RvXmlLibManager& run, XmlParseContext& context, const char* text,
                                 XmlObjectLoader loader, uint32_t* line) {
  XmlStringInput input(text);
  XMLLexer lexer(input);
  return Xml_ParseDocument(run, context, lexer, loader, line);
}

RvXMLSTS Xml_ParseDocumentFile(RvXmlLibManager& run, XmlParseContext& context, FILE* file,
                               XmlObjectLoader loader, uint32_t* line) {
  XmlFileInput input(file);
  XMLLexer lexer(input);
  return Xml_ParseDocument(run, context, lexer, loader, line);
}

RvXMLSTS Xml_ParseDTDFile(std::vector<XmlElementDecl>* table, uint32_t* count, FILE* file,
                          uint32_t* line) {
  return guarded([&] {
    XmlFileInput input(file);
    XMLLexer lexer(input);
    XMLTokenBuffer tokens(lexer);
    InterpXMLParser parser(tokens);
    parser.beginElementDecls(*table);
    parser.dtdDocument();
    *line = 0;
    // On a syntax error count is left untouched, so it has a meaning only after SUCCESS.
    if (parser.errorFlag) {
      *line = parser.errorLine;
      return invalid_xml(*line);
    }
    *count = static_cast<uint32_t>(table->size());
    return RVXML_SUCCESS;
  });
}

RvXMLSTS Xml_OpenInputStream(XmlInputStream** stream, std::unique_ptr<XmlInputSource> input) {
  return guarded([&] {
    auto opened = std::make_unique<XmlInputStream>(std::move(input));
    InterpXMLParser& parser = opened->parser();
    // An error in the prolog or the container's start tag is not returned here. It stays in the
    // parser's errorFlag, and the first read returns it as INVALXML.
    parser.streamProlog();
    if (parser.top_container) parser.containerStart();
    // The version is known once the prolog is read, and the string mode has to be set before any
    // object is.
    opened->run().SetDocumentStringMode(parser.documentVersion());
    *stream = opened.release();
    return RVXML_SUCCESS;
  });
}

RvXMLSTS Xml_OpenInputFileStream(XmlInputStream** stream, FILE* file) {
  return Xml_OpenInputStream(stream, std::make_unique<XmlFileInput>(file));
}

RvXMLSTS Xml_OpenInputStringStream(XmlInputStream** stream, const char* text) {
  return Xml_OpenInputStream(stream, std::make_unique<XmlStringInput>(text));
}

RvXMLSTS Xml_CloseInputStream(XmlInputStream* stream) {
  if (!stream) return invalid_stream();
  // The run state and the parse context go with the last stream that uses them.
  delete stream;
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_InputStreamNextObject(XmlInputStream* stream, RvXMLObjElement* element) {
  if (!stream) return invalid_stream();
  InterpXMLParser& parser = stream->parser();
  // Since the flag stays set, a damaged stream answers every further read with the same INVALXML
  // and line.
  if (parser.errorFlag) return invalid_xml(parser.errorLine);
  if (parser.endOfInput) return Xml_Signal(RVXML_ENDOFSTREAM);
  return guarded([&] {
    parser.setTargetElement(element);
    parser.nextObject();
    // The element is the caller's, often a local variable, so the parser lets go of it once the
    // read has returned.
    parser.setTargetElement(nullptr);
    if (parser.errorFlag) return invalid_xml(parser.errorLine);
    // The parser may find the end of the document while looking for an object, although endOfInput
    // was not yet set above.
    if (parser.loadStatus == RVXML_ENDOFSTREAM) return Xml_Signal(RVXML_ENDOFSTREAM);
    return succeeded(parser.loadStatus) ? RVXML_SUCCESS : parser.loadStatus;
  });
}

RvXMLSTS Xml_ParseNObjects(XmlInputStream* stream, uint32_t n, uint32_t* line,
                           uint32_t* error_line) {
  *line = 0;
  *error_line = 0;
  if (!stream) return invalid_stream();
  InterpXMLParser& parser = stream->parser();
  if (parser.errorFlag) {
    *line = *error_line = parser.errorLine;
    return invalid_xml(parser.errorLine);
  }
  if (parser.endOfInput) return Xml_Signal(RVXML_ENDOFSTREAM);
  RvXmlLibManager& run = *parser.getRunState();
  return guarded([&] {
    // Done for n = 0 too, which leaves an empty batch and returns SUCCESS.
    Xml_AllocParsedBatch(run, n);
    uint32_t parsed = 0;
    while (parsed < n && !parser.endOfInput) {
      parser.nextObjectForBatch();
      run.currentLine = stream->lexer().line();
      // A syntax error fails the whole call, even when earlier objects of this batch were parsed
      // well.
      if (parser.errorFlag) {
        run.errorLine = parser.errorLine;
        *line = *error_line = run.errorLine;
        return invalid_xml(run.errorLine);
      }
      // Leaves before the counters, because no object came with this step.
      if (parser.loadStatus == RVXML_ENDOFSTREAM) break;
      ++run.batchParsed;
      ++parsed;
    }
    *line = run.currentLine;
    *error_line = run.errorLine;
    // A short batch is still a success: five objects read by threes give 3, then 2, and
    // ENDOFSTREAM on the third call.
    if (parsed == 0 && n != 0) return Xml_Signal(RVXML_ENDOFSTREAM);
    return RVXML_SUCCESS;
  });
}

RvXMLSTS Xml_InputStreamType(XmlInputStream* stream, uint32_t* kind) {
  if (!stream) return invalid_stream();
  *kind = static_cast<uint32_t>(stream->parser().documentMode());
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_InputSupportBulkMode(XmlInputStream* stream, uint32_t* flag) {
  if (!stream) return invalid_stream();
  const InterpXMLParser& parser = stream->parser();
  // Version 1 needs plain oids and later versions a full document; version 2 with oids but without
  // full gives 0.
  const uint32_t version = parser.documentVersion();
  *flag = (version == 1 && parser.oidMode() == XmlOidMode::kOid) ||
          (version > 1 && parser.fullDocument());
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_InputSnapshotReplicationInfo(XmlInputStream* stream, uint32_t* kind,
                                          XsrDocumentHeader* header) {
  if (!stream) return invalid_stream();
  return guarded([&] {
    stream->parser().SnapshotReplicationInfo(kind, *header);
    return RVXML_SUCCESS;
  });
}

RvXMLSTS Xml_InputStreamRunState(XmlInputStream* stream, RvXmlLibManager** run) {
  if (!stream) return invalid_stream();
  *run = &stream->run();
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_InputStreamParseContext(XmlInputStream* stream, XmlParseContext** context) {
  // The context is the one the parser uses, so after sharing it is the source's. The pointer is
  // borrowed and must not outlive the streams that use it.
  if (!stream) return invalid_stream();
  *context = &stream->context();
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_ShareParserContext(XmlInputStream* source, XmlInputStream* target) {
  if (!source || !target) return invalid_stream();
  // Sharing goes one way: the target gives up its own state and the source is unchanged.
  target->Share(*source);
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_InputStreamInitOidTables(XmlInputStream* stream, uint32_t task_count) {
  if (!stream) return invalid_stream();
  XmlParseContext& context = stream->context();
  return guarded([&] {
    // The last argument is true for documents with xsrOid.
    Xml_CreateOidTables(context, task_count, context.oidMode == XmlOidMode::kXsrOid);
    return RVXML_SUCCESS;
  });
}

RvXMLSTS Xml_InputStreamShareOidTables(XmlInputStream* source, XmlInputStream* target) {
  if (!source || !target) return invalid_stream();
  // The callee takes the target first, the reverse of this function's order.
  Xml_ShareOidTables(target->context(), source->context());
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_InputStreamOidTablesKB(XmlInputStream* stream, uint64_t* size) {
  if (!stream) return invalid_stream();
  *size = Xml_OidTablesKB(stream->context());
  return RVXML_SUCCESS;
}

}  // namespace rv
