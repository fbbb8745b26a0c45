/*
 * Implements case folding, trimming, splitting, escapes, C-string copies and integer parsing for
 * 8-bit and UTF-16 text. The public trim and case functions are thin fronts for templates shared
 * by both character widths. Integer parsing goes through parse_magnitude, which reads sign and
 * digits apart; the signed and unsigned functions then apply their own limits. Trimming and
 * splitting return views into the caller's text, which must outlive them.
 */
#include "runtime/text.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

namespace rv {
namespace {

template <class Char>
std::basic_string<Char> converted(std::basic_string_view<Char> text, Char (*convert)(Char)) {
  std::basic_string<Char> result(text);
  for (Char& c : result) c = convert(c);
  return result;
}

template <class View>
View trim_left(View text, View set) {
  // If every character is in the set, find returns npos, and substr would throw on it; the minimum
  // turns it into the end of the text, which gives an empty view.
  return text.substr(std::min(text.find_first_not_of(set), text.size()));
}

template <class View>
View trim_right(View text, View set) {
  // When nothing is to be kept, npos + 1 wraps to 0 and the result is empty.
  return text.substr(0, text.find_last_not_of(set) + 1);
}

// A number as its sign and absolute value. Kept unsigned, it can hold 2^63, the size of the lowest
// int64_t, which no positive int64_t can.
struct Magnitude {
  uint64_t value = 0;
  bool negative = false;
  ParseResult result = ParseResult::kOk;
};

Magnitude parse_magnitude(std::string_view text, int base) {
  Magnitude number;
  text = aoctrimleft(text);
  number.negative = text.starts_with('-');
  if (number.negative || text.starts_with('+')) text.remove_prefix(1);

  // from_chars does not accept a "0x" prefix, so it is removed here. At least one character must
  // follow it: a bare "0x" is read as the number 0 with a stray 'x' and is invalid.
  if ((base == 0 || base == 16) && text.size() > 2 && aocncasecmp(text, "0x", 2) == 0) {
    text.remove_prefix(2);
    base = 16;
  } else if (base == 0) {
    base = text.starts_with('0') ? 8 : 10;
  }

  const char* const end = text.data() + text.size();
  // An unsigned from_chars takes no sign, so the second '-' of "--1" is an error and the value
  // stays 0. It also leaves the value alone on overflow, which is why the maximum is stored below.
  const auto [stop, error] = std::from_chars(text.data(), end, number.value, base);
  if (error == std::errc::result_out_of_range) {
    number.value = std::numeric_limits<uint64_t>::max();
    number.result = ParseResult::kOutOfRange;
  } else if (error != std::errc() || stop != end) {
    number.result = ParseResult::kInvalid;
  }
  return number;
}

}  // namespace

int aoccasecmp(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // Unsigned bytes put everything above 0x7F after the ASCII letters, whether or not char is
    // signed. The difference is taken as int and cannot wrap.
    const int difference = ascii_upper<uint8_t>(a[i]) - ascii_upper<uint8_t>(b[i]);
    if (difference != 0) return difference;
  }
  // When one text begins the other, the shorter comes first: "ab" before "abc".
  return (a.size() > b.size()) - (a.size() < b.size());
}

int aocncasecmp(std::string_view a, std::string_view b, size_t count) {
  return aoccasecmp(a.substr(0, count), b.substr(0, count));
}

size_t CaseInsensitiveHash::operator()(std::string_view text) const {
  // FNV-1a.
  constexpr uint64_t kBasis = 0xCBF29CE484222325;
  constexpr uint64_t kPrime = 0x100000001B3;
  uint64_t hash = kBasis;
  // Folds case just as aoccasecmp does, because names that compare equal must hash alike; change
  // both together.
  for (const char c : text) hash = (hash ^ ascii_upper<uint8_t>(c)) * kPrime;
  return hash;
}

std::string aoctolower(std::string_view text) { return converted(text, ascii_lower<char>); }
std::string aoctoupper(std::string_view text) { return converted(text, ascii_upper<char>); }

std::u16string utf16tolower(std::u16string_view text) {
  return converted(text, ascii_lower<char16_t>);
}
std::u16string utf16toupper(std::u16string_view text) {
  return converted(text, ascii_upper<char16_t>);
}

std::string_view aoctrimleft(std::string_view text, std::string_view set) {
  return trim_left(text, set);
}
std::string_view aoctrimright(std::string_view text, std::string_view set) {
  return trim_right(text, set);
}
std::string_view aoctrim(std::string_view text, std::string_view set) {
  return trim_left(trim_right(text, set), set);
}
std::u16string_view utf16trimleft(std::u16string_view text, std::u16string_view set) {
  return trim_left(text, set);
}
std::u16string_view utf16trimright(std::u16string_view text, std::u16string_view set) {
  return trim_right(text, set);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  if (text.empty()) return pieces;
  for (size_t end; (end = text.find(separator)) != std::string_view::npos;) {
    pieces.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  // The rest after the last separator counts even when empty: "a,,b," gives "a", "", "b" and "".
  pieces.push_back(text);
  return pieces;
}

std::string caret_indent(std::string_view line, size_t bytes_before) {
  constexpr unsigned char kContinuationMask = 0xC0;
  constexpr unsigned char kContinuation = 0x80;
  // Afterwards the line is never longer than bytes_before, so the subtraction below cannot wrap.
  line = line.substr(0, std::min(line.find('\n'), bytes_before));
  std::string indent;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of the form 10xxxxxx continue a character and add nothing; for C3 A9 only the C3 adds
    // a blank.
    if ((byte & kContinuationMask) != kContinuation) indent += byte == '\t' ? '\t' : ' ';
  }
  indent.append(bytes_before - line.size(), ' ');
  return indent;
}

void aocncpyn_f(std::span<char> field, std::string_view text) {
  if (field.empty()) return;
  // At most size - 1 bytes are copied, so the fill below writes at least one NUL.
  const size_t copied = text.copy(field.data(), field.size() - 1);
  std::ranges::fill(field.subspan(copied), '\0');
}

char* aocdup(std::string_view text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) aocncpyn_f({copy, text.size() + 1}, text);
  return copy;
}

std::string aocunescapestr(std::string_view text) {
  // The two strings run in parallel: the character at a position in kEscapes stands for the one at
  // the same position in kMeanings. Add to both at the same place.
  constexpr std::string_view kEscapes = "\\abfnrtv";
  constexpr std::string_view kMeanings = "\\\a\b\f\n\r\t\v";
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const bool starts_pair = text[i] == '\\' && i + 1 < text.size();
    const size_t escape = starts_pair ? kEscapes.find(text[i + 1]) : std::string_view::npos;
    if (escape == std::string_view::npos) {
      // For an unknown pair only the backslash is copied here; the next round copies the other
      // character. A backslash at the very end is also kept.
      result += text[i];
    } else {
      result += kMeanings[escape];
      ++i;
    }
  }
  return result;
}

std::string escape_backslash_pairs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
    } else if (text[++i] == '\\') {
      out += "\\u005C";
    } else {
      out += '\\';
      out += text[i];
    }
  }
  return out;
}

// Advances two bytes at a time and stops only where both are zero, so a character with one zero
// byte does not end the text. With an odd limit the last byte is not looked at.
size_t utf16strlen(const void* text, size_t limit) {
  const auto* bytes = static_cast<const uint8_t*>(text);
  size_t length = 0;
  while (limit - length >= 2 && (bytes[length] != 0 || bytes[length + 1] != 0)) length += 2;
  return length;
}

ParseResult aocstrtoint64(std::string_view text, int64_t& value, int base) {
  const Magnitude number = parse_magnitude(text, base);
  // The negative range reaches one further: 2^63 for "-9223372036854775808", 2^63 - 1 without the
  // sign.
  const uint64_t limit = uint64_t{std::numeric_limits<int64_t>::max()} + (number.negative ? 1 : 0);
  const uint64_t magnitude = std::min(number.value, limit);
  // The negation is done in unsigned arithmetic, since 2^63 has no positive int64_t to negate.
  value = static_cast<int64_t>(number.negative ? 0 - magnitude : magnitude);
  // Catches numbers that fit 64 unsigned bits but not the signed range, and outranks kInvalid.
  return number.value > limit ? ParseResult::kOutOfRange : number.result;
}

ParseResult aocstrtouint64(std::string_view text, uint64_t& value, int base) {
  const Magnitude number = parse_magnitude(text, base);
  // "-0" passes as 0, while "-1" stores 0 and is out of range.
  const bool below_zero = number.negative && number.value != 0;
  value = below_zero ? 0 : number.value;
  return below_zero ? ParseResult::kOutOfRange : number.result;
}

ParseResult aocatoint64(std::string_view text, int64_t& value) {
  return aocstrtoint64(text, value, 10);
}

}  // namespace rv
