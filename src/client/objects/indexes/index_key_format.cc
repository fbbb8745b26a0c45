/*
 * Turns criterion values into key bytes and back, segment by segment, through the descriptor that
 * Init derives from the criteria. Building and decoding both index the criteria and the
 * descriptor's segments by the same position, so Init has to succeed before either. A value that
 * its segment cannot hold is stored as a lower neighbour, and a residue tells BuildKey to change
 * that segment's operator to match. Open segments are filled with an extreme chosen by the end of
 * the scan and the direction of the segment.
 */
#include "client/objects/indexes/index_key_format.h"

#include <array>
#include <cstring>
#include <limits>

#include "client/objects/cache/object_manager.h"
#include "client/objects/values/value_type.h"
#include "rpc/keys/index_keys.h"
#include "runtime/numeric.h"
#include "runtime/text.h"

namespace rv {
namespace {

constexpr size_t kUtf16Unit = 2;

// Where a value lies from the segment that stands for it, in ascending order.
enum class Residue { kNone, kAbove };

bool IsString(const RvCriterion& criterion) {
  return rvs_index_key_limits(criterion.type).segment_type == SegmentType::kString;
}

// The least or the greatest content of a segment. These go beyond the limits of the type where the
// order of keys does: to the infinities and NaN, and to negative intervals, which sort last.
Bytes Extreme(const RvCriterion& criterion, const rvs_key_segment& segment, bool greatest) {
  // Indexed by `greatest`: false picks the first element, true the second.
  static constexpr std::array kFloats = {-std::numeric_limits<float>::infinity(),
                                         std::numeric_limits<float>::quiet_NaN()};
  static constexpr std::array kDoubles = {-std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::quiet_NaN()};
  static constexpr std::array kWords = {uint64_t{0}, ~uint64_t{0}};
  const rvs_key_limits& limits = rvs_index_key_limits(criterion.type);
  switch (segment.type) {
    case SegmentType::kFloat:
      return bytes_of(kFloats[greatest]);
    case SegmentType::kDouble:
      return bytes_of(kDoubles[greatest]);
    case SegmentType::kTimestamp:
      return bytes_of(kWords[greatest]);
    case SegmentType::kString:
      // The greatest string is cut to the segment's own size, while the least is the empty string.
      return greatest ? limits.largest.first(segment.size) : Bytes();
    default:
      return greatest ? limits.largest : limits.smallest;
  }
}

// The greatest stored numeric that is not above the value.
sts_status ScaleNumeric(const RvCriterion& criterion, const void* value, int64_t& stored,
                        Residue& residue) {
  rvs_numeric given;
  std::memcpy(static_cast<void*>(&given), value, sizeof given);
  if (!given.is_valid()) return sts::INVALNUMFORMAT;

  const int scale = static_cast<int>(criterion.scale);
  rvs_numeric scaled;
  // Rounding down, not towards zero, keeps the residue on one side. With scale 2, 1.239 is stored
  // as 1.23 and -1.239 as -1.24, and in both cases the value asked for lies above.
  if (rvs_floor_numeric(scaled, given, scale) != NumericResult::kOk ||
      rvs_numeric_cast(scaled, kMaxNumericPrecision, scale) != NumericResult::kOk ||
      numeric_to_internal(stored, scaled) != NumericResult::kOk) {
    return sts::NUMERICOVERFLOW;
  }
  if (rvs_compare_numeric(given, scaled) != 0) residue = Residue::kAbove;
  return sts::SUCCESS;
}

// Records no failure.
sts_status AppendValue(const rvs_key_dsc& dsc, const rvs_key_segment& segment,
                       const RvCriterion& criterion, const void* value, RvIndexKey& key,
                       Residue& residue) {
  if (IsString(criterion)) {
    // One unit beyond the segment is enough to tell that the string does not fit.
    const auto* text = static_cast<const char*>(value);
    // The limit also bounds the read: for a segment of 10 bytes at most 11 bytes are looked at, or
    // 12 with UTF-16. Both lengths are in bytes.
    const size_t length = criterion.utf16 ? utf16strlen(text, segment.size + kUtf16Unit)
                                          : strnlen(text, segment.size + size_t{1});
    if (!index_append_segment(dsc, segment, text_bytes({text, length}), key)) {
      residue = Residue::kAbove;
    }
    return sts::SUCCESS;
  }

  // `stored` is a view of the leading bytes of `storage`, so either branch below fills what is
  // appended. A failed conversion returns before this segment is added to the key.
  int64_t storage = 0;
  const MutableBytes stored = mutable_bytes_of(storage).first(segment.size);
  RV_TRY(criterion.element_type() == TypeCode::kNumeric
             ? ScaleNumeric(criterion, value, storage, residue)
             : RvValueType::Of(criterion.type).element->ToStored(value, stored));
  index_append_segment(dsc, segment, stored, key);
  return sts::SUCCESS;
}

// The operator for a segment that stands just below the value asked for: a key equal to it is
// outside the bound that faces the greater values, and inside the other.
KeyOperator BelowValue(RvKeyBound::End end, bool ascending) {
  // Ascending, with "abc" standing for "abcd": a lower bound becomes GT, since "abc" comes before
  // the value, and an upper bound becomes LE. Descending, "abc" comes after the value, so the two
  // are GE and LT. Both ends built from one such value therefore admit no content for that
  // segment.
  if (end == RvKeyBound::End::kLower) return ascending ? KeyOperator::GT : KeyOperator::GE;
  return ascending ? KeyOperator::LE : KeyOperator::LT;
}

size_t StringLength(const RvCriterion& criterion, Bytes segment) {
  // In bytes, without the terminator. Content that fills the segment has none, so the segment's
  // size ends the search.
  return criterion.utf16 ? utf16strlen(segment.data(), segment.size())
                         : terminated_text(segment).size();
}

}  // namespace

TypeCode RvCriterion::element_type() const {
  const bool is_list = rvs_index_key_limits(type).counted;
  // Relies on the numbering of TypeCode, where a list type comes directly after the type of its
  // elements.
  return is_list ? static_cast<TypeCode>(static_cast<uint32_t>(type) - 1) : type;
}

uint32_t RvCriterion::segment_size() const {
  // A string of 10 characters takes 20 bytes in UTF-16 and 10 otherwise.
  return IsString(*this) && utf16 ? size * kUtf16Unit : size;
}

uint32_t RvCriterion::value_size() const {
  const RvValueType* value_type = RvValueType::Find(static_cast<uint32_t>(type));
  // A type whose limits give no size of its own falls back to the criterion's size, as does one
  // that Find does not know.
  const bool is_fixed = value_type && rvs_index_key_limits(type).size != 0;
  return is_fixed ? value_type->element->application_size : size;
}

sts_status RvIndexKeyFormat::Init(RvObjMan& man, std::vector<RvCriterion> criteria) {
  std::vector<SegmentSpec> segments;
  for (const RvCriterion& criterion : criteria) {
    const bool utf16 = IsString(criterion) && criterion.utf16;
    segments.push_back({rvs_index_key_limits(criterion.type).segment_type, criterion.segment_size(),
                        criterion.ascending, utf16 ? StringUnit::kUtf16 : StringUnit::kByte});
  }
  rvs_key_dsc descriptor;
  RV_TRY(man.MapServerStatus(rvs_index_key_dsc_init_v(descriptor, segments)));
  // Both members are replaced only once the descriptor has been made, so a failed Init leaves the
  // format as it was.
  descriptor_ = descriptor;
  criteria_ = std::move(criteria);
  return sts::SUCCESS;
}

sts_status RvIndexKeyFormat::BuildKey(RvObjMan& man, RvKeyValues values, RvKeyBound::End end,
                                      const KeyOperators& operators, RvKeyBound& bound) const {
  // Starts from an empty key and `exact` true, whatever the bound held before. After a failure it
  // keeps the segments appended so far and must not be used.
  bound = {.key = {}, .operators = operators};
  for (size_t i = 0; i < criteria_.size(); ++i) {
    const RvCriterion& criterion = criteria_[i];
    const rvs_key_segment& segment = descriptor_.segments[i];
    // The server starts its scan at the key, so a segment under ANY must not narrow it.
    if (i >= values.size() || !values[i] || operators[i] == KeyOperator::ANY) {
      // An upper bound on an ascending segment, or a lower bound on a descending one, takes the
      // greatest content; the other two combinations take the least.
      const bool greatest = (end == RvKeyBound::End::kUpper) == criterion.ascending;
      index_append_segment(descriptor_, segment, Extreme(criterion, segment, greatest), bound.key);
      continue;
    }

    Residue residue = Residue::kNone;
    const sts_status status =
        AppendValue(descriptor_, segment, criterion, values[i], bound.key, residue);
    if (failed(status)) return man.Fail(status);
    if (residue == Residue::kAbove) {
      bound.exact = false;
      // Replaces the caller's operator for this segment alone, because the key now holds a
      // neighbour of the value.
      bound.operators[i] = BelowValue(end, criterion.ascending);
    }
  }
  return sts::SUCCESS;
}

void RvIndexKeyFormat::DecodeKey(std::string_view key, void* const* outputs) const {
  const auto segments = rvs_index_key_get_segments(descriptor_, text_bytes(key));
  for (size_t i = 0; i < criteria_.size(); ++i) {
    // `outputs` is read once for each criterion, so it needs an entry for all of them, null or
    // not.
    if (!outputs[i]) continue;
    const RvCriterion& criterion = criteria_[i];
    if (IsString(criterion)) {
      const size_t length = StringLength(criterion, segments[i]);
      auto* text = static_cast<uint8_t*>(outputs[i]);
      std::copy_n(segments[i].begin(), length, text);
      // The terminator is one whole character and goes after the content, so a string output needs
      // room for the full segment and one character more.
      std::fill_n(text + length, criterion.utf16 ? kUtf16Unit : 1, 0);
    } else {
      const RvTypeInfo info = {.precision = criterion.precision, .scale = criterion.scale};
      RvValueType::Of(criterion.type).element->ToApplication(segments[i], info, outputs[i]);
    }
  }
}

RvIndexKey RvIndexKeyFormat::Pad(RvIndexKey key) const {
  // Added bytes are zero, which is what lets Unpad find the end of a shorter string again.
  key.resize(key_length());
  return key;
}

std::string_view RvIndexKeyFormat::Unpad(std::string_view key) const {
  // Other keys keep their full length, since a zero byte in them may be part of a value.
  if (!descriptor_.is_string_key()) return key;
  // The result is a view into the caller's bytes and lasts no longer than they do.
  return key.substr(0, StringLength(criteria_.front(), text_bytes(key)));
}

}  // namespace rv
