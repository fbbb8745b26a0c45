// Environment variables, and the machine-wide settings that stand in for those that are unset.

#pragma once

#include <optional>
#include <string>

#include "runtime/status.h"

namespace rv {

// The variable's value; when it is unset or empty, the setting of that name; else nothing.
std::optional<std::string> rvs_getenv_registry(const std::string& name);

sts_status rvs_setenv(const std::string& name, const std::string& value);

// The file of NAME=value lines that holds the settings: $RAVONEL_SETTINGS, or the system's.
std::string rvs_settings_path();

// A value of the Java runtime's installation: "JavaHome", or "RuntimeLib" for its JVM library.
std::optional<std::string> getinJreRegistryKey(const std::string& name);

}  // namespace rv
