#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace rv {

// Which pages of one datafile are free, and which of those taken have not been written yet. The
// search goes round the file, so that pages taken one after the other lie side by side where they
// can.
class SpaceMap {
 public:
  uint32_t size() const { return size_; }
  uint32_t free_count() const { return free_count_; }
  uint32_t position() const { return rover_; }
  uint32_t high_water() const { return high_water_; }
  bool is_free(uint32_t page) const { return (words_[page / kBits] & bit(page)) != 0; }
  // Taken, and neither written nor given back since.
  bool is_unwritten(uint32_t page) const { return (unwritten_[page / kBits] & bit(page)) != 0; }
  // Free or unwritten: what a write may come to.
  bool is_open(uint32_t page) const {
    return ((words_[page / kBits] | unwritten_[page / kBits]) & bit(page)) != 0;
  }

  // The new pages start out as taken.
  void grow(uint32_t pages) {
    size_ = pages;
    words_.resize((pages + kBits - 1) / kBits);
    unwritten_.resize(words_.size());
  }

  void raise_high_water(uint32_t mark) { high_water_ = std::max(high_water_, mark); }

  void release(uint32_t page) {
    words_[page / kBits] |= bit(page);
    unwritten_[page / kBits] &= ~bit(page);
    ++free_count_;
  }

  void written(uint32_t page) { unwritten_[page / kBits] &= ~bit(page); }

  // There has to be a free page.
  uint32_t take() {
    size_t index = rover_ / kBits;
    uint64_t candidates = words_[index] & ~(bit(rover_) - 1);
    while (candidates == 0) {
      index = (index + 1) % words_.size();
      candidates = words_[index];
    }
    rover_ = static_cast<uint32_t>(index * kBits + std::countr_zero(candidates));
    words_[index] &= ~bit(rover_);
    unwritten_[index] |= bit(rover_);
    --free_count_;
    raise_high_water(rover_ + 1);
    return rover_;
  }

 private:
  static constexpr uint32_t kBits = 64;
  static uint64_t bit(uint32_t page) { return uint64_t{1} << page % kBits; }

  std::vector<uint64_t> words_;
  std::vector<uint64_t> unwritten_;
  uint32_t size_ = 0;
  uint32_t free_count_ = 0;
  uint32_t rover_ = 0;
  uint32_t high_water_ = 1;
};

}  // namespace rv
