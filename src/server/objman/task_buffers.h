#pragma once

// The working buffers of calls: 64 KB ones from a pool, and value buffers of any size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/bytes.h"

namespace rv {

struct rur_task;

inline constexpr size_t kObjectBufferSize = 65536;
// The most that a pooled value buffer holds.
inline constexpr size_t kValueBufferSize = 65464;

// Shared by a surface's connections; it outlives the buffers taken from it.
class rur_objbuf_pool {
 public:
  using Block = std::array<uint8_t, kObjectBufferSize>;
  struct PutBack {
    rur_objbuf_pool* pool;
    void operator()(Block* block) const;
  };

  // The contents are whatever the last user left. Much growth is logged.
  std::unique_ptr<Block, PutBack> get(rur_task& task);

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Block>> free_;
  size_t count_ = 0;
  size_t logged_count_ = 0;
};

// Goes back to its pool when destroyed.
using rur_objbuf = std::unique_ptr<rur_objbuf_pool::Block, rur_objbuf_pool::PutBack>;

inline rur_objbuf rur_objbuf_get(rur_objbuf_pool& pool, rur_task& task) { return pool.get(task); }

struct rur_valbuf {
  MutableBytes room;  // in `pooled` or in `large`
  size_t used = 0;
  rur_objbuf pooled;
  std::unique_ptr<uint8_t[]> large;

  MutableBytes bytes() const { return room.first(used); }
};

// Makes room for at least `size` bytes. The used bytes stay when `keep` is set.
void rur_valbuf_reserve(rur_objbuf_pool& pool, rur_task& task, rur_valbuf& buffer, size_t size,
                        bool keep);

inline void rur_valbuf_release(rur_valbuf& buffer) { buffer = {}; }

}  // namespace rv
