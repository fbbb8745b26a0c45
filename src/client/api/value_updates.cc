#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "client/api/property_target.h"
#include "client/api/update_frame.h"
#include "client/api/variadic.h"
#include "client/objects/schema/attribute.h"
#include "client/objects/values/application_forms.h"
#include "client/objects/values/value_type.h"
#include "ravonel/updates.h"
#include "ravonel/utilities.h"

using namespace rv;

namespace {

constexpr int kEncodingShift = 16;
constexpr uint32_t kTypeMask = (1u << kEncodingShift) - 1;

// Brings the caller's numerics, in place, to the precision and scale at which they will be stored.
// An attribute that declares them rounds to its scale; an ANY attribute declares none, and refuses
// what it would round.
sts_status convert_numerics(RvUserAppli& app, RvUserObject& object, RvAT& attribute,
                            const void* numerics, uint32_t count) {
  RvAttributeType type;
  RV_TRY(object.GetValueType(app, attribute, type));
  const RvTypeInfo& info = type.info;
  for (RvNumeric& numeric :
       std::span(static_cast<RvNumeric*>(const_cast<void*>(numerics)), count)) {
    RV_TRY(RvRefuseInexactNumeric(app, attribute, object, type, to_runtime(numeric)));
    RvNumeric converted = numeric;
    const sts_status status =
        RvNumericSetPrecisionScale(&converted, info.numeric_precision(), info.numeric_scale());
    if (failed(status)) return app.Fail(status);
    // One that is right already may be a constant, or shared with other threads.
    if (std::memcmp(&numeric, &converted, sizeof(numeric)) != 0) numeric = converted;
  }
  return sts::SUCCESS;
}

// None in a value that the checks are going to refuse.
uint32_t numerics_in(const RvApplicationValue& value) {
  if (!value.data) return 0;
  if (value.type == RV_NUMERIC) return 1;
  return value.type == RV_NUMERIC_LIST && value.count <= kMaxElements ? value.count : 0;
}

// A string is stored without its encoding and read back in the one that its attribute gives (for
// a default value, the attribute object's own), so one given in another encoding would come back
// as other text.
sts_status check_encoding(RvUserAppli& app, const RvApplicationValue& value,
                          const RvTypeInfo& info) {
  if (value.encoding != RV_ASCII && value.encoding != RV_UTF8 && value.encoding != RV_UTF16) {
    return app.Fail(sts::INVALTYPE,
                    static_cast<int>(value.type | value.encoding << kEncodingShift));
  }
  const RvValueType* type = RvValueType::Find(value.type);
  const bool holds_text = type && (type->is_string() || type->shape == ValueShape::kStringList);
  if (holds_text && (value.encoding == RV_UTF16) != (info.encoding == RV_UTF16)) {
    return app.Fail(sts::TYPEMISMATCH);
  }
  return sts::SUCCESS;
}

bool holds_bytes(uint32_t type) {
  return type == RV_BYTES || type == RV_AUDIO || type == RV_IMAGE || type == RV_VIDEO;
}

bool is_seven_bit(std::string_view text) {
  constexpr uint8_t kEighthBit = 0x80;
  return std::ranges::none_of(text,
                              [](char c) { return (static_cast<uint8_t>(c) & kEighthBit) != 0; });
}

bool holds_only_ascii(const RvApplicationValue& value) {
  const RvValueType* type = RvValueType::Find(value.type);
  if (!type || !value.data) return true;
  if (type->is_string()) return is_seven_bit(static_cast<const char*>(value.data));
  if (type->shape != ValueShape::kStringList || value.rank != 1 || value.count > kMaxElements) {
    return true;
  }
  const auto strings = std::span(static_cast<const char* const*>(value.data), value.count);
  return std::ranges::all_of(strings, [](const char* text) { return !text || is_seven_bit(text); });
}

// Text that its caller says is ASCII has 7-bit characters only. One given without an encoding is
// taken in the attribute's, as it always was: 8-bit text in the default encoding stays readable.
sts_status check_ascii(RvUserAppli& app, const RvApplicationValue& value) {
  const bool is_ascii = value.encoding == RV_ASCII;
  return is_ascii && !holds_only_ascii(value) ? app.Fail(sts::NOTASCII) : sts::SUCCESS;
}

sts_status set_value(RvContext context, const char* name, RvOid oid, SchemaRef which,
                     uint32_t type_word, const void* data, uint32_t rank, va_list dimensions) {
  RvApplicationValue value = {.type = type_word & kTypeMask,
                              .data = data,
                              .rank = rank,
                              .count = rank == 1 ? va_arg(dimensions, uint32_t) : 0,
                              .encoding = type_word >> kEncodingShift};
  // No elements or bytes, with or without a buffer, are the empty list, BYTES or media value, as
  // SQL's LIST(INTEGER)() and X'' are.
  const RvValueType* shape = RvValueType::Find(value.type);
  const bool holds_elements = holds_bytes(value.type) || (shape && shape->is_list());
  if (holds_elements && value.rank == 1 && value.count == 0) {
    value.data = nullptr;
    value.rank = 0;
  }
  return update_call(context, name, {which.required()}, [&](RvUserAppli& app) {
    return with_attribute(app, oid, which, [&](RvUserObject& object, RvAT& attribute) {
      if (const uint32_t numerics = numerics_in(value)) {
        RV_TRY(convert_numerics(app, object, attribute, data, numerics));
      }
      RvTypeInfo info;
      RV_TRY(object.GetValueTypeInfo(app, attribute, info));
      RV_TRY(check_ascii(app, value));
      if (value.encoding == 0)
        value.encoding = info.encoding ? info.encoding : RvCharacterEncoding{RV_ASCII};
      RV_TRY(check_encoding(app, value, info));
      return object.SetValue(app, attribute, value);
    });
  });
}

sts_status set_list_elements(RvContext context, RvOid oid, SchemaRef which, RvTypeCode type,
                             const RvListRange& range) {
  // No elements need no buffer, wherever they go.
  const void* const required = range.count != 0 ? range.elements : &range;
  return update_call(context, "RvSetListElements", {required}, [&](RvUserAppli& app) {
    return with_attribute(app, oid, which, [&](RvUserObject& object, RvAT& attribute) {
      if (type == RV_NUMERIC_LIST && range.count <= kMaxElements) {
        RV_TRY(convert_numerics(app, object, attribute, range.elements, range.count));
      }

      return object.SetListElements(app, attribute, type, range);
    });
  });
}

sts_status remove_value(RvContext context, const char* name, RvOid oid, SchemaRef which) {
  return update_call(context, name, {}, [&](RvUserAppli& app) {
    return with_attribute(app, oid, which, [&](RvUserObject& object, RvAT& attribute) {
      return object.RemoveValue(app, attribute);
    });
  });
}

}  // namespace

sts_status RvCtxSetValue(RvContext context, RvOid object, const char* attribute, RvTypeCode type,
                         const void* value, uint32_t rank, ...) {
  RV_WITH_ARGUMENTS(
      rank, set_value(context, "RvSetValue", object, attribute, type, value, rank, arguments));
}

sts_status RvCtx_SetValue(RvContext context, RvOid object, RvOid attribute, RvTypeCode type,
                          const void* value, uint32_t rank, ...) {
  RV_WITH_ARGUMENTS(
      rank, set_value(context, "Rv_SetValue", object, attribute, type, value, rank, arguments));
}

sts_status RvCtxSetListElements(RvContext context, RvOid object, const char* attribute,
                                RvTypeCode type, const void* elements, uint32_t count,
                                uint32_t first, RvBoolean discard_after) {
  return set_list_elements(context, object, attribute, type,
                           {elements, count, first, discard_after != 0});
}

sts_status RvCtx_SetListElements(RvContext context, RvOid object, RvOid attribute, RvTypeCode type,
                                 const void* elements, uint32_t count, uint32_t first,
                                 RvBoolean discard_after) {
  return set_list_elements(context, object, attribute, type,
                           {elements, count, first, discard_after != 0});
}

sts_status RvCtxRemoveValue(RvContext context, RvOid object, const char* attribute) {
  return remove_value(context, "RvRemoveValue", object, attribute);
}

sts_status RvCtx_RemoveValue(RvContext context, RvOid object, RvOid attribute) {
  return remove_value(context, "Rv_RemoveValue", object, attribute);
}
