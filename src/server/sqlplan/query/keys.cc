/*
 * Reads the keys by which objects are sorted and grouped, and cuts a sorted selection into groups.
 * SqlpKey fetches one key of one object, and sqlp_key_order gives any two keys that are not NULL
 * an order. GroupWalk compares the keys of neighbouring objects and returns each run of equal
 * ones, so the selection must already be sorted by the same keys. Where the frame still holds the
 * numbers that the last sort read, the walk uses those instead of the objects.
 */
#include "server/sqlplan/query/keys.h"

#include <algorithm>

#include "server/sqlplan/decoder.h"
#include "server/sqlplan/selections.h"
#include "sql/common/compare.h"
#include "sql/common/convert.h"

namespace rv {
namespace {

// Reads any stored NUMERIC as its integer.
constexpr AttributeFormat kUnscaled{.precision = kMaxNumericPrecision, .scale = 0};

// NULLs equal each other and nothing else. They are settled here because sqlp_key_order takes no
// NULL.
bool same_key(const SqlValue& a, const SqlValue& b) {
  return a.is_null() || b.is_null() ? a.is_null() == b.is_null() : sqlp_key_order(a, b) == 0;
}

// The integer that an object would hold if it held the attribute's default.
void unscale_default(SqlpRun& run, oid_t attribute, SqlValue& value) {
  if (sqlp_read_attribute(run, attribute, run.schema.default_value, kUnscaled, value)) return;
  int64_t scaled = 0;
  sql_check(numeric_to_internal(scaled, value.numeric()));
  value.set_integer(scaled);
}

}  // namespace

void SqlpKey::read(SQLP_FRAME& frame, oid_t object, SqlValue& key) const {
  SqlpRun& run = frame.run;
  // Comes before the switch, so a pseudo key also describes the successor. An object without a
  // successor has a NULL key.
  if (relationship != 0) object = sqlp_first_successor(run, object, relationship);
  if (object == 0) return key.set_null();
  const NamePath path = name_path.value_or(frame.sorted_name_path);
  switch (PseudoKey{attribute}) {
    case PseudoKey::kOid:
      return key.set_integer(object);
    case PseudoKey::kClassOid:
      return key.set_integer(sqlp_class_of(run, object));
    case PseudoKey::kClassName:
      return sqlp_read_name(run, sqlp_class_of(run, object), key);
    case PseudoKey::kFullClassName:
      return sqlp_read_full_name(run, sqlp_class_of(run, object), path, key);
    case PseudoKey::kFullName:
      return sqlp_read_full_name(run, object, path, key);
  }
  read_attribute(frame, object, key);
}

void SqlpKey::read_attribute(SQLP_FRAME& frame, oid_t object, SqlValue& key) const {
  if (sqlp_read_attribute(frame.run, object, attribute, unscaled ? kUnscaled : format, key)) return;
  if (!default_value) return key.set_null();
  key = frame[*default_value];
  // The default takes on the encoding and, for an unscaled key, the integer form of stored values,
  // so that it falls into one group with those equal to it.
  key.set_encoding(format.encoding);
  if (unscaled && key.is(TypeCode::kNumeric)) unscale_default(frame.run, attribute, key);
}

int sqlp_key_order(const SqlValue& a, const SqlValue& b) {
  if (const std::optional<int> order = sql_order(a, b)) return *order;
  if (a.type() != b.type()) return a.type() > b.type() ? -1 : 1;
  return sql_compare_text(a.bytes(), b.bytes(), SqlEncoding::kNone);
}

std::vector<SqlpKey> sqlp_group_keys(NodeDecoder& in, Ids attributes, Ids relationships,
                                     std::span<const uint16_t> default_variables) {
  std::vector<SqlpKey> keys;
  for (size_t i = 0; i < attributes.size(); ++i) {
    // Either name of a class tells groups apart as its id does.
    const auto pseudo = PseudoKey{attributes[i]};
    const bool by_class = pseudo == PseudoKey::kClassName || pseudo == PseudoKey::kFullClassName;
    keys.push_back(
        {.attribute = by_class ? static_cast<oid_t>(PseudoKey::kClassOid) : attributes[i],
         .relationship = relationships[i],
         .default_value = in.optional_variable(default_variables[i]),
         .unscaled = true});
  }
  return keys;
}

const std::vector<int64_t>* SqlpSortedKeys::keys_of(const SqlpKey& wanted, const SqlValue& sorted,
                                                    uint64_t changes_now) const {
  const Ids ids = sqlp_ids_of(sorted);
  const Ids own = sqlp_ids_of(selection);
  // Equal ids are not enough: a selection of the same objects in another buffer is refused, and
  // its keys are read afresh.
  if (changes != changes_now || !key.reads_as(wanted) || ids.data() != own.data() ||
      ids.size() != own.size() || numbers.size() != own.size()) {
    return nullptr;
  }
  return &numbers;
}

GroupWalk::GroupWalk(std::span<const SqlpKey> keys, const SqlValue& selection)
    : keys_(keys), selection_(selection), current_(keys.size()), following_(keys.size()) {}

Ids GroupWalk::sqlp_group_next(SQLP_FRAME& frame) {
  const Ids objects = sqlp_ids_of(selection_);
  const size_t start = position_;
  if (start == objects.size()) return {};
  if (start == 0) {
    if (keys_.size() == 1 && frame.sorted_keys) {
      sorted_keys_ = frame.sorted_keys->keys_of(keys_[0], selection_, frame.run.changes);
    }
    read_keys(frame, 0, following_);
  }
  if (sorted_keys_) {
    // The keys are integers: equal as SQL values when they are equal numbers.
    frame.run.check_cancelled();
    // The numbers 5, 5, 7 give a group of two and leave position_ at 2, where the next call
    // starts.
    const std::vector<int64_t>& numbers = *sorted_keys_;
    while (++position_ < objects.size() && numbers[position_] == numbers[start]) {
    }
    return objects.subspan(start, position_ - start);
  }
  // On entry following_ holds the keys of the object at position_, read by the call before when it
  // found the border, or just above on the first call. Without keys the empty ranges compare
  // equal, and the loop runs to the end.
  std::swap(current_, following_);
  while (++position_ < objects.size()) {
    read_keys(frame, position_, following_);
    if (!std::ranges::equal(current_, following_, same_key)) break;
  }
  return objects.subspan(start, position_ - start);
}

void GroupWalk::read_keys(SQLP_FRAME& frame, size_t position, std::vector<SqlValue>& values) const {
  frame.run.check_cancelled();
  if (sorted_keys_) return values[0].set_integer((*sorted_keys_)[position]);
  const oid_t object = sqlp_ids_of(selection_)[position];
  // While the keys are read the run's error state names this opcode; the outer one is put back
  // after the last read.
  const RvSQLOpcode outer = std::exchange(frame.run.error.opcode, RvSQLOpcode::kGroupCollect);
  for (size_t i = 0; i < keys_.size(); ++i) keys_[i].read(frame, object, values[i]);
  frame.run.error.opcode = outer;
}

}  // namespace rv
