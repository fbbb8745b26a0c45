/*
 * Turns the manager's host, database and buffer size into a connected client context for the
 * tools' runs. Allocation comes first, then the options that suit the use, then the connection,
 * and the outcome goes back as a run result.
 */
#include "xml/tools/connection.h"

#include "ravonel/xml_status.h"
#include "xml/runs/runs.h"

namespace rv {
namespace {

// The transport buffers' size when the run gives none.
constexpr uint32_t kDefaultBufferKB = 64;

}  // namespace

const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

int Xsr_ConnectMain(RvXmlManager* m, const char* user, const char* password, XsrConnectionUse use) {
  m->UpdatePortmonAddr();
  // The failure is reported without a context, since none exists to hold the client's message.
  if (const sts_status s = RvCtxAllocateContext(&m->context); s != RAVONEL_SUCCESS) {
    m->context = nullptr;
    return Xml_ClientRunResult(nullptr, s);
  }
  RvContext context = m->context;
  sts_status s = RvCtxSetConnectionOption(context, RV_TOOL_FLAG, 0);
  if (use == XsrConnectionUse::kReading) {
    if (s == RAVONEL_SUCCESS) {
      s = RvCtxSetConnectionOption(context, RV_NETWORKTRANS_BUFSZ, m->connectionBufferKB);
    }
  } else {
    // Each step runs only while s is still a success, so the first failure skips the rest and
    // reaches the final return.
    if (s == RAVONEL_SUCCESS) {
      s = RvCtxSetConnectionOption(context, RV_LOCKING_POLICY, ACCESS_FOR_UPDATE);
    }
    if (s == RAVONEL_SUCCESS && m->connectionBufferKB != kDefaultBufferKB) {
      s = RvCtxSetConnectionOption(context, RV_NETWORKTRANS_BUFSZ, m->connectionBufferKB);
      if (s == RAVONEL_SUCCESS) {
        s = RvCtxSetConnectionOption(context, RV_MEMORYTRANS_BUFSZ, m->connectionBufferKB);
      }
    }
  }
  if (s == RAVONEL_SUCCESS) {
    s = RvCtxConnectDatabase(context, OrNull(m->host), m->database.c_str(), user, password);
  }
  return Xml_ClientRunResult(context, s);
}

}  // namespace rv
