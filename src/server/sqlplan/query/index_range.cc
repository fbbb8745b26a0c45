/*
 * Turns the values of a query's comparisons into the two keys between which an index is scanned.
 * sqlp_index_keys_build assembles the start and then the end, and each pass walks the used
 * segments in order, appending one segment at a time to its key. SegmentWriter converts a value to
 * the segment's stored form and reports how well it fits, and that fit chooses the segment's
 * operator. Both passes clear the same `exact` flag, so one doubtful bound makes the whole range
 * inexact.
 */
#include "server/sqlplan/query/index_range.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sql/common/convert.h"

namespace rv {
namespace {

using enum TypeCode;

// How a key stands to the value that it was made from. No other key lies between a near key and the
// value, so a bound that includes a near key loses nothing, on whichever side of the value it is.
enum class Fit { kExact, kNear, kNone };

Fit fit_if(bool exact) { return exact ? Fit::kExact : Fit::kNear; }

// Writes one segment of a key.
class SegmentWriter {
 public:
  // Holds references only, and each write appends to the shared key, so the segments have to be
  // written in order.
  SegmentWriter(const rvs_key_dsc& dsc, size_t index, IndexKeyBytes& key)
      : dsc_(dsc), segment_(dsc.segments[index]), key_(key) {}

  void put(Bytes bytes) { index_append_segment(dsc_, segment_, bytes, key_); }

  // Writes nothing when the value is of a kind that the attribute cannot be compared with.
  Fit sqlp_key_value_convert(const SqlValue& value, const IndexCriterion& criterion) {
    switch (RvSQLListElementType(criterion.type)) {
      case kString:
        return put_string(value);
      case kChar:
        return value.is_string() ? put_character(value.bytes()) : Fit::kNone;
      case kBoolean:
        return value.is(kBoolean) ? put_whole(uint8_t{value.boolean()}) : Fit::kNone;
      case kDate:
        // A date key counts whole minutes. A value 30 seconds past a minute is written as that
        // minute and is near.
        if (!value.is_time()) return Fit::kNone;
        put_whole(value.time().minutes);
        return fit_if(value.time().microseconds == 0);
      case kTimestamp:
        return value.is_time() ? put_whole(value.time()) : Fit::kNone;
      case kInterval:
        return value.is(kInterval) ? put_whole(value.interval()) : Fit::kNone;
      case kNumeric:
        return put_number(value, criterion.scale);
      default:
        return put_number(value, 0);
    }
  }

 private:
  template <Plain T>
  Fit put_whole(const T& value) {
    put(bytes_of(value));
    return Fit::kExact;
  }

  // Only the first byte is kept: "AB" is written as A and is near. Empty text is written as 0,
  // near too.
  Fit put_character(Bytes text) {
    put_whole(text.empty() ? uint8_t{0} : text.front());
    return fit_if(text.size() == 1);
  }

  Fit put_string(const SqlValue& value) {
    if (!value.is_string() || (value.encoding() == SqlEncoding::kUtf16) != segment_.is_utf16()) {
      return Fit::kNone;
    }
    put(value.bytes());
    // A key that fills its segment also stands for all the longer strings that begin with it.
    return fit_if(value.bytes().size() < segment_.size);
  }

  // The segment's type, not the value's, sets the width of the key. A NaN has no place in the
  // order, so it gives no bound.
  Fit put_number(const SqlValue& value, int scale) {
    if (!value.is_number() || std::isnan(*sql_to_real(value))) return Fit::kNone;
    switch (segment_.type) {
      case SegmentType::kUInt8:
        return put_integer<uint8_t>(value, scale);
      case SegmentType::kInt16:
        return put_integer<int16_t>(value, scale);
      case SegmentType::kInt32:
        return put_integer<int32_t>(value, scale);
      case SegmentType::kInt64:
        return put_integer<int64_t>(value, scale);
      case SegmentType::kFloat:
        put_whole(nearest<float>(*sql_to_real(value)));
        return Fit::kNear;
      case SegmentType::kDouble:
        put_whole(*sql_to_real(value));
        return Fit::kNear;
      default:
        return Fit::kNone;
    }
  }

  // A value outside T is clamped and near: 300 on a kUInt8 segment is written as 255, and an
  // exclusive end then becomes LE and still admits 255.
  template <class T>
  Fit put_integer(const SqlValue& value, int scale) {
    if (const std::optional<int64_t> scaled = scaled_exactly(value, scale)) {
      put_whole(nearest<T>(*scaled));
      return fit_if(std::in_range<T>(*scaled));
    }
    put_whole(nearest<T>(scaled_roughly(value, scale)));
    return Fit::kNear;
  }

  // The value times ten to the scale, if that is a whole number within 64 bits: at scale 2, 12.34
  // gives 1234 and 12.345 gives nothing.
  static std::optional<int64_t> scaled_exactly(const SqlValue& value, int scale) {
    if (value.is(kLong) && scale == 0) return value.integer();
    if (value.is(kDouble)) return std::nullopt;
    const auto rounded = round_to_scale(value, scale);
    return rounded && rounded->is_exact ? std::optional(rounded->scaled) : std::nullopt;
  }

  // A DOUBLE, or a number whose scaled form overflows 64 bits, goes through floating point: 2.5 at
  // scale 0 becomes 3. The result may lie on either side of the value.
  static long double scaled_roughly(const SqlValue& value, int scale) {
    const auto rounded = value.is(kDouble) ? std::nullopt : round_to_scale(value, scale);
    return rounded ? rounded->scaled : std::round(*sql_to_real(value) * std::pow(10.0L, scale));
  }

  struct Rounded {
    int64_t scaled;
    bool is_exact;
  };
  // Nothing beyond 64 bits.
  static std::optional<Rounded> round_to_scale(const SqlValue& value, int scale) {
    const rvs_numeric number = *sql_to_numeric(value);
    rvs_numeric rounded = number;
    int64_t scaled = 0;
    if (rvs_numeric_cast(rounded, kMaxNumericPrecision, scale) != NumericResult::kOk ||
        numeric_to_internal(scaled, rounded) != NumericResult::kOk) {
      return std::nullopt;
    }
    return Rounded{scaled, rvs_compare_numeric(number, rounded) == 0};
  }

  template <class T>
  static T nearest(long double number) {
    using Limits = std::numeric_limits<T>;
    // Clamped before the cast, since casting a floating-point number that an integer type cannot
    // hold is undefined. For a floating type min() would be a small positive number, hence
    // lowest().
    return static_cast<T>(std::clamp<long double>(number, Limits::lowest(), Limits::max()));
  }

  const rvs_key_dsc& dsc_;
  const rvs_key_segment& segment_;
  IndexKeyBytes& key_;
};

// On a FLOAT, "=" also holds between numbers that are the same FLOAT.
bool is_loose_equality(const IndexCriterion& criterion, const SqlValue& value) {
  const TypeCode type = RvSQLListElementType(criterion.type);
  return criterion.start.variable == criterion.end.variable && value.is_number() && type == kFloat;
}

// A number beyond all those that are the same FLOAT as `value`.
SqlValue past_equals(const SqlValue& value, bool upward) {
  const double number = *sql_to_real(value);
  // The margin is relative, about 2.4e-7 for 1.0. Infinity gets none, because infinity minus
  // infinity is NaN and the bound would be lost.
  const double margin =
      std::isinf(number) ? 0 : std::abs(number) * 2 * std::numeric_limits<float>::epsilon();
  SqlValue beyond;
  beyond.set_real(upward ? number + margin : number - margin);
  return beyond;
}

Fit put_bound(SQLP_FRAME& frame, const IndexCriterion& criterion, Var variable, bool is_upper,
              SegmentWriter& segment) {
  const SqlValue& value = frame[variable];
  // A DOUBLE never fits exactly.
  if (is_loose_equality(criterion, value)) {
    return segment.sqlp_key_value_convert(past_equals(value, is_upper), criterion);
  }
  return segment.sqlp_key_value_convert(value, criterion);
}

// False when a bound is NULL.
bool sqlp_key_assemble(SQLP_FRAME& frame, const rvs_key_dsc& dsc,
                       std::span<const IndexCriterion> criteria, bool is_end, IndexRange& range) {
  IndexRange::Limit& limit = is_end ? range.end : range.start;
  for (size_t i = 0; i < dsc.used().size(); ++i) {
    const IndexCriterion::Bound& bound = is_end ? criteria[i].end : criteria[i].start;
    SegmentWriter segment(dsc, i, limit.key);
    Fit fit = Fit::kNone;
    if (bound.variable) {
      if (frame[*bound.variable].is_null()) return false;
      // In a descending segment the start holds the highest value, so there it is the start that
      // is widened upwards.
      const bool is_upper = is_end == (dsc.segments[i].ascending != 0);
      fit = put_bound(frame, criteria[i], *bound.variable, is_upper, segment);
      // An empty list is filed under the smallest key.
      range.exact &= fit == Fit::kExact && !RvSQLIsListType(criteria[i].type);
    }
    // Either the segment has no bound or its value cannot be converted. The operator stays ANY in
    // both cases, but in the second `exact` has been cleared above.
    if (fit == Fit::kNone) {
      segment.put({});
    } else if (fit == Fit::kExact && bound.exclusive) {
      limit.operators[i] = is_end ? KeyOperator::LT : KeyOperator::GT;
    } else {
      // Near keys come here even when the bound is exclusive. For > 3.5 as a DOUBLE on an
      // ascending integer segment the key is 4, and GT would lose the objects that hold 4.
      limit.operators[i] = is_end ? KeyOperator::LE : KeyOperator::GE;
    }
  }
  return true;
}

}  // namespace

std::optional<IndexRange> sqlp_index_keys_build(SQLP_FRAME& frame, const rvs_key_dsc& dsc,
                                                std::span<const IndexCriterion> criteria) {
  IndexRange range;
  if (!sqlp_key_assemble(frame, dsc, criteria, false, range) ||
      !sqlp_key_assemble(frame, dsc, criteria, true, range)) {
    return std::nullopt;
  }
  return range;
}

}  // namespace rv
