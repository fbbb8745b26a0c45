// The exported calls over input streams and DTDs: pointer checks over the parse drivers.

#include <cstdio>
#include <vector>

#include "ravonel/xml.h"
#include "xml/parse/input_stream.h"
#include "xml/status/status.h"

using namespace rv;

namespace {

// Xml_Signal's result is also the return value, so the error is signalled and returned in one
// step.
RvXMLSTS null_pointer() { return Xml_Signal(RVXML_NULLPOINTER); }

// Folds a succeeding status other than RVXML_SUCCESS into RVXML_SUCCESS, so that a caller of the
// open calls may simply compare for equality. A failure passes through unchanged.
RvXMLSTS as_success(RvXMLSTS status) { return succeeded(status) ? RVXML_SUCCESS : status; }

}  // namespace

RvXMLSTS RvXMLOpenInputFileStream(XmlInputStream** stream, FILE* file) {
  if (!stream || !file) return null_pointer();
  return as_success(Xml_OpenInputFileStream(stream, file));
}

RvXMLSTS RvXMLOpenInputStringStream(XmlInputStream** stream, const char* text) {
  if (!stream || !text) return null_pointer();
  return as_success(Xml_OpenInputStringStream(stream, text));
}

RvXMLSTS RvXMLCloseInputStream(XmlInputStream* stream) { return Xml_CloseInputStream(stream); }

// The stream goes on as given; only the output pointer is checked here. The driver's status is not
// folded as it is for the open calls, so the caller sees exactly what the driver returned.
RvXMLSTS RvXMLNextObjectRep(XmlInputStream* stream, RvXMLObjElement* element) {
  if (!element) return null_pointer();
  return Xml_InputStreamNextObject(stream, element);
}

// Ends the caller's ownership: the element must come from new and must not be used afterwards.
// Deleting null does nothing, so null also succeeds.
RvXMLSTS RvXMLFreeObjectRep(RvXMLObjElement* element) {
  delete element;
  return RVXML_SUCCESS;
}

RvXMLSTS RvXMLInputStreamType(XmlInputStream* stream, uint32_t* kind) {
  if (!kind) return null_pointer();
  return Xml_InputStreamType(stream, kind);
}

RvXMLSTS RvXMLInputSupportBulkMode(XmlInputStream* stream, uint32_t* flag) {
  if (!flag) return null_pointer();
  return Xml_InputSupportBulkMode(stream, flag);
}

RvXMLSTS RvXMLInputSnapshotReplicationInfo(XmlInputStream* stream, uint32_t* kind,
                                           XsrDocumentHeader* header) {
  if (!kind || !header) return null_pointer();
  return Xml_InputSnapshotReplicationInfo(stream, kind, header);
}

RvXMLSTS RvXMLShareParserContext(XmlInputStream* source, XmlInputStream* target) {
  return Xml_ShareParserContext(source, target);
}

RvXMLSTS RvXMLImportDTD(const char* dtd) { return dtd ? RVXML_SUCCESS : null_pointer(); }

RvXMLSTS RvXMLImportDTDFile(FILE* file) {
  if (!file) return null_pointer();
  // These three are locals that end with the call, so only the status of the parse reaches the
  // caller.
  std::vector<XmlElementDecl> declarations;
  uint32_t count = 0;
  uint32_t line = 0;
  return Xml_ParseDTDFile(&declarations, &count, file, &line);
}
