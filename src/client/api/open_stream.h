// The frame of the exported calls that open a stream, and of those that then use it.

#pragma once

#include <initializer_list>
#include <memory>
#include <utility>

#include "client/api/frame.h"
#include "client/objects/streams/basic_stream.h"

namespace rv {

inline constexpr Admission kStreamCall = kAnyState.with_null_context(sts::NULLPOINTER);

// Makes a Stream from the context and `arguments`, has `open(RvUserAppli&, Stream&)` open it, and
// gives it a handle. A failure changes neither the context's streams nor its state.
template <class Stream, class Open, class... Arguments>
sts_status open_stream(RvContext context, RvCtxHandle* handle, Open&& open,
                       Arguments... arguments) noexcept {
  return api_call(context, nullptr, kStreamCall, {handle}, [&](RvUserAppli& app) {
    *handle = 0;
    auto stream = std::make_unique<Stream>(app, arguments...);
    const bool is_state_bound = stream->is_state_bound();
    if (is_state_bound) RV_TRY(admit(app, nullptr, kObjectAccess));
    RV_TRY(open(app, *stream));
    *handle = app.streams().Register(std::move(stream));
    return is_state_bound ? app.EnterStreamState() : sts::SUCCESS;
  });
}

// The stream of a handle, if the state of the context lets the call of this name use it.
sts_status find_stream(RvUserAppli& app, const char* name, RvCtxHandle handle,
                       RvBasicStream*& stream);

}  // namespace rv
