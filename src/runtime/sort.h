// Sorting of object ids and row positions.

#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace rv {

// Ascending; duplicates stay.
inline void quick_sort(std::span<uint32_t> values) {
  if (!std::is_sorted(values.begin(), values.end())) std::sort(values.begin(), values.end());
}

// A stable sort by `before(a, b)`. Unlike the standard sorts it stays within bounds, and keeps
// every element, when the comparison is inconsistent, as it is with NULLs and NaNs among the keys.
template <class Before>
void quick_sort_cmp(std::span<uint32_t> positions, Before before) {
  const size_t count = positions.size();
  std::vector<uint32_t> scratch(count);
  std::span<uint32_t> from = positions;
  std::span<uint32_t> to = scratch;
  for (size_t run = 1; run < count; run *= 2) {
    for (size_t start = 0; start < count; start += 2 * run) {
      const size_t middle = std::min(start + run, count);
      const size_t end = std::min(middle + run, count);
      size_t left = start;
      size_t right = middle;
      for (size_t out = start; out < end; ++out) {
        const bool take_right = left == middle || (right < end && before(from[right], from[left]));
        to[out] = from[take_right ? right++ : left++];
      }
    }
    std::swap(from, to);
  }
  if (from.data() != positions.data()) std::copy(from.begin(), from.end(), positions.begin());
}

}  // namespace rv
