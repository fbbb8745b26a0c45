#include "client/objects/streams/time_stream.h"

#include <array>

#include "client/objects/cache/object_manager.h"
#include "rpc/calls/base.h"
#include "rpc/keys/key_descriptor.h"

namespace rv {
namespace {

constexpr ltime kAllVersions = 0;

}  // namespace

sts_status RvTimeStream::Open() {
  RV_TRY(CheckClosed());
  RV_TRY(man().Request(rvs_stime_enum_start_ctx, kAllVersions, &server_stream_));
  set_open(true);
  return sts::SUCCESS;
}

sts_status RvTimeStream::NextVersion(std::span<char> name, ltime& time) {
  RV_TRY(CheckOpen());
  if (!next_) RV_TRY(Fetch());
  if (next_->name.size() >= name.size()) return man().Fail(sts::NOTENOUGHSPACE, name.size());
  name[next_->name.copy(name.data(), name.size())] = '\0';
  time = next_->time;
  next_.reset();
  return sts::SUCCESS;
}

// The server passes over a name that does not fit, so it is offered room for any.
sts_status RvTimeStream::Fetch() {
  std::array<char, kMaxKeyLength> room;
  OutBuffer<char> name(room);
  ltime time = 0;
  const sts_status status = man().RawRequest(rvs_stime_enum_ctx, server_stream_, name, &time);
  if (status == sts::rvs::ENDOFSTREAM) return EndOfStream();
  RV_TRY(man().MapServerStatus(status));
  next_ = {std::string(room.data(), name.size()), time};
  return sts::SUCCESS;
}

sts_status RvTimeStream::Close() {
  if (is_open()) RV_TRY(man().Request(rvs_stime_enum_end_ctx, server_stream_));
  return RvBasicStream::Close();
}

}  // namespace rv
