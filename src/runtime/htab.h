// The hash table of the system: the standard one, which grows with its load.

#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/text.h"

namespace rv {

template <class Key, class Value>
using htab = std::unordered_map<Key, Value>;

// Hashes all of a text, and allows look-up by string_view.
struct htab_string_hash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <class Value>
using htab_by_text = std::unordered_map<std::string, Value, htab_string_hash, std::equal_to<>>;

// Keyed by names, whose letter case does not matter.
template <class Value>
using htab_by_name =
    std::unordered_map<std::string, Value, CaseInsensitiveHash, CaseInsensitiveEqual>;

// The value under `key`, or null.
template <class Table, class Key>
auto* htab_lookup(Table& table, const Key& key) {
  const auto found = table.find(key);
  return found == table.end() ? nullptr : &found->second;
}

}  // namespace rv
