// A value in records, and the values of the meta-schema.
#include "client/objects/values/value.h"

#include "client/objects/session/record_stream.h"
#include "rpc/keys/stored_value.h"
#include "rpc/records/attribute_entry.h"
#include "rpc/records/words.h"

namespace rv {
namespace {

bool is_string_list(Bytes elements, uint32_t count) {
  StringListReader reader(elements);
  while (count > 0 && reader.next()) --count;
  return count == 0 && reader.at_end();
}

bool is_well_formed(const RvValueType& type, const AttributeEntry& entry) {
  if (entry.head.is_null()) return type.is_string();
  if (entry.value_object != 0) return type.takes_ranges() && entry.count <= kMaxElements;
  switch (type.shape) {
    case ValueShape::kNil:
      return entry.data.empty();
    case ValueShape::kScalar:
      return entry.data.size() == type.element->stored_size;
    case ValueShape::kString:
    case ValueShape::kText:
      return entry.data.size() <= kMaxElements;
    case ValueShape::kList:
    case ValueShape::kMedia:
      return entry.data.size() == uint64_t{entry.count} * type.element->stored_size;
    case ValueShape::kStringList:
      return is_string_list(entry.data, entry.count);
  }
  return false;
}

}  // namespace

RvValue::RvValue(TypeCode type, uint32_t count, Bytes stored)
    : code_(static_cast<uint8_t>(type)),
      form_(Form::kHeld),
      count_(count),
      bytes_(as_text(stored)) {}

RvValue RvValue::Empty(TypeCode type) {
  RvValue value(type, 0, {});
  if (value.type().is_string()) value.form_ = Form::kNullString;
  return value;
}

RvValue RvValue::Boolean(bool value) { return {TypeCode::kBoolean, 0, bytes_of(value)}; }

RvValue RvValue::Integer(int32_t value) { return {TypeCode::kInteger, 0, bytes_of(value)}; }

RvValue RvValue::IntegerList(std::span<const int32_t> values) {
  return {TypeCode::kIntegerList, static_cast<uint32_t>(values.size()), element_bytes(values)};
}

RvValue RvValue::String(std::string_view text) {
  return {TypeCode::kString, static_cast<uint32_t>(text.size()), text_bytes(text)};
}

bool RvValue::AsBoolean() const { return code() == TypeCode::kBoolean && bytes_[0] != 0; }

std::optional<int32_t> RvValue::AsInteger() const {
  if (code() != TypeCode::kInteger) return std::nullopt;
  return load<int32_t>(GetData());
}

std::optional<int32_t> RvValue::IntegerAt(uint32_t index) const {
  if (code() != TypeCode::kIntegerList || is_server_held() || index >= count_) return std::nullopt;
  return load<int32_t>(GetData(), index * sizeof(int32_t));
}

std::string_view RvValue::AsString() const {
  return type().is_string() ? std::string_view(bytes_) : "";
}

sts_status RvValue::Contents(RvsStream& server, ByteVector& scratch, StoredValue& contents) const {
  contents = {.type = code(), .is_null = is_null_string(), .count = count_, .data = GetData()};
  if (!is_server_held()) return sts::SUCCESS;
  scratch.resize(uint64_t{count_} * type().element->stored_size);
  contents.data = scratch;
  return server.ReadValueFragments(value_object_, 0, scratch);
}

sts_status RvValue::Get(RvsStream& server, const AttributeEntry& entry) {
  const RvValueType* stored_type = RvValueType::Find(static_cast<uint32_t>(entry.head.type));
  if (!stored_type) {
    return server.Fail(
        sts::INTERNALERROR,
        "Object attribute stored in the database is not compatible with type constraints");
  }
  if (!is_well_formed(*stored_type, entry)) {
    return server.Fail(sts::INTERNALERROR, stored_type->damaged);
  }

  // In place, as a load sets thousands of values at a time.
  code_ = static_cast<uint8_t>(stored_type->code);
  value_object_ = 0;
  cursor_ = kNoCursor;
  if (entry.head.is_null()) {
    form_ = stored_type->is_string() ? Form::kNullString : Form::kHeld;
    count_ = 0;
    bytes_.clear();
  } else if (entry.value_object != 0) {
    form_ = Form::kServerHeld;
    count_ = entry.count;
    value_object_ = entry.value_object;
    bytes_.clear();
  } else {
    form_ = Form::kHeld;
    count_ = stored_type->is_string() ? static_cast<uint32_t>(entry.data.size()) : entry.count;
    bytes_.assign(as_text(entry.data));
  }
  return sts::SUCCESS;
}

void RvValue::Put(oid_t attribute, ByteVector& out) const {
  if (is_null_string()) {
    append_null_entry(out, attribute, code());
  } else if (is_server_held()) {
    append_separate_entry(out, attribute, code(), count_, value_object_);
  } else if (type().is_list()) {
    append_counted_entry(out, attribute, code(), count_, GetData());
  } else {
    append_scalar_entry(out, attribute, code(), GetData());
  }
}

uint32_t RvValue::GetStoredSize() const {
  if (is_null_string()) return 1;
  if (is_server_held()) return type().is_list() ? kSeparateListSize : kSeparateTextSize;
  return static_cast<uint32_t>(bytes_.size()) + (type().is_list() ? kWordSize : 0);
}

}  // namespace rv
