#include "rpc/calls/events.h"

#include "client/api/frame.h"
#include "ravonel/transactions.h"

using namespace rv;

namespace {

constexpr Admission kEventCall = kAnyState.with_null_context(sts::NULLPOINTER);

}  // namespace

sts_status RvCtxEventSubscribe(RvContext context, RvEvent events) {
  return api_call(context, "RvEventSubscribe", kEventCall,
                  [&](RvUserAppli& app) { return app.Request(rvs_event_subscribe_ctx, &events); });
}

sts_status RvCtxEventUnsubscribe(RvContext context) {
  return api_call(context, "RvEventUnsubscribe", kEventCall,
                  [](RvUserAppli& app) { return app.Request(rvs_event_unsubscribe_ctx); });
}

sts_status RvCtxEventNotify(RvContext context, RvEvent events) {
  return api_call(context, "RvEventNotify", kEventCall,
                  [&](RvUserAppli& app) { return app.Request(rvs_event_notify_ctx, &events); });
}

sts_status RvCtxEventWait(RvContext context, int32_t timeout, RvEvent* triggered) {
  return api_call(context, "RvEventWait", kEventCall, {triggered}, [&](RvUserAppli& app) {
    return app.Request(rvs_event_wait_ctx, timeout, triggered);
  });
}
