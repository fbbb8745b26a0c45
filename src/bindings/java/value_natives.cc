// Attribute values: whole values as Java objects, scalars as Java primitives, and ranges of lists.

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "bindings/java/conversions.h"
#include "bindings/java/fields.h"
#include "bindings/java/utf.h"
#include "com_ravonel_RvNative.h"
#include "runtime/text.h"

namespace rv::java {
namespace {

constexpr size_t kUtf16ScanLimit = 0x7FFFFFFF;
constexpr uint32_t kNoTypeExpected = 0;

bool is_media(RvTypeCode type) {
  return type == RV_AUDIO || type == RV_IMAGE || type == RV_VIDEO || type == RV_BYTES;
}

bool is_textual(RvTypeCode type) { return type == RV_STRING || type == RV_TEXT; }

bool is_date(RvTypeCode type) { return type == RV_DATE || type == RV_TIMESTAMP; }

bool contains(std::initializer_list<RvTypeCode> types, RvTypeCode type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

struct Target {
  RvOid object;
  RvOid attribute;
};

Target target(jint obj, jint attribute) {
  return {static_cast<RvOid>(obj), static_cast<RvOid>(attribute)};
}

sts_status encoding_of(Call& call, Target at, RvCharacterEncoding& encoding) {
  return RvCtx_GetCharacterEncoding(call.context, at.object, at.attribute, &encoding);
}

// Reads a scalar whose type is one of `accepted` and, unless 0, `expected`; gives it to
// convert(type, slot), or false after raising.
template <class Convert>
bool read_scalar(Call& call, Target at, RvTypeCode expected,
                 std::initializer_list<RvTypeCode> accepted, Convert convert) {
  RvTypeCode type = 0;
  if (!call.ok(RvCtx_GetValue(call.context, at.object, at.attribute, &type, nullptr, nullptr,
                              nullptr, nullptr))) {
    return false;
  }
  if (type == RV_NULL) return call.fail(sts::NOVALUE, "null value");
  if ((expected != kNoTypeExpected && expected != type) || !contains(accepted, type)) {
    return call.fail(sts::INCOMPTYPE, kIncompatibleType);
  }
  ValueSlot slot;
  uint32_t size = static_cast<uint32_t>(rvj_element_size(type));
  if (!call.ok(RvCtx_GetValue(call.context, at.object, at.attribute, &type, slot.get(), nullptr,
                              &size, nullptr))) {
    return false;
  }
  convert(type, slot);
  return true;
}

template <class T>
T slot_value(ValueSlot& slot) {
  T value;
  std::memcpy(&value, slot.get(), sizeof value);
  return value;
}

template <class Result, class T>
Result get_scalar(JNIEnv* env, jlong context, jint obj, jint attribute, jint expected,
                  std::initializer_list<RvTypeCode> accepted) {
  return native<Result>(env, context, [&](Call& call) -> Result {
    Result result{};
    read_scalar(
        call, target(obj, attribute), static_cast<RvTypeCode>(expected), accepted,
        [&](RvTypeCode, ValueSlot& slot) { result = static_cast<Result>(slot_value<T>(slot)); });
    return result;
  });
}

// Stores `value` after checking that the setter takes the type.
template <class T>
void set_scalar(JNIEnv* env, jlong context, jint obj, jint attribute, jint type,
                std::initializer_list<RvTypeCode> accepted, const T& value) {
  native<int>(env, context, [&](Call& call) {
    const auto code = static_cast<RvTypeCode>(type);
    if (!contains(accepted, code)) return call.fail(sts::INCOMPTYPE, kIncompatibleType);
    const Target at = target(obj, attribute);
    return call.ok(RvCtx_SetValue(call.context, at.object, at.attribute, code, &value, 0));
  });
}

bool set_null(Call& call, Target at) {
  ValueSlot slot;
  return call.ok(RvCtx_SetValue(call.context, at.object, at.attribute, RV_NULL, slot.get(), 0));
}

// A String[] as the client library takes a string list: a pointer a string, null for a null one.
bool set_string_list(Call& call, Target at, jobject value) {
  JNIEnv* const env = call.env;
  if (!env->IsInstanceOf(value, rvj_class_cache().string_array)) {
    return call.fail(sts::INCOMPTYPE, kIncompatibleType);
  }
  RvCharacterEncoding encoding = 0;
  if (!call.ok(encoding_of(call, at, encoding))) return false;
  const auto array = static_cast<jobjectArray>(value);
  const auto count = static_cast<uint32_t>(env->GetArrayLength(array));
  std::vector<std::string> texts(encoding == RV_UTF16 ? 0 : count);
  std::vector<std::u16string> wide_texts(encoding == RV_UTF16 ? count : 0);
  std::vector<const void*> pointers(count);
  for (uint32_t i = 0; i < count; ++i) {
    const auto element =
        static_cast<jstring>(env->GetObjectArrayElement(array, static_cast<jsize>(i)));
    if (env->ExceptionCheck()) return false;
    if (auto units = java_units(env, element)) {
      if (encoding == RV_UTF16) {
        wide_texts[i] = std::move(*units);
        pointers[i] = wide_texts[i].c_str();
      } else {
        texts[i] = utf8_from_utf16(*units);
        pointers[i] = texts[i].c_str();
      }
    }
    if (element) env->DeleteLocalRef(element);
  }
  return call.ok(RvCtx_SetValue(call.context, at.object, at.attribute, RV_STRING_LIST,
                                pointers.data(), 1, count));
}

bool set_list(Call& call, Target at, RvTypeCode type, jobject value) {
  ListBuffer list(call);
  if (!list.rvj_list_from_array(value, type)) return false;
  const uint32_t count = list.count();
  return call.ok(
      RvCtx_SetValue(call.context, at.object, at.attribute, type, list.data(), 1, count));
}

bool set_string(Call& call, Target at, RvTypeCode type, jstring value) {
  RvCharacterEncoding encoding = 0;
  if (!call.ok(encoding_of(call, at, encoding))) return false;
  if (encoding == RV_UTF16) {
    const rvj_string16 text(call.env, value);
    return call.ok(RvCtx_SetValue(call.context, at.object, at.attribute, type, text.get(), 0));
  }
  const rvj_string text(call.env, value);
  return call.ok(RvCtx_SetValue(call.context, at.object, at.attribute, type, text.get(), 0));
}

bool set_value(Call& call, Target at, RvTypeCode type, jobject value) {
  if (type == RV_STRING_LIST) {
    return value ? set_string_list(call, at, value) : set_null(call, at);
  }
  if (!value) return set_null(call, at);
  if (is_list_type(type)) return set_list(call, at, type, value);
  if (is_date(type)) {
    ListBuffer record(call);
    return record.rvj_list_from_array(value, type) &&
           call.ok(RvCtx_SetValue(call.context, at.object, at.attribute, type, record.data(), 0));
  }
  if (is_textual(type)) {
    if (!call.env->IsInstanceOf(value, rvj_class_cache().string.cls)) {
      return call.fail(sts::INCOMPTYPE, kIncompatibleType);
    }
    return set_string(call, at, type, static_cast<jstring>(value));
  }
  ValueSlot slot;
  if (!rvj_value_from_object(call, value, type, slot)) return false;
  return call.ok(RvCtx_SetValue(call.context, at.object, at.attribute, type, slot.get(), 0));
}

jobject get_value(Call& call, Target at, RvTypeCode expected) {
  RvTypeCode type = 0;
  LibraryMemory<void> value;
  uint32_t rank = 0;
  RvBoolean is_default = 0;
  if (!call.ok(RvCtx_MGetValue(call.context, at.object, at.attribute, &type, value.out(), &rank,
                               &is_default))) {
    return nullptr;
  }
  uint32_t count = 0;
  if (rank != 0 && !call.ok(RvCtx_GetDimension(call.context, at.object, at.attribute, 0, &count))) {
    return nullptr;
  }
  if (expected != kNoTypeExpected && expected != type && type != RV_NULL) {
    call.fail(sts::INCOMPTYPE, kIncompatibleType);
    return nullptr;
  }
  uint32_t byte_length = is_media(type) ? count : 0;
  RvCharacterEncoding encoding = 0;
  if (!call.ok(encoding_of(call, at, encoding))) return nullptr;
  if (encoding == RV_UTF16 && value.get() && is_textual(type)) {
    byte_length =
        static_cast<uint32_t>(utf16strlen(value.get(), kUtf16ScanLimit) + sizeof(char16_t));
  }
  return rvj_value_to_object(call, type, encoding, value.get(), rank, count, byte_length);
}

// Fills the first `wanted` elements of a Java array from the list, from `offset` on.
jint get_list_elements(Call& call, Target at, RvTypeCode type, jobject elements, jlong wanted,
                       jint offset) {
  if (type == RV_STRING_LIST) {
    call.fail(sts::INVALSTRINGSIZE,
              "Unable to access RV_STRING_LIST value - operation unsupported by the binding, use "
              "getValue().");
    return 0;
  }
  const bool dates = type == RV_DATE_LIST || type == RV_TIMESTAMP_LIST;
  ListBuffer list(call);
  if (!list.rvj_list_from_array(elements, dates ? RvTypeCode{RV_SHORT_LIST} : type)) return 0;
  const int64_t per_element = dates ? kTimestampShorts : 1;
  if (wanted < 0 || wanted * per_element > list.array_length()) {
    call.fail(sts::ARRAYTOOSMALL, "array too small");
    return 0;
  }
  auto count = static_cast<uint32_t>(wanted);
  const auto first = static_cast<uint32_t>(offset);
  sts_status status;
  if (dates) {
    std::vector<RvTimestamp> records(count);
    status = RvCtx_GetListElements(call.context, at.object, at.attribute, type, records.data(),
                                   &count, first);
    if (succeeded(status)) {
      auto* const shorts = static_cast<int16_t*>(list.data());
      for (uint32_t i = 0; i < count; ++i) {
        rvj_timestamp_to_shorts(records[i], std::span<int16_t, kTimestampShorts>(
                                                shorts + i * kTimestampShorts, kTimestampShorts));
      }
      count *= kTimestampShorts;
    }
  } else {
    status = RvCtx_GetListElements(call.context, at.object, at.attribute, type, list.data(), &count,
                                   first);
  }
  if (status == sts::INVALLISTOFFSET && first == RV_CURRENT_OFFSET) return 0;
  if (!call.ok(status)) return 0;
  list.rvj_release_list(0, count);
  return static_cast<jint>(count);
}

}  // namespace
}  // namespace rv::java

using namespace rv::java;
using rv::sts_status;
namespace sts = rv::sts;

RVJ_NATIVE(jobject, getValue, jlong context, jint obj, jint attribute, jint expected) {
  return native<jobject>(env, context, [&](Call& call) {
    return get_value(call, target(obj, attribute), static_cast<RvTypeCode>(expected));
  });
}

RVJ_NATIVE(jbyte, getByteValue, jlong context, jint obj, jint attribute, jint expected) {
  return get_scalar<jbyte, uint8_t>(env, context, obj, attribute, expected, {RV_BYTE, RV_CHAR});
}

RVJ_NATIVE(jchar, getCharValue, jlong context, jint obj, jint attribute, jint expected) {
  // The byte is Latin-1.
  return get_scalar<jchar, uint8_t>(env, context, obj, attribute, expected, {RV_CHAR});
}

RVJ_NATIVE(jshort, getShortValue, jlong context, jint obj, jint attribute, jint expected) {
  return get_scalar<jshort, int16_t>(env, context, obj, attribute, expected, {RV_SHORT});
}

RVJ_NATIVE(jint, getIntegerValue, jlong context, jint obj, jint attribute, jint expected) {
  return get_scalar<jint, int32_t>(env, context, obj, attribute, expected, {RV_INTEGER});
}

RVJ_NATIVE(jboolean, getBooleanValue, jlong context, jint obj, jint attribute, jint expected) {
  return native<jboolean>(env, context, [&](Call& call) {
    jboolean result = JNI_FALSE;
    read_scalar(call, target(obj, attribute), static_cast<RvTypeCode>(expected), {RV_BOOLEAN},
                [&](RvTypeCode, ValueSlot& slot) { result = slot_value<RvBoolean>(slot) == 1; });
    return result;
  });
}

RVJ_NATIVE(jfloat, getFloatValue, jlong context, jint obj, jint attribute, jint expected) {
  return get_scalar<jfloat, float>(env, context, obj, attribute, expected, {RV_FLOAT});
}

RVJ_NATIVE(jdouble, getDoubleValue, jlong context, jint obj, jint attribute, jint expected) {
  return get_scalar<jdouble, double>(env, context, obj, attribute, expected, {RV_DOUBLE});
}

RVJ_NATIVE(jlong, getLongValue, jlong context, jint obj, jint attribute, jint expected) {
  return native<jlong>(env, context, [&](Call& call) -> jlong {
    const auto wanted = static_cast<RvTypeCode>(expected);
    if (wanted != kNoTypeExpected && wanted != RV_LONG && wanted != RV_INTERVAL) {
      call.fail(sts::INCOMPTYPE, kIncompatibleType);
      return 0;
    }
    jlong result = 0;
    read_scalar(call, target(obj, attribute), wanted, {RV_LONG, RV_INTERVAL},
                [&](RvTypeCode type, ValueSlot& slot) {
                  result = type == RV_INTERVAL
                               ? rvj_interval_to_millis(slot_value<RvInterval>(slot))
                               : slot_value<int64_t>(slot);
                });
    return result;
  });
}

RVJ_NATIVE(jint, getType, jlong context, jint obj, jint attribute) {
  return native<jint>(env, context, [&](Call& call) -> jint {
    RvTypeCode type = 0;
    const Target at = target(obj, attribute);
    return call.ok(RvCtx_GetValue(call.context, at.object, at.attribute, &type, nullptr, nullptr,
                                  nullptr, nullptr))
               ? static_cast<jint>(type)
               : 0;
  });
}

RVJ_NATIVE(jboolean, isDefaultValue, jlong context, jint obj, jint attribute) {
  return native<jboolean>(env, context, [&](Call& call) -> jboolean {
    RvBoolean is_default = 0;
    const Target at = target(obj, attribute);
    return call.ok(RvCtx_GetValue(call.context, at.object, at.attribute, nullptr, nullptr, nullptr,
                                  nullptr, &is_default)) &&
           is_default == 1;
  });
}

RVJ_NATIVE(jint, getCharacterEncoding, jlong context, jint obj, jint attribute) {
  return native<jint>(env, context, [&](Call& call) -> jint {
    RvCharacterEncoding encoding = 0;
    return call.ok(encoding_of(call, target(obj, attribute), encoding))
               ? static_cast<jint>(encoding)
               : 0;
  });
}

RVJ_NATIVE(jint, getDimension, jlong context, jint obj, jint attribute, jint rank) {
  return native<jint>(env, context, [&](Call& call) {
    return call.out_last<uint32_t>(RvCtx_GetDimension, static_cast<RvOid>(obj),
                                   static_cast<RvOid>(attribute), static_cast<uint32_t>(rank));
  });
}

RVJ_NATIVE(jint, getListElements, jlong context, jint obj, jint attribute, jint type,
           jobject elements, jlong count, jint offset) {
  return native<jint>(env, context, [&](Call& call) {
    return get_list_elements(call, target(obj, attribute), static_cast<RvTypeCode>(type), elements,
                             count, offset);
  });
}

RVJ_NATIVE(void, setValue, jlong context, jint obj, jint attribute, jint type, jobject value) {
  native<int>(env, context, [&](Call& call) {
    return set_value(call, target(obj, attribute), static_cast<RvTypeCode>(type), value);
  });
}

RVJ_NATIVE(void, setBooleanValue, jlong context, jint obj, jint attribute, jint type,
           jboolean value) {
  set_scalar(env, context, obj, attribute, type, {RV_BOOLEAN}, RvBoolean{value ? 1u : 0u});
}

RVJ_NATIVE(void, setByteValue, jlong context, jint obj, jint attribute, jint type, jbyte value) {
  set_scalar(env, context, obj, attribute, type, {RV_BYTE, RV_CHAR}, static_cast<uint8_t>(value));
}

RVJ_NATIVE(void, setCharValue, jlong context, jint obj, jint attribute, jint type, jchar value) {
  // The type holds one byte, which other clients read as Latin-1.
  if (value > UINT8_MAX) {
    Call call(env, context);
    call.fail(sts::INCOMPTYPE, kIncompatibleType);
    return;
  }
  set_scalar(env, context, obj, attribute, type, {RV_CHAR}, static_cast<uint8_t>(value));
}

RVJ_NATIVE(void, setShortValue, jlong context, jint obj, jint attribute, jint type, jshort value) {
  set_scalar(env, context, obj, attribute, type, {RV_SHORT}, static_cast<int16_t>(value));
}

RVJ_NATIVE(void, setIntegerValue, jlong context, jint obj, jint attribute, jint type, jint value) {
  set_scalar(env, context, obj, attribute, type, {RV_INTEGER}, static_cast<int32_t>(value));
}

RVJ_NATIVE(void, setLongValue, jlong context, jint obj, jint attribute, jint type, jlong value) {
  if (type != RV_INTERVAL) {
    set_scalar(env, context, obj, attribute, type, {RV_LONG}, static_cast<int64_t>(value));
    return;
  }
  const std::optional<RvInterval> interval = rvj_interval_from_millis(value);
  if (!interval) {
    Call call(env, context);
    call.fail(sts::INVALTIMEINTERVAL,
              "Not a valid RvInterval value: " + std::to_string(value) + " ms");
    return;
  }
  set_scalar(env, context, obj, attribute, type, {RV_INTERVAL}, *interval);
}

RVJ_NATIVE(void, setFloatValue, jlong context, jint obj, jint attribute, jint type, jfloat value) {
  set_scalar(env, context, obj, attribute, type, {RV_FLOAT}, static_cast<float>(value));
}

RVJ_NATIVE(void, setDoubleValue, jlong context, jint obj, jint attribute, jint type,
           jdouble value) {
  set_scalar(env, context, obj, attribute, type, {RV_DOUBLE}, static_cast<double>(value));
}

RVJ_NATIVE(void, setListElements, jlong context, jint obj, jint attribute, jint type,
           jobject elements, jint count, jint offset, jboolean discard_after) {
  native<int>(env, context, [&](Call& call) {
    const Target at = target(obj, attribute);
    const auto code = static_cast<RvTypeCode>(type);
    const auto first = static_cast<uint32_t>(offset);
    const RvBoolean discard = discard_after ? 1 : 0;
    if (!elements || count == 0) {
      return call.ok(RvCtx_SetListElements(call.context, at.object, at.attribute, code, nullptr, 0,
                                           first, discard));
    }
    ListBuffer list(call);
    if (!list.rvj_list_from_array(elements, code)) return false;
    const uint32_t n = std::min(static_cast<uint32_t>(count), list.count());
    return call.ok(RvCtx_SetListElements(call.context, at.object, at.attribute, code, list.data(),
                                         n, first, discard));
  });
}

RVJ_NATIVE(void, removeValue, jlong context, jint obj, jint attribute) {
  native<int>(env, context, [&](Call& call) {
    const sts_status status =
        RvCtx_RemoveValue(call.context, static_cast<RvOid>(obj), static_cast<RvOid>(attribute));
    return status == sts::NOVALUE || call.ok(status);
  });
}
