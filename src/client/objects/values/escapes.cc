#include "client/objects/values/escapes.h"

#include <fmt/core.h>

#include <charconv>
#include <optional>
#include <utility>

namespace rv {
namespace {

constexpr std::string_view kEscapePrefix = "\\u";
constexpr size_t kEscapeLength = 6;
constexpr char16_t kFirstEscapedUnit = 0x80;

// The unit that the escape at the start of `text` stands for, if it starts with one.
std::optional<char16_t> leading_escape(std::string_view text) {
  if (text.size() < kEscapeLength || !text.starts_with(kEscapePrefix)) return std::nullopt;
  const char* const end = text.data() + kEscapeLength;
  uint16_t unit = 0;
  if (std::from_chars(text.data() + kEscapePrefix.size(), end, unit, 16).ptr != end) {
    return std::nullopt;
  }
  return unit;
}

// Whether `units`, copied as they are, would begin with something that reads as an escape.
bool looks_like_escape(Bytes units) {
  std::string start;
  for (ByteReader reader(units); start.size() < kEscapeLength && reader.remaining() > 1;) {
    const auto unit = reader.read<char16_t>();
    if (unit >= kFirstEscapedUnit) break;
    start += static_cast<char>(unit);
  }
  return leading_escape(start).has_value();
}

// The code point of the well-formed UTF-8 sequence at the start of `text`, and its length, if it
// starts with one of two bytes or more: no overlong form, no surrogate, nothing above U+10FFFF.
std::optional<std::pair<char32_t, size_t>> leading_utf8(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  size_t length = 0;
  char32_t point = 0;
  if (byte(0) >= 0xC2 && byte(0) <= 0xDF) {
    length = 2, point = byte(0) & 0x1F;
  } else if (byte(0) >= 0xE0 && byte(0) <= 0xEF) {
    length = 3, point = byte(0) & 0x0F;
  } else if (byte(0) >= 0xF0 && byte(0) <= 0xF4) {
    length = 4, point = byte(0) & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    point = point << 6 | (byte(i) & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    return std::nullopt;
  }
  return std::pair{point, length};
}

}  // namespace

std::string escape_utf16(Bytes units) {
  std::string text;
  for (; units.size() >= sizeof(char16_t); units = units.subspan(sizeof(char16_t))) {
    const auto unit = load<char16_t>(units);
    if (unit >= kFirstEscapedUnit || (unit == u'\\' && looks_like_escape(units))) {
      text += fmt::format("\\u{:04X}", static_cast<uint16_t>(unit));
    } else {
      text += static_cast<char>(unit);
    }
  }
  return text;
}

std::u16string unescape_utf16(std::string_view text) {
  std::u16string units;
  while (!text.empty()) {
    if (const std::optional<char16_t> escaped = leading_escape(text)) {
      units += *escaped;
      text.remove_prefix(kEscapeLength);
    } else if (const auto character = leading_utf8(text)) {
      const auto [point, length] = *character;
      if (point < 0x10000) {
        units += static_cast<char16_t>(point);
      } else {
        units += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
        units += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
      }
      text.remove_prefix(length);
    } else {
      units += static_cast<uint8_t>(text.front());
      text.remove_prefix(1);
    }
  }
  return units;
}

}  // namespace rv
