// Damaged copies of sound inputs, the same ones for the same seed number.
//
//   Mutator mutator(seed, {"<", "&amp;"});   // pieces that the format gives meaning to
//   std::string damaged = mutator.mutate(sound, other_sound);

#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/bytes.h"

namespace rv::test {

class Mutator {
 public:
  explicit Mutator(uint64_t seed, std::vector<std::string> pieces = {})
      : random_(seed), pieces_(std::move(pieces)) {}

  // One to six changes: bit flips, bytes and words of extreme values, truncations, deleted and
  // repeated spans, pieces of the format inserted, and a splice with the tail of `other`.
  std::string mutate(std::string text, std::string_view other = {});
  ByteVector mutate(Bytes bytes, Bytes other = {});

  uint64_t below(uint64_t bound) { return bound == 0 ? 0 : random_() % bound; }
  std::mt19937_64& random() { return random_; }

 private:
  void change_once(std::string& text, std::string_view other);

  std::mt19937_64 random_;
  std::vector<std::string> pieces_;
};

}  // namespace rv::test
