// The frame of the calls that change objects.
#pragma once

#include "client/api/frame.h"

namespace rv {

inline constexpr Admission kUpdateAccess = {
    kModifyingStates, kIdleStates | StateSet{RV_STATE_VERSIONMODE}, sts::NOTRANS, sts::NULLPOINTER};

// Runs `work()`, in the state `during` if the context is in TRANSACTION. The state is put back
// before the frame sees the outcome, which may be one that ends the transaction.
template <class Work>
sts_status with_transaction_state(RvUserAppli& app, RvConnectionState during, Work work) {
  const auto state = app.InState(app.state() == RV_STATE_TRANSACTION ? during : app.state());
  return work();
}

template <class Work>
sts_status update_call(RvContext context, const char* name,
                       std::initializer_list<const void*> required, Work work) {
  return api_call(context, name, kUpdateAccess, required, [&](RvUserAppli& app) {
    return with_transaction_state(app, RV_STATE_SRVNOCHECK, [&] { return work(app); });
  });
}

}  // namespace rv
