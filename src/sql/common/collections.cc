/*
 * Edits lists in place and does set arithmetic on selections of object ids. Every insertion,
 * replacement and removal ends in one splice of the list's bytes, behind one bounds check. The set
 * operations first bring both operands into ascending order without duplicates or zeros, which the
 * standard set algorithms rely on.
 */
#include "sql/common/collections.h"

#include <algorithm>
#include <array>
#include <memory_resource>
#include <vector>

#include "runtime/sort.h"
#include "sql/common/convert.h"

namespace rv {
namespace {

using enum TypeCode;

void replace_elements(SqlValue& list, size_t position, size_t removed, Bytes inserted) {
  const size_t count = list.count();
  // Compares with what is left after `position`, since position + removed could wrap around. A
  // position equal to the count is valid and appends.
  if (position > count || removed > count - position) sts_raise(sts::rvs::SQLOUTOFBOUNDS);
  const size_t start = list.element_offset(position);
  list.splice(start, list.element_offset(position + removed) - start, inserted);
}

void put_string(SqlValue& list, size_t position, size_t removed, const SqlValue& element) {
  const Bytes text = element.is_null() ? Bytes() : element.bytes();
  // Columns grow by this once a row, and most strings are short.
  std::array<std::byte, 256> room;
  // An entry of up to 256 bytes, 4 of them the length, stays on the stack; a longer one goes to
  // the heap.
  std::pmr::monotonic_buffer_resource memory(room.data(), room.size());
  std::pmr::vector<uint8_t> entry(sizeof(uint32_t) + text.size(), &memory);
  // A NULL is told from an empty string by its length field alone, as neither has any text.
  store(entry, 0, element.is_null() ? SqlValue::kNullEntry : static_cast<uint32_t>(text.size()));
  store_bytes(entry, sizeof(uint32_t), text);
  // Only an empty list takes the encoding of the string; later strings leave it as it is.
  if (list.count() == 0 && element.is_string()) list.set_encoding(element.encoding());
  replace_elements(list, position, removed, entry);
}

// The operand itself stays as it was. A single object becomes a selection of one id, and any other
// value an empty one.
SqlValue normalised_copy(const SqlValue& operand) {
  SqlValue selection;
  if (operand.is(kSelection)) {
    selection = operand;
    selection.marks().sorted = false;  // ORDER BY may have put it in another order
  } else {
    selection.set_bytes(kSelection, operand.is(kOid) ? operand.bytes() : Bytes());
  }
  sql_selection_normalise(selection);
  return selection;
}

// Keeps the ids before `end`, which are ascending and distinct.
void finish_sorted(SqlValue& selection, size_t end) {
  sql_list_erase(selection, end, selection.count() - end);
  selection.marks().sorted = true;
}

}  // namespace

void sql_list_put(SqlValue& list, size_t position, size_t removed, const SqlValue& element) {
  if (list.is(kStringList) && (element.is_string() || element.is_null())) {
    return put_string(list, position, removed, element);
  }
  const TypeCode wanted = list.is(kSelection) ? kOid : RvSQLListElementType(list.type());
  const size_t size = sql_element_size(list.type());
  SqlValue converted = element;
  sql_convert_number(converted, wanted);
  // DATE and TIMESTAMP lists take either kind of time. A NULL matches no wanted type, so only
  // string lists can hold one.
  const bool fits =
      converted.is(wanted) || (converted.is_time() && (wanted == kDate || wanted == kTimestamp));
  if (size == 0 || !fits) sts_raise(sts::rvs::SQLRUNTIMEERR);
  replace_elements(list, position, removed, slice(converted.bytes(), 0, size));
}

void sql_list_erase(SqlValue& list, size_t position, size_t count) {
  replace_elements(list, position, count, {});
}

void sql_selection_normalise(SqlValue& selection) {
  if (!selection.is(kSelection) || selection.marks().sorted) return;
  const std::span<oid_t> ids = selection.mutable_ids();
  quick_sort(ids);
  // Sorting 5, 0, 3, 5 gives 0, 3, 5, 5; dropping the repeated 5 and then the zero leaves 3, 5,
  // and `end` cuts off the other two.
  const auto end = std::remove(ids.begin(), std::unique(ids.begin(), ids.end()), oid_t{0});
  finish_sorted(selection, end - ids.begin());
}

void sql_selection_combine(RvSQLOpcode operation, const SqlValue& a, const SqlValue& b,
                           SqlValue& result) {
  const SqlValue left = normalised_copy(a);
  const SqlValue right = normalised_copy(b);
  const bool is_union = operation == RvSQLOpcode::kSelUnion;
  // `result` may be an operand, so it is overwritten only after both copies exist. It gets room
  // for the largest outcome: {1, 3} and {3, 4} reserve four ids for a union that fills three, and
  // the surplus is erased at the end.
  result.prepare(kSelection, uint64_t{left.bytes().size()} + (is_union ? right.bytes().size() : 0));
  const auto begin = result.mutable_ids().begin();
  const auto end = is_union ? std::ranges::set_union(left.ids(), right.ids(), begin).out
                   : operation == RvSQLOpcode::kSelExcept
                       ? std::ranges::set_difference(left.ids(), right.ids(), begin).out
                       : std::ranges::set_intersection(left.ids(), right.ids(), begin).out;
  finish_sorted(result, end - begin);
}

}  // namespace rv
