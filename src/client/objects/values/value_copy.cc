// A whole value in its application form.
#include <algorithm>
#include <cstring>

#include "client/objects/session/record_stream.h"
#include "client/objects/values/caller_memory.h"
#include "client/objects/values/escapes.h"
#include "client/objects/values/value.h"
#include "rpc/keys/stored_value.h"
#include "rpc/records/attribute_entry.h"
#include "runtime/text.h"

namespace rv {
namespace {

// The most that an entry's length field can say, less the count of a list.
constexpr uint64_t kMaxHeldBytes = kMaxElements - sizeof(uint32_t);

// Ends a copied string in either encoding, even when its attribute names the other one.
constexpr size_t kSpareZeros = 4;

Bytes string_bytes(const void* text, RvCharacterEncoding encoding) {
  if (encoding != RV_UTF16) return text_bytes(static_cast<const char*>(text));
  return {static_cast<const uint8_t*>(text), utf16strlen(text, SIZE_MAX)};
}

ByteVector stored_string_list(const RvApplicationValue& value) {
  ByteVector stored;
  for (const void* text : std::span(static_cast<const void* const*>(value.data), value.count)) {
    append_string_element(stored,
                          text ? std::optional(string_bytes(text, value.encoding)) : std::nullopt);
  }
  return stored;
}

// Only times have application values that are not values at all.
sts_status check_times(const RvValueType& type, const void* elements, uint32_t count) {
  const RvElementType& element = *type.element;
  if (!element.is_time) return sts::SUCCESS;
  const auto* application = static_cast<const uint8_t*>(elements);
  for (; count > 0; --count, application += element.application_size) {
    uint8_t stored[sizeof(uint64_t)];
    RV_TRY(element.to_stored(application, stored));
  }
  return sts::SUCCESS;
}

std::string printed_string(Bytes text, const RvTypeInfo& info) {
  return info.is_utf16() ? escape_utf16(text) : std::string(terminated_text(text));
}

std::string printed_string_list(Bytes stored, const RvTypeInfo& info) {
  std::string text;
  for (StringListReader reader(stored); const auto element = reader.next();) {
    text += (element->is_null ? "<*STRING null>" : printed_string(element->text, info)) + ' ';
  }
  return text;
}

std::string printed_list(const RvValueType& type, Bytes stored, const RvTypeInfo& info) {
  const bool separated = type.shape != ValueShape::kMedia;
  std::string text;
  for (size_t at = 0; at < stored.size(); at += type.element->stored_size) {
    text += type.element->print(&stored[at], info);
    if (separated) text += ' ';
  }
  return text;
}

}  // namespace

sts_status RvApplicationValue::CheckValue(const RvValueType& value_type) const {
  if (value_type.is_list()) {
    if (rank > 1) return sts::INCOMPRANKVALUE;
    if (rank == 0) return data ? sts::INCOMPRANKVALUE : sts::SUCCESS;
    if (!data) return sts::NULLPOINTER;
    if (count > kMaxElements) return sts::INVALDIM;
    return check_times(value_type, data, count);
  }
  if (value_type.shape == ValueShape::kScalar) {
    if (!data) return sts::NULLPOINTER;
    RV_TRY(check_times(value_type, data, 1));
  }
  return rank == 0 ? sts::SUCCESS : sts::INCOMPRANKVALUE;
}

sts_status RvValue::CopyIn(RvsStream& server, const RvApplicationValue& value) {
  const RvValueType& new_type = RvValueType::Of(static_cast<TypeCode>(value.type));
  // A scalar whose stored form is its application form, as an integer's is, is its own bytes, and
  // a load sets thousands of them.
  if (new_type.shape == ValueShape::kScalar && value.data && !new_type.element->to_stored) {
    code_ = static_cast<uint8_t>(new_type.code);
    form_ = Form::kHeld;
    count_ = 0;
    value_object_ = 0;
    cursor_ = kNoCursor;
    bytes_.assign(static_cast<const char*>(value.data), new_type.element->stored_size);
    return sts::SUCCESS;
  }
  RvValue made = Empty(new_type.code);
  if (value.data && new_type.shape != ValueShape::kNil) RV_TRY(made.Fill(server, value));
  *this = std::move(made);
  return sts::SUCCESS;
}

sts_status RvValue::Fill(RvsStream& server, const RvApplicationValue& value) {
  switch (type().shape) {
    case ValueShape::kString:
    case ValueShape::kText: {
      const Bytes text = string_bytes(value.data, value.encoding);
      if (text.size() > kMaxElements) return server.Fail(sts::INVALLISTSIZE, kMaxElements);
      const auto length = static_cast<uint32_t>(text.size());
      if (code() == TypeCode::kText) return SetElements(server, {text.data(), length, 0, true});
      *this = RvValue(code(), length, text);
      return sts::SUCCESS;
    }
    case ValueShape::kMedia:
      return SetElements(server, {value.data, value.count, 0, true});
    case ValueShape::kStringList: {
      const ByteVector stored = stored_string_list(value);
      if (stored.size() > kMaxHeldBytes) return server.Fail(sts::INVALLISTSIZE, kMaxElements);
      *this = RvValue(code(), value.count, stored);
      return sts::SUCCESS;
    }
    default: {
      const RvElementType& element = *type().element;
      const uint64_t size = uint64_t{element.stored_size} * (type().is_list() ? value.count : 1);
      if (size > kMaxHeldBytes) {
        return server.Fail(sts::INVALLISTSIZE, kMaxHeldBytes / element.stored_size);
      }
      count_ = type().is_list() ? value.count : 0;
      bytes_.resize(size);
      const sts_status status = element.ToStored(value.data, mutable_element_bytes(bytes_));
      return failed(status) ? server.Fail(status) : status;
    }
  }
}

uint32_t RvValue::GetRank() const { return type().is_list() && count_ > 0 ? 1 : 0; }

sts_status RvValue::GetDimension(RvsStream& server, uint32_t& count) const {
  if (!type().is_list() && type().shape != ValueShape::kNil) {
    return server.Fail(sts::INCOMPOP, type().name);
  }
  count = count_;
  return sts::SUCCESS;
}

uint64_t RvValue::GetSize(const RvTypeInfo& info) const {
  const RvValueType& value_type = type();
  switch (value_type.shape) {
    case ValueShape::kNil:
      return 0;
    case ValueShape::kScalar:
      return value_type.element->application_size;
    case ValueShape::kString:
    case ValueShape::kText:
      return is_null_string() ? 0 : uint64_t{count_} + info.terminator_size();
    case ValueShape::kList:
    case ValueShape::kMedia:
      return uint64_t{count_} * value_type.element->application_size;
    case ValueShape::kStringList:
      break;
  }
  uint64_t size = count_ * sizeof(void*);
  for (StringListReader reader(GetData()); const auto element = reader.next();) {
    if (!element->is_null) size += element->text.size() + info.terminator_size();
  }
  return size;
}

sts_status RvValue::CopyOut(RvsStream& server, const RvTypeInfo& info, void* buffer,
                            uint32_t& size) const {
  // A scalar that the application reads in its stored form, as an integer, is its own bytes.
  const RvValueType& value_type = type();
  if (value_type.shape == ValueShape::kScalar && form_ == Form::kHeld &&
      !value_type.element->to_application && bytes_.size() == value_type.element->stored_size) {
    const uint32_t scalar_size = value_type.element->application_size;
    if (scalar_size > size) return server.Fail(sts::NOTENOUGHSPACE, scalar_size);
    std::memcpy(buffer, bytes_.data(), scalar_size);
    size = scalar_size;
    return sts::SUCCESS;
  }
  const uint64_t needed = GetSize(info);
  if (needed > size) return server.Fail(sts::NOTENOUGHSPACE, needed);
  if (needed > 0) RV_TRY(CopyWhole(server, info, buffer));
  size = static_cast<uint32_t>(needed);
  return sts::SUCCESS;
}

sts_status RvValue::CopyToNew(RvsStream& server, const RvTypeInfo& info, void*& copy) const {
  copy = nullptr;
  const uint64_t needed = GetSize(info);
  if (needed == 0) return sts::SUCCESS;
  CallerMemory block = allocate_for_caller(needed + kSpareZeros);
  std::fill_n(static_cast<uint8_t*>(block.get()) + needed, kSpareZeros, 0);
  RV_TRY(CopyWhole(server, info, block.get()));
  copy = block.release();
  return sts::SUCCESS;
}

sts_status RvValue::CopyWhole(RvsStream& server, const RvTypeInfo& info, void* buffer) const {
  const RvValueType& value_type = type();
  if (value_type.shape == ValueShape::kStringList) {
    CopyOutStringList(info, buffer);
    return sts::SUCCESS;
  }
  if (value_type.is_string()) {
    std::fill_n(static_cast<uint8_t*>(buffer) + count_, info.terminator_size(), 0);
  }
  return ReadElements(server, info, 0, value_type.shape == ValueShape::kScalar ? 1 : count_,
                      buffer);
}

// The pointers come first, then the strings that they point to.
void RvValue::CopyOutStringList(const RvTypeInfo& info, void* buffer) const {
  auto* slot = static_cast<uint8_t*>(buffer);
  uint8_t* next_text = slot + count_ * sizeof(void*);
  for (StringListReader reader(GetData()); const auto element = reader.next();) {
    const void* text = element->is_null ? nullptr : next_text;
    std::memcpy(slot, &text, sizeof(text));
    slot += sizeof(text);
    if (element->is_null) continue;
    next_text = std::ranges::copy(element->text, next_text).out;
    next_text = std::fill_n(next_text, info.terminator_size(), 0);
  }
}

sts_status RvValue::Print(RvsStream& server, const RvTypeInfo& info, std::string& text) const {
  ByteVector scratch;
  StoredValue contents;
  RV_TRY(Contents(server, scratch, contents));
  switch (type().shape) {
    case ValueShape::kNil:
      text = "NULL";
      break;
    case ValueShape::kScalar:
      text = type().element->print(contents.data.data(), info);
      break;
    case ValueShape::kString:
    case ValueShape::kText:
      if (is_null_string()) {
        text = code() == TypeCode::kText ? "<*TEXT null>" : "<*STRING null>";
      } else {
        text = '"' + printed_string(contents.data, info) + '"';
      }
      break;
    case ValueShape::kList:
    case ValueShape::kMedia:
      text = printed_list(type(), contents.data, info) + '\n';
      break;
    case ValueShape::kStringList:
      text = printed_string_list(contents.data, info) + '\n';
      break;
  }
  return sts::SUCCESS;
}

}  // namespace rv
