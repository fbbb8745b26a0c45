// Small forms of the client calls that the loader and the writer make about the schema, with the
// run's caches, and the checks that turn a client status into an XML status.

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ravonel/ravonel.h"
#include "ravonel/xml.h"
#include "runtime/status.h"
#include "xml/run/run_state.h"
#include "xml/status/status.h"

// Returns the status of `expression` when it failed.
#define XML_TRY(expression)                                                     \
  do {                                                                          \
    if (const RvXMLSTS status_ = (expression); failed(status_)) return status_; \
  } while (false)

namespace rv {

// SUCCESS for the client's success, else RAVONEL_ERROR with the client's text.
inline RvXMLSTS Xml_Client(RvContext context, sts_status status) {
  return status == RAVONEL_SUCCESS ? RVXML_SUCCESS : Xml_ClientFailure(context, status);
}

// Memory that the client library allocated, released with RvMFree.
struct ClientFree {
  void operator()(void* memory) const { RvMFree(memory); }
};
template <class T>
using ClientMemory = std::unique_ptr<T, ClientFree>;

// The RvName of a schema object; empty when it has none.
RvXMLSTS Xml_SchemaName(RvContext context, RvOid object, std::string* name);

// The name, basic type and, for numerics, precision and scale of an attribute, asked once a run.
RvXMLSTS Xml_AttributeInfo(RvXmlLibManager& run, RvOid attribute, const XmlAttributeInfo** info);

// The first successor of a schema object over a meta-schema relationship; 0 when it has none.
RvXMLSTS Xml_FirstSuccessor(RvContext context, RvOid object, const char* relationship,
                            RvOid* successor);

}  // namespace rv
