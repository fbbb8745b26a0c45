// What the compiler and the index choice ask of a LIKE pattern. A prepared pattern is one that
// RvSQLPrepareLikePattern has made: see sql/common/like.h.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sql/common/opcode.h"
#include "sql/common/type_rules.h"

namespace rv {

// `escape` is 0 for none.
void RvSQLPrepareLikePattern(std::string& pattern, char16_t escape, SqlEncoding encoding);

bool RvSQLLikeMatch(std::string_view text, std::string_view prepared,
                    SqlEncoding encoding = SqlEncoding::kAscii);

// The pattern is "%".
bool RvSQLLikeIsAnything(std::string_view prepared, SqlEncoding encoding);

// Whether the pattern matches exactly the texts from its cut form up to, but not including, its
// bumped form. It must be literal characters and one "%", and the last literal must have a
// successor.
bool RvSQLLikeIsPrefix(std::string_view prepared, SqlEncoding encoding);

// Removes a final "%" and gives the bytes that remain; 0 when there was none.
size_t RvSQLLikeCutWildcard(std::string& prepared, SqlEncoding encoding);

// Replaces the last character by its successor. False, and no change, when there is none.
bool RvSQLLikeBumpLast(std::string& prefix, SqlEncoding encoding);

// The scan that serves the pattern: kIndex for "abc%", kIndexLikeS for "abc_" and kIndexLike for
// any other. Nothing when it has no wildcard.
std::optional<RvSQLOpcode> RvSQLLikeIndexKind(std::string_view prepared, SqlEncoding encoding);

// Every match is at least the low key and below the high key. Nothing when there is no such bound.
std::optional<std::string> RvSQLLikeLowKey(std::string_view prepared, SqlEncoding encoding);
std::optional<std::string> RvSQLLikeHighKey(std::string_view prepared, SqlEncoding encoding);

}  // namespace rv
