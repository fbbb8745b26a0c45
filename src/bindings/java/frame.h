// The frame that every native of the Java binding shares.
//
//   RVJ_NATIVE(jint, getConnectionId, jlong context) {
//     return native<jint>(env, context, [&](Call& call) {
//       return call.out_last<uint32_t>(RvCtxGetConnectionId);
//     });
//   }
//
// A failed client call becomes an RvException (RvSQLException for the SQL natives) that carries the
// status and the context's message, and the native returns its empty result: the exception is
// thrown in Java when the native returns. No C++ exception leaves a native.

#pragma once

#include <jni.h>

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "ravonel/ravonel.h"
#include "runtime/status.h"

#define RVJ_NATIVE(result, name, ...)                                   \
  extern "C" JNIEXPORT result JNICALL Java_com_ravonel_RvNative_##name( \
      [[maybe_unused]] JNIEnv* env, jclass __VA_OPT__(, ) __VA_ARGS__)
#define RVJ_SQL_NATIVE(result, name, ...)                                  \
  extern "C" JNIEXPORT result JNICALL Java_com_ravonel_RvSQLNative_##name( \
      [[maybe_unused]] JNIEnv* env, jclass __VA_OPT__(, ) __VA_ARGS__)

namespace rv::java {

// A class of the cache with its constructor and, for the wrappers of primitives, the method that
// unwraps them.
struct CachedClass {
  jclass cls = nullptr;
  jmethodID constructor = nullptr;
  jmethodID value = nullptr;
};

// Filled once by JNI_OnLoad, read-only afterwards.
struct ClassCache {
  CachedClass boolean, byte, character, short_, integer, long_, float_, double_, string;
  CachedClass exception, sql_exception;
  // The arrays that stand for lists, by which a native checks what it is given.
  jclass boolean_array = nullptr, byte_array = nullptr, short_array = nullptr, int_array = nullptr,
         long_array = nullptr, float_array = nullptr, double_array = nullptr,
         string_array = nullptr;
};
const ClassCache& rvj_class_cache();

// Which exception a failure becomes.
enum class Thrown { kException, kSqlException };

// The contexts that allocateContext made and freeContext has not yet freed. Any other value that
// Java passes reaches the client library as a null context, which it refuses with a status, so a
// stale or made-up number cannot crash the virtual machine.
void remember_context(RvContext context);
void forget_context(RvContext context);
RvContext known_context(jlong value);

// One native's call: its environment, its context and how it fails.
class Call {
 public:
  Call(JNIEnv* env, jlong context, Thrown thrown = Thrown::kException)
      : env(env), context(known_context(context)), thrown_(thrown) {}
  explicit Call(JNIEnv* env, Thrown thrown = Thrown::kException)
      : env(env), context(nullptr), thrown_(thrown) {}

  JNIEnv* const env;
  const RvContext context;

  // True for a success; otherwise throws the status with the message of the context's error record
  // (the calling thread's without a context).
  bool ok(sts_status status);

  // Throws a failure that the binding found itself. Its text first goes to the error record, so
  // that error() shows it. Returns false.
  bool fail(sts_status status, std::string_view text);

  bool exception_pending() const { return env->ExceptionCheck(); }

  // fn(context, args..., &value), and the value on success.
  template <class T, class Fn, class... Args>
  T out_last(Fn fn, Args... args) {
    T value{};
    return ok(fn(context, args..., &value)) ? value : T{};
  }
  // fn(context, &value, args...), and the value on success.
  template <class T, class Fn, class... Args>
  T out_first(Fn fn, Args... args) {
    T value{};
    return ok(fn(context, &value, args...)) ? value : T{};
  }

 private:
  void throw_exception(sts_status status, std::string_view text);

  Thrown thrown_;
};

// Runs body(Call&); a C++ failure inside (memory) is thrown as MEMORYFAULT.
template <class Result, class Body>
Result native(Call& call, Body body) noexcept {
  try {
    return body(call);
  } catch (const std::bad_alloc&) {
    call.fail(sts::MEMORYFAULT, "Out of memory");
  } catch (...) {
    call.fail(sts::INTERNALERROR, "Internal Error");
  }
  return Result{};
}

template <class Result, class Body>
Result native(JNIEnv* env, jlong context, Body body) noexcept {
  Call call(env, context);
  return native<Result>(call, body);
}

template <class Result, class Body>
Result sql_native(JNIEnv* env, jlong context, Body body) noexcept {
  Call call(env, context, Thrown::kSqlException);
  return native<Result>(call, body);
}

// -- Strings

// A Java string's UTF-16 units; none for a null string.
std::optional<std::u16string> java_units(JNIEnv* env, jstring string);

// A string argument as the client library takes it: at most `limit` UTF-16 units, as UTF-8, or as
// UTF-16 with a 0 unit. A null string is a null pointer.
class rvj_string {
 public:
  rvj_string(JNIEnv* env, jstring string, size_t limit = SIZE_MAX);
  const char* get() const { return text_ ? text_->c_str() : nullptr; }
  bool is_null() const { return !text_; }

 private:
  std::optional<std::string> text_;
};

class rvj_string16 {
 public:
  rvj_string16(JNIEnv* env, jstring string, size_t limit = SIZE_MAX);
  const char16_t* get() const { return text_ ? text_->c_str() : nullptr; }

 private:
  std::optional<std::u16string> text_;
};

// New Java strings; null, with Java's exception pending, when one cannot be made. Bytes that are
// not UTF-8 read as U+FFFD.
jstring new_string(JNIEnv* env, std::string_view utf8);
jstring new_string(JNIEnv* env, std::u16string_view units);
// Of a NUL-terminated text; null for a null pointer.
jstring new_string(JNIEnv* env, const char* utf8);

// -- Ids

// A Java int[] of the ids; null, with Java's exception pending, when it cannot be made.
jintArray new_id_array(JNIEnv* env, const RvOid* ids, uint32_t count);

// Memory that the client library allocated, released with RvMFree.
template <class T>
class LibraryMemory {
 public:
  LibraryMemory() = default;
  LibraryMemory(const LibraryMemory&) = delete;
  LibraryMemory& operator=(const LibraryMemory&) = delete;
  ~LibraryMemory() {
    if (pointer_) RvMFree(const_cast<std::remove_const_t<T>*>(pointer_));
  }
  T** out() { return &pointer_; }
  T* get() const { return pointer_; }

 private:
  T* pointer_ = nullptr;
};

// The native of an id array that an M call allocates: list(context, &count, &ids).
template <class List>
jintArray id_list(JNIEnv* env, jlong context, List list) {
  return native<jintArray>(env, context, [&](Call& call) -> jintArray {
    uint32_t count = 0;
    LibraryMemory<RvOid> ids;
    if (!call.ok(list(call.context, &count, ids.out()))) return nullptr;
    return new_id_array(env, ids.get(), count);
  });
}

// The elements of a Java int[] of ids, for as long as this lives. Nothing is written back unless
// keep_changes() is called.
class PinnedIds {
 public:
  PinnedIds(JNIEnv* env, jintArray array);
  PinnedIds(const PinnedIds&) = delete;
  PinnedIds& operator=(const PinnedIds&) = delete;
  ~PinnedIds();

  // Null for a null array, or when the elements cannot be had (Java's exception is then pending).
  RvOid* get() const { return reinterpret_cast<RvOid*>(elements_); }
  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void keep_changes() { mode_ = 0; }

 private:
  JNIEnv* env_;
  jintArray array_;
  jint* elements_ = nullptr;
  uint32_t size_ = 0;
  jint mode_ = JNI_ABORT;
};

}  // namespace rv::java
