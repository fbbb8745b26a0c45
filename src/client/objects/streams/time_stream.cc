#include "client/objects/streams/time_stream.h"

#include "client/objects/cache/object_manager.h"
#include "rpc/calls/base.h"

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
  if (name.empty()) return man().Fail(sts::NOTENOUGHSPACE, name.size());

  OutBuffer<char> text(name.first(name.size() - 1));
  const sts_status status = man().RawRequest(rvs_stime_enum_ctx, server_stream_, text, &time);
  name[succeeded(status) ? text.size() : 0] = '\0';
  // The server does not say how much it needs.
  if (status == sts::rvs::KEYTOOBIG) return man().Fail(sts::NOTENOUGHSPACE, name.size());
  if (status == sts::rvs::ENDOFSTREAM) return EndOfStream();
  return man().MapServerStatus(status);
}

sts_status RvTimeStream::Close() {
  if (is_open()) RV_TRY(man().Request(rvs_stime_enum_end_ctx, server_stream_));
  return RvBasicStream::Close();
}

}  // namespace rv
