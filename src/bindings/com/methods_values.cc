// Attribute values.

#include <new>

#include "bindings/com/arguments.h"
#include "bindings/com/native_object.h"

namespace rv::com {
namespace {

// The elements that a range of the value reads or writes: a text is read and written as bytes.
// RV_NULL for a type that has no elements.
RvTypeCode range_element_type(RvTypeCode type) {
  if (type == RV_TEXT) return RV_CHAR;
  return is_list(type) ? element_type(type) : RvTypeCode{RV_NULL};
}

// The first units of the two halves of a surrogate pair.
constexpr char16_t kHighSurrogate = 0xD800;
constexpr char16_t kLowSurrogate = 0xDC00;

bool has_strings(RvTypeCode type) {
  return type == RV_STRING || type == RV_STRING_LIST || type == RV_TEXT;
}

}  // namespace

bool CRvNative::HoldsUtf16(LONG obj, LONG attribute) {
  RvCharacterEncoding encoding = 0;
  return RV_SUCCEEDED(RvCtx_GetCharacterEncoding(context_, static_cast<RvOid>(obj),
                                                 static_cast<RvOid>(attribute), &encoding)) &&
         encoding == RV_UTF16;
}

bool CRvNative::AttributeHoldsUtf16(RvOid attribute) {
  return bindings::attribute_encoding(context_, attribute) == RV_UTF16;
}

HRESULT CRvNative::EntryPointKey(BSTR key, LONG dictionary, LONG clazz, ClientValue& out) {
  out = ClientValue();
  const RvOid attribute = bindings::dictionary_attribute(context_, static_cast<RvOid>(dictionary),
                                                         static_cast<RvOid>(clazz));
  if (attribute == 0 || !AttributeHoldsUtf16(attribute)) {
    std::string text;
    const HRESULT read = BstrToString(key, kNameCapacity, text);
    if (SUCCEEDED(read)) out.data = out.keep(std::move(text));
    return read;
  }
  std::u16string units(key ? key : u"", key ? SysStringLen(key) : 0);
  if (units.size() > kNameCapacity) {
    // A pair of surrogates is kept whole or left out.
    const char16_t last = units[kNameCapacity - 1];
    units.resize(last >= kHighSurrogate && last < kLowSurrogate ? kNameCapacity - 1
                                                                : kNameCapacity);
  }
  out.utf16 = true;
  out.data = out.keep(std::move(units));
  return S_OK;
}

HRESULT CRvNative::GetValue(LONG obj, LONG attribute, VARIANT* value) {
  if (!value) return E_POINTER;
  VariantInit(value);
  const auto object = static_cast<RvOid>(obj);
  const auto property = static_cast<RvOid>(attribute);
  RvTypeCode type = 0;
  void* buffer = nullptr;
  uint32_t rank = 0;
  HRESULT result =
      Check(RvCtx_MGetValue(context_, object, property, &type, &buffer, &rank, nullptr),
            "RvCtx_MGetValue(connection, (RvOid)object, (RvOid)attribute, &type, &value, &rank, "
            "NULL)");
  if (FAILED(result)) return result;
  uint32_t length = 0;
  if (rank == 1) result = Check(RvCtx_GetDimension(context_, object, property, 0, &length), "sts");
  if (SUCCEEDED(result)) {
    reading_utf16_ = has_strings(type) && HoldsUtf16(obj, attribute);
    result = TypedValueToVariant(type, buffer, rank, length, value);
    reading_utf16_ = false;
  }
  RvMFree(buffer);
  return result;
}

HRESULT CRvNative::GetType(LONG obj, LONG attribute, LONG* type) {
  if (!type) return E_POINTER;
  RvTypeCode read = 0;
  const HRESULT result = Check(
      RvCtx_GetValue(context_, static_cast<RvOid>(obj), static_cast<RvOid>(attribute), &read,
                     nullptr, nullptr, nullptr, nullptr),
      "RvCtx_GetValue(connection, (RvOid)obj, (RvOid)attribute, (RvType*)type, NULL, NULL, NULL, "
      "NULL)");
  *type = static_cast<LONG>(read);
  return result;
}

HRESULT CRvNative::GetListElements(LONG obj, LONG attribute, LONG type, LONG numElements,
                                   LONG offset, VARIANT* elements) {
  if (!elements) return E_POINTER;
  VariantInit(elements);
  const RvTypeCode element = range_element_type(static_cast<RvTypeCode>(type));
  if (element == RV_NULL) return Refuse("invalid type");
  if (numElements < 0) return Refuse("invalid count");
  auto count = static_cast<uint32_t>(numElements);
  ClientValue room;
  std::byte* buffer = nullptr;
  try {
    buffer = room.reserve(count, element);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
  const HRESULT result = Check(
      RvCtx_GetListElements(context_, static_cast<RvOid>(obj), static_cast<RvOid>(attribute),
                            static_cast<RvTypeCode>(type), buffer, &count,
                            static_cast<uint32_t>(offset)),
      "RvCtx_GetListElements(connection, (RvOid)obj, (RvOid)attribute, (RvType)type, elements, "
      "(RvSize*)&numElements, (RvSize)offset)");
  if (FAILED(result)) return result;
  return ListToVariant(element, buffer, count, elements);
}

HRESULT CRvNative::GetDimension(LONG obj, LONG attribute, LONG rankIndex, LONG* dim) {
  if (!dim) return E_POINTER;
  uint32_t length = 0;
  const HRESULT result =
      Check(RvCtx_GetDimension(context_, static_cast<RvOid>(obj), static_cast<RvOid>(attribute),
                               static_cast<uint32_t>(rankIndex), &length),
            "RvCtx_GetDimension(connection, (RvOid)obj, (RvOid)attribute, rankIndex, &d)");
  *dim = static_cast<LONG>(length);
  return result;
}

HRESULT CRvNative::SetValue(LONG obj, LONG attribute, LONG type, VARIANT value) {
  const auto code = static_cast<RvTypeCode>(type);
  ClientValue converted;
  const bool utf16 = has_strings(code) && HoldsUtf16(obj, attribute);
  const HRESULT read = ToClientValue(code, referent(value), converted, utf16);
  if (FAILED(read)) return read;
  const auto object = static_cast<RvOid>(obj);
  const auto property = static_cast<RvOid>(attribute);
  if (!is_list(code)) {
    return Check(RvCtx_SetValue(context_, object, property, code, converted.data, 0),
                 "RvCtx_SetValue(connection, (RvOid)object, (RvOid)attribute, (RvType)type, cVal, "
                 "rank, 0)");
  }
  // A count of 0 is the empty list, whether or not a buffer comes with it.
  return Check(RvCtx_SetValue(context_, object, property, code, converted.data, 1, converted.count),
               "RvCtx_SetValue(connection, (RvOid)object, (RvOid)attribute, (RvType)type, cVal, "
               "rank, dims[0])");
}

HRESULT CRvNative::SetListElements(LONG obj, LONG attribute, LONG type, VARIANT list, LONG offset,
                                   VARIANT_BOOL discardAfter) {
  const RvTypeCode element = range_element_type(static_cast<RvTypeCode>(type));
  if (element == RV_NULL) return Refuse("invalid type");
  ClientValue elements;
  const HRESULT read = ArrayToBuffer(element, list, elements);
  if (FAILED(read)) return read;
  return Check(
      RvCtx_SetListElements(context_, static_cast<RvOid>(obj), static_cast<RvOid>(attribute),
                            static_cast<RvTypeCode>(type), elements.data, elements.count,
                            static_cast<uint32_t>(offset), discardAfter == VARIANT_TRUE ? 1 : 0),
      "RvCtx_SetListElements(connection, (RvOid)obj, (RvOid)attribute, (RvType)type, val, num, "
      "(RvSize)offset, bVal)");
}

HRESULT CRvNative::RemoveValue(LONG obj, LONG attribute) {
  return Check(RvCtx_RemoveValue(context_, static_cast<RvOid>(obj), static_cast<RvOid>(attribute)),
               "RvCtx_RemoveValue(connection, (RvOid)object, (RvOid)attribute)");
}

HRESULT CRvNative::IsDefaultValue(LONG obj, LONG attr, VARIANT_BOOL* res) {
  if (!res) return E_POINTER;
  RvBoolean is_default = 0;
  return AsBoolean(
      RvCtx_GetValue(context_, static_cast<RvOid>(obj), static_cast<RvOid>(attr), nullptr, nullptr,
                     nullptr, nullptr, &is_default),
      "RvCtx_GetValue(connection, (RvOid)object, (RvOid)attr, NULL, NULL, NULL, NULL, &result)",
      is_default, res);
}

}  // namespace rv::com
