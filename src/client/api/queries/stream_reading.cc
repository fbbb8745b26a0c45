// The exported calls that read and close streams.

#include <fmt/core.h>

#include "client/api/open_stream.h"
#include "ravonel/streams.h"

namespace rv {

sts_status find_stream(RvUserAppli& app, const char* name, RvCtxHandle handle,
                       RvBasicStream*& stream) {
  constexpr Admission kInStreamState = {kStreamStates, kIdleStates, sts::NOTRANORVERSION};
  stream = app.streams().Get(handle);
  if (!stream) return app.Fail(sts::INVALSTREAM, handle_label("RvStream", handle));
  return stream->is_state_bound() ? admit(app, name, kInStreamState) : sts::SUCCESS;
}

}  // namespace rv

using namespace rv;

namespace {

// Runs `read(RvBasicStream&)`.
template <class Read>
sts_status ReadStream(RvContext context, const char* name, RvCtxHandle handle,
                      std::initializer_list<const void*> required, Read read) {
  return api_call(context, name, kStreamCall, required, [&](RvUserAppli& app) {
    if (handle == 0) return app.Fail(sts::NULLPOINTER);
    RvBasicStream* stream = nullptr;
    RV_TRY(find_stream(app, name, handle, stream));
    return read(*stream);
  });
}

// Clears an output that may be null, and gives what it held.
uint32_t Take(uint32_t* output) { return output ? std::exchange(*output, 0) : 0; }

// A null `oids` skips the objects.
sts_status NextObjects(RvBasicStream& stream, uint32_t wanted, RvOid* oids, uint32_t& count) {
  if (wanted == 0) return sts::SUCCESS;
  stream.set_positioned(false);
  for (; count < wanted; ++count) {
    oid_t oid = 0;
    const sts_status status = stream.NextObject(oid);
    if (status == sts::ENDOFSTREAM && count > 0) break;
    RV_TRY(status);
    if (oids) oids[count] = oid;
  }
  return sts::SUCCESS;
}

}  // namespace

sts_status RvCtxNextObject(RvContext context, RvCtxHandle stream, RvOid* oid) {
  Take(oid);
  return ReadStream(context, "RvNextObject", stream, {oid}, [&](RvBasicStream& open) {
    open.set_positioned(false);
    return open.NextObject(*oid);
  });
}

sts_status RvCtxNextObjects(RvContext context, RvCtxHandle stream, RvOid* oids, uint32_t* count) {
  const uint32_t wanted = Take(count);
  return ReadStream(context, "RvNextObjects", stream, {oids, count},
                    [&](RvBasicStream& open) { return NextObjects(open, wanted, oids, *count); });
}

sts_status RvCtxSkipObjects(RvContext context, RvCtxHandle stream, uint32_t* count) {
  const uint32_t wanted = Take(count);
  return ReadStream(context, "RvSkipObjects", stream, {count}, [&](RvBasicStream& open) {
    return NextObjects(open, wanted, nullptr, *count);
  });
}

sts_status RvCtxNextProperty(RvContext context, RvCtxHandle stream, RvOid* property,
                             RvBoolean* is_set) {
  Take(property);
  Take(is_set);
  return ReadStream(context, "RvNextProperty", stream, {property, is_set},
                    [&](RvBasicStream& open) {
                      bool has_value = false;
                      RV_TRY(open.NextProperty(*property, has_value));
                      *is_set = has_value;
                      return sts::SUCCESS;
                    });
}

sts_status RvCtxNextIndexEntry(RvContext context, RvCtxHandle stream, void* const* values,
                               RvOid* oid) {
  Take(oid);
  return ReadStream(context, "RvNextIndexEntry", stream, {oid},
                    [&](RvBasicStream& open) { return open.NextIndexEntry(*oid, values); });
}

sts_status RvCtxNextVersion(RvContext context, RvCtxHandle stream, char* name, uint32_t size,
                            uint32_t* time) {
  return api_call(context, "RvNextVersion", kStreamCall, {name}, [&](RvUserAppli& app) {
    if (size != 0) name[0] = '\0';
    RvBasicStream* open = nullptr;
    RV_TRY(find_stream(app, "RvNextVersion", stream, open));
    ltime version = 0;
    RV_TRY(open->NextVersion({name, size}, version));
    if (time) *time = version;
    return sts::SUCCESS;
  });
}

sts_status RvCtxCloseStream(RvContext context, RvCtxHandle stream) {
  return api_call(context, "RvCloseStream", kStreamCall, [&](RvUserAppli& app) {
    RvBasicStream* open = nullptr;
    RV_TRY(find_stream(app, "RvCloseStream", stream, open));
    RV_TRY(open->Close());
    const bool is_state_bound = app.streams().Release(stream)->is_state_bound();
    if (is_state_bound && app.streams().empty()) app.LeaveStreamState();
    return sts::SUCCESS;
  });
}
