#include "console/server_call.h"

#include <algorithm>

namespace rv::console {

sts_status with_server(JNIEnv* env, jstring database, const Endpoint& endpoint,
                       const std::function<sts_status(rvs_connection*)>& request,
                       std::initializer_list<sts_status> answers) {
  const JavaString name(env, database);
  ConnectionPtr connection;
  sts_status status = dba_connect_endpoint(connection, name.get(), endpoint);
  if (succeeded(status)) status = request(connection.get());
  // A lost connection is not closed again.
  if (status == sts::rvs::DISCONNECT) rvs_connection_break(connection.get());
  const bool is_answer = std::find(answers.begin(), answers.end(), status) != answers.end();
  if (failed(status) && !is_answer) dba_throw_status(env, status);
  return status;
}

sts_status with_server_operation(JNIEnv* env, jstring database, bool wait, AdmOperation operation,
                                 const std::function<sts_status(rvs_connection*)>& request) {
  return with_server(env, database, kOperEndpoint, [&](rvs_connection* connection) {
    const sts_status status = request(connection);
    if (failed(status) || !wait) return status;
    return rvs_wait_for_adm_operation_ctx(connection, operation);
  });
}

jobjectArray string_array(JNIEnv* env, const std::vector<std::string>& texts) {
  const jobjectArray array =
      env->NewObjectArray(static_cast<jsize>(texts.size()), bound(Bound::kString).cls, nullptr);
  for (jsize i = 0; array && i < static_cast<jsize>(texts.size()); ++i) {
    const jstring text = env->NewStringUTF(texts[i].c_str());
    if (!text) return nullptr;
    env->SetObjectArrayElement(array, i, text);
    env->DeleteLocalRef(text);
  }
  return array;
}

const char* dba_datafile_state_name(uint32_t state) {
  static constexpr const char* kNames[] = {
      "initializing", "loading", "online",    "backup", "backup",
      "emptying",     "empty",   "extending", "stable", "stable replication",
      "changing",     "backup",  "restore",   "restore"};
  return state < std::size(kNames) ? kNames[state] : "changing";
}

LocalStrings::~LocalStrings() {
  for (const jstring string : made_) env_->DeleteLocalRef(string);
}

jstring LocalStrings::operator()(const std::optional<std::string>& text) {
  if (!ok_ || !text) return nullptr;
  const jstring string = env_->NewStringUTF(text->c_str());
  if (!string) {
    ok_ = false;
    return nullptr;
  }
  made_.push_back(string);
  return string;
}

}  // namespace rv::console
