#include <cstdlib>
#include <cstring>

#include "platform/automation/automation.h"

namespace {

using Length = uint32_t;  // the bytes of the units, before the first one

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kFirstLowSurrogate = 0xDC00;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr char32_t kFirstSupplementary = 0x10000;

bool is_surrogate(char32_t c) { return c >= kFirstSurrogate && c <= kLastSurrogate; }

// The next code point of UTF-8 text, or nothing for a malformed, overlong or surrogate sequence.
std::optional<char32_t> decode_utf8(std::string_view text, size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  int continuation;
  char32_t c;
  char32_t least;
  if ((lead & 0xE0) == 0xC0) {
    continuation = 1, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    continuation = 2, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    continuation = 3, c = lead & 0x07, least = kFirstSupplementary;
  } else {
    return std::nullopt;
  }
  for (; continuation > 0; --continuation) {
    if (at == text.size()) return std::nullopt;
    const auto next = static_cast<unsigned char>(text[at++]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    c = c << 6 | (next & 0x3F);
  }
  if (c < least || c > kMaxCodePoint || is_surrogate(c)) return std::nullopt;
  return c;
}

void encode_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < kFirstSupplementary) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > (UINT32_MAX - sizeof(Length)) / sizeof(OLECHAR) - 1) return nullptr;
  auto* block = static_cast<char*>(std::malloc(sizeof(Length) + (length + 1) * sizeof(OLECHAR)));
  if (!block) return nullptr;
  const Length bytes = length * sizeof(OLECHAR);
  std::memcpy(block, &bytes, sizeof bytes);
  auto* units = reinterpret_cast<OLECHAR*>(block + sizeof(Length));
  if (text) {
    std::memcpy(units, text, bytes);
  } else {
    std::memset(units, 0, bytes);
  }
  units[length] = 0;
  return units;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<OLECHAR>::length(text)));
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<char*>(text) - sizeof(Length));
}

UINT SysStringLen(BSTR text) {
  if (!text) return 0;
  Length bytes;
  std::memcpy(&bytes, reinterpret_cast<const char*>(text) - sizeof(Length), sizeof bytes);
  return bytes / sizeof(OLECHAR);
}

BSTR bstr_from_utf8(std::string_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const std::optional<char32_t> c = decode_utf8(text, at);
    if (!c) return nullptr;
    if (*c < kFirstSupplementary) {
      units += static_cast<char16_t>(*c);
    } else {
      const char32_t offset = *c - kFirstSupplementary;
      units += static_cast<char16_t>(kFirstSurrogate + (offset >> 10));
      units += static_cast<char16_t>(kFirstLowSurrogate + (offset & 0x3FF));
    }
  }
  return SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
}

std::optional<std::string> utf8_from_bstr(BSTR text) {
  const UINT length = SysStringLen(text);
  std::string out;
  out.reserve(length);
  for (UINT i = 0; i < length; ++i) {
    char32_t c = text[i];
    if (c >= kFirstSurrogate && c < kFirstLowSurrogate && i + 1 < length &&
        text[i + 1] >= kFirstLowSurrogate && text[i + 1] <= kLastSurrogate) {
      c = kFirstSupplementary + ((c - kFirstSurrogate) << 10) + (text[++i] - kFirstLowSurrogate);
    } else if (is_surrogate(c)) {
      return std::nullopt;
    }
    encode_utf8(c, out);
  }
  return out;
}
