/*
 * Turns LIKE patterns into a compiled form, matches texts against it and extracts its literal
 * beginning. The public functions only choose the character width, and the templates do the work.
 * Text and compiled pattern must be in the encoding that is passed, since matching compares them
 * unit by unit.
 */
#include "sql/common/like.h"

namespace rv {
namespace {

// A text as characters of one or two bytes.
template <class Unit>
struct Units {
  Bytes bytes;

  size_t size() const { return bytes.size() / sizeof(Unit); }
  char16_t operator[](size_t index) const { return load<Unit>(bytes, index * sizeof(Unit)); }
};

template <class Unit>
ByteVector compile(Units<Unit> pattern, char16_t escape) {
  std::vector<Unit> compiled;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    const bool after_run = !compiled.empty() && compiled.back() == kLikeAnyRun;
    // The escape is tested before the wildcards, so '%' or '_' can itself be the escape. A lone
    // escape at the end of the pattern is dropped.
    if (escape != 0 && c == escape) {
      if (++i < pattern.size()) compiled.push_back(static_cast<Unit>(pattern[i]));
    } else if (c == '%') {
      if (!after_run) compiled.push_back(kLikeAnyRun);
    } else if (c == '_') {
      // The '_' goes in front of a run that was just added, which means the same and keeps the
      // runs together: "%_%_" becomes two single wildcards and one run.
      compiled.insert(compiled.end() - (after_run ? 1 : 0), kLikeAnyCharacter);
    } else {
      compiled.push_back(static_cast<Unit>(c));
    }
  }
  const Bytes bytes = element_bytes(compiled);
  return {bytes.begin(), bytes.end()};
}

// Only the last run seen ever has to take more characters: whatever an earlier one could take, it
// can take as well.
template <class Unit>
bool match(Units<Unit> text, Units<Unit> pattern) {
  size_t t = 0;
  size_t p = 0;
  size_t after_run = 0;  // in the pattern; 0 before the first run
  size_t run_end = 0;    // in the text
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == kLikeAnyRun) {
      // Lets the run take nothing at first and remembers where to resume. If the pattern ends
      // here, the rest of the text matches without being looked at.
      after_run = ++p;
      run_end = t;
      if (p == pattern.size()) return true;
    } else if (p < pattern.size() && (pattern[p] == kLikeAnyCharacter || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (after_run != 0) {
      // Gives the run one more character and tries again. For "aab" and "%ab", the 'b' fails
      // against the second 'a', so matching restarts at text index 1 and succeeds.
      p = after_run;
      t = ++run_end;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == kLikeAnyRun) ++p;
  // The text is used up, so only runs, which may be empty, can be left over in the pattern.
  return p == pattern.size();
}

template <class Unit>
Bytes prefix(Units<Unit> pattern) {
  size_t length = 0;
  while (length < pattern.size() && pattern[length] != kLikeAnyCharacter &&
         pattern[length] != kLikeAnyRun) {
    ++length;
  }
  // This is a view into the compiled pattern, which must outlive it. Without any wildcard it is
  // the whole pattern.
  return pattern.bytes.first(length * sizeof(Unit));
}

}  // namespace

ByteVector sql_like_compile(Bytes pattern, char16_t escape, SqlEncoding encoding) {
  return encoding == SqlEncoding::kUtf16 ? compile<char16_t>({pattern}, escape)
                                         : compile<uint8_t>({pattern}, escape);
}

bool sql_like_match(Bytes text, Bytes compiled, SqlEncoding encoding) {
  return encoding == SqlEncoding::kUtf16 ? match<char16_t>({text}, {compiled})
                                         : match<uint8_t>({text}, {compiled});
}

Bytes sql_like_prefix(Bytes compiled, SqlEncoding encoding) {
  return encoding == SqlEncoding::kUtf16 ? prefix<char16_t>({compiled})
                                         : prefix<uint8_t>({compiled});
}

}  // namespace rv
