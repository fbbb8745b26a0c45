#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace rv {

// Cuts `all` into consecutive pieces of at most `size` elements, none of them empty.
template <class T>
std::vector<std::span<T>> batches(std::span<T> all, size_t size) {
  std::vector<std::span<T>> pieces;
  for (size_t first = 0; first < all.size(); first += size) {
    pieces.push_back(all.subspan(first, std::min(size, all.size() - first)));
  }
  return pieces;
}

}  // namespace rv
