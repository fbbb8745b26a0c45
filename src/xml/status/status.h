// The statuses of the XML library and the calling thread's error context. The constants are the
// public RVXML_ macros, made from status/rvxml.def like the message table here.
//
// Every operation returns an RvXMLSTS and leaves its message in the context of the thread that ran
// it. A failed client call becomes RAVONEL_ERROR with the client's text; the client's own status is
// kept beside it (Xml_SetClientStatus).

#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "ravonel/ravonel.h"
#include "ravonel/xml.h"
#include "ravonel/xml_status.h"
#include "runtime/status.h"

namespace rv {

// The message table of the facility.
const sts_msgtable& Xml_MessageTable();

struct XmlErrorContext {
  std::string message;  // the last message, at most kMaxMessageLength characters
  sts_status clientStatus = 0;
};

// The calling thread's context, made on first use.
XmlErrorContext& Xml_GetThreadErrorContext();
// Frees the calling thread's context; the library's worker threads call it before they end.
void Xml_FreeThreadErrorContext();

// Copies the calling thread's message and client status into `target`, which belongs to a thread
// that the caller knows to be waiting, or that it guards with a lock of its own.
void Xml_CopyErrorContext(XmlErrorContext& target);

// Records `status` as the thread's client status and returns RAVONEL_ERROR, message untouched.
RvXMLSTS Xml_SetClientStatus(sts_status status);

// Formats the message of `code` with `args` into the thread's context and returns `code`.
RvXMLSTS Xml_Signall(RvXMLSTS code, sts_args args);

template <class... Args>
RvXMLSTS Xml_Signal(RvXMLSTS code, const Args&... args) {
  return Xml_Signall(code, std::initializer_list<sts_arg>{args...});
}

// A client call failed with `status`: records it, signals RAVONEL_ERROR with the client's text.
RvXMLSTS Xml_ClientFailure(RvContext context, sts_status status);

// The checks that follow a client or XML call: 1 for a success, else 0 with RAVONEL_ERROR or the
// XML status recorded. A client status succeeds only as RAVONEL_SUCCESS. The Abort forms also abort
// the client transaction on failure. At verbosity 2 and above a failure is written to standard
// error, with the source place when `file` is given.
int Xml_CheckStatus(sts_status status, RvContext context, const char* file, int line,
                    uint32_t verbosity);
int Xml_CheckStatusAbort(sts_status status, RvContext context, const char* file, int line,
                         uint32_t verbosity);
int Xml_CheckXmlStatus(RvXMLSTS status, RvContext context, const char* file, int line,
                       uint32_t verbosity);
int Xml_CheckXmlStatusAbort(RvXMLSTS status, RvContext context, const char* file, int line,
                            uint32_t verbosity);

}  // namespace rv
