#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "server/storage/page_cache.h"

namespace rv {

// The entries of all pages, by handle. They never move, so looking one up takes no lock.
class PageDirectory {
 public:
  BM_HEADER& operator[](PageHandle page) { return chunks_[page / kChunkSize][page % kChunkSize]; }

  // Beyond the handles given out so far.
  PageHandle end() const { return end_; }

  PageHandle allocate() {
    std::scoped_lock lock(mutex_);
    if (!recycled_.empty()) {
      const PageHandle page = recycled_.back();
      recycled_.pop_back();
      return page;
    }
    auto& chunk = chunks_[end_ / kChunkSize];
    if (!chunk) chunk = std::make_unique<BM_HEADER[]>(kChunkSize);
    return end_++;
  }

  void recycle(PageHandle page) {
    std::scoped_lock lock(mutex_);
    recycled_.push_back(page);
  }

 private:
  static constexpr size_t kChunkSize = 1 << 15;
  static constexpr size_t kChunks = (size_t{1} << 32) / kChunkSize;

  std::vector<std::unique_ptr<BM_HEADER[]>> chunks_{kChunks};
  std::mutex mutex_;
  std::atomic<PageHandle> end_{kNoPage + 1};
  std::vector<PageHandle> recycled_;
};

}  // namespace rv
