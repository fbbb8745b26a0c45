// The frame of the exported calls that read one result from the objects or the schema.

#pragma once

#include <initializer_list>

#include "client/api/frame.h"

namespace rv {

// Clears the result, then runs `work(RvUserAppli&, Result&)` in a transaction or a version access.
template <class Result, class Work>
sts_status read_call(RvContext context, Result* result, std::initializer_list<const void*> required,
                     Work&& work) noexcept {
  return api_call(context, nullptr, kAnyState, required, [&](RvUserAppli& app) {
    if (!result) return app.Fail(sts::NULLPOINTER);
    *result = {};
    RV_TRY(admit(app, nullptr, kObjectAccess));
    return work(app, *result);
  });
}

template <class Result, class Work>
sts_status read_call(RvContext context, Result* result, Work&& work) noexcept {
  return read_call(context, result, {}, work);
}

}  // namespace rv
