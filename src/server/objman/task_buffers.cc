/*
 * Lends fixed-size blocks from a locked free list and builds value buffers on them, turning to the
 * heap for larger values. A block's deleter returns it to the pool, which adds a block only when
 * none is free and never shrinks while it lives.
 */
#include "server/objman/task_buffers.h"

#include <fmt/core.h>

#include <algorithm>

#include "runtime/msglog.h"
#include "server/objman/task.h"

namespace rv {
namespace {

constexpr size_t kLoggedGrowth = 512;
constexpr size_t kBufferKb = kObjectBufferSize / 1024;
// A task with more streams than this may be why the pool grows.
constexpr size_t kUsualStreams = 8;
constexpr size_t kLargeBufferStep = 4096;

void log_growth(const rur_task& task, size_t count) {
  // The pool grows only when no buffer is free.
  msglog_putmsg(
      task.log,
      fmt::format("Surface resource allocated - Object buffers count {} (In-use {} kB, Free 0 kB)",
                  count, count * kBufferKb));
  if (task.streams.size() <= kUsualStreams) return;
  msglog_putmsg(task.log, fmt::format("Task resource allocated - Task 0x{:x} (Open stream cnt {})",
                                      reinterpret_cast<uintptr_t>(&task), task.streams.size()));
}

}  // namespace

rur_objbuf rur_objbuf_pool::get(rur_task& task) {
  std::scoped_lock lock(mutex_);
  if (free_.empty()) {
    free_.push_back(std::make_unique<Block>());
    // Growth is logged when the count passes the last logged one by more than 512: at 513 buffers,
    // then at 1026.
    if (++count_ > logged_count_ + kLoggedGrowth) log_growth(task, logged_count_ = count_);
  }
  rur_objbuf buffer(free_.back().release(), {this});
  free_.pop_back();
  return buffer;
}

void rur_objbuf_pool::PutBack::operator()(Block* block) const {
  std::scoped_lock lock(pool->mutex_);
  pool->free_.emplace_back(block);
}

void rur_valbuf_reserve(rur_objbuf_pool& pool, rur_task& task, rur_valbuf& buffer, size_t size,
                        bool keep) {
  if (!keep) buffer.used = 0;
  // A buffer without room gets some even for size 0.
  if (size <= buffer.room.size() && !buffer.room.empty()) return;
  rur_valbuf larger;
  if (size <= kValueBufferSize) {
    larger.pooled = pool.get(task);
    larger.room = MutableBytes(*larger.pooled).first(kValueBufferSize);
  } else {
    // One byte over the pooled limit, 65465, is rounded up to 65536.
    size = align_up(size, kLargeBufferStep);
    larger.large = std::make_unique_for_overwrite<uint8_t[]>(size);
    larger.room = {larger.large.get(), size};
  }
  // The copy must precede the move below, which gives up the old storage. Without `keep`, `used`
  // is already 0 and nothing is copied.
  std::ranges::copy(buffer.bytes(), larger.room.begin());
  larger.used = buffer.used;
  buffer = std::move(larger);
}

}  // namespace rv
