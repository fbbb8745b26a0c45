/*
 * Applies one to six random edits to a copy of a text, all drawn from the one generator that the
 * Mutator holds. The byte form of mutate goes through the string form, which calls change_once per
 * edit, so a later edit works on what the earlier ones left. Since each draw advances the shared
 * generator, adding, dropping or reordering a call of below changes what a seed gives from there
 * on.
 */
#include "hostile/mutator.h"

#include <algorithm>
#include <cstring>

namespace rv::test {
namespace {

// Values that sit on the edges of counts, lengths and offsets.
constexpr uint32_t kExtremes[] = {0,          1,          0x7F,       0x80,       0xFF,
                                  0x7FFF,     0x8000,     0xFFFF,     0x10000,    0x7FFFFFFF,
                                  0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, 0x00001000, 0x00100000};

// kCount must stay last, as it is the bound of the draw in change_once.
enum class Change {
  kFlipBit,
  kSetByte,
  kSetWord,
  kTruncate,
  kDeleteSpan,
  kRepeatSpan,
  kInsertPiece,
  kSplice,
  kCount,
};

}  // namespace

void Mutator::change_once(std::string& text, std::string_view other) {
  // May equal the size, so that insertions can append and an empty text still has offset 0. The
  // cases that write a byte therefore check it first.
  const size_t at = below(text.size() + 1);
  // At the end of the text the bound is min(64, 1), so the span is 1, which erase and substr clamp
  // to nothing.
  const auto span = [&] { return 1 + below(std::min<size_t>(64, text.size() - at + 1)); };
  switch (static_cast<Change>(below(static_cast<int>(Change::kCount)))) {
    case Change::kFlipBit:
      if (at < text.size()) text[at] ^= static_cast<char>(1 << below(8));
      break;
    case Change::kSetByte:
      if (at < text.size()) text[at] = static_cast<char>(kExtremes[below(std::size(kExtremes))]);
      break;
    case Change::kSetWord: {
      // Rounds down to a multiple of four: in a text of 7 bytes, at = 6 gives word 4, and 4 + 4 >
      // 7 leaves the text alone.
      const size_t word = at & ~size_t{3};
      if (word + 4 <= text.size()) {
        const uint32_t value = kExtremes[below(std::size(kExtremes))];
        std::memcpy(text.data() + word, &value, sizeof value);
      }
      break;
    }
    case Change::kTruncate:
      text.resize(at);
      break;
    case Change::kDeleteSpan:
      text.erase(at, span());
      break;
    case Change::kRepeatSpan: {
      const std::string repeated = text.substr(at, span());
      for (uint64_t times = 1 + below(8); times > 0; --times) text.insert(at, repeated);
      break;
    }
    case Change::kInsertPiece:
      if (!pieces_.empty()) {
        const std::string& piece = pieces_[below(pieces_.size())];
        // Seven times in eight one copy, else 1 to 200, which builds deep nesting out of an
        // opening piece.
        for (uint64_t times = 1 + (below(8) == 0 ? below(200) : 0); times > 0; --times) {
          text.insert(at, piece);
        }
      }
      break;
    case Change::kSplice:
      if (!other.empty()) {
        text.resize(at);
        text.append(other.substr(below(other.size())));
      }
      break;
    case Change::kCount:
      break;
  }
}

std::string Mutator::mutate(std::string text, std::string_view other) {
  for (uint64_t changes = 1 + below(6); changes > 0; --changes) change_once(text, other);
  return text;
}

ByteVector Mutator::mutate(Bytes bytes, Bytes other) {
  const std::string text = mutate(std::string(as_text(bytes)), as_text(other));
  return ByteVector(text.begin(), text.end());
}

}  // namespace rv::test
