/*
 * Keeps a task's streams in a vector where id n sits at index n - 1, so a freed id leaves a null
 * slot that a later stream takes over.
 */
#include "server/objman/task_streams.h"

#include <algorithm>

#include "runtime/msglog.h"
#include "server/objman/task.h"

namespace rv {

uint32_t rur_task_stream_add(rur_task& task, std::unique_ptr<rur_stream> stream) {
  auto slot = std::ranges::find(task.streams, nullptr, &std::unique_ptr<rur_stream>::get);
  if (slot == task.streams.end()) slot = task.streams.emplace(slot);
  *slot = std::move(stream);
  return static_cast<uint32_t>(slot - task.streams.begin()) + 1;
}

rur_stream* rur_task_stream_get(rur_task& task, uint32_t id) {
  return id >= 1 && id <= task.streams.size() ? task.streams[id - 1].get() : nullptr;
}

sts_status rur_stream_free(rur_task& task, uint32_t id) {
  if (id == 0) return sts::rvs::NULLOBJID;
  rur_stream* stream = rur_task_stream_get(task, id);
  if (!stream) return sts::rvs::INVSTREAM;
  // A failed close returns before the slot is reset, so the id stays valid for another try.
  if (const sts_status status = stream->close(task); failed(status)) return status;
  task.streams[id - 1].reset();
  return sts::OK;
}

void rur_stream_free_all(rur_task& task) {
  for (uint32_t id = 1; id <= task.streams.size(); ++id) {
    if (!task.streams[id - 1]) continue;
    sts_status status;
    // A failure may be returned or raised; either way it is logged and the remaining streams are
    // still closed.
    try {
      status = rur_stream_free(task, id);
    } catch (const sts_error& error) {
      status = error.status();
    }
    if (failed(status)) {
      msglog_putstss(task.log, {sts_msg(sts::rvs::STREAMFREEFAIL), sts_msg(status)});
    }
  }
  // Streams that failed to close are destroyed here all the same.
  task.streams.clear();
}

}  // namespace rv
