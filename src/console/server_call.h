// What the natives that ask a running server share: a connection for each request, failures thrown
// as RvDBAException, and the Java objects made of the answers.

#pragma once

#include <jni.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "console/frame.h"
#include "rpc/calls/operator.h"

namespace rv::console {

// Runs `request` on a new connection to the database and closes it again (a lost one is only
// dropped). A failure of either is thrown unless it is one of `answers`; the status comes back so
// that a native can map the statuses that it takes as answers.
sts_status with_server(JNIEnv* env, jstring database, const Endpoint& endpoint,
                       const std::function<sts_status(rvs_connection*)>& request,
                       std::initializer_list<sts_status> answers = {});

// As with_server; after a successful request, also waits for the server's administrative operation
// that it started to end.
sts_status with_server_operation(JNIEnv* env, jstring database, bool wait, AdmOperation operation,
                                 const std::function<sts_status(rvs_connection*)>& request);

// Null, with Java's exception pending, when the object cannot be made.
template <class... Args>
jobject make_object(JNIEnv* env, Bound tag, Args... args) {
  const BoundClass& info = bound(tag);
  return env->NewObject(info.cls, info.constructor, args...);
}

// The array of the bound class with an element made of each item; null, with Java's exception
// pending, when one cannot be made.
template <class Items, class Make>
jobjectArray object_array(JNIEnv* env, Bound tag, const Items& items, Make make) {
  const auto size = static_cast<jsize>(std::size(items));
  const jobjectArray array = env->NewObjectArray(size, bound(tag).cls, nullptr);
  jsize i = 0;
  for (auto item = std::begin(items); array && item != std::end(items); ++item, ++i) {
    const jobject element = make(*item);
    if (!element) return nullptr;
    env->SetObjectArrayElement(array, i, element);
    env->DeleteLocalRef(element);
  }
  return array;
}

// A Java string array of the texts; null, with Java's exception pending, when one cannot be made.
jobjectArray string_array(JNIEnv* env, const std::vector<std::string>& texts);

// The name of a datafile's state, or of its mirror's.
const char* dba_datafile_state_name(uint32_t state);

// Local references to strings, deleted with this.
class LocalStrings {
 public:
  explicit LocalStrings(JNIEnv* env) : env_(env) {}
  LocalStrings(const LocalStrings&) = delete;
  LocalStrings& operator=(const LocalStrings&) = delete;
  ~LocalStrings();

  // False, with Java's exception pending, once a string could not be made.
  bool ok() const { return ok_; }
  // Null for nothing, and after a failure.
  jstring operator()(const std::optional<std::string>& text);

 private:
  JNIEnv* env_;
  std::vector<jstring> made_;
  bool ok_ = true;
};

}  // namespace rv::console
