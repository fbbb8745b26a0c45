// UTF-16 text written in 7-bit characters: every other unit is a backslash, 'u' and four
// hexadecimal digits. Escaping a text and unescaping the result gives the text back.
#pragma once

#include <string>
#include <string_view>

#include "runtime/bytes.h"

namespace rv {

// `units` need no alignment.
std::string escape_utf16(Bytes units);

// A character of UTF-8 becomes its units, as text of 8 bits holds it; a byte that begins no
// escape and no such character becomes the unit of the same value.
std::u16string unescape_utf16(std::string_view text);

}  // namespace rv
