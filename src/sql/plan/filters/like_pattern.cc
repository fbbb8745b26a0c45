/*
 * Turns LIKE patterns into keys that an index can search by. A pattern is first compiled in place,
 * and the functions that take the compiled form mostly ask how long its literal prefix is and
 * which character ends it. The prefix yields the low key, the high key and the kind of scan.
 * Lengths are in bytes, so a character counts as one or two of them, depending on the encoding.
 */
#include "sql/plan/filters/like_pattern.h"

#include <limits>

#include "runtime/bytes.h"
#include "sql/common/like.h"

namespace rv {
namespace {

std::string_view literal_prefix(std::string_view prepared, SqlEncoding encoding) {
  return as_text(sql_like_prefix(text_bytes(prepared), encoding));
}

bool ends_with(std::string_view text, char16_t character, SqlEncoding encoding) {
  return text.ends_with(as_text(bytes_of(character).first(character_size(encoding))));
}

// One or more literal characters, then `wildcard` and nothing else.
bool is_prefix_and(char16_t wildcard, std::string_view prepared, SqlEncoding encoding) {
  // Comparing sizes rules out a second wildcard: with one-byte characters "abc%" has a prefix of 3
  // and 3 + 1 is 4, but "ab%c%" has a prefix of 2 and 2 + 1 is not 5.
  const size_t prefix = literal_prefix(prepared, encoding).size();
  return prefix > 0 && prefix + character_size(encoding) == prepared.size() &&
         ends_with(prepared, wildcard, encoding);
}

template <class Unit>
bool bump_last(std::string& text) {
  if (text.size() < sizeof(Unit)) return false;
  const MutableBytes last = mutable_element_bytes(text).last(sizeof(Unit));
  const Unit unit = load<Unit>(last);
  // Nothing is carried into the character before: a last unit of 0xFF, or 0xFFFF with two bytes,
  // fails and leaves the text as it was.
  if (unit == std::numeric_limits<Unit>::max()) return false;
  store(last, 0, static_cast<Unit>(unit + 1));
  return true;
}

}  // namespace

void RvSQLPrepareLikePattern(std::string& pattern, char16_t escape, SqlEncoding encoding) {
  pattern = as_text(sql_like_compile(text_bytes(pattern), escape, encoding));
}

bool RvSQLLikeMatch(std::string_view text, std::string_view prepared, SqlEncoding encoding) {
  return sql_like_match(text_bytes(text), text_bytes(prepared), encoding);
}

bool RvSQLLikeIsAnything(std::string_view prepared, SqlEncoding encoding) {
  return prepared.size() == character_size(encoding) && ends_with(prepared, kLikeAnyRun, encoding);
}

bool RvSQLLikeIsPrefix(std::string_view prepared, SqlEncoding encoding) {
  return is_prefix_and(kLikeAnyRun, prepared, encoding) && RvSQLLikeHighKey(prepared, encoding);
}

size_t RvSQLLikeCutWildcard(std::string& prepared, SqlEncoding encoding) {
  // For "%" alone the string becomes empty and the result is 0 as well, so 0 does not prove that
  // nothing was cut.
  if (!ends_with(prepared, kLikeAnyRun, encoding)) return 0;
  prepared.resize(prepared.size() - character_size(encoding));
  return prepared.size();
}

bool RvSQLLikeBumpLast(std::string& prefix, SqlEncoding encoding) {
  return encoding == SqlEncoding::kUtf16 ? bump_last<uint16_t>(prefix) : bump_last<uint8_t>(prefix);
}

std::optional<RvSQLOpcode> RvSQLLikeIndexKind(std::string_view prepared, SqlEncoding encoding) {
  if (literal_prefix(prepared, encoding).size() == prepared.size()) return std::nullopt;
  if (is_prefix_and(kLikeAnyRun, prepared, encoding)) return RvSQLOpcode::kIndex;
  if (is_prefix_and(kLikeAnyCharacter, prepared, encoding)) return RvSQLOpcode::kIndexLikeS;
  return RvSQLOpcode::kIndexLike;
}

std::optional<std::string> RvSQLLikeLowKey(std::string_view prepared, SqlEncoding encoding) {
  const std::string_view prefix = literal_prefix(prepared, encoding);
  if (prefix.empty()) return std::nullopt;
  return std::string(prefix);
}

std::optional<std::string> RvSQLLikeHighKey(std::string_view prepared, SqlEncoding encoding) {
  // For "ab%c" the low key is "ab" and the result is "ac", which lies above every text that begins
  // with "ab".
  std::optional<std::string> key = RvSQLLikeLowKey(prepared, encoding);
  if (!key || !RvSQLLikeBumpLast(*key, encoding)) return std::nullopt;
  return key;
}

}  // namespace rv
