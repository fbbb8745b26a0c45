// What the import runs share: the files and streams of segment documents, and the connections of
// import tasks.

#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "ravonel/ravonel.h"
#include "xml/parse/input_stream.h"
#include "xml/runs/manager.h"

namespace rv {

// Closes a file unless it is standard input.
struct XmlFileCloser {
  void operator()(FILE* file) const {
    if (file && file != stdin) fclose(file);
  }
};
using XmlFile = std::unique_ptr<FILE, XmlFileCloser>;

struct XmlStreamCloser {
  void operator()(XmlInputStream* stream) const { Xml_CloseInputStream(stream); }
};
using XmlStream = std::unique_ptr<XmlInputStream, XmlStreamCloser>;

RvConnectionState Xml_ConnectionState(RvContext context);
// A clean-up call of `context` that failed with `status`: its message on standard error, unless the
// connection was already lost.
void Xml_ReportCleanupFailure(RvContext context, sts_status status);

// Opens segment `name` of the manager's working directory and a stream on it, with the oid tables
// prepared for the run's tasks, and reads its kind.
RvXMLSTS Xml_OpenSegment(const RvXmlManager* m, const std::string& name, XmlFile* file,
                         XmlStream* stream, uint32_t* kind);
// The same, as a run's step: 0; or the result of a failed opening; or 3 when the document is no
// segment document, with INVALSTRMTYP "non segmented document".
int Xml_OpenSegmentStep(const RvXmlManager* m, const std::string& name, XmlFile* file,
                        XmlStream* stream, uint32_t* kind);

// A new context connected for an import (XmlConnectionUse::kImporting) with the buffers of
// `buffer_kb`: 0, or 2 with the client's message; the context made is given in any case.
int Xml_ConnectForImport(const RvXmlManager* m, const char* user, const char* password,
                         uint32_t buffer_kb, RvContext* context);
// Ends what an import context has open, disconnects it and frees it.
void Xml_ReleaseImportContext(RvContext context);

}  // namespace rv
