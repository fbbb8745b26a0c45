#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace rv {

// Text in a fixed field of a wire record, filled up with zeros.
template <size_t kSize>
struct TextField {
  static constexpr size_t kMaxLength = kSize - 1;

  // Cuts the text to kMaxLength.
  static TextField of(std::string_view text) {
    TextField field{};
    text.copy(field.chars, kMaxLength);
    return field;
  }

  // One longer than kMaxLength when a peer left the terminator out.
  std::string_view view() const { return {chars, std::find(chars, chars + kSize, '\0')}; }

  char chars[kSize];
};

// The name of a database, surface, function or user, or the hash of a password.
using NameField = TextField<32>;

}  // namespace rv
