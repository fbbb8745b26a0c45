// How the client reports a failure: the function that meets it records the message and returns the
// status, and every caller hands that status on untouched.
//
//   if (!found) return app.Fail(sts::NOSUCHCLASS, name);
//   RV_TRY(app.LoadObject(oid, object));

#pragma once

#include <string>
#include <string_view>

#include "runtime/ids.h"
#include "runtime/status.h"

// Returns from the enclosing function when the status of the expression is a failure.
#define RV_TRY(...)                                                      \
  do {                                                                   \
    if (const auto rv_status = (__VA_ARGS__); ::rv::failed(rv_status)) { \
      return rv_status;                                                  \
    }                                                                    \
  } while (false)

namespace rv {

// The last failure of a context, or of the calls that a thread made without one.
struct RvErrorRecord {
  static constexpr size_t kMaxTextLength = 511;

  // RvCtxError hands this buffer to the application, which may write into it.
  char text[1024] = {};
  // Whether the failure just recorded is that of a validity check that must abort the transaction.
  bool check_error = false;
  // The status of the last such failure.
  sts_status check_error_status = 0;
  void* user_error = nullptr;

  // Replaces the text, cut to kMaxTextLength, and clears `check_error`.
  void SetText(std::string_view line);
};

// In all of these a null record stands for the calling thread's.

RvErrorRecord& RvGetErrorRecord(RvErrorRecord* record);

// Records the message of `status` with its placeholders filled in, and returns `status`.
template <class... Args>
sts_status RvMakeErrorArgs(RvErrorRecord* record, sts_status status, const Args&... args) {
  RvGetErrorRecord(record).SetText(sts_msg(status, args...));
  return status;
}
sts_status RvMakeError(RvErrorRecord* record, sts_status status);

// Records a status of another facility (the server's, the network's, the system's) as SYSTEMERROR
// with the code in hexadecimal followed by that status's own message, so that a failure the client
// has no name for still says what it is; returns SYSTEMERROR.
sts_status RvMakeSystemError(RvErrorRecord* record, sts_status status);

// Marks the failure that was just recorded as that of a validity check.
inline void RvSetCheckErrorFlag(RvErrorRecord* record) {
  RvGetErrorRecord(record).check_error = true;
}

// Whether validity checks can give this status.
bool RvIsCheckError(sts_status status);

// Whether the status is one of the client library's own, as opposed to the server's or the
// system's.
bool is_client_status(sts_status status);

// Whether this status says that the server has ended the transaction.
bool is_abort_status(sts_status status);

// An id as messages show it: "0x2a".
std::string oid_text(oid_t oid);

}  // namespace rv
