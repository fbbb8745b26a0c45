/*
 * Ties a stream to what the call that opened it was reading, so that later calls go on from the
 * same state. In a task that takes locks it keeps the transaction's id and wait time; otherwise it
 * locks the version, which close releases.
 */
#include "server/services/base/reading_stream.h"

#include <utility>

#include "server/objman/environment.h"
#include "server/objman/task.h"
#include "server/services/base/base_services.h"

namespace rv {

sts_status ReadingStream::add(RPC_CALL_CONTEXT& call, std::unique_ptr<ReadingStream> stream,
                              int32_t wait, uint32_t& id) {
  rur_task& task = call.task();
  if (task.takes_locks()) {
    stream->tid_ = task.tran->tid;
    stream->wait_ = wait;
  } else if (vc_lock_version(task.env.vc, task.version(), VersionUse::kStream, &task)) {
    stream->time_ = task.version();
  } else {
    return sts::rvs::INACCLTIME;
  }
  id = rur_task_stream_add(task, std::move(stream));
  return sts::OK;
}

void ReadingStream::select(RPC_CALL_CONTEXT& call) const { base_select(call, tid_, time_, wait_); }

sts_status ReadingStream::close(rur_task& task) {
  if (time_ != 0) {
    // Zeroing the time makes a second close harmless.
    vc_unlock_version(task.env.vc, std::exchange(time_, 0), VersionUse::kStream, &task);
  }
  return sts::OK;
}

}  // namespace rv
