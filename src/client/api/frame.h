// The frame that every exported call with a context shares: null checks, state check, work, final
// status. No exception leaves it.
//
//   sts_status RvCtxObjectSize(RvContext context, RvSize* size, RvOid oid) {
//     return api_call(context, "RvObjectSize", kObjectAccess, {size},
//                     [&](RvUserAppli& app) { return app.ObjectSize(oid, *size); });
//   }

#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "client/objects/session/user_appli.h"
#include "ravonel/types.h"

namespace rv {

// Null for a null context.
inline RvUserAppli* appli_of(RvContext context) { return reinterpret_cast<RvUserAppli*>(context); }
inline RvContext context_of(RvUserAppli& app) { return reinterpret_cast<RvContext>(&app); }

// In which states a call may run, and how it is refused elsewhere.
struct Admission {
  StateSet admitted;
  // The states that are refused with `refusal`. In the remaining ones the answer is INVALOP, which
  // names the call and the state.
  StateSet refused = {};
  sts_status refusal = sts::INVALOP;
  sts_status for_null_context = sts::NOCURRENTCONNECTION;

  constexpr Admission with_null_context(sts_status status) const {
    return {admitted, refused, refusal, status};
  }
};

inline constexpr Admission kAnyState = {kAllStates};
// Reading objects or the schema.
inline constexpr Admission kObjectAccess = {kAllStates - kIdleStates, kIdleStates,
                                            sts::NOTRANORVERSION};

// The state check alone, for a call that has something to do before it.
inline sts_status admit(RvUserAppli& app, const char* name, const Admission& admission) {
  if (admission.admitted.contains(app.state())) return sts::SUCCESS;
  if (admission.refused.contains(app.state())) return app.Fail(admission.refusal);
  return app.RefuseInState(name);
}

// How messages name a handle, such as "<RvStream 0x3e7>" for stream 999.
std::string handle_label(std::string_view kind, RvCtxHandle handle);

// The number of objects in a call that loads, locks or creates them must fit one request.
inline sts_status check_request_count(RvUserAppli& app, uint32_t count) {
  const uint32_t limit = app.max_ids_per_request();
  if (count == 0) return app.Fail(sts::INVALNB, count);
  return count > limit ? app.Fail(sts::EXCEEDSLIMIT, count, limit) : sts::SUCCESS;
}

// Inside a catch block: records the exception as a failure, in the thread's record when `app` is
// null, and gives its status.
sts_status status_of_current_exception(RvUserAppli* app) noexcept;

// Runs `work(RvUserAppli&)`, which returns a status, once the context is not null, none of the
// `required` pointers is (NULLPOINTER), and the state is admitted.
template <class Work>
sts_status api_call(RvContext context, const char* name, const Admission& admission,
                    std::initializer_list<const void*> required, Work&& work) noexcept {
  RvUserAppli* const app = appli_of(context);
  try {
    if (!app) return RvMakeError(nullptr, admission.for_null_context);
    for (const void* pointer : required) {
      if (!pointer) return app->Fail(sts::NULLPOINTER);
    }
    RV_TRY(admit(*app, name, admission));
    app->error_record().check_error = false;
    const sts_status status = work(*app);
    return status == sts::SUCCESS ? status : app->FinishStatus(status);
  } catch (...) {
    return status_of_current_exception(app);
  }
}

template <class Work>
sts_status api_call(RvContext context, const char* name, const Admission& admission,
                    Work&& work) noexcept {
  return api_call(context, name, admission, {}, work);
}

// For the exported calls without a context, whose failures go to the thread's record.
template <class Work>
sts_status api_call(Work&& work) noexcept {
  try {
    return work();
  } catch (...) {
    return status_of_current_exception(nullptr);
  }
}

}  // namespace rv
