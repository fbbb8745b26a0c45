// The keys under which an index lists an object, made from the values of its criteria.
//
// A key is its segments back to back, each as the stored bytes of one value or element; a string
// is cut to its segment and padded with zeros. The key of a string index (is_string_key()) is not
// padded: it has the length of its string.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/keys/key_descriptor.h"
#include "rpc/keys/stored_value.h"

namespace rv {

// The bytes of one key. A string, for the sake of short keys, which then need no allocation.
using IndexKeyBytes = std::string;

// The distinct keys of an object, given one value for each segment of a checked descriptor: every
// combination of the elements of its lists. An empty list counts as its type's smallest value.
// There is no key when a value is a NULL string or is not of its segment's type (RV_NULL never is).
// Raises SS-F-BADFORMAT for a value that is too short for its elements.
std::vector<IndexKeyBytes> index_make_keys(const rvs_key_dsc& dsc,
                                           std::span<const StoredValue> values);

// Appends one segment to a key. Returns false when the element was a string and had to be cut.
bool index_append_segment(const rvs_key_dsc& dsc, const rvs_key_segment& segment,
                          const StoredElement& element, IndexKeyBytes& key);

// The order of whole keys in an index: -1, 0 or 1.
int index_key_order(const rvs_key_dsc& dsc, std::string_view a, std::string_view b);

}  // namespace rv
