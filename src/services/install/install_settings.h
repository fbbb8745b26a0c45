// The machine-wide settings that an installation writes for every program of the system, and the
// Java runtime that they name.

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/environment.h"

namespace rv {

// The settings' names, in the order in which they are written.
inline constexpr const char* kInstallSettingNames[] = {"RAVONEL_HOME",
                                                       "RAVONEL_CFG",
                                                       "RAVONEL_LOG",
                                                       "RAVONEL_PORTMON_ADDR",
                                                       "RAVONEL_SMLISTENER_ADDR",
                                                       "RAVONEL_DLL_PATH"};

// The home of the Java runtime: JAVA_HOME, else the installation that the `java` found on `path`
// (':'-separated) belongs to, its links followed. Reports what it finds on standard output.
std::optional<std::string> envsetup_find_java_home(const std::string& path);

// The settings of an installation in `home`. RAVONEL_DLL_PATH is the installation's bin directory
// and then the two directories of the Java runtime, whose last one holds libjvm.so.
std::vector<SettingValue> envsetup_settings(const std::string& home,
                                            const std::optional<std::string>& java_home);

// Both return the program's exit status. rv_envclean removes the settings with no argument, an
// empty one or a number other than 1, keeps them with 1, and gives its usage for anything else.
int envsetup_main(const std::string& home);
int envclean_main(const std::vector<std::string>& arguments);

}  // namespace rv
