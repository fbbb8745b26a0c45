// RvCtxSetConnectionOption and RvCtxGetConnectionOption.

#include <cstdarg>
#include <cstring>

#include "client/api/frame.h"
#include "ravonel/context.h"

using namespace rv;

namespace {

constexpr Admission kOptionCall = kAnyState.with_null_context(sts::NULLPOINTER);

constexpr int32_t kKilobyte = 1024;
constexpr int32_t kMinBufferKilobytes = 32;
constexpr int32_t kMaxBufferKilobytes = 1024;

// Null unless the option is one whose value is a string.
std::optional<std::string>* text_option(RvUserAppli& app, RvConnectionOption option) {
  if (option == RV_SCHEMA_NAMESPACE) return &app.kept_options().schema_namespace;
  return option == RV_CURRENT_NAMESPACE ? &app.kept_options().current_namespace : nullptr;
}

sts_status set_buffer_size(RvUserAppli& app, const char* option, int32_t kilobytes,
                           uint32_t& size) {
  if (kilobytes < kMinBufferKilobytes || kilobytes > kMaxBufferKilobytes) {
    return app.Fail(sts::INVALCONNOPTVAL, kilobytes, option);
  }
  size = kilobytes * kKilobyte;
  return sts::SUCCESS;
}

sts_status set_data_access_mode(RvUserAppli& app, int32_t mode) {
  RV_TRY(admit(app, "RvSetConnectionOption", {kIdleStates}));
  if (mode != DATA_MODIFICATION && mode != DATA_READONLY && mode != DATA_DEFINITION &&
      mode != DATA_MODIFICATION_NOCHECK) {
    return app.Fail(sts::INVALDATAACCESSMODE);
  }
  return app.SetDataAccessMode(static_cast<RvDataAccessMode>(mode));
}

sts_status set_number(RvUserAppli& app, RvConnectionOption option, int32_t value) {
  constexpr Admission kBeforeConnect = {{RV_STATE_INITED}};
  RvTransportSettings& transport = app.transport();
  switch (option) {
    case RV_CONNECT_MODE:
      RV_TRY(admit(app, "RvSetConnectionOption", kBeforeConnect));
      return app.SetConnectMode(value);
    case RV_LOCK_WAIT_TIME:
      if (value < Rvs::kWaitForever) return app.Fail(sts::INVALWAITTIME, value);
      app.set_lock_wait(value);
      return sts::SUCCESS;
    case RV_DATA_ACCESS_MODE:
      return set_data_access_mode(app, value);
    case RV_LOCKING_POLICY:
      if (value != DEFAULT_ACCESS && value != ACCESS_FOR_UPDATE) {
        return app.Fail(sts::INVALDATAACCESSMODE);
      }
      app.set_for_update(value == ACCESS_FOR_UPDATE);
      return sts::SUCCESS;
    case RV_MEMORY_TRANSPORT:
      RV_TRY(admit(app, "SetConnectionOption", kBeforeConnect));
      transport.memory_transport = value != 0;
      return sts::SUCCESS;
    case RV_NETWORKTRANS_BUFSZ:
      return set_buffer_size(app, "RV_NETWORKTRANS_BUFSZ", value, transport.network_buffer_size);
    case RV_MEMORYTRANS_BUFSZ:
      return set_buffer_size(app, "RV_MEMORYTRANS_BUFSZ", value, transport.memory_buffer_size);
    case RV_SQL_IMPLICIT_TRANSACTIONS:
      app.implicit_sql().disabled = value == 0;
      return sts::SUCCESS;
    case RV_TRANSPORT_TYPE:
      return app.Fail(sts::INVALOP, "SetConnectionOption", "get only");
    case RV_TOOL_FLAG:
      app.kept_options().tool_flag = value;
      return sts::SUCCESS;
    default:
      return app.Fail(sts::INVALCONNECTOPTION, option);
  }
}

template <class T>
sts_status deliver(RvUserAppli& app, void* variable, T value) {
  if (!variable) return app.Fail(sts::NULLPOINTER);
  std::memcpy(variable, &value, sizeof value);
  return sts::SUCCESS;
}

sts_status get_number(RvUserAppli& app, RvConnectionOption option, void* variable) {
  const auto answer = [&](uint32_t value) { return deliver(app, variable, value); };
  switch (option) {
    case RV_CONNECT_MODE:
      return answer(app.connect_mode());
    case RV_LOCK_WAIT_TIME:
      return answer(app.lock_wait());
    case RV_DATA_ACCESS_MODE:
      return answer(app.data_access_mode());
    case RV_LOCKING_POLICY:
      return answer(app.for_update() ? ACCESS_FOR_UPDATE : DEFAULT_ACCESS);
    case RV_MEMORY_TRANSPORT:
      return app.Fail(sts::INVALOP, "GetConnectionOption", "set only");
    case RV_NETWORKTRANS_BUFSZ:
      return answer(app.transport().network_buffer_size);
    case RV_MEMORYTRANS_BUFSZ:
      return answer(app.transport().memory_buffer_size);
    case RV_SQL_IMPLICIT_TRANSACTIONS:
      return answer(!app.implicit_sql().disabled);
    case RV_TRANSPORT_TYPE:
      if (app.state() == RV_STATE_INITED) return app.RefuseInState("GetConnectionOption");
      return answer(RV_NETWORK_TRANSPORT);
    case RV_TOOL_FLAG:
      return answer(app.kept_options().tool_flag);
    default:
      return app.Fail(sts::INVALCONNECTOPTION, option);
  }
}

}  // namespace

sts_status RvCtxSetConnectionOption(RvContext context, RvConnectionOption option, ...) {
  va_list arguments;
  va_start(arguments, option);
  const sts_status status =
      api_call(context, "RvSetConnectionOption", kOptionCall, [&](RvUserAppli& app) {
        std::optional<std::string>* const kept = text_option(app, option);
        if (!kept) return set_number(app, option, va_arg(arguments, int32_t));
        const char* const text = va_arg(arguments, const char*);
        *kept = text ? std::optional<std::string>(text) : std::nullopt;
        return sts::SUCCESS;
      });
  va_end(arguments);
  return status;
}

sts_status RvCtxGetConnectionOption(RvContext context, RvConnectionOption option, ...) {
  va_list arguments;
  va_start(arguments, option);
  void* const variable = va_arg(arguments, void*);
  va_end(arguments);
  return api_call(context, "RvGetConnectionOption", kOptionCall, [&](RvUserAppli& app) {
    const std::optional<std::string>* const kept = text_option(app, option);
    if (!kept) return get_number(app, option, variable);
    return deliver<const char*>(app, variable, *kept ? (*kept)->c_str() : nullptr);
  });
}
