/*
 * Turns SqlValues into bytes and back, in two forms. A ValueRecord holds a scalar in itself but
 * refers by offset and size to longer data in a separate area. A row entry is self-contained, for
 * columns whose values have no list type of their own and are gathered in a kStringList. The
 * writer and the reader of each form must change together, as must scalar_size and the contents
 * that scalars have.
 */
#include "sql/common/plan_format.h"

#include "sql/common/value.h"

namespace rv {
namespace {

// A record with a bad type is also reported as out of bounds, with its offset and size.
void require(bool condition, const ValueRecord& record, Bytes area) {
  if (!condition) raise_out_of_bounds(record.data_offset, record.data_size, area.size());
}

// An empty list may come with the type that it was declared with.
TypeCode held_type(TypeCode type) {
  using enum TypeCode;
  // Dates skip the promotion, so a date stays a date when read.
  if (type == kDate || type == kDateList) return type;
  const TypeCode promoted = RvSQLPromotedType(type);
  return promoted == kUnknown ? type : promoted;
}

void read_data(const ValueRecord& record, TypeCode type, Bytes area, SqlValue& value) {
  // With size 0 the offset is not looked at, so an empty value may carry any offset.
  const Bytes data =
      record.data_size == 0 ? Bytes() : slice(area, record.data_offset, record.data_size);
  const size_t element_size = sql_element_size(type);
  // An element size of 0 means that there is none to check; with elements of 8 bytes, 12 bytes of
  // data raise.
  require(element_size == 0 || data.size() % element_size == 0, record, area);
  value.set_bytes(type, data);
  // `character` is only a flag here; the byte itself comes from the data.
  value.marks().from_char = type == TypeCode::kString && data.size() == 1 && record.character != 0;
}

void read_scalar(const ValueRecord& record, TypeCode type, SqlValue& value) {
  switch (type) {
    case TypeCode::kOid:
      return value.set_oid(load<oid_t>(record.scalar));
    case TypeCode::kBoolean:
      return value.set_boolean(load<int64_t>(record.scalar) != 0);
    case TypeCode::kNumeric:
      return value.set_numeric(load<rvs_numeric>(record.scalar));
    case TypeCode::kLong:
    case TypeCode::kDouble:
    case TypeCode::kDate:
    case TypeCode::kTimestamp:
    case TypeCode::kInterval:
      // These five share one 8-byte form, which is taken over bit for bit.
      return value.set_bytes(type, Bytes(record.scalar).first(sizeof(int64_t)));
    default:
      return value.reset(type);
  }
}

// The contents of a value whose type has no data of its own.
size_t scalar_size(TypeCode type) {
  switch (type) {
    case TypeCode::kOid:
      return sizeof(oid_t);
    case TypeCode::kNumeric:
      return sizeof(rvs_numeric);
    // A boolean takes 8 bytes too, not 1.
    case TypeCode::kBoolean:
    case TypeCode::kLong:
    case TypeCode::kDouble:
    case TypeCode::kDate:
    case TypeCode::kTimestamp:
    case TypeCode::kInterval:
      return sizeof(int64_t);
    default:
      return 0;
  }
}

bool is_float(const SqlValue& value) {
  // A FLOAT is held as a kDouble, and only the stored type tells the two apart.
  return value.unmarked_type() == TypeCode::kDouble &&
         value.marks().stored_type == static_cast<uint8_t>(TypeCode::kFloat);
}

}  // namespace

TypeCode sql_column_list_type(TypeCode type, bool& carries_entries) {
  const TypeCode list = RvSQLIsListType(type) ? type : RvSQLListTypeFor(type);
  // When RvSQLListTypeFor finds no list type, the column becomes a kStringList whose elements are
  // row entries, not plain strings.
  carries_entries = !RvSQLIsListType(list);
  return carries_entries ? TypeCode::kStringList : list;
}

void sql_append_row_entry(SqlValue& list, const SqlValue& value) {
  const RowEntryHead head{.type = value.unmarked_type(),
                          .encoding = value.encoding(),
                          .from_char = value.marks().from_char,
                          .stored_type = value.marks().stored_type};
  const Bytes contents = value.bytes();
  ByteVector entry;
  ByteWriter out(entry);
  // The length counts the head and the contents but not itself. sql_read_row_entry starts at the
  // head, so it must be given the entry without this length.
  out.write(static_cast<uint32_t>(sizeof head + contents.size()));
  out.write(head);
  out.write_bytes(contents);
  list.append(entry);
}

void sql_read_row_entry(Bytes entry, SqlValue& value) {
  ByteReader in(entry);
  const auto head = in.read<RowEntryHead>();
  const Bytes contents = in.rest();
  const bool has_data = sql_type_has_data(head.type);
  const size_t element_size = sql_element_size(head.type);
  const SqlEncoding encoding = head.encoding;
  const bool known_encoding = encoding == SqlEncoding::kNone || encoding == SqlEncoding::kAscii ||
                              encoding == SqlEncoding::kUtf8 || encoding == SqlEncoding::kUtf16;
  // Data must be whole elements, while a scalar must have its exact size: a kLong with 4 bytes of
  // contents raises, since scalar_size gives 8.
  if (head.type > TypeCode::kDefaultTest || !known_encoding ||
      TypeCode{head.stored_type} > TypeCode::kDefaultTest ||
      (has_data ? element_size != 0 && contents.size() % element_size != 0
                : contents.size() != scalar_size(head.type))) {
    raise_out_of_bounds(sizeof head, contents.size(), entry.size());
  }
  value.set_bytes(head.type, contents);
  value.marks().from_char =
      head.from_char != 0 && head.type == TypeCode::kString && contents.size() == 1;
  value.marks().stored_type = head.stored_type;
  value.set_encoding(encoding);
}

// Copies no variable data: the caller has to put the value's bytes at `data_offset` in the area
// that the reader will get.
ValueRecord sql_value_record(const SqlValue& value, uint64_t data_offset) {
  ValueRecord record;
  // A FLOAT is sent as one, as a DATE is, so that the reader compares it as a FLOAT.
  record.type = is_float(value) ? TypeCode::kFloat : value.unmarked_type();
  record.is_default = value.marks().is_default;
  record.is_null = value.marks().null;
  record.encoding = value.encoding();
  const Bytes contents = value.bytes();
  if (!sql_type_has_data(record.type)) {
    store_bytes(record.scalar, 0, contents);
  } else if (!contents.empty()) {
    record.data_offset = data_offset;
    record.data_size = static_cast<uint32_t>(contents.size());
    // The byte size alone does not give the number of strings in a list.
    if (value.is(TypeCode::kSelection) || value.is(TypeCode::kStringList)) {
      record.count = static_cast<uint32_t>(value.count());
    }
    if (value.marks().from_char) record.character = contents[0];
  }
  return record;
}

void sql_read_value(const ValueRecord& record, Bytes area, SqlValue& value) {
  // The range check comes first because held_type and the calls after it work on the type.
  require(record.type <= TypeCode::kDefaultTest, record, area);
  const TypeCode type = held_type(record.type);
  if (sql_type_has_data(type)) {
    read_data(record, type, area, value);
  } else {
    read_scalar(record, type, value);
  }
  value.marks().is_default = record.is_default != 0;
  value.marks().null = record.is_null != 0;
  // held_type has replaced the FLOAT by its promoted type, so it is noted here, where is_float
  // looks when the value is sent on.
  if (record.type == TypeCode::kFloat)
    value.marks().stored_type = static_cast<uint8_t>(record.type);
  value.set_encoding(record.encoding);
}

}  // namespace rv
