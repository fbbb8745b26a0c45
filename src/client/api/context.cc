/*
 * Creates and frees contexts, connects them to a database and answers questions about the
 * connection. A context is an RvUserAppli behind an opaque handle: context_of and appli_of convert
 * between the two, and the caller owns it from RvCtxAllocateContext until RvCtxFreeContext. Most
 * calls go through api_call with the connection states that admit them, and the work then runs on
 * the RvUserAppli. A context must be back in RV_STATE_INITED, that is disconnected, before it can
 * be freed.
 */
#include "ravonel/context.h"

#include <limits>
#include <memory>

#include "client/api/frame.h"
#include "client/objects/schema/catalog.h"

using namespace rv;

namespace {

// The getters built on this report their errors under one shared name and are admitted in any
// state, so they can be asked before connecting.
template <class T, class Read>
sts_status get_information(RvContext context, T* result, Read read) {
  return api_call(context, "RvGetConnectionInformation", kAnyState, {result},
                  [&](RvUserAppli& app) {
                    *result = read(app);
                    return sts::SUCCESS;
                  });
}

}  // namespace

sts_status RvCtxAllocateContext(RvContext* context) {
  return api_call([&] {
    // There is no context yet to hold an error, so it goes to the calling thread's record. The
    // handle is nulled before the allocation, so that a constructor that throws leaves null behind
    // and no stray value.
    if (!context) return RvMakeError(nullptr, sts::NULLPOINTER);
    *context = nullptr;
    *context = context_of(*std::make_unique<RvUserAppli>().release());
    return sts::SUCCESS;
  });
}

sts_status RvCtxFreeContext(RvContext context) {
  return api_call([&] {
    RvUserAppli* const app = appli_of(context);
    if (!app) return RvMakeError(nullptr, sts::NULLPOINTER);
    if (const RvConnectionState state = app->state(); state != RV_STATE_INITED) {
      // Refused before anything is touched: the connection, its transaction or version access and
      // their streams stay as they were, for the caller to commit or end. The context lives on, so
      // its own message says why, as the thread's does.
      app->Fail(sts::INVALOP, "RvCtxFreeContext", RvUserAppli::StateName(state));
      return RvMakeErrorArgs(nullptr, sts::INVALOP, "RvCtxFreeContext",
                             RvUserAppli::StateName(state));
    }
    std::default_delete<RvUserAppli>()(app);
    // Empties the thread's record, so that an earlier error reported without a context does not
    // outlive a successful free.
    RvGetErrorRecord(nullptr) = {};
    return sts::SUCCESS;
  });
}

sts_status RvCtxConnectDatabase(RvContext context, const char* host, const char* database,
                                const char* user, const char* password) {
  // A null context answers NULLPOINTER here, where calls such as RvCtxStartTransaction answer
  // NOCURRENTCONNECTION.
  constexpr auto kNotConnected = Admission{{RV_STATE_INITED}}.with_null_context(sts::NULLPOINTER);
  return api_call(context, "RvConnectDatabase", kNotConnected, [&](RvUserAppli& app) {
    if (!database) return app.Fail(sts::NULLPOINTER);
    return app.ConnectDatabase({host, database, user, password});
  });
}

sts_status RvCtxDisconnectDatabase(RvContext context) {
  constexpr char kName[] = "RvDisconnectDatabase";
  constexpr int kConnectionNumber = 0;  // a context has one connection
  return api_call(context, kName, kAnyState, [&](RvUserAppli& app) {
    // The state is tested here and not by the admission, so that the refusal is
    // INVALCONNECTIONSTATE with the connection's number. An open transaction is refused too, as
    // its state is not RV_STATE_CONNECTED.
    if (app.state() != RV_STATE_CONNECTED) {
      return app.Fail(sts::INVALCONNECTIONSTATE, kConnectionNumber, kName);
    }
    return app.Disconnect();
  });
}

sts_status RvCtxSetOwnPassword(RvContext context, const char* old_password,
                               const char* new_password) {
  return api_call(context, "RvSetOwnPassword", {kAllStates - StateSet{RV_STATE_INITED}},
                  [&](RvUserAppli& app) { return app.SetOwnPassword(old_password, new_password); });
}

sts_status RvCtxGetConnectionState(RvContext context, RvConnectionState* state) {
  return get_information(context, state, [](RvUserAppli& app) { return app.state(); });
}

sts_status RvCtxGetConnectionId(RvContext context, uint32_t* id) {
  return get_information(context, id, [](RvUserAppli& app) { return app.GetConnectionId(); });
}

sts_status RvCtxGetTransactionId(RvContext context, uint32_t* id) {
  return get_information(context, id, [](RvUserAppli& app) { return app.tid(); });
}

sts_status RvCtxGetNumDataBytesReceived(RvContext context, RvSize* bytes) {
  return get_information(context, bytes,
                         [](RvUserAppli& app) { return app.traffic().bytes_received; });
}

sts_status RvCtxGetNumDataBytesSent(RvContext context, RvSize* bytes) {
  return get_information(context, bytes, [](RvUserAppli& app) { return app.traffic().bytes_sent; });
}

// Records no error: a null context gives 0 and an unknown index gives 4294967295, which stays
// positive because the result has 64 bits.
int64_t RvCtxGetConfigurationInfo(RvContext context, uint32_t index) {
  if (!context) return 0;
  switch (index) {
    case RV_MAX_BUFFERED_OBJECTS:
      return appli_of(context)->max_ids_per_request();
    case RV_OID_SIZE:
      return sizeof(RvOid);
    case RV_MAX_NAME_LENGTH:
      return kMaxSchemaNameLength;
    default:
      return std::numeric_limits<uint32_t>::max();
  }
}
