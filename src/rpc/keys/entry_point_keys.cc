/*
 * Makes text keys from a stored value in two stages. A maker, chosen by the entry kind that a
 * function name maps to, appends raw keys: either each element printed by its type, or the
 * separate words of a text. Normalising then folds the case, unless the dictionary is case
 * sensitive, and removes repeats. ep_make_keys runs both stages, and ep_normalise_key applies the
 * same folding to a single key.
 */
#include "rpc/keys/entry_point_keys.h"

#include <algorithm>
#include <unordered_set>

#include "runtime/text.h"
#include "runtime/time.h"

namespace rv {
namespace {

using ElementPrinter = std::string (*)(Bytes stored);

// Cuts at kMaxEntryPointKeyLength bytes, so longer strings that agree in their first 256 bytes
// share one key.
std::string print_string(Bytes stored) {
  return std::string(as_text(stored).substr(0, kMaxEntryPointKeyLength));
}

std::string print_boolean(Bytes stored) { return load<uint8_t>(stored) != 0 ? "true" : "false"; }

template <class Integer>
std::string print_integer(Bytes stored) {
  // std::to_string promotes a uint8_t to int, so the byte 65 gives "65", not "A".
  return std::to_string(load<Integer>(stored));
}

std::string print_date(Bytes stored) {
  return rvs_time_ascii({.minutes = load<uint32_t>(stored)}, kDateFormat);
}

std::string print_timestamp(Bytes stored) {
  return rvs_time_ascii(load<rvs_timestamp>(stored), kTimestampFormat);
}

std::string print_interval(Bytes stored) {
  return rvs_interval_ascii(load<rvs_interval>(stored), kIntervalFormat);
}

// Null for the types that make no entry.
ElementPrinter printer_of(TypeCode type) {
  using enum TypeCode;
  // A list type shares the printer of its elements' type, because the printer is handed one
  // element at a time.
  switch (type) {
    case kText:
    case kString:
    case kStringList:
      return print_string;
    case kBoolean:
    case kBooleanList:
      return print_boolean;
    case kDate:
    case kDateList:
      return print_date;
    case kTimestamp:
    case kTimestampList:
      return print_timestamp;
    case kInterval:
    case kIntervalList:
      return print_interval;
    case kByte:
      return print_integer<uint8_t>;
    case kShort:
    case kShortList:
      return print_integer<int16_t>;
    case kInteger:
    case kIntegerList:
      return print_integer<int32_t>;
    case kLong:
    case kLongList:
      return print_integer<int64_t>;
    default:
      return nullptr;
  }
}

void fold(std::string& key) { std::ranges::transform(key, key.begin(), ascii_lower<char>); }

}  // namespace

bool ep_separates_words(char c) {
  constexpr uint8_t kDelete = 127;
  constexpr uint8_t kNoBreakSpace = 160;
  // Without the cast, where char is signed, byte 233 would be -23, pass the test against the space
  // and split a word.
  const auto byte = static_cast<uint8_t>(c);
  return byte <= ' ' || (byte >= kDelete && byte <= kNoBreakSpace);
}

EntryKind rvs_index_entry_kind(std::string_view name) {
  if (equal_ignoring_case(name, "make-entry")) return EntryKind::kValue;
  if (equal_ignoring_case(name, "make-full-text-entry")) return EntryKind::kFullText;
  if (equal_ignoring_case(name, "make-iso-text-entry")) return EntryKind::kIsoText;
  return EntryKind::kUnknown;
}

// An absent value makes no key: filed under "null", it would be found beside the word.
bool rvs_make_entry_key(const StoredValue& value, std::vector<std::string>& keys) {
  // Tested before the printer is looked up: null has none, and would otherwise be reported as a
  // type that makes no entry.
  if (value.type == TypeCode::kNull) return true;
  const ElementPrinter print = printer_of(value.type);
  if (!print) return false;
  for (const StoredElement& element : stored_elements(value)) {
    // Absent elements are skipped, so an integer list of 3, absent, 3 gives "3" twice; the repeat
    // goes in ep_normalise_keys.
    if (element) keys.push_back(print(*element));
  }
  return true;
}

bool rvs_make_iso_text_key(const StoredValue& value, std::vector<std::string>& keys) {
  if (value.type != TypeCode::kString && value.type != TypeCode::kText) return true;
  if (value.is_null) return true;

  const std::string_view text = terminated_text(value.data);
  // Starting at the first non-separator, here and after each word, keeps runs of separators from
  // making empty keys: " red  car" gives "red" and "car".
  auto word = std::ranges::find_if_not(text, ep_separates_words);
  while (word != text.end()) {
    const auto end = std::find_if(word, text.end(), ep_separates_words);
    // An overlong word is left out, not cut: 256 bytes make a key, 257 make none.
    if (static_cast<size_t>(end - word) <= kMaxEntryPointKeyLength) keys.emplace_back(word, end);
    word = std::find_if_not(end, text.end(), ep_separates_words);
  }
  return true;
}

EP_KEY_MAKER ep_key_maker_get(EntryKind kind) {
  switch (kind) {
    case EntryKind::kValue:
      return rvs_make_entry_key;
    case EntryKind::kFullText:
      return rvs_make_full_text_key;
    case EntryKind::kIsoText:
      return rvs_make_iso_text_key;
    default:
      return nullptr;
  }
}

std::string ep_normalise_key(std::string_view key, bool case_sensitive) {
  std::string normalised(key);
  if (!case_sensitive) fold(normalised);
  return normalised;
}

void ep_normalise_keys(std::vector<std::string>& keys, bool case_sensitive) {
  // Folding must precede the search for repeats: "Red" and "red" become one key here, but stay two
  // when case matters.
  if (!case_sensitive) std::ranges::for_each(keys, fold);
  if (keys.size() < 2) return;
  std::unordered_set<std::string> seen;
  // The set holds its own copies, so it stays valid while erase_if moves the strings within the
  // vector.
  std::erase_if(keys, [&](const std::string& key) { return !seen.insert(key).second; });
}

// The maker must not be null, which is what ep_key_maker_get gives for an unknown kind. Its result
// is not passed on: an unsupported type and an absent value both give an empty vector.
std::vector<std::string> ep_make_keys(EP_KEY_MAKER maker, const StoredValue& value,
                                      bool case_sensitive) {
  std::vector<std::string> keys;
  maker(value, keys);
  ep_normalise_keys(keys, case_sensitive);
  return keys;
}

}  // namespace rv
