// LIKE patterns. In a compiled pattern, which is also what plans carry, the wildcards are the
// characters 1 and 2 and every other character stands for itself.

#pragma once

#include <cstdint>

#include "runtime/bytes.h"
#include "sql/common/type_rules.h"

namespace rv {

inline constexpr char16_t kLikeAnyCharacter = 1;
inline constexpr char16_t kLikeAnyRun = 2;

// `escape` is 0 when the pattern has none. Each run of wildcards becomes its '_' and then at most
// one '%'.
ByteVector sql_like_compile(Bytes pattern, char16_t escape, SqlEncoding encoding);

// Takes time proportional to the product of the lengths at worst.
bool sql_like_match(Bytes text, Bytes compiled, SqlEncoding encoding);

// The characters before the first wildcard, with which every match begins.
Bytes sql_like_prefix(Bytes compiled, SqlEncoding encoding);

}  // namespace rv
