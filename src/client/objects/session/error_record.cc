/*
 * Writes failure messages into an error record, the caller's or the calling thread's own, and
 * sorts statuses into classes by list or by facility. The recording functions go through SetText,
 * so the text limit and the reset of the check flag hold for all of them.
 */
#include "client/objects/session/error_record.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>

namespace rv {

void RvErrorRecord::SetText(std::string_view line) {
  // copy() adds no terminator but returns the count it copied, at most 511: a line of 600
  // characters keeps 511 and ends at text[511].
  text[line.copy(text, kMaxTextLength)] = '\0';
  // RvSetCheckErrorFlag therefore has to follow the recording of the message, not precede it.
  check_error = false;
}

RvErrorRecord& RvGetErrorRecord(RvErrorRecord* record) {
  thread_local RvErrorRecord thread_record;
  return record ? *record : thread_record;
}

sts_status RvMakeError(RvErrorRecord* record, sts_status status) {
  return RvMakeErrorArgs(record, status);
}

sts_status RvMakeSystemError(RvErrorRecord* record, sts_status status) {
  std::string text = sts_msg(sts::SYSTEMERROR, status);
  // A status without a message of its own leaves only the line with its code.
  if (sts_getmsg(status) != nullptr) text += ": " + sts_msg(status);
  RvGetErrorRecord(record).SetText(text);
  return sts::SYSTEMERROR;
}

bool RvIsCheckError(sts_status status) {
  using namespace sts;
  static constexpr std::array kCheckErrors = {
      USERERROR,          INVALATTTYPE,     INVALSUCCESSOR,       INVALSUCCSNB,
      EMPTYSTRING,        INVALCLASSMODIF1, INVALCLASSMODIF2,     INVALCLASSMODIF4,
      INVALCLASSMODIF5,   INVALCLASSMODIF6, INVALCLASSMODIF7,     INVALCLASSMODIF8,
      INVALCARDINALITY,   INVALOVERRID,     INVALRELMODIF1,       INVALRELMODIF2,
      INVALRELMODIF3,     INVALRELMODIF4,   INVALRELMODIF5,       INVALNAMESIZE,
      INVALATTMODIF1,     INVALATTMODIF2,   INVALATTMODIF3,       INVALATTMODIF4,
      INVALATTMODIF5,     INVALATTREMOVE,   INVALRELREMOVE,       INVALCRITERIASIZE,
      INVALCRITERIAORDER, INVALCRITERION,   INCOMPCRITERIANUMBER, INCOMPCRITERIASIZE,
      INVALCRITERIACLASS};
  // Only listed statuses count, so a new check status has to be added above.
  return std::ranges::find(kCheckErrors, status) != kCheckErrors.end();
}

bool is_client_status(sts_status status) { return sts_facility(status) == sts::kFacility; }

bool is_abort_status(sts_status status) {
  return status == sts::DEADLOCKABORT || status == sts::TRANABORTED || status == sts::PSMABORT ||
         status == sts::SCHEMATRANABORTED;
}

std::string oid_text(oid_t oid) { return fmt::format("{:#x}", oid); }

}  // namespace rv
