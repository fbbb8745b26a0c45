// The natives of the login cache and of the installation's directories.

#include "com_ravonel_dba_cmd_RvDBANative.h"
#include "console/frame.h"
#include "runtime/environment.h"

namespace rv::console {
namespace {

jstring setting(JNIEnv* env, const char* name) {
  return new_string(env, rvs_getenv_registry(name));
}

}  // namespace
}  // namespace rv::console

using namespace rv::console;

DBA_NATIVE(jboolean, bind) { return dba_bind(env) ? JNI_TRUE : JNI_FALSE; }

DBA_NATIVE(void, cacheDatabaseLoginInfo, jstring qualified_name, jstring login, jstring password) {
  const JavaString name(env, qualified_name), user(env, login), secret(env, password);
  if (!name.get()) return dba_throw_status(env, rv::sts::ss::INSFARG);
  const rv::sts_status status = dba_login_cache().put(name.get(), user.get(), secret.get());
  if (rv::failed(status)) dba_throw_status(env, status);
}

DBA_NATIVE(void, clearCachedDatabaseLoginInfo, jstring qualified_name) {
  const JavaString name(env, qualified_name);
  if (name.get()) dba_login_cache().remove(name.get());
}

DBA_NATIVE(jstring, getenvRavonelHomeDir) { return setting(env, "RAVONEL_HOME"); }
DBA_NATIVE(jstring, getenvRavonelCfgDir) { return setting(env, "RAVONEL_CFG"); }
DBA_NATIVE(jstring, getenvRavonelLogDir) { return setting(env, "RAVONEL_LOG"); }

DBA_NATIVE(void, setenvRavonelDir, jstring name, jstring value) {
  const JavaString variable(env, name), text(env, value);
  if (variable.get() && text.get()) rv::rvs_setenv(variable.get(), text.get());
}

// The directories of the libraries are the launcher's to set before the library is loaded.
DBA_NATIVE(void, setenvPathDir) {}
