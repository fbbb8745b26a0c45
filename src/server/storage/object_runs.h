#pragma once

// A list of objects kept as runs of consecutive ids of one space, for what a transaction has
// locked. A large transaction locks objects in the order of their ids, space by space, so a million
// of them take a few runs; objects in no order take 8 bytes each, as a plain list would.
//
// The order of the runs is not that of the additions: an object that extends the latest run of its
// space joins that run, when that is among the last few runs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>

#include "runtime/ids.h"
#include "server/storage/object_space.h"

namespace rv {

class ObjectRuns {
  struct Run {
    oid_t first;
    uint32_t count : 30;
    uint32_t space : 2;

    ObjectSpace object_space() const { return static_cast<ObjectSpace>(space); }
    uint32_t length() const { return count; }
    bool holds(ObjectKey key) const {
      return object_space() == key.space && key.oid - first < length();
    }
  };
  static_assert(sizeof(Run) == 8);
  using Runs = std::deque<Run>;

  static constexpr uint32_t kLongestRun = (1u << 30) - 1;

 public:
  // An object is always among this many latest runs just after it has been added.
  static constexpr size_t kExtendedRuns = 8;

 private:
  static constexpr size_t kNone = SIZE_MAX;

 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ObjectKey;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = ObjectKey;

    const_iterator() = default;
    const_iterator(Runs::const_iterator run) : run_(run) {}

    ObjectKey operator*() const { return {run_->object_space(), run_->first + step_}; }
    const_iterator& operator++() {
      if (++step_ == run_->length()) ++run_, step_ = 0;
      return *this;
    }
    const_iterator operator++(int) {
      const const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator&) const = default;

   private:
    Runs::const_iterator run_;
    uint32_t step_ = 0;
  };

  const_iterator begin() const { return runs_.begin(); }
  const_iterator end() const { return runs_.end(); }
  bool empty() const { return runs_.empty(); }
  size_t runs() const { return runs_.size(); }

  void push_back(ObjectKey key) {
    size_t& latest = latest_[static_cast<size_t>(key.space)];
    if (latest != kNone && runs_.size() - latest <= kExtendedRuns) {
      Run& run = runs_[latest];
      if (key.oid == run.first + run.length() && run.length() < kLongestRun) {
        ++run.count;
        return;
      }
    }
    latest = runs_.size();
    runs_.push_back({key.oid, 1, static_cast<uint32_t>(key.space)});
  }

  // Takes out one mention of the object, when it is among the latest `recent` runs. The search goes
  // no further: what a transaction gives up early it has nearly always taken lately.
  bool erase_recent(ObjectKey key, size_t recent) {
    const size_t stop = runs_.size() > recent ? runs_.size() - recent : 0;
    for (size_t at = runs_.size(); at-- > stop;) {
      if (!runs_[at].holds(key)) continue;
      erase(at, key.oid);
      return true;
    }
    return false;
  }

  void clear() {
    runs_.clear();
    latest_.fill(kNone);
  }

 private:
  void erase(size_t at, oid_t oid) {
    Run& run = runs_[at];
    const uint32_t before = oid - run.first;
    const uint32_t length = run.length();
    if (length == 1) {
      runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(at));
      for (size_t& latest : latest_) {
        if (latest == at) latest = kNone;
        if (latest != kNone && latest > at) --latest;
      }
    } else if (before == 0) {
      ++run.first;
      --run.count;
    } else if (before == length - 1) {
      --run.count;
    } else {
      const Run rest{oid + 1, length - before - 1, run.space};
      run.count = before;
      runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(at + 1), rest);
      for (size_t& latest : latest_) {
        if (latest != kNone && latest > at) ++latest;
      }
      size_t& own = latest_[rest.space];
      if (own == at) own = at + 1;
    }
  }

  Runs runs_;
  std::array<size_t, kObjectSpaces> latest_{kNone, kNone, kNone, kNone};
};

}  // namespace rv
