#include "client/objects/values/escapes.h"

#include <fmt/core.h>

#include <charconv>
#include <optional>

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
    const std::optional<char16_t> escaped = leading_escape(text);
    units += escaped.value_or(static_cast<uint8_t>(text.front()));
    text.remove_prefix(escaped ? kEscapeLength : 1);
  }
  return units;
}

}  // namespace rv
