// Text between Java's UTF-16 and the 8-bit texts of the client library, which are standard UTF-8.
// Neither direction fails: what cannot be converted becomes U+FFFD.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rv::java {

inline constexpr char16_t kReplacementCharacter = u'\uFFFD';

// A lone surrogate becomes U+FFFD; a pair becomes one four-byte character.
std::string utf8_from_utf16(std::u16string_view units);

// Every byte that begins no well-formed sequence (overlong, a surrogate, beyond U+10FFFF, cut
// short) becomes one U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

// At most `limit` units from the start of `units`, without splitting a surrogate pair.
std::u16string_view utf16_prefix(std::u16string_view units, size_t limit);

// The longest start of `text` of at most `limit` bytes that ends between two characters.
std::string_view utf8_prefix(std::string_view text, size_t limit);

}  // namespace rv::java
