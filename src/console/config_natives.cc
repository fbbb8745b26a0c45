// The natives that read and change a database's configuration file, and copy, rename or remove a
// whole database on this host. They open no connection.

#include <array>
#include <optional>

#include "com_ravonel_dba_cmd_RvDBANative.h"
#include "console/database_files.h"
#include "console/frame.h"
#include "console/server_call.h"
#include "runtime/config.h"
#include "runtime/text.h"

namespace rv::console {
namespace {

enum class Kind { kFlag, kNumber, kFirstPort, kLastPort };

struct ConfigField {
  const char* key;
  Kind kind;
};

// The arguments of RvDBAConfigInfo after `valid`, in its order.
constexpr std::array<ConfigField, 23> kConfigFields = {{
    {"PAGESIZ", Kind::kNumber},         {"CACHESIZ", Kind::kNumber},
    {"SECURITY", Kind::kFlag},          {"MEMORYTRANS", Kind::kFlag},
    {"AUTOEXTEND", Kind::kFlag},        {"AUTOCOLLECT", Kind::kFlag},
    {"AUTORESTART", Kind::kFlag},       {"DATINMEMORY", Kind::kFlag},
    {"DATIODIRECT", Kind::kFlag},       {"MAXSRVLOGFILES", Kind::kNumber},
    {"MAXBKPLOGFILES", Kind::kNumber},  {"PORTS", Kind::kFirstPort},
    {"PORTS", Kind::kLastPort},         {"MAXSQLDOP", Kind::kNumber},
    {"MAXSQLTHRDPOOL", Kind::kNumber},  {"DATEXTENDSIZ", Kind::kNumber},
    {"DATFULLINIT", Kind::kFlag},       {"DATINITSIZ", Kind::kNumber},
    {"AUTOCOLLECTFREQ", Kind::kNumber}, {"OBJTABLESIZ", Kind::kNumber},
    {"OBJTABCLRFREQ", Kind::kNumber},   {"OBJTABCLRLEVEL", Kind::kNumber},
    {"TCPKEEPALIVE", Kind::kFlag},
}};

// A value as its field of RvDBAConfigInfo takes it.
jvalue field_value(const ConfigField& field, int64_t value) {
  jvalue converted{};
  if (field.kind == Kind::kFlag) {
    converted.z = value != 0 ? JNI_TRUE : JNI_FALSE;
  } else {
    converted.i = static_cast<jint>(value);
  }
  return converted;
}

// Of the configuration, of the key table's defaults without one; all 0 and not valid for
// nothing.
jobject new_config_info(JNIEnv* env, const cfg_table* config, bool valid) {
  std::array<jvalue, kConfigFields.size() + 1> arguments{};
  arguments[0].z = valid ? JNI_TRUE : JNI_FALSE;
  for (size_t i = 0; i < kConfigFields.size(); ++i) {
    const ConfigField& field = kConfigFields[i];
    int64_t value = 0;
    if (field.kind == Kind::kFirstPort || field.kind == Kind::kLastPort) {
      const cfg_range range = config ? cfg_get_config_rgvalue(*config, field.key) : cfg_range();
      value = field.kind == Kind::kFirstPort ? range.first : range.last;
    } else if (config) {
      value = cfg_get_config_ivalue(*config, field.key);
    } else if (valid) {
      value = cfg_get_default_ivalue(field.key).value_or(0);
    }
    arguments[i + 1] = field_value(field, value);
  }
  const BoundClass& info = bound(Bound::kConfigInfo);
  return env->NewObjectA(info.cls, info.constructor, arguments.data());
}

// A database name of the console, checked; thrown when it is not one.
class CheckedName {
 public:
  CheckedName(JNIEnv* env, jstring database) : text_(env, database) {
    const sts_status status = dba_check_database_name(text_.get());
    if (failed(status)) dba_throw_status(env, status);
    ok_ = succeeded(status);
  }
  bool ok() const { return ok_; }
  std::string_view get() const { return text_.get(); }

 private:
  JavaString text_;
  bool ok_ = false;
};

// A key's text; SS-F-INSFARG is thrown for none.
std::optional<std::string> key_text(JNIEnv* env, jstring key) {
  const JavaString text(env, key);
  if (!text.get()) dba_throw_status(env, sts::ss::INSFARG);
  return text.value();
}

// Throws a failure; whether it was one.
bool thrown(JNIEnv* env, sts_status status) {
  if (failed(status)) dba_throw_status(env, status);
  return failed(status);
}

// The unit letters of a datafile size as the configuration reads them; any other is KB.
char size_unit(jbyte letter) {
  const char unit = ascii_upper(static_cast<char>(letter));
  return std::string_view("GMPT").find(unit) == std::string_view::npos ? 'K' : unit;
}

jobject new_configured_silo(JNIEnv* env, int number, const cfg_silo& silo) {
  LocalStrings strings(env);
  const auto unless_empty = [](const std::string& text) {
    return text.empty() ? std::nullopt : std::optional(text);
  };
  const jstring path = strings(unless_empty(silo.path));
  const jstring mirror = strings(unless_empty(silo.mirror_path));
  if (!strings.ok()) return nullptr;
  return make_object(env, Bound::kSiloInfo, static_cast<jint>(number), path, mirror,
                     static_cast<jlong>(silo.size_kb), jlong{0}, jlong{0}, jstring{nullptr},
                     jstring{nullptr}, JNI_FALSE, jint{0}, jlong{0}, jlong{0});
}

// A copy or a rename, of `procedure`: true once it is done.
jboolean copy_native(JNIEnv* env, jstring source, jstring target,
                     sts_status (*procedure)(std::string_view, std::string_view)) {
  const CheckedName from(env, source);
  if (!from.ok()) return JNI_FALSE;
  const JavaString to(env, target);
  if (!to.get()) {
    dba_throw_status(env, sts::ss::INSFARG);
    return JNI_FALSE;
  }
  return thrown(env, procedure(from.get(), to.get())) ? JNI_FALSE : JNI_TRUE;
}

}  // namespace
}  // namespace rv::console

using namespace rv::console;
using rv::cfg_table;
using rv::sts_status;
namespace sts = rv::sts;

DBA_NATIVE(jobject, getDefaultDatabaseConfigInfo) { return new_config_info(env, nullptr, true); }

DBA_NATIVE(jobject, getDatabaseConfigInfo, jstring database) {
  const CheckedName name(env, database);
  if (!name.ok()) return nullptr;
  cfg_table config;
  if (rv::failed(rv::cfg_read_config_file(config, rv::cfg_stored_database_name(name.get())))) {
    return new_config_info(env, nullptr, false);
  }
  return new_config_info(env, &config, true);
}

DBA_NATIVE(jint, getConfigIntValue, jstring database, jstring key) {
  const CheckedName name(env, database);
  if (!name.ok()) return 0;
  const std::optional<std::string> setting = key_text(env, key);
  if (!setting) return 0;
  cfg_table config;
  if (thrown(env, rv::cfg_read_config_file(config, rv::cfg_stored_database_name(name.get())))) {
    return 0;
  }
  return static_cast<jint>(rv::cfg_get_config_ivalue(config, *setting));
}

DBA_NATIVE(jint, getConfigDefaultIntValue, jstring key) {
  const std::optional<std::string> setting = key_text(env, key);
  if (!setting) return -1;
  return static_cast<jint>(rv::cfg_get_default_ivalue(*setting).value_or(-1));
}

DBA_NATIVE(void, setConfigIntValue, jstring database, jstring key, jint value) {
  const CheckedName name(env, database);
  if (!name.ok()) return;
  const std::optional<std::string> setting = key_text(env, key);
  if (!setting) return;
  thrown(env, rv::cfg_setconfig_ivalue(rv::cfg_stored_database_name(name.get()), *setting, value));
}

DBA_NATIVE(jobjectArray, getConfigIntRangeValues, jstring database, jstring key) {
  const CheckedName name(env, database);
  if (!name.ok()) return nullptr;
  const std::optional<std::string> setting = key_text(env, key);
  if (!setting) return nullptr;
  cfg_table config;
  if (thrown(env, rv::cfg_read_config_file(config, rv::cfg_stored_database_name(name.get())))) {
    return nullptr;
  }
  const rv::cfg_range range = rv::cfg_get_config_rgvalue(config, *setting);
  const std::array<int64_t, 2> ends = {range.first, range.last};
  return object_array(env, Bound::kInteger, ends, [&](int64_t end) {
    return make_object(env, Bound::kInteger, static_cast<jint>(end));
  });
}

DBA_NATIVE(void, setConfigIntRangeValues, jstring database, jstring key, jint first, jint second) {
  const CheckedName name(env, database);
  if (!name.ok()) return;
  const std::optional<std::string> setting = key_text(env, key);
  if (!setting) return;
  thrown(env, rv::cfg_setconfig_rgvalues(rv::cfg_stored_database_name(name.get()), *setting, first,
                                         second));
}

DBA_NATIVE(jobjectArray, getConfigDataFileList, jstring database) {
  const CheckedName name(env, database);
  if (!name.ok()) return nullptr;
  cfg_table config;
  if (rv::failed(rv::cfg_read_config_file(config, rv::cfg_stored_database_name(name.get())))) {
    return nullptr;
  }
  int number = 0;
  return object_array(env, Bound::kSiloInfo, config.silos, [&](const rv::cfg_silo& silo) {
    return new_configured_silo(env, ++number, silo);
  });
}

DBA_NATIVE(jint, getConfigDataFilesCount, jstring database) {
  const CheckedName name(env, database);
  if (!name.ok()) return 0;
  int count = 0;
  return thrown(env, dba_count_config_datafiles(name.get(), count)) ? 0 : count;
}

DBA_NATIVE(jboolean, setConfigDataFile, jstring database, jstring path, jstring mirror_path,
           jint size, jbyte unit) {
  const CheckedName name(env, database);
  if (!name.ok()) return JNI_FALSE;
  const JavaString location(env, path), mirror(env, mirror_path);
  if (!location.get()) {
    dba_throw_status(env, sts::ss::INSFARG);
    return JNI_FALSE;
  }
  const sts_status status =
      rv::cfg_setconfig_silo(rv::cfg_stored_database_name(name.get()), location.get(),
                             mirror.get() ? mirror.get() : "", size, size_unit(unit));
  return thrown(env, status) ? JNI_FALSE : JNI_TRUE;
}

DBA_NATIVE(jboolean, unsetConfigDataFile, jstring database, jstring path) {
  const CheckedName name(env, database);
  if (!name.ok()) return JNI_FALSE;
  const JavaString location(env, path);
  if (!location.get()) {
    dba_throw_status(env, sts::ss::INSFARG);
    return JNI_FALSE;
  }
  const sts_status status =
      rv::cfg_unsetconfig_silo(rv::cfg_stored_database_name(name.get()), location.get());
  return thrown(env, status) ? JNI_FALSE : JNI_TRUE;
}

DBA_NATIVE(jboolean, copyDatabaseConfigFile, jstring source, jstring target) {
  return copy_native(env, source, target, dba_copy_database);
}

DBA_NATIVE(jboolean, renameDatabaseConfigFile, jstring source, jstring target) {
  return copy_native(env, source, target, dba_rename_database);
}

DBA_NATIVE(jboolean, removeDatabaseConfigFile, jstring database) {
  const CheckedName name(env, database);
  if (!name.ok()) return JNI_TRUE;
  thrown(env, dba_remove_database_files(name.get()));
  return JNI_TRUE;
}
