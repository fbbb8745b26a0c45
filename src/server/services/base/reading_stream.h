#pragma once

#include <cstdint>
#include <memory>

#include "rpc/records/words.h"
#include "server/objman/task_streams.h"
#include "server/runtime/surface.h"

namespace rv {

// A stream that goes on reading, call after call, in the transaction or version that it began in.
class ReadingStream : public rur_stream {
 public:
  using rur_stream::rur_stream;

  // Hands the stream to the task, tied to what the call is reading now. A version stays locked
  // until the stream is closed (RVS-E-INACCLTIME when it cannot be).
  static sts_status add(RPC_CALL_CONTEXT& call, std::unique_ptr<ReadingStream> stream, int32_t wait,
                        uint32_t& id);

  // Finds a stream of the task and selects its transaction or version for the call.
  template <class Stream>
  static sts_status resume(RPC_CALL_CONTEXT& call, uint32_t id, Stream*& stream,
                           oid_t type = Stream::kType) {
    const sts_status status = rur_stream_get(call.task(), id, type, stream);
    if (succeeded(status)) stream->select(call);
    return status;
  }

  sts_status close(rur_task& task) override;

 private:
  void select(RPC_CALL_CONTEXT& call) const;

  tid_t tid_ = 0;
  int32_t wait_ = 0;
  ltime time_ = 0;
};

// A class filter from a client: RVS-E-INVNUMIDS when it is there but empty.
inline sts_status check_class_filter(Ids classes) {
  return classes.data() != nullptr && classes.empty() ? sts::rvs::INVNUMIDS : sts::OK;
}

}  // namespace rv
