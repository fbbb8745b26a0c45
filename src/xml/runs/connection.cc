// The connections of the runs: every context that a run or one of its tasks connects.

#include "xml/runs/runs.h"

namespace rv {
namespace {

// The transport buffers' size that an updating connection leaves as it is.
constexpr uint32_t kDefaultBufferKB = 64;

// Each option is set only while the previous calls succeeded, so the status returned is that of
// the first failure and later options stay untouched.
sts_status set_options(RvContext context, XmlConnectionUse use, uint32_t buffer_kb) {
  sts_status s = RvCtxSetConnectionOption(context, RV_TOOL_FLAG, 0);
  if (use == XmlConnectionUse::kReading) {
    // A reading connection gets its network buffer size even when that is 64, and returns before
    // the locking policy and the memory buffer are touched.
    if (s == RAVONEL_SUCCESS)
      s = RvCtxSetConnectionOption(context, RV_NETWORKTRANS_BUFSZ, buffer_kb);
    return s;
  }
  if (s == RAVONEL_SUCCESS)
    s = RvCtxSetConnectionOption(context, RV_LOCKING_POLICY, ACCESS_FOR_UPDATE);
  if (s == RAVONEL_SUCCESS && buffer_kb != kDefaultBufferKB) {
    s = RvCtxSetConnectionOption(context, RV_NETWORKTRANS_BUFSZ, buffer_kb);
    if (s == RAVONEL_SUCCESS)
      s = RvCtxSetConnectionOption(context, RV_MEMORYTRANS_BUFSZ, buffer_kb);
  }
  // Import runs that want the commit's checks set this mode again on the connected context, as
  // Xml_ImportOneTransaction does with 0.
  if (s == RAVONEL_SUCCESS && use == XmlConnectionUse::kImporting) {
    s = RvCtxSetConnectionOption(context, RV_DATA_ACCESS_MODE, DATA_MODIFICATION_NOCHECK);
  }
  return s;
}

}  // namespace

// After a failed option or connect, `*context` still holds the allocated context, which the caller
// must free, as Xml_ConnectForExport does; it is null only when the allocation failed.
int Xml_ConnectContext(const RvXmlManager* m, const char* user, const char* password,
                       XmlConnectionUse use, uint32_t buffer_kb, RvContext* context) {
  *context = nullptr;
  if (const sts_status s = RvCtxAllocateContext(context); s != RAVONEL_SUCCESS) {
    *context = nullptr;
    return Xml_ClientRunResult(nullptr, s);
  }
  sts_status s = set_options(*context, use, buffer_kb);
  if (s == RAVONEL_SUCCESS) {
    s = RvCtxConnectDatabase(*context, OrNull(m->host), m->database.c_str(), user, password);
  }
  return Xml_ClientRunResult(*context, s);
}

int Xml_ConnectMain(RvXmlManager* m, const char* user, const char* password, XmlConnectionUse use) {
  m->UpdatePortmonAddr();
  return Xml_ConnectContext(m, user, password, use, m->connectionBufferKB, &m->context);
}

}  // namespace rv
