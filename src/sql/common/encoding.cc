/*
 * Recodes strings between 8-bit text, read as UTF-8, and UTF-16. sql_recode compares the character
 * sizes: equal sizes only change the label, and otherwise the text is decoded one character at a
 * time and written anew. Malformed input is carried over and not reported.
 */
#include "sql/common/encoding.h"

#include <bit>
#include <string>

namespace rv {
namespace {

// The least character that takes this many bytes in UTF-8.
constexpr char32_t kLeastOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
constexpr char32_t kFirstPaired = 0x10000;
constexpr char32_t kHighSurrogate = 0xD800;
constexpr char32_t kLowSurrogate = 0xDC00;
constexpr char32_t kSurrogateRange = 0x400;

// Takes the first character off `text`. A byte that begins no UTF-8 sequence stands for itself.
char32_t take_character(std::string_view& text) {
  constexpr char32_t kLastCharacter = 0x10FFFF;
  const auto byte = [&](size_t index) { return static_cast<uint8_t>(text[index]); };

  const uint8_t lead = byte(0);
  // The leading one bits give the length: 0xE2 has three, and the mask below leaves its low bits,
  // 0x02.
  const auto length = static_cast<size_t>(std::countl_one(lead));
  // Also ensures that the bytes read in the loop lie within the text.
  bool is_sequence = length >= 2 && length < std::size(kLeastOfLength) && length <= text.size();
  char32_t character = lead & (0xFFu >> length);
  for (size_t i = 1; is_sequence && i < length; ++i) {
    is_sequence = std::countl_one(byte(i)) == 1;
    character = character << 6 | (byte(i) & 0x3Fu);
  }
  // Refuses overlong forms: C0 80 decodes to 0, below 0x80, so only C0 is taken, as character
  // 0xC0.
  is_sequence = is_sequence && character >= kLeastOfLength[length] && character <= kLastCharacter;
  text.remove_prefix(is_sequence ? length : 1);
  return is_sequence ? character : lead;
}

std::u16string to_utf16(std::string_view text) {
  std::u16string units;
  while (!text.empty()) {
    char32_t character = take_character(text);
    if (character >= kFirstPaired) {
      units += static_cast<char16_t>(kHighSurrogate + (character - kFirstPaired) / kSurrogateRange);
      // 0x10000 is a multiple of 0x400, so it need not be subtracted. 0x1F600 gives D83D DE00.
      character = kLowSurrogate + character % kSurrogateRange;
    }
    units += static_cast<char16_t>(character);
  }
  return units;
}

void append_utf8(std::string& text, char32_t character) {
  size_t length = std::size(kLeastOfLength) - 1;
  while (character < kLeastOfLength[length]) --length;
  // Only the low byte counts: for length 3 it is 0xE0, so 0x20AC becomes E2 82 AC.
  const uint32_t lead = length == 1 ? 0 : 0xFF00u >> length;
  text += static_cast<char>(lead | character >> 6 * --length);
  while (length > 0) text += static_cast<char>(0x80u | (character >> 6 * --length & 0x3Fu));
}

std::string to_utf8(Bytes units) {
  // Unsigned subtraction wraps, so a unit below the range fails this single comparison too.
  const auto is_half = [](char32_t unit, char32_t first) { return unit - first < kSurrogateRange; };
  const auto unit = [&](size_t index) -> char32_t {
    return load<char16_t>(units, index * sizeof(char16_t));
  };

  std::string text;
  for (size_t i = 0, count = units.size() / sizeof(char16_t); i < count; ++i) {
    char32_t character = unit(i);
    // A half without its partner falls through and is encoded alone.
    if (is_half(character, kHighSurrogate) && i + 1 < count &&
        is_half(unit(i + 1), kLowSurrogate)) {
      character = kFirstPaired + (character - kHighSurrogate) * kSurrogateRange +
                  (unit(++i) - kLowSurrogate);
    }
    append_utf8(text, character);
  }
  return text;
}

}  // namespace

void sql_recode(SqlValue& string, SqlEncoding encoding) {
  if (character_size(string.encoding()) == character_size(encoding)) {
    string.set_encoding(encoding);
  } else if (encoding == SqlEncoding::kUtf16) {
    string.set_string(as_text(element_bytes(to_utf16(string.text()))), encoding);
  } else {
    string.set_string(to_utf8(string.bytes()), encoding);
  }
}

}  // namespace rv
