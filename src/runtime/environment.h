// Environment variables, and the machine-wide settings that stand in for those that are unset.

#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "runtime/status.h"

namespace rv {

// The variable's value; when it is unset or empty, the setting of that name; else nothing.
std::optional<std::string> rvs_getenv_registry(const std::string& name);

sts_status rvs_setenv(const std::string& name, const std::string& value);

// The file of NAME=value lines that holds the settings: $RAVONEL_SETTINGS, or the system's.
std::string rvs_settings_path();

// Settings that name a key of a hierarchy separate its levels with backslashes, as in
// "Classes\CLSID\{...}\InprocServer32". Both calls rewrite the file atomically, keep every
// other line as it stands, and fail with the file's status when it cannot be read or replaced.

using SettingValue = std::pair<std::string, std::string>;

// Gives each name its value: in place where the name is set already, else at the end.
sts_status rvs_setsettings(std::span<const SettingValue> values);

// Removes each key with every setting below it: the name itself and the names that begin with it
// and a backslash.
sts_status rvs_removesettings(std::span<const std::string> keys);

// The home of the Java runtime that the `java` found on `path` (':'-separated) belongs to, its
// links followed.
std::optional<std::string> rvs_java_home_on_path(const std::string& path);

// A value of the Java runtime's installation: "JavaHome", or "RuntimeLib" for its JVM library. The
// installation is JAVA_HOME's, else that of the `java` on PATH, as the installation helper finds
// it.
std::optional<std::string> getinJreRegistryKey(const std::string& name);

}  // namespace rv
