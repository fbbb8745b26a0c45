#pragma once

// Streams: cursors that the server keeps for a client between calls, known to it by an id.

#include <cstdint>
#include <memory>
#include <utility>

#include "runtime/ids.h"
#include "runtime/status.h"

namespace rv {

struct rur_task;

struct rur_stream {
  explicit rur_stream(oid_t stream_type) : type(stream_type) {}
  virtual ~rur_stream() = default;

  // Releases what the stream holds in the task, such as a version lock.
  virtual sts_status close(rur_task&) { return sts::OK; }

  const oid_t type;  // the id of the internal class that describes it
};

// Gives the stream the lowest free id, from 1.
uint32_t rur_task_stream_add(rur_task& task, std::unique_ptr<rur_stream> stream);
// Null when there is none.
rur_stream* rur_task_stream_get(rur_task& task, uint32_t id);

template <class Stream, class... Args>
Stream& rur_stream_alloc(rur_task& task, uint32_t& id, Args&&... args) {
  auto stream = std::make_unique<Stream>(std::forward<Args>(args)...);
  Stream& result = *stream;
  id = rur_task_stream_add(task, std::move(stream));
  return result;
}

// rvs::NULLOBJID for id 0; rvs::INVSTREAM when there is no stream of that type under the id.
template <class Stream>
sts_status rur_stream_get(rur_task& task, uint32_t id, oid_t type, Stream*& stream) {
  if (id == 0) return sts::rvs::NULLOBJID;
  rur_stream* found = rur_task_stream_get(task, id);
  stream = found && found->type == type ? dynamic_cast<Stream*>(found) : nullptr;
  return stream ? sts::OK : sts::rvs::INVSTREAM;
}

// Closes and frees a stream of any type. One that fails to close stays.
sts_status rur_stream_free(rur_task& task, uint32_t id);

// Closes and frees them all, logging those that fail to close.
void rur_stream_free_all(rur_task& task);

}  // namespace rv
