/*
 * Hands out page frames from segments of memory and keeps, beside each segment, an array that
 * names the page in each frame. A request gets a frame that was given back, else one never used
 * yet, and else has to evict through the caller's callback as a clock hand moves over the frames.
 * The public methods here share one mutex that is not recursive, so a callback must not call them.
 */
#include "server/storage/page_frames.h"

#include <algorithm>

namespace rv {

bool PageFrames::add_segment(uint32_t frames) {
  std::scoped_lock lock(mutex_);
  if (segment_count_ == kMaxSegments || frames == 0 || frames > UINT32_MAX - total_) return false;
  // Widened before the product: 1,048,576 frames of 8,192 bytes are 2^33 bytes, which would wrap
  // to 0 in 32 bits.
  PageBuffer memory = page_buf_alloc(size_t{frames} * page_size_);
  if (!memory) return false;
  segments_[segment_count_] = {std::move(memory), std::make_unique<PageHandle[]>(frames), frames};
  ++segment_count_;
  total_ += frames;
  return true;
}

uint8_t* PageFrames::take_unused(PageHandle page) {
  if (!free_.empty()) {
    uint8_t* memory = free_.back();
    free_.pop_back();
    occupant_of(memory) = page;
    return memory;
  }
  // A new frame is touched only when none is free, so touched_ is also the most that were ever in
  // use at once.
  if (touched_ < total_) {
    const Frame frame = frame_at(touched_++);
    frame.occupant = page;
    return frame.memory;
  }
  return nullptr;
}

uint8_t* PageFrames::take(PageHandle page, const std::function<bool(PageHandle, uint8_t*)>& evict) {
  std::scoped_lock lock(mutex_);
  if (uint8_t* memory = take_unused(page)) return memory;
  // With no frame touched the bound is 0, so advance never divides by zero.
  for (uint64_t step = 0; step < kRounds * touched_; ++step) {
    const Frame frame = advance(eviction_hand_);
    if (evict(frame.occupant, frame.memory)) {
      frame.occupant = page;
      return frame.memory;
    }
  }
  return nullptr;
}

uint8_t* PageFrames::take_passing(PageHandle page,
                                  const std::function<Passing(PageHandle, uint8_t*)>& evict_passing,
                                  const std::function<bool(PageHandle, uint8_t*)>& evict,
                                  bool* reused) {
  // What a scan reads stays pinned for a few batches, so the share is well above what it holds.
  constexpr uint32_t kMostPassingShare = 8;
  std::scoped_lock lock(mutex_);
  *reused = false;
  if (uint8_t* memory = take_unused(page)) return memory;
  *reused = true;
  // A frame still in use is mostly one that the scan reads now: past a few of them the list grows
  // by one from the clock, so that its oldest frame is mostly free again.
  constexpr size_t kMostBusyTries = 4;
  // The count is fixed beforehand and a busy frame goes to the back, so no entry is tried twice in
  // one call.
  for (size_t tries = std::min(passing_.size(), kMostBusyTries); tries > 0; --tries) {
    uint8_t* memory = passing_.front();
    passing_.pop_front();
    PageHandle& occupant = occupant_of(memory);
    const Passing outcome = occupant == kNoPage ? Passing::kGone : evict_passing(occupant, memory);
    if (outcome == Passing::kGone) continue;
    passing_.push_back(memory);
    if (outcome == Passing::kEvicted) {
      occupant = page;
      return memory;
    }
  }
  for (uint64_t step = 0; step < kRounds * touched_; ++step) {
    const Frame frame = advance(eviction_hand_);
    if (evict(frame.occupant, frame.memory)) {
      frame.occupant = page;
      // Of 100 frames the list takes up to 12, of 5 still one; beyond that the frame is given out
      // unlisted.
      if (passing_.size() < std::max<uint32_t>(1, total_ / kMostPassingShare)) {
        passing_.push_back(frame.memory);
      }
      return frame.memory;
    }
  }
  return nullptr;
}

uint32_t PageFrames::passing() {
  std::scoped_lock lock(mutex_);
  return static_cast<uint32_t>(passing_.size());
}

void PageFrames::give_back(uint8_t* frame) {
  std::scoped_lock lock(mutex_);
  occupant_of(frame) = kNoPage;
  free_.push_back(frame);
}

void PageFrames::sweep_for_writing(const std::function<bool(PageHandle)>& enough) {
  std::scoped_lock lock(mutex_);
  for (uint64_t step = 0; step < kRounds * touched_; ++step) {
    const PageHandle page = advance(writing_hand_).occupant;
    // The hand stays where it stopped, so the next sweep goes on from there.
    if (page != kNoPage && enough(page)) return;
  }
}

void PageFrames::for_each(const std::function<void(PageHandle)>& visit) {
  std::scoped_lock lock(mutex_);
  for (uint32_t index = 0; index < touched_; ++index) {
    if (const PageHandle page = frame_at(index).occupant; page != kNoPage) visit(page);
  }
}

PageFrames::Usage PageFrames::usage() {
  std::scoped_lock lock(mutex_);
  return {touched_ - static_cast<uint32_t>(free_.size()), touched_};
}

PageFrames::Frame PageFrames::frame_at(uint32_t index) const {
  const Segment* segment = segments_.data();
  // The index must be below total_, or this runs past the segments. With segments of 100 and 50
  // frames, index 120 becomes 20 in the second.
  for (; index >= segment->frames; ++segment) index -= segment->frames;
  return {&segment->memory[size_t{index} * page_size_], segment->occupants[index]};
}

PageHandle& PageFrames::occupant_of(const uint8_t* address) const {
  for (const Segment& segment : std::span(segments_).first(segment_count_)) {
    const uintptr_t offset =
        reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(segment.memory.get());
    // An address below the segment wraps to a huge offset, so one comparison checks both ends.
    // With pages of 8,192 bytes, offset 20,000 is in frame 2.
    if (offset < size_t{segment.frames} * page_size_) return segment.occupants[offset / page_size_];
  }
  sts_raise(sts::rur::OBJNOTINPG);
}

}  // namespace rv
