/*
 * Keeps the state that the natives share for the whole process and turns client failures and
 * strings into Java ones. Loading the library fills the class cache before a native can run, and a
 * failed load or an unload empties it again. A separate set, guarded by a mutex, holds the live
 * contexts, and a Call resolves the number Java passes against it. A failing status then goes
 * through Call to an exception built from the cached constructors, with its text made by
 * new_string.
 */
#include "bindings/java/frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bindings/java/utf.h"

namespace rv::java {
namespace {

// Serves both to ask for the environment and as the answer of JNI_OnLoad, so the two cannot
// disagree.
constexpr jint kJniVersion = JNI_VERSION_1_8;

ClassCache cache;

// The member pointer names the cache slot a row belongs to, so that one loop can fill the entries
// and another can clear them.
struct CacheRow {
  CachedClass ClassCache::*slot;
  const char* name;
  const char* constructor;
  const char* value_name;  // null for a class without one
  const char* value_signature;
  const char* constructor_error;  // the message when the constructor is missing, if not the usual
};

constexpr CacheRow kRows[] = {
    {&ClassCache::boolean, "java/lang/Boolean", "(Z)V", "booleanValue", "()Z", nullptr},
    {&ClassCache::byte, "java/lang/Byte", "(B)V", "byteValue", "()B", nullptr},
    {&ClassCache::character, "java/lang/Character", "(C)V", "charValue", "()C", nullptr},
    {&ClassCache::short_, "java/lang/Short", "(S)V", "shortValue", "()S", nullptr},
    {&ClassCache::integer, "java/lang/Integer", "(I)V", "intValue", "()I", nullptr},
    {&ClassCache::long_, "java/lang/Long", "(J)V", "longValue", "()J", nullptr},
    {&ClassCache::float_, "java/lang/Float", "(F)V", "floatValue", "()F", nullptr},
    {&ClassCache::double_, "java/lang/Double", "(D)V", "doubleValue", "()D", nullptr},
    {&ClassCache::string, "java/lang/String", "([C)V", "toCharArray", "()[C", nullptr},
    {&ClassCache::exception, "com/ravonel/RvException", "(ILjava/lang/String;)V", nullptr, nullptr,
     "Error:Constructor not found:RvException(int,String)\n"},
    {&ClassCache::sql_exception, "com/ravonel/sql/RvSQLException", "(ILjava/lang/String;)V",
     nullptr, nullptr, "Error:Constructor not found:RvSQLException(int,String)\n"},
};

constexpr std::pair<jclass ClassCache::*, const char*> kArrayRows[] = {
    {&ClassCache::boolean_array, "[Z"}, {&ClassCache::byte_array, "[B"},
    {&ClassCache::short_array, "[S"},   {&ClassCache::int_array, "[I"},
    {&ClassCache::long_array, "[J"},    {&ClassCache::float_array, "[F"},
    {&ClassCache::double_array, "[D"},  {&ClassCache::string_array, "[Ljava/lang/String;"},
};

// A local reference ends when the native call returns, so the cache needs a global one, which also
// keeps the class loaded and its method IDs valid. The pending exception is cleared because
// further JNI lookups may not run with one; the message on stderr takes its place.
jclass global_class(JNIEnv* env, const char* name) {
  const jclass local = env->FindClass(name);
  if (!local) {
    env->ExceptionClear();
    std::fprintf(stderr, "Error:Class not found:%s\n", name);
    return nullptr;
  }
  const auto global = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  return global;
}

// The class must come first, since both method IDs are looked up on it. On false the entry may
// already own its global reference, which clear() gives back.
bool fill(JNIEnv* env, const CacheRow& row) {
  CachedClass& entry = cache.*row.slot;
  if (!(entry.cls = global_class(env, row.name))) return false;
  if (!(entry.constructor = env->GetMethodID(entry.cls, "<init>", row.constructor))) {
    env->ExceptionClear();
    if (row.constructor_error) {
      std::fputs(row.constructor_error, stderr);
    } else {
      std::fprintf(stderr, "Error:Constructor not found:%s:%s\n", row.name, row.constructor);
    }
    return false;
  }
  if (row.value_name &&
      !(entry.value = env->GetMethodID(entry.cls, row.value_name, row.value_signature))) {
    env->ExceptionClear();
    std::fprintf(stderr, "Error:Method not found:%s:%s\n", row.name, row.value_signature);
    return false;
  }
  return true;
}

// Copes with a half-filled cache and with a second call, since it skips null slots and nulls each
// one it releases. Method IDs are not references and need no release.
void clear(JNIEnv* env) {
  for (const CacheRow& row : kRows) {
    if (jclass& cls = (cache.*row.slot).cls) env->DeleteGlobalRef(std::exchange(cls, nullptr));
  }
  for (const auto& [slot, name] : kArrayRows) {
    if (jclass& cls = cache.*slot) env->DeleteGlobalRef(std::exchange(cls, nullptr));
  }
}

// Null when the calling thread is not attached to the virtual machine or the version is not
// supported.
JNIEnv* environment_of(JavaVM* vm) {
  void* env = nullptr;
  return vm->GetEnv(&env, kJniVersion) == JNI_OK ? static_cast<JNIEnv*>(env) : nullptr;
}

std::mutex contexts_mutex;
// The set lives on the heap and is not destroyed at exit, so a thread still running then finds it
// intact. Callers hold contexts_mutex while they use it.
std::unordered_set<RvContext>& live_contexts() {
  static auto* contexts = new std::unordered_set<RvContext>;
  return *contexts;
}

}  // namespace

const ClassCache& rvj_class_cache() { return cache; }

void remember_context(RvContext context) {
  const std::scoped_lock lock(contexts_mutex);
  live_contexts().insert(context);
}

void forget_context(RvContext context) {
  const std::scoped_lock lock(contexts_mutex);
  live_contexts().erase(context);
}

// The number is only compared with the set's keys and not dereferenced, so an arbitrary value can
// be looked up.
RvContext known_context(jlong value) {
  const auto context = reinterpret_cast<RvContext>(static_cast<intptr_t>(value));
  const std::scoped_lock lock(contexts_mutex);
  return live_contexts().contains(context) ? context : nullptr;
}

bool Call::ok(sts_status status) {
  if (succeeded(status)) return true;
  throw_exception(status, RvCtxError(context));
  return false;
}

bool Call::fail(sts_status status, std::string_view text) {
  // The record holds at most kMaxMessageLength bytes and a NUL.
  const std::string_view kept = utf8_prefix(text, kMaxMessageLength);
  char* const record = RvCtxError(context);
  std::memcpy(record, kept.data(), kept.size());
  record[kept.size()] = '\0';
  // Throws the shortened text, so the Java message and the error record agree.
  throw_exception(status, kept);
  return false;
}

void Call::throw_exception(sts_status status, std::string_view text) {
  // A second exception would replace the first, which tells more.
  if (env->ExceptionCheck()) return;
  const CachedClass& cls = thrown_ == Thrown::kException ? cache.exception : cache.sql_exception;
  const jstring message = new_string(env, text);
  // When the message cannot be made, Java's own exception is already pending and reaches the
  // caller instead.
  if (!message) return;
  const auto exception = static_cast<jthrowable>(
      env->NewObject(cls.cls, cls.constructor, static_cast<jint>(status), message));
  if (exception) env->Throw(exception);
  // DeleteLocalRef is among the few JNI calls allowed while an exception is pending, so it may
  // follow Throw.
  env->DeleteLocalRef(message);
  if (exception) env->DeleteLocalRef(exception);
}

// Copies the units into a buffer of its own, which leaves nothing to release. It also avoids JNI's
// modified UTF-8, which writes U+0000 as two bytes and a supplementary character as six.
std::optional<std::u16string> java_units(JNIEnv* env, jstring string) {
  if (!string) return std::nullopt;
  std::u16string units(static_cast<size_t>(env->GetStringLength(string)), u'\0');
  env->GetStringRegion(string, 0, static_cast<jsize>(units.size()),
                       reinterpret_cast<jchar*>(units.data()));
  return units;
}

// The limit is applied before the conversion and counts UTF-16 units, so the UTF-8 may be longer:
// 257 euro signs become 771 bytes.
rvj_string::rvj_string(JNIEnv* env, jstring string, size_t limit) {
  if (const auto units = java_units(env, string)) {
    text_ = utf8_from_utf16(utf16_prefix(*units, limit));
  }
}

rvj_string16::rvj_string16(JNIEnv* env, jstring string, size_t limit) {
  if (auto units = java_units(env, string)) {
    units->resize(utf16_prefix(*units, limit).size());
    text_ = std::move(units);
  }
}

jstring new_string(JNIEnv* env, std::u16string_view units) {
  return env->NewString(reinterpret_cast<const jchar*>(units.data()),
                        static_cast<jsize>(units.size()));
}

jstring new_string(JNIEnv* env, std::string_view utf8) {
  // The converted temporary lives until the end of the full expression, so the view stays valid
  // during the call.
  return new_string(env, std::u16string_view(utf16_from_utf8(utf8)));
}

jstring new_string(JNIEnv* env, const char* utf8) {
  return utf8 ? new_string(env, std::string_view(utf8)) : nullptr;
}

// A count of 0 gives an empty array, not null, and ids is not read. An id above 2147483647 shows
// as a negative int in Java and casts back to the same id.
jintArray new_id_array(JNIEnv* env, const RvOid* ids, uint32_t count) {
  const jintArray array = env->NewIntArray(static_cast<jsize>(count));
  if (array && count > 0) {
    env->SetIntArrayRegion(array, 0, static_cast<jsize>(count), reinterpret_cast<const jint*>(ids));
  }
  return array;
}

PinnedIds::PinnedIds(JNIEnv* env, jintArray array) : env_(env), array_(array) {
  if (!array) return;
  size_ = static_cast<uint32_t>(env->GetArrayLength(array));
  elements_ = env->GetIntArrayElements(array, nullptr);
  // Keeps size() at 0 whenever get() is null, so a loop over the ids does not touch a null
  // pointer.
  if (!elements_) size_ = 0;
}

PinnedIds::~PinnedIds() {
  // JNI_ABORT frees the elements without copying them back; mode 0 copies them and then frees
  // them.
  if (elements_) env_->ReleaseIntArrayElements(array_, elements_, mode_);
}

}  // namespace rv::java

using rv::java::cache;

// JNI_ERR makes the library fail to load. The natives can therefore use the cache without checking
// its entries for null.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  JNIEnv* const env = rv::java::environment_of(vm);
  if (!env) return JNI_ERR;
  // The rows filled before the failing one already hold global references, which must be released
  // here.
  const auto fails = [&] {
    rv::java::clear(env);
    return JNI_ERR;
  };
  for (const rv::java::CacheRow& row : rv::java::kRows) {
    if (!rv::java::fill(env, row)) return fails();
  }
  for (const auto& [slot, name] : rv::java::kArrayRows) {
    if (!(cache.*slot = rv::java::global_class(env, name))) return fails();
  }
  return rv::java::kJniVersion;
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void*) {
  if (JNIEnv* const env = rv::java::environment_of(vm)) rv::java::clear(env);
}
