#include "bindings/java/conversions.h"

#include <array>
#include <cstring>
#include <string>

#include "bindings/client_values.h"
#include "bindings/java/fields.h"
#include "bindings/java/utf.h"
#include "runtime/text.h"

namespace rv::java {
namespace {

// A 38-digit numeric with its sign and point, and the NUL.
constexpr size_t kNumericTextSize = 48;
constexpr size_t kUtf16StringScanLimit = 0x7FFFFFFF;

template <class T>
T load(const void* value, size_t index = 0) {
  T result;
  std::memcpy(&result, static_cast<const std::byte*>(value) + index * sizeof(T), sizeof(T));
  return result;
}

template <class T>
void store(void* slot, const T& value) {
  std::memcpy(slot, &value, sizeof(T));
}

jobject box(JNIEnv* env, const CachedClass& cls, auto value) {
  return env->NewObject(cls.cls, cls.constructor, value);
}

bool is_a(JNIEnv* env, jobject object, jclass cls) {
  return object && env->IsInstanceOf(object, cls);
}

std::string message_of(sts_status status, std::string_view subject) {
  const sts_message* const row = sts_getmsg(status);
  return std::string(row ? row->text : "Invalid value") + ": \"" + std::string(subject) + "\"";
}

jstring string_value(JNIEnv* env, RvCharacterEncoding encoding, const void* value,
                     uint32_t byte_length) {
  if (encoding != RV_UTF16) return new_string(env, static_cast<const char*>(value));
  std::u16string units(byte_length / sizeof(char16_t) > 0 ? byte_length / sizeof(char16_t) - 1 : 0,
                       u'\0');
  std::memcpy(units.data(), value, units.size() * sizeof(char16_t));
  return new_string(env, std::u16string_view(units));
}

// Stores the strings that make(i) gives; null when one of them cannot be made.
template <class Make>
jobjectArray string_array(JNIEnv* env, uint32_t count, Make make) {
  const jobjectArray array =
      env->NewObjectArray(static_cast<jsize>(count), rvj_class_cache().string.cls, nullptr);
  for (uint32_t i = 0; array && i < count; ++i) {
    const jstring element = make(i);
    if (env->ExceptionCheck()) return nullptr;
    if (element) {
      env->SetObjectArrayElement(array, static_cast<jsize>(i), element);
      env->DeleteLocalRef(element);
    }
  }
  return array;
}

jobjectArray string_list(JNIEnv* env, RvCharacterEncoding encoding, const void* value,
                         uint32_t count) {
  return string_array(env, count, [&](uint32_t i) -> jstring {
    const void* const text = load<const void*>(value, i);
    if (!text) return nullptr;
    if (encoding != RV_UTF16) return new_string(env, static_cast<const char*>(text));
    const size_t bytes = utf16strlen(text, kUtf16StringScanLimit);
    return string_value(env, encoding, text, static_cast<uint32_t>(bytes + sizeof(char16_t)));
  });
}

// A primitive array of `count` elements copied from `value` in one region write.
template <class Array, class Element>
jobject primitive_array(JNIEnv* env, Array (JNIEnv::*make)(jsize),
                        void (JNIEnv::*set)(Array, jsize, jsize, const Element*), const void* value,
                        uint32_t count) {
  const Array array = (env->*make)(static_cast<jsize>(count));
  if (array && count > 0) {
    std::vector<Element> elements(count);
    std::memcpy(elements.data(), value, count * sizeof(Element));
    (env->*set)(array, 0, static_cast<jsize>(count), elements.data());
  }
  return array;
}

jobject timestamps(JNIEnv* env, const void* value, uint32_t count) {
  std::vector<jshort> shorts(size_t{count} * kTimestampShorts);
  for (uint32_t i = 0; i < count; ++i) {
    rvj_timestamp_to_shorts(
        load<RvTimestamp>(value, i),
        std::span<int16_t, kTimestampShorts>(&shorts[i * kTimestampShorts], kTimestampShorts));
  }
  return primitive_array(env, &JNIEnv::NewShortArray, &JNIEnv::SetShortArrayRegion, shorts.data(),
                         static_cast<uint32_t>(shorts.size()));
}

jobject boolean_list(JNIEnv* env, const void* value, uint32_t count) {
  std::vector<jboolean> flags(count);
  for (uint32_t i = 0; i < count; ++i) flags[i] = load<RvBoolean>(value, i) == 1;
  return primitive_array(env, &JNIEnv::NewBooleanArray, &JNIEnv::SetBooleanArrayRegion,
                         flags.data(), count);
}

jobject interval_list(JNIEnv* env, const void* value, uint32_t count) {
  std::vector<jlong> millis(count);
  for (uint32_t i = 0; i < count; ++i)
    millis[i] = rvj_interval_to_millis(load<RvInterval>(value, i));
  return primitive_array(env, &JNIEnv::NewLongArray, &JNIEnv::SetLongArrayRegion, millis.data(),
                         count);
}

bool interval_from(Call& call, int64_t millis, RvInterval& record) {
  const std::optional<RvInterval> interval = rvj_interval_from_millis(millis);
  if (!interval) {
    return call.fail(sts::INVALTIMEINTERVAL,
                     message_of(sts::INVALTIMEINTERVAL, std::to_string(millis) + " ms"));
  }
  record = *interval;
  return true;
}

// The seven shorts of one date or timestamp, from the start of a short[].
bool timestamp_from(Call& call, jshortArray array, RvTimestamp& record) {
  if (call.env->GetArrayLength(array) < static_cast<jsize>(kTimestampShorts)) {
    return call.fail(sts::ARRAYTOOSMALL, "array too small");
  }
  std::array<jshort, kTimestampShorts> shorts;
  call.env->GetShortArrayRegion(array, 0, kTimestampShorts, shorts.data());
  record = timestamp_from_shorts(shorts);
  return true;
}

}  // namespace

RvTypeCode rvj_element_type(RvTypeCode type) { return bindings::element_type(type); }

bool is_list_type(RvTypeCode type) { return rvj_element_type(type) != type; }

size_t rvj_element_size(RvTypeCode element) {
  switch (element) {
    case RV_TEXT:
    case RV_STRING:
      return sizeof(void*);
    case RV_DOUBLE:
    case RV_LONG:
      return 8;
    case RV_CHAR:
    case RV_BYTE:
      return 1;
    case RV_DATE:
    case RV_TIMESTAMP:
      return sizeof(RvTimestamp);
    case RV_INTERVAL:
      return sizeof(RvInterval);
    case RV_SHORT:
      return 2;
    case RV_NUMERIC:
      return sizeof(RvNumeric);
    default:
      return 4;
  }
}

bool rvj_is_scalar_type(RvTypeCode type) {
  switch (type) {
    case RV_OID:
    case RV_NULL:
    case RV_TEXT:
    case RV_CHAR:
    case RV_BOOLEAN:
    case RV_STRING:
    case RV_DOUBLE:
    case RV_FLOAT:
    case RV_DATE:
    case RV_TIMESTAMP:
    case RV_INTERVAL:
    case RV_BYTE:
    case RV_SHORT:
    case RV_INTEGER:
    case RV_LONG:
    case RV_NUMERIC:
      return true;
    default:
      return false;
  }
}

jobject rvj_value_to_object(Call& call, RvTypeCode type, RvCharacterEncoding encoding,
                            const void* value, uint32_t rank, uint32_t count,
                            uint32_t byte_length) {
  JNIEnv* const env = call.env;
  const ClassCache& classes = rvj_class_cache();
  if (rank > 1) {
    call.fail(sts::ERROR, "multi-dimensional arrays not supported");
    return nullptr;
  }
  if (rvj_is_scalar_type(type) && !value) return nullptr;
  if (!value) count = byte_length = 0;
  switch (type) {
    case RV_OID:
    case RV_SELECTION:
    case RV_INTEGER:
      return box(env, classes.integer, load<jint>(value));
    case RV_AUDIO:
    case RV_IMAGE:
    case RV_VIDEO:
    case RV_BYTES:
      return primitive_array(env, &JNIEnv::NewByteArray, &JNIEnv::SetByteArrayRegion, value,
                             byte_length);
    case RV_TEXT:
    case RV_STRING:
      return string_value(env, encoding, value, byte_length);
    case RV_CHAR:
      return box(env, classes.character, static_cast<jchar>(load<uint8_t>(value)));
    case RV_BOOLEAN:
      return box(env, classes.boolean, static_cast<jboolean>(load<RvBoolean>(value) != 0));
    case RV_BOOLEAN_LIST:
      return boolean_list(env, value, count);
    case RV_STRING_LIST:
      return string_list(env, encoding, value, count);
    case RV_DOUBLE:
      return box(env, classes.double_, load<jdouble>(value));
    case RV_FLOAT:
      return box(env, classes.float_, load<jfloat>(value));
    case RV_BYTE:
      return box(env, classes.byte, load<jbyte>(value));
    case RV_SHORT:
      return box(env, classes.short_, load<jshort>(value));
    case RV_LONG:
      return box(env, classes.long_, load<jlong>(value));
    case RV_DOUBLE_LIST:
      return primitive_array(env, &JNIEnv::NewDoubleArray, &JNIEnv::SetDoubleArrayRegion, value,
                             count);
    case RV_FLOAT_LIST:
      return primitive_array(env, &JNIEnv::NewFloatArray, &JNIEnv::SetFloatArrayRegion, value,
                             count);
    case RV_SHORT_LIST:
      return primitive_array(env, &JNIEnv::NewShortArray, &JNIEnv::SetShortArrayRegion, value,
                             count);
    case RV_INTEGER_LIST:
      return primitive_array(env, &JNIEnv::NewIntArray, &JNIEnv::SetIntArrayRegion, value, count);
    case RV_LONG_LIST:
      return primitive_array(env, &JNIEnv::NewLongArray, &JNIEnv::SetLongArrayRegion, value, count);
    case RV_DATE:
    case RV_TIMESTAMP:
      return timestamps(env, value, 1);
    case RV_DATE_LIST:
    case RV_TIMESTAMP_LIST:
      return timestamps(env, value, count);
    case RV_INTERVAL:
      return box(env, classes.long_,
                 static_cast<jlong>(rvj_interval_to_millis(load<RvInterval>(value))));
    case RV_INTERVAL_LIST:
      return interval_list(env, value, count);
    case RV_NUMERIC: {
      const RvNumeric numeric = load<RvNumeric>(value);
      return rvj_numeric_to_string(call, &numeric);
    }
    case RV_NUMERIC_LIST:
      return string_array(env, count, [&](uint32_t i) {
        const RvNumeric numeric = load<RvNumeric>(value, i);
        return rvj_numeric_to_string(call, &numeric);
      });
    default:
      return nullptr;
  }
}

bool rvj_value_from_object(Call& call, jobject object, RvTypeCode type, ValueSlot& slot) {
  JNIEnv* const env = call.env;
  const ClassCache& classes = rvj_class_cache();
  const auto accepts = [&](jclass cls) {
    return is_a(env, object, cls) || call.fail(sts::INCOMPTYPE, kIncompatibleType);
  };
  // Stores what a wrapper of the class that the type asks for holds, unwrapped with `get`.
  const auto unwrap = [&](const CachedClass& cls,
                          auto(JNIEnv::*get)(jobject, jclass, jmethodID, ...), auto convert) {
    if (!accepts(cls.cls)) return false;
    const auto value = (env->*get)(object, cls.cls, cls.value);
    return !call.exception_pending() && convert(value);
  };
  const auto keep = [&](auto value) {
    store(slot.get(), value);
    return true;
  };
  switch (type) {
    case RV_NULL:
      return keep(uint32_t{0});
    case RV_OID:
    case RV_INTEGER:
      return unwrap(classes.integer, &JNIEnv::CallNonvirtualIntMethod, keep);
    case RV_CHAR:
      return unwrap(classes.character, &JNIEnv::CallNonvirtualCharMethod, [&](jchar c) {
        // The type holds one byte, which other clients read as Latin-1.
        if (c > UINT8_MAX) return call.fail(sts::INCOMPTYPE, kIncompatibleType);
        return keep(static_cast<uint8_t>(c));
      });
    case RV_BOOLEAN:
      return unwrap(classes.boolean, &JNIEnv::CallNonvirtualBooleanMethod,
                    [&](jboolean b) { return keep(RvBoolean{b ? 1u : 0u}); });
    case RV_DOUBLE:
      return unwrap(classes.double_, &JNIEnv::CallNonvirtualDoubleMethod, keep);
    case RV_FLOAT:
      return unwrap(classes.float_, &JNIEnv::CallNonvirtualFloatMethod, keep);
    case RV_BYTE:
      return unwrap(classes.byte, &JNIEnv::CallNonvirtualByteMethod, keep);
    case RV_SHORT:
      return unwrap(classes.short_, &JNIEnv::CallNonvirtualShortMethod, keep);
    case RV_LONG:
      return unwrap(classes.long_, &JNIEnv::CallNonvirtualLongMethod, keep);
    case RV_INTERVAL:
      return unwrap(classes.long_, &JNIEnv::CallNonvirtualLongMethod, [&](jlong millis) {
        RvInterval interval;
        return interval_from(call, millis, interval) && keep(interval);
      });
    case RV_DATE:
    case RV_TIMESTAMP: {
      RvTimestamp timestamp;
      return accepts(classes.short_array) &&
             timestamp_from(call, static_cast<jshortArray>(object), timestamp) && keep(timestamp);
    }
    case RV_NUMERIC: {
      RvNumeric numeric{};
      return accepts(classes.string.cls) &&
             rvj_numeric_from_string(call, static_cast<jstring>(object), numeric) && keep(numeric);
    }
    default:
      return call.fail(sts::INTERNALERROR, "Internal Error");
  }
}

bool rvj_numeric_from_string(Call& call, jstring string, RvNumeric& numeric) {
  // A null string, such as an element of an array that is to be filled, stands for 0.
  const rvj_string text(call.env, string);
  const char* const digits = text.is_null() ? "0" : text.get();
  uint32_t precision = 0;
  uint32_t scale = 0;
  sts_status status = RvNumericGetPrecision(&precision, digits);
  if (succeeded(status)) status = RvNumericGetScale(&scale, digits);
  if (succeeded(status)) status = RvNumericBuild(&numeric, digits, precision, scale);
  return succeeded(status) || call.fail(status, message_of(status, digits));
}

jstring rvj_numeric_to_string(Call& call, const RvNumeric* numeric) {
  if (!numeric) return nullptr;
  char text[kNumericTextSize];
  const sts_status status = RvNumericPrint(text, sizeof text, numeric);
  if (!call.ok(status)) return nullptr;
  return new_string(call.env, std::string_view(text));
}

// -- ListBuffer

bool ListBuffer::rvj_list_from_array(jobject array, RvTypeCode list_type) {
  rvj_release_list(JNI_ABORT);
  type_ = list_type;
  if (!array) return true;
  return convert(array);
}

bool ListBuffer::convert(jobject array) {
  JNIEnv* const env = call_.env;
  const ClassCache& classes = rvj_class_cache();
  const auto accepts = [&](jclass cls) {
    if (is_a(env, array, cls)) {
      array_ = static_cast<jarray>(array);
      count_ = length_ = static_cast<uint32_t>(env->GetArrayLength(array_));
      return true;
    }
    return call_.fail(sts::INCOMPTYPE, kIncompatibleType);
  };
  const auto own = [&](size_t elements, size_t size) {
    owned_.assign(elements * size, std::byte{0});
    data_ = owned_.data();
  };

  switch (type_) {
    case RV_AUDIO:
    case RV_IMAGE:
    case RV_VIDEO:
    case RV_BYTES:
      if (!accepts(classes.byte_array)) return false;
      pinned_ = env->GetByteArrayElements(static_cast<jbyteArray>(array_), nullptr);
      break;
    case RV_DOUBLE_LIST:
      if (!accepts(classes.double_array)) return false;
      pinned_ = env->GetDoubleArrayElements(static_cast<jdoubleArray>(array_), nullptr);
      break;
    case RV_FLOAT_LIST:
      if (!accepts(classes.float_array)) return false;
      pinned_ = env->GetFloatArrayElements(static_cast<jfloatArray>(array_), nullptr);
      break;
    case RV_SHORT_LIST:
      if (!accepts(classes.short_array)) return false;
      pinned_ = env->GetShortArrayElements(static_cast<jshortArray>(array_), nullptr);
      break;
    case RV_INTEGER_LIST:
      if (!accepts(classes.int_array)) return false;
      pinned_ = env->GetIntArrayElements(static_cast<jintArray>(array_), nullptr);
      break;
    case RV_LONG_LIST:
      if (!accepts(classes.long_array)) return false;
      pinned_ = env->GetLongArrayElements(static_cast<jlongArray>(array_), nullptr);
      break;
    case RV_BOOLEAN_LIST: {
      if (!accepts(classes.boolean_array)) return false;
      std::vector<jboolean> flags(length_);
      env->GetBooleanArrayRegion(static_cast<jbooleanArray>(array_), 0, length_, flags.data());
      own(length_, sizeof(RvBoolean));
      for (uint32_t i = 0; i < length_; ++i)
        store(&owned_[i * sizeof(RvBoolean)], RvBoolean{flags[i] ? 1u : 0u});
      return true;
    }
    case RV_DATE:
    case RV_TIMESTAMP: {
      if (!accepts(classes.short_array)) return false;
      RvTimestamp timestamp;
      if (!timestamp_from(call_, static_cast<jshortArray>(array_), timestamp)) return false;
      own(1, sizeof timestamp);
      store(data_, timestamp);
      return true;
    }
    case RV_DATE_LIST:
    case RV_TIMESTAMP_LIST: {
      if (!accepts(classes.short_array)) return false;
      count_ = length_ / kTimestampShorts;
      std::vector<jshort> shorts(size_t{count_} * kTimestampShorts);
      env->GetShortArrayRegion(static_cast<jshortArray>(array_), 0,
                               static_cast<jsize>(shorts.size()), shorts.data());
      own(count_, sizeof(RvTimestamp));
      for (uint32_t i = 0; i < count_; ++i) {
        store(&owned_[i * sizeof(RvTimestamp)],
              timestamp_from_shorts(std::span<const int16_t, kTimestampShorts>(
                  &shorts[i * kTimestampShorts], kTimestampShorts)));
      }
      return true;
    }
    case RV_INTERVAL_LIST: {
      if (!accepts(classes.long_array)) return false;
      std::vector<jlong> millis(length_);
      env->GetLongArrayRegion(static_cast<jlongArray>(array_), 0, length_, millis.data());
      own(length_, sizeof(RvInterval));
      for (uint32_t i = 0; i < length_; ++i) {
        RvInterval interval;
        if (!interval_from(call_, millis[i], interval)) return false;
        store(&owned_[i * sizeof(RvInterval)], interval);
      }
      return true;
    }
    case RV_NUMERIC_LIST: {
      if (!accepts(classes.string_array)) return false;
      own(length_, sizeof(RvNumeric));
      for (uint32_t i = 0; i < length_; ++i) {
        const auto element = static_cast<jstring>(
            env->GetObjectArrayElement(static_cast<jobjectArray>(array_), static_cast<jsize>(i)));
        RvNumeric numeric{};
        const bool built = rvj_numeric_from_string(call_, element, numeric);
        if (element) env->DeleteLocalRef(element);
        if (!built) return false;
        store(&owned_[i * sizeof(RvNumeric)], numeric);
      }
      return true;
    }
    case RV_STRING_LIST:
      return call_.fail(sts::INVALSTRINGSIZE, kStringListUnsupported);
    default:
      return call_.fail(sts::INVALATTTYPE, "Unsupported Type");
  }
  // A pinned array. Without elements the virtual machine's exception is pending.
  if (!pinned_ && call_.exception_pending()) {
    array_ = nullptr;
    return false;
  }
  data_ = pinned_;
  return true;
}

void ListBuffer::rvj_release_list(jint mode, uint32_t filled) {
  JNIEnv* const env = call_.env;
  if (array_ && pinned_) {
    switch (type_) {
      case RV_DOUBLE_LIST:
        env->ReleaseDoubleArrayElements(static_cast<jdoubleArray>(array_),
                                        static_cast<jdouble*>(pinned_), mode);
        break;
      case RV_FLOAT_LIST:
        env->ReleaseFloatArrayElements(static_cast<jfloatArray>(array_),
                                       static_cast<jfloat*>(pinned_), mode);
        break;
      case RV_SHORT_LIST:
        env->ReleaseShortArrayElements(static_cast<jshortArray>(array_),
                                       static_cast<jshort*>(pinned_), mode);
        break;
      case RV_INTEGER_LIST:
        env->ReleaseIntArrayElements(static_cast<jintArray>(array_), static_cast<jint*>(pinned_),
                                     mode);
        break;
      case RV_LONG_LIST:
        env->ReleaseLongArrayElements(static_cast<jlongArray>(array_), static_cast<jlong*>(pinned_),
                                      mode);
        break;
      default:
        env->ReleaseByteArrayElements(static_cast<jbyteArray>(array_), static_cast<jbyte*>(pinned_),
                                      mode);
        break;
    }
  } else if (array_ && mode == 0 && !owned_.empty()) {
    filled = std::min(filled, length_);
    switch (type_) {
      case RV_BOOLEAN_LIST: {
        std::vector<jboolean> flags(filled);
        for (uint32_t i = 0; i < filled; ++i) flags[i] = load<RvBoolean>(owned_.data(), i) == 1;
        env->SetBooleanArrayRegion(static_cast<jbooleanArray>(array_), 0, filled, flags.data());
        break;
      }
      case RV_INTERVAL_LIST: {
        std::vector<jlong> millis(filled);
        for (uint32_t i = 0; i < filled; ++i) {
          millis[i] = rvj_interval_to_millis(load<RvInterval>(owned_.data(), i));
        }
        env->SetLongArrayRegion(static_cast<jlongArray>(array_), 0, filled, millis.data());
        break;
      }
      case RV_NUMERIC_LIST:
        for (uint32_t i = 0; i < filled && !env->ExceptionCheck(); ++i) {
          const RvNumeric numeric = load<RvNumeric>(owned_.data(), i);
          const jstring text = rvj_numeric_to_string(call_, &numeric);
          if (!text) break;
          env->SetObjectArrayElement(static_cast<jobjectArray>(array_), static_cast<jsize>(i),
                                     text);
          env->DeleteLocalRef(text);
        }
        break;
      default:
        break;
    }
  }
  array_ = nullptr;
  pinned_ = data_ = nullptr;
  owned_.clear();
  count_ = length_ = 0;
}

}  // namespace rv::java
