#include "bindings/java/utf.h"

#include <bit>
#include <cstdint>

namespace rv::java {
namespace {

constexpr char32_t kFirstPaired = 0x10000;
constexpr char32_t kHighSurrogate = 0xD800;
constexpr char32_t kLowSurrogate = 0xDC00;
constexpr char32_t kSurrogateSpan = 0x400;
constexpr char32_t kLastCharacter = 0x10FFFF;
constexpr char32_t kReplacement = kReplacementCharacter;

constexpr bool is_high(char32_t unit) { return unit - kHighSurrogate < kSurrogateSpan; }
constexpr bool is_low(char32_t unit) { return unit - kLowSurrogate < kSurrogateSpan; }
constexpr bool is_surrogate(char32_t c) { return is_high(c) || is_low(c); }
constexpr bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

void append_utf8(std::string& text, char32_t c) {
  const auto put = [&](uint32_t byte) { text += static_cast<char>(byte); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | c >> 6);
    put(0x80 | (c & 0x3F));
  } else if (c < kFirstPaired) {
    put(0xE0 | c >> 12);
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | c >> 18);
    put(0x80 | (c >> 12 & 0x3F));
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

void append_utf16(std::u16string& units, char32_t c) {
  if (c >= kFirstPaired) {
    units += static_cast<char16_t>(kHighSurrogate + (c - kFirstPaired) / kSurrogateSpan);
    c = kLowSurrogate + (c - kFirstPaired) % kSurrogateSpan;
  }
  units += static_cast<char16_t>(c);
}

// Takes one character off the front of `text`, or one byte that begins no well-formed sequence.
char32_t take_character(std::string_view& text) {
  static constexpr char32_t kLeastOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
  const auto lead = static_cast<uint8_t>(text[0]);
  const auto length = static_cast<size_t>(std::countl_one(lead));
  if (length == 0) {
    text.remove_prefix(1);
    return lead;
  }
  bool well_formed = length >= 2 && length <= 4 && length <= text.size();
  char32_t c = lead & (0x7Fu >> length);
  for (size_t i = 1; well_formed && i < length; ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    well_formed = is_continuation(byte);
    c = c << 6 | (byte & 0x3Fu);
  }
  well_formed =
      well_formed && c >= kLeastOfLength[length] && c <= kLastCharacter && !is_surrogate(c);
  text.remove_prefix(well_formed ? length : 1);
  return well_formed ? c : kReplacement;
}

}  // namespace

std::string utf8_from_utf16(std::u16string_view units) {
  std::string text;
  text.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (is_high(c) && i + 1 < units.size() && is_low(units[i + 1])) {
      c = kFirstPaired + (c - kHighSurrogate) * kSurrogateSpan + (units[++i] - kLowSurrogate);
    } else if (is_surrogate(c)) {
      c = kReplacement;
    }
    append_utf8(text, c);
  }
  return text;
}

std::u16string utf16_from_utf8(std::string_view text) {
  std::u16string units;
  units.reserve(text.size());
  while (!text.empty()) append_utf16(units, take_character(text));
  return units;
}

std::u16string_view utf16_prefix(std::u16string_view units, size_t limit) {
  if (units.size() <= limit) return units;
  const bool splits_pair = limit > 0 && is_high(units[limit - 1]) && is_low(units[limit]);
  return units.substr(0, splits_pair ? limit - 1 : limit);
}

std::string_view utf8_prefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && is_continuation(static_cast<uint8_t>(text[end]))) --end;
  return text.substr(0, end);
}

}  // namespace rv::java
