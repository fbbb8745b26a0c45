/*
 * Splits one stored value into the elements that keys are made from. A string or text gives one
 * element, a string list is read element by element because lengths vary, and other key types are
 * cut at a fixed width.
 */
#include "rpc/keys/stored_value.h"

#include "rpc/keys/key_descriptor.h"
#include "rpc/records/attribute_entry.h"

namespace rv {
namespace {

std::vector<StoredElement> string_elements(const StoredValue& value) {
  std::vector<StoredElement> elements;
  StringListReader reader(value.data);
  for (uint32_t i = 0; i < value.count; ++i) {
    const std::optional<StringListReader::Element> element = reader.next();
    // A count larger than the number of readable elements raises an error; the list is not
    // returned shortened.
    if (!element) raise_out_of_bounds(value.data.size(), sizeof(uint32_t), value.data.size());
    elements.push_back(element->is_null ? StoredElement() : element->text);
  }
  return elements;
}

}  // namespace

std::vector<StoredElement> stored_elements(const StoredValue& value) {
  if (value.type == TypeCode::kStringList) return string_elements(value);
  if (value.type == TypeCode::kString || value.type == TypeCode::kText) {
    return {value.is_null ? StoredElement() : value.data};
  }

  const rvs_key_limits& limits = rvs_index_key_limits(value.type);
  if (limits.size == 0) return {};
  const size_t count = limits.counted ? value.count : 1;
  const Bytes data = slice(value.data, 0, count * limits.size);
  std::vector<StoredElement> elements(count);
  // With a count of 3 and a size of 4, the elements start at bytes 0, 4 and 8.
  for (size_t i = 0; i < count; ++i) elements[i] = data.subspan(i * limits.size, limits.size);
  return elements;
}

}  // namespace rv
