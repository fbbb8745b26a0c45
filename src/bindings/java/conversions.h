// Client values and Java objects, chosen by the value's type code.
//
//   code                      Java                      code                    Java
//   RV_OID, RV_INTEGER        Integer                   lists of media, BYTES   byte[]
//   RV_SELECTION              Integer (to Java only)    RV_STRING_LIST          String[] (to Java
//   only) RV_TEXT, RV_STRING        String                    RV_BOOLEAN_LIST         boolean[]
//   RV_CHAR                   Character, U+0000-U+00FF  RV_DOUBLE_LIST ...      double[] ...
//   RV_BOOLEAN                Boolean                   RV_DATE(_LIST), RV_TIMESTAMP(_LIST)
//   RV_DOUBLE, RV_FLOAT,                                                        short[], 7 a value
//   RV_BYTE, RV_SHORT, RV_LONG  the same wrapper        RV_INTERVAL_LIST        long[] of ms
//   RV_INTERVAL               Long of milliseconds      RV_NUMERIC_LIST         String[]
//   RV_NUMERIC                String of all its digits
//
// Every other code, and a missing scalar, is null.

#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bindings/java/frame.h"
#include "ravonel/types.h"

namespace rv::java {

// The element type of a list type; any other type is its own.
RvTypeCode rvj_element_type(RvTypeCode type);
// The bytes of one element of a client list buffer of that element type.
size_t rvj_element_size(RvTypeCode element);
bool rvj_is_scalar_type(RvTypeCode type);
bool is_list_type(RvTypeCode type);

// Room for any scalar value of the client library.
struct ValueSlot {
  alignas(8) std::byte bytes[sizeof(RvNumeric)] = {};
  void* get() { return bytes; }
};

// A new Java object or array for a client value, or null (with an exception pending when making it
// failed). `count` is the number of elements of a list; `byte_length` that of a media value, or of
// a UTF-16 string with its terminating unit.
jobject rvj_value_to_object(Call& call, RvTypeCode type, RvCharacterEncoding encoding,
                            const void* value, uint32_t rank, uint32_t count, uint32_t byte_length);

// Writes a scalar of the type from a Java object into the slot; false after raising. An object of
// another class than the type's is INCOMPTYPE, a short[] of fewer than seven elements for a date
// ARRAYTOOSMALL.
bool rvj_value_from_object(Call& call, jobject object, RvTypeCode type, ValueSlot& slot);

bool rvj_numeric_from_string(Call& call, jstring string, RvNumeric& numeric);
// Null for a missing numeric.
jstring rvj_numeric_to_string(Call& call, const RvNumeric* numeric);

// A client list buffer made from a Java array. Primitive arrays that share the client layout are
// pinned, and the others converted into a buffer of its own. The pinned elements are let go without
// being written back unless rvj_release_list() is called with mode 0, which also writes the
// converted booleans, intervals and numerics back.
class ListBuffer {
 public:
  ListBuffer(Call& call) : call_(call) {}
  ListBuffer(const ListBuffer&) = delete;
  ListBuffer& operator=(const ListBuffer&) = delete;
  ~ListBuffer() { rvj_release_list(JNI_ABORT); }

  // False after raising. A null array gives no buffer and no elements.
  bool rvj_list_from_array(jobject array, RvTypeCode list_type);

  void* data() const { return data_; }
  // The elements of the client buffer: the array's length, or its length / 7 for dates and
  // timestamps.
  uint32_t count() const { return count_; }
  uint32_t array_length() const { return length_; }

  // Mode 0 writes the first `filled` elements back into the array; JNI_ABORT discards them.
  void rvj_release_list(jint mode, uint32_t filled = 0);

 private:
  bool convert(jobject array);

  Call& call_;
  jarray array_ = nullptr;
  RvTypeCode type_ = 0;
  void* pinned_ = nullptr;
  std::vector<std::byte> owned_;
  void* data_ = nullptr;
  uint32_t count_ = 0;
  uint32_t length_ = 0;
};

// The two failures that the Java arrays of the value natives share.
inline constexpr const char* kIncompatibleType = "Incompatible type";
inline constexpr const char* kStringListUnsupported =
    "Unable to access RV_STRING_LIST value - operation unsupported by the binding.";

}  // namespace rv::java
