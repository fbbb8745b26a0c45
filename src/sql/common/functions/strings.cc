/*
 * Computes the string functions directly on encoded bytes. Text views an argument as a row of
 * fixed-width characters without copying it, and Output empties the result and then appends pieces
 * of such views. Most handlers call accept first and return at once when it fails, because it has
 * then already set the result. Since the views point into the arguments and the result is emptied
 * early, the two must be different objects.
 */
#include <algorithm>
#include <optional>

#include "runtime/text.h"
#include "sql/common/functions/families.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

// A string as characters of one or two bytes.
class Text {
 public:
  // NULL becomes an empty text, which lets concat and trim build one from an argument that may be
  // NULL.
  explicit Text(const SqlValue& value)
      : width_(character_size(value.encoding())),
        bytes_(value.is_null() ? Bytes() : value.bytes()) {}

  int64_t length() const { return static_cast<int64_t>(bytes_.size()) / width_; }
  // The index is not checked here; callers keep it within 0 to length() - 1.
  char16_t operator[](int64_t index) const {
    return width_ == 1 ? bytes_[index] : load<char16_t>(bytes_, index * width_);
  }
  // As many of the `count` characters from `first` on as there are.
  Bytes part(int64_t first, int64_t count) const {
    // `first` is clamped before `count`, so that length() - first is never negative. A start
    // before the text does not use up any of the count: part(-2, 3) of "hello" is "hel".
    first = std::clamp<int64_t>(first, 0, length());
    count = std::clamp<int64_t>(count, 0, length() - first);
    return bytes_.subspan(first * width_, count * width_);
  }
  Bytes all() const { return part(0, length()); }

  // `index` must not be negative. An empty `other` is found at every index up to and including
  // length().
  bool has_at(int64_t index, const Text& other) const {
    return index + other.length() <= length() &&
           std::ranges::equal(part(index, other.length()), other.all());
  }
  bool contains(char16_t c) const {
    for (int64_t i = 0; i < length(); ++i) {
      if ((*this)[i] == c) return true;
    }
    return false;
  }

 private:
  int64_t width_;
  Bytes bytes_;
};

// Builds a string in the encoding of a function's first string argument.
class Output {
 public:
  Output(SqlValue& result, SqlEncoding encoding) : result_(result) {
    result.set_string({}, encoding);
  }

  void add(Bytes bytes) { result_.append(bytes); }

  // `length` characters: `pattern` again and again.
  void fill(const Text& pattern, int64_t length) {
    // An empty pattern would never fill the room, and the loop below would not end.
    if (pattern.length() == 0 || length <= 0) return;
    // The text so far is saved because prepare lays out the whole value again; the loop writes it
    // back as its first piece.
    const ByteVector before(result_.bytes().begin(), result_.bytes().end());
    // In one piece, so that a length beyond the quota fails before any work is done.
    const uint64_t size =
        std::min<uint64_t>(length, UINT32_MAX) * character_size(result_.encoding());
    MutableBytes room = result_.prepare(TypeCode::kString, before.size() + size);
    // The first piece is the old text, and the following ones are the pattern, the last cut to
    // fit. With "ab" in the result, the pattern "xyz" and a length of 5, the pieces are "ab",
    // "xyz" and "xy".
    for (Bytes piece = before; !room.empty(); piece = pattern.all()) {
      piece = piece.first(std::min(piece.size(), room.size()));
      store_bytes(room, 0, piece);
      room = room.subspan(piece.size());
    }
  }

 private:
  SqlValue& result_;
};

bool is_count(const SqlValue& value) {
  return value.is(TypeCode::kLong) || value.is(TypeCode::kNumeric);
}

// Checks the arguments in order against `kinds`: 's' a string, 'n' a count. When one does not fit,
// sets the result that follows from it and returns false.
bool accept(const Arguments& args, std::string_view kinds, SqlValue& result) {
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] == 's' ? args[i].is_string() : is_count(args[i])) continue;
    // The first argument that does not fit decides: NULL gives NULL and a wrong type gives
    // kIsUnknown, whatever the later arguments are.
    result.reset(args[i].is_null() ? TypeCode::kNull : TypeCode::kIsUnknown);
    return false;
  }
  return true;
}

void length(const SqlValue& value, SqlValue& result) {
  if (value.is_string()) return result.set_integer(Text(value).length());
  // Binary values are measured in bytes, strings in characters. Lists and selections carry data
  // too but have no length here, so they give NULL.
  const bool is_binary =
      sql_type_has_data(value.type()) && !value.is_list() && !value.is(TypeCode::kSelection);
  return is_binary ? result.set_integer(value.bytes().size()) : result.set_null();
}

void substring(const Arguments& args, SqlValue& result) {
  if (!accept(args, "s", result)) return;
  // These arguments are not left to accept, so a start or a given length that is NULL yields
  // kIsUnknown here and not NULL.
  if (!args[1].is(TypeCode::kLong) || (args.has(2) && !args[2].is(TypeCode::kLong))) {
    return result.reset(TypeCode::kIsUnknown);
  }
  const Text text(args[0]);
  // Positions and lengths outside the text are cut by part. For "hello", -3 and 2 the index is 5 -
  // 3 = 2 and the result "ll"; a negative length gives an empty string.
  Output(result, args[0].encoding())
      .add(text.part(index_of_position(args[1].integer(), text.length()),
                     args.has(2) ? args[2].integer() : text.length()));
}

// kUpper, kLower or kReverse.
void map_characters(RvSQLOpcode function, const Arguments& args, SqlValue& result) {
  if (!accept(args, "s", result)) return;
  const Text text(args[0]);
  const size_t width = character_size(args[0].encoding());
  // The result has exactly the size of the argument, since each character is replaced by one of
  // the same width, so it can be filled by index.
  const MutableBytes out = result.prepare(TypeCode::kString, text.all().size());
  result.set_encoding(args[0].encoding());
  for (int64_t i = 0; i < text.length(); ++i) {
    const char16_t c = function == kUpper   ? ascii_upper(text[i])
                       : function == kLower ? ascii_lower(text[i])
                                            : text[text.length() - 1 - i];
    // For one-byte characters only the first byte of the two is stored, which relies on bytes_of
    // giving the low byte first.
    store_bytes(out, i * width, bytes_of(c).first(width));
  }
}

void trim(RvSQLOpcode function, const Arguments& args, SqlValue& result) {
  // A set of characters that was left out passes this check, and so does one that is NULL. They
  // differ below: the first trims blanks, while the second is an empty set and trims nothing.
  if (!accept(args, args[1].is_null() ? "s" : "ss", result)) return;
  const Text text(args[0]);
  const Text set(args[1]);
  const auto is_trimmed = [&](int64_t i) {
    return args.has(1) ? set.contains(text[i]) : text[i] == ' ';
  };
  // Both loops stop when `first` meets `end`, so a text made up only of trimmed characters ends as
  // an empty string.
  int64_t first = 0;
  int64_t end = text.length();
  while (function != kRtrim && first < end && is_trimmed(first)) ++first;
  while (function != kLtrim && first < end && is_trimmed(end - 1)) --end;
  Output(result, args[0].encoding()).add(text.part(first, end - first));
}

// A single NULL counts as an empty string, and the other operand then sets the encoding. Only two
// NULLs give NULL.
void concat(const SqlValue& a, const SqlValue& b, SqlValue& result) {
  if (a.is_null() && b.is_null()) return result.set_null();
  if (!(a.is_string() || a.is_null()) || !(b.is_string() || b.is_null())) {
    return result.reset(TypeCode::kIsUnknown);
  }
  Output out(result, (a.is_null() ? b : a).encoding());
  out.add(Text(a).all());
  out.add(Text(b).all());
}

// Tries each position from `start` on, backwards when it is negative, and counts down `occurrence`
// at each match. For "banana", "an" and -1 the search begins at min(5, 4) = 4 and matches at index
// 3, which gives 4; occurrence 2 gives 2. Matches may overlap, and 0 means not found.
void find(const SqlValue& within, const SqlValue& sought, std::optional<int64_t> start,
          std::optional<int64_t> occurrence, SqlValue& result) {
  if (!within.is_string() || !sought.is_string() || !start || !occurrence || *occurrence < 1) {
    return result.set_null();
  }
  const Text text(within);
  const Text part(sought);
  // The last index at which the sought part still fits. It is negative when the part is longer
  // than the text, and then the loop does not run.
  const int64_t last = text.length() - part.length();
  const int64_t step = *start < 0 ? -1 : 1;
  int64_t at = index_of_position(*start, text.length());
  if (step < 0) at = std::min(at, last);
  for (; at >= 0 && at <= last; at += step) {
    if (text.has_at(at, part) && --*occurrence == 0) return result.set_integer(at + 1);
  }
  result.set_integer(0);
}

// An optional LONG argument that is 1 when left out.
std::optional<int64_t> ordinal(const Arguments& args, size_t index) {
  if (!args.has(index)) return 1;
  // An argument that is given but is not a LONG, NULL included, returns nothing, which find turns
  // into NULL.
  return args[index].is(TypeCode::kLong) ? std::optional(args[index].integer()) : std::nullopt;
}

void replace(const Arguments& args, SqlValue& result) {
  if (!accept(args, "sss", result)) return;
  const Text text(args[0]);
  const Text old_part(args[1]);
  Output out(result, args[0].encoding());
  // Everything before `copied` has been written to the result. Unchanged text is added only when a
  // match or the end is reached, in one piece.
  int64_t copied = 0;
  for (int64_t at = 0; old_part.length() > 0 && at < text.length();) {
    if (!text.has_at(at, old_part)) {
      ++at;
      continue;
    }
    out.add(text.part(copied, at - copied));
    out.add(Text(args[2]).all());
    // The search goes on after the match, so matches do not overlap and replacements are not
    // searched again: in "aaa", replacing "aa" by "b" gives "ba".
    copied = at += old_part.length();
  }
  out.add(text.part(copied, text.length()));
}

void replicate(const Arguments& args, SqlValue& result) {
  if (!accept(args, "sn", result)) return;
  const Text text(args[0]);
  // The upper bound keeps the product below within 64 bits for any text shorter than 2^31
  // characters. Negative counts give an empty string.
  const int64_t times = std::clamp<int64_t>(*sql_to_integer(args[1]), 0, UINT32_MAX);
  Output(result, args[0].encoding()).fill(text, times * text.length());
}

// kLeft or kRight.
void take_end(RvSQLOpcode function, const Arguments& args, SqlValue& result) {
  if (!accept(args, "sn", result)) return;
  const Text text(args[0]);
  // With the count held to the text's length, the start computed for kRight cannot be negative:
  // for "hello" and 2 it is 5 - 2 = 3.
  const int64_t count = std::clamp<int64_t>(*sql_to_integer(args[1]), 0, text.length());
  Output(result, args[0].encoding())
      .add(text.part(function == kLeft ? 0 : text.length() - count, count));
}

// A text longer than `length` is cut to its first characters on either side: both functions turn
// "hello" and 3 into "hel", and fill adds nothing because its length is negative. Otherwise only
// the order of the two steps differs: "ab", 5 and "xyz" give "abxyz" or "xyzab". With an empty
// pattern the text stays shorter than `length`.
void pad(RvSQLOpcode function, const Arguments& args, SqlValue& result) {
  if (!accept(args, "sns", result)) return;
  const Text text(args[0]);
  const int64_t length = std::max<int64_t>(0, *sql_to_integer(args[1]));
  Output out(result, args[0].encoding());
  if (function == kRpad) out.add(text.part(0, length));
  out.fill(Text(args[2]), length - text.length());
  if (function == kLpad) out.add(text.part(0, length));
}

}  // namespace

void call_string_function(RvSQLOpcode function, const Arguments& args, SqlValue& result) {
  switch (function) {
    case kLength:
      return length(args[0], result);
    case kSubstring:
      return substring(args, result);
    case kUpper:
    case kLower:
    case kReverse:
      return map_characters(function, args, result);
    case kLtrim:
    case kRtrim:
    case kTrim:
      return trim(function, args, result);
    case kConcat:
      return concat(args[0], args[1], result);
    case kInstr:
      return find(args[0], args[1], ordinal(args, 2), ordinal(args, 3), result);
    case kLocate:
      // kLocate takes the sought string first and the text second, the reverse of kInstr, and
      // looks for the first occurrence only.
      return find(args[1], args[0], ordinal(args, 2), 1, result);
    case kReplace:
      return replace(args, result);
    case kReplicate:
      return replicate(args, result);
    case kLeft:
    case kRight:
      return take_end(function, args, result);
    case kLpad:
    case kRpad:
      return pad(function, args, result);
    default:
      return result.set_null();
  }
}

}  // namespace rv
