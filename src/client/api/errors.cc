#include "ravonel/errors.h"

#include <cstdio>

#include "client/api/frame.h"

using namespace rv;

namespace {

RvErrorRecord& record_of(RvContext context) {
  return RvGetErrorRecord(context ? &appli_of(context)->error_record() : nullptr);
}

}  // namespace

char* RvCtxError(RvContext context) { return record_of(context).text; }

int RvCtxPError(RvContext context, const char* prefix) {
  const char* text = record_of(context).text;
  return prefix ? std::fprintf(stderr, "%s: %s\n", prefix, text)
                : std::fprintf(stderr, "%s\n", text);
}

RvOid RvCtxGetInvalidObject(RvContext context) {
  return context ? appli_of(context)->failure().invalid_object : 0;
}

int RvCtxCheckErrorP(RvContext, sts_status status) { return RvIsCheckError(status); }

sts_status RvCtxGetCheckErrorStatus(RvContext context) {
  return record_of(context).check_error_status;
}

sts_status RvCtxMakeUserError(RvContext context, void* user_error, const char* message) {
  RvErrorRecord& record = record_of(context);
  record.user_error = user_error;
  return api_call([&] { return RvMakeErrorArgs(&record, sts::USERERROR, message); });
}

void* RvCtxGetUserError(RvContext context) { return record_of(context).user_error; }
