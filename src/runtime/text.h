// Helpers for 8-bit and UTF-16 text. Letter case is that of ASCII, whatever the locale.

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

template <class Char>
constexpr Char ascii_upper(Char c) {
  return c >= 'a' && c <= 'z' ? static_cast<Char>(c - ('a' - 'A')) : c;
}
template <class Char>
constexpr Char ascii_lower(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c + ('a' - 'A')) : c;
}
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(int c) { return ascii_upper(c) >= 'A' && ascii_upper(c) <= 'Z'; }
constexpr bool is_ascii_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Negative, zero or positive. Letters compare in upper case, which puts '_' after them.
int aoccasecmp(std::string_view a, std::string_view b);
// The same over at most `count` characters.
int aocncasecmp(std::string_view a, std::string_view b, size_t count);

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && aoccasecmp(a, b) == 0;
}

// For containers keyed by names. They allow look-up by string_view.
struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return aoccasecmp(a, b) < 0; }
};
struct CaseInsensitiveEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return equal_ignoring_case(a, b);
  }
};
struct CaseInsensitiveHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const;
};

std::string aoctolower(std::string_view text);
std::string aoctoupper(std::string_view text);
std::u16string utf16tolower(std::u16string_view text);
std::u16string utf16toupper(std::u16string_view text);

inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// Without the leading, or trailing, characters that are in `set`.
std::string_view aoctrimleft(std::string_view text, std::string_view set = kWhiteSpace);
std::string_view aoctrimright(std::string_view text, std::string_view set = kWhiteSpace);
std::string_view aoctrim(std::string_view text, std::string_view set = kWhiteSpace);
std::u16string_view utf16trimleft(std::u16string_view text, std::u16string_view set);
std::u16string_view utf16trimright(std::u16string_view text, std::u16string_view set);

// The pieces between separators, empty ones included; none for an empty text.
std::vector<std::string_view> split(std::string_view text, char separator);

// The blanks that put a caret under the byte that follows the first `bytes_before` bytes of the
// first line of `line`, where a terminal shows it: a tab stays a tab, and the bytes that continue a
// UTF-8 character take no place of their own. Past the end of the line, a blank for each byte.
std::string caret_indent(std::string_view line, size_t bytes_before);

// Copies as much of `text` as leaves room for a NUL and fills the rest of `field` with NULs.
void aocncpyn_f(std::span<char> field, std::string_view text);

// A copy from malloc, for a caller in C to free; null when memory is short.
char* aocdup(std::string_view text);

// Replaces \\ \a \b \f \n \r \t and \v by their characters; keeps every other backslash pair.
std::string aocunescapestr(std::string_view text);
// Writes each escaped backslash \\ as \u005C, the UTF-16 escape of a backslash, and keeps every
// other pair: UTF-16 text read with its plain escapes and then its \uXXXX ones so reads both in
// one pass, and "\\u00E9" holds a backslash and five characters.
std::string escape_backslash_pairs(std::string_view text);

// The bytes before the first 16-bit zero, looking at no more than `limit` bytes. `text` need not be
// aligned.
size_t utf16strlen(const void* text, size_t limit);

enum class [[nodiscard]] ParseResult{
    kOk = 0,
    kInvalid = 22,     // no number, or characters after it; the leading number is still stored
    kOutOfRange = 34,  // the nearest limit is stored
};

// Leading white space and a sign are allowed. With base 0 a leading "0x" means hexadecimal and a
// leading "0" octal. A negative number is out of the unsigned range.
ParseResult aocstrtoint64(std::string_view text, int64_t& value, int base);
ParseResult aocstrtouint64(std::string_view text, uint64_t& value, int base);
ParseResult aocatoint64(std::string_view text, int64_t& value);

}  // namespace rv
