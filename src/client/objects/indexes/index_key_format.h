// Between the criterion values of an application and the key bytes of one index.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "client/objects/indexes/key_changes.h"
#include "rpc/keys/key_range.h"
#include "runtime/status.h"
#include "runtime/type_code.h"

namespace rv {

class RvObjMan;

struct RvCriterion {
  oid_t attribute = 0;
  TypeCode type{};
  uint32_t size = 0;  // of a stored value; for a string, in characters
  bool utf16 = false;
  bool ascending = true;
  uint32_t precision = 0;  // of a numeric
  uint32_t scale = 0;

  // The type of the values in the key: that of the elements for a list.
  TypeCode element_type() const;
  uint32_t segment_size() const;
  // What an application passes and is given for this criterion.
  uint32_t value_size() const;
};

// One pointer for each of the leading criteria, to a value in the form that applications use (an
// element, for a list). A null pointer, like a criterion beyond them, is left open.
using RvKeyValues = std::span<const void* const>;

// One end of a scan, in the order of the index.
struct RvKeyBound {
  enum class End { kLower, kUpper };

  RvIndexKey key;
  KeyOperators operators{};
  // False when a value cannot be held by its segment, and so equals no key.
  bool exact = true;

  KeyBound view() const { return {text_bytes(key), operators}; }
};

class RvIndexKeyFormat {
 public:
  // Fails when the criteria make no key descriptor.
  sts_status Init(RvObjMan& man, std::vector<RvCriterion> criteria);

  const std::vector<RvCriterion>& criteria() const { return criteria_; }
  const rvs_key_dsc& descriptor() const { return descriptor_; }
  size_t key_length() const { return descriptor_.key_length; }

  // Builds a bound from values and operators. A string that is too long, or a numeric with too
  // many decimals, gives the nearest key and the operator that keeps its true place in the order.
  sts_status BuildKey(RvObjMan& man, RvKeyValues values, RvKeyBound::End end,
                      const KeyOperators& operators, RvKeyBound& bound) const;

  // Writes each criterion's value, value_size() bytes or a terminated string, where `outputs`
  // points. A null output is skipped.
  void DecodeKey(std::string_view key, void* const* outputs) const;

  // Requests and replies carry every key at the full key length, also that of a string index.
  RvIndexKey Pad(RvIndexKey key) const;
  std::string_view Unpad(std::string_view key) const;

 private:
  std::vector<RvCriterion> criteria_;
  rvs_key_dsc descriptor_;
};

}  // namespace rv
