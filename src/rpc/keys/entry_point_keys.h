// The keys under which an entry-point dictionary lists an object, made from one attribute value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/keys/stored_value.h"

namespace rv {

inline constexpr size_t kMaxEntryPointKeyLength = 256;

// The make-entry functions, by the number that stands for them in requests and plans.
enum class EntryKind : int32_t {
  kUnknown = -1,
  kValue = 0,     // "make-entry": the value as text; one key for each element of a list
  kFullText = 1,  // "make-full-text-entry": one key for each word of a string or a text
  kIsoText = 2,   // "make-iso-text-entry": the same
};

// What ends a word for the full-text makers: the control characters and the spaces of ISO 8859.
bool ep_separates_words(char c);

// The kind of a make-entry function name, in any letter case.
EntryKind rvs_index_entry_kind(std::string_view name);

// Appends the keys of a value, unfolded and possibly repeated. The empty string gives the empty
// key. Returns false, with no key, for a type of which the function cannot make an entry.
using EP_KEY_MAKER = bool (*)(const StoredValue& value, std::vector<std::string>& keys);

bool rvs_make_entry_key(const StoredValue& value, std::vector<std::string>& keys);
// Other types than string and text give no key, which is not a failure.
bool rvs_make_iso_text_key(const StoredValue& value, std::vector<std::string>& keys);
inline constexpr EP_KEY_MAKER rvs_make_full_text_key = rvs_make_iso_text_key;

// Null for a number that is no kind.
EP_KEY_MAKER ep_key_maker_get(EntryKind kind);

// The key as the dictionary holds it: unless that is case sensitive, its ASCII capitals are lowered
// over its whole length, zero bytes included.
std::string ep_normalise_key(std::string_view key, bool case_sensitive);

// Normalises every key and drops the repeats, keeping the first of each.
void ep_normalise_keys(std::vector<std::string>& keys, bool case_sensitive);

// The distinct, normalised keys of a value: those that an object holding it is bound to.
std::vector<std::string> ep_make_keys(EP_KEY_MAKER maker, const StoredValue& value,
                                      bool case_sensitive);

}  // namespace rv
