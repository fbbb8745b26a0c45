#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "server/storage/page_cache.h"

namespace rv {

// The memory of the page cache, and which page is in each frame. A frame is not touched before it
// is needed, so a large cache costs nothing at first. The callbacks run under this class's lock.
class PageFrames {
 public:
  explicit PageFrames(uint32_t page_size) : page_size_(page_size) {}

  // False when there are too many segments or there is too little memory.
  bool add_segment(uint32_t frames);

  // A frame for `page`: a free one, or the first on the clock whose page `evict` gives up. Null
  // when several rounds find none.
  uint8_t* take(PageHandle page, const std::function<bool(PageHandle, uint8_t*)>& evict);
  // As take, for a page that a passing scan reads (ReplacementClass::kPassing). A frame that this
  // has to free is first one that passing scans were given that way, unless `evict_passing` finds
  // its page taken up since (kGone) or in use (kBusy), and the frame that it gives is then one of
  // those; `*reused` says whether it freed one at all.
  enum class Passing { kEvicted, kBusy, kGone };
  uint8_t* take_passing(PageHandle page,
                        const std::function<Passing(PageHandle, uint8_t*)>& evict_passing,
                        const std::function<bool(PageHandle, uint8_t*)>& evict, bool* reused);
  void give_back(uint8_t* frame);
  // How many frames passing scans take again first.
  uint32_t passing();

  // Shows pages on a clock of its own until `enough` says so, or several rounds have gone by.
  void sweep_for_writing(const std::function<bool(PageHandle)>& enough);
  void for_each(const std::function<void(PageHandle)>& visit);

  struct Usage {
    uint32_t in_use;
    uint32_t most_in_use;
  };
  Usage usage();

 private:
  static constexpr size_t kMaxSegments = 32;
  // One more than the greatest credit that a page can have.
  static constexpr uint64_t kRounds = static_cast<uint64_t>(ReplacementClass::kTree) + 1;

  struct Segment {
    PageBuffer memory;
    std::unique_ptr<PageHandle[]> occupants;
    uint32_t frames = 0;
  };
  struct Frame {
    uint8_t* memory;
    PageHandle& occupant;
  };

  // A frame given back or never used yet, for `page`, or null; under the lock.
  uint8_t* take_unused(PageHandle page);
  Frame frame_at(uint32_t index) const;
  PageHandle& occupant_of(const uint8_t* address) const;
  Frame advance(uint32_t& hand) const { return frame_at(hand = (hand + 1) % touched_); }

  const uint32_t page_size_;
  std::array<Segment, kMaxSegments> segments_;
  std::atomic<size_t> segment_count_{0};

  std::mutex mutex_;
  uint32_t total_ = 0;
  uint32_t touched_ = 0;  // the frames below this index have been used
  std::vector<uint8_t*> free_;
  // The frames of passing reads, oldest first, at most a share of the cache. A frame leaves when
  // its page is used otherwise; one freed in the meantime is found by its occupant.
  std::deque<uint8_t*> passing_;
  uint32_t eviction_hand_ = 0;
  uint32_t writing_hand_ = 0;
};

}  // namespace rv
