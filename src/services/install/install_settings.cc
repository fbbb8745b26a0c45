#include "install_settings.h"

#include <cstdio>
#include <filesystem>

#include "platform/system.h"
#include "runtime/files.h"
#include "runtime/text.h"

namespace rv {
namespace {

void say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// The file in which the installation records the Java runtime's home for its scripts.
std::string jre_path_file(const std::string& home) { return home + "/log/jrepath.txt"; }

// Returns false when the old file could not be removed or the new one not written.
bool record_java_home(const std::string& home, const std::optional<std::string>& java_home) {
  const std::string file = jre_path_file(home);
  bool written = true;
  if (ft_filexists(file) && failed(ft_deletefile(file))) {
    say(sts_format("Unable to remove %s\n", file));
    written = false;
  }
  if (java_home) {
    // The installation makes its log directory; one that has lost it gets it again, but not a
    // home that is not there.
    const std::string log = std::string(ft_getpathname(file));
    sts_status status = sts::OK;
    if (ft_isadirectory(home) && !ft_isadirectory(log)) {
      status = rvs_create_directory(log);
    }
    if (succeeded(status)) status = ft_replacefile(file, *java_home);
    if (failed(status)) {
      say(sts_format("Unable to write %s: %s\n", file, sts_msg(status)));
      written = false;
    }
  }
  return written;
}

}  // namespace

std::optional<std::string> envsetup_find_java_home(const std::string& path) {
  std::optional<std::string> home = get_environment_variable("JAVA_HOME");
  if (home && home->empty()) home.reset();
  if (!home) {
    say("JRE not installed\n");
    home = rvs_java_home_on_path(path);
    if (!home) {
      say("JDK not installed\n");
      return std::nullopt;
    }
  }
  say(sts_format("%s = \"%s\"\n", "JavaHome", *home));
  say(sts_format("JRE_HOME = \"%s\"\n", *home));
  return home;
}

std::vector<SettingValue> envsetup_settings(const std::string& home,
                                            const std::optional<std::string>& java_home) {
  const std::string java = java_home.value_or(home + "/java/jre");
  return {{"RAVONEL_HOME", home},
          {"RAVONEL_CFG", home + "/config"},
          {"RAVONEL_LOG", home + "/log"},
          {"RAVONEL_PORTMON_ADDR", "tcp-7421"},
          {"RAVONEL_SMLISTENER_ADDR", "7412"},
          {"RAVONEL_DLL_PATH", home + "/bin:" + java + "/bin:" + java + "/lib/server"}};
}

int envsetup_main(const std::string& home) {
  const std::optional<std::string> java_home =
      envsetup_find_java_home(get_environment_variable("PATH").value_or(""));
  bool complete = record_java_home(home, java_home);

  const std::vector<SettingValue> settings = envsetup_settings(home, java_home);
  if (const sts_status status = rvs_setsettings(settings); failed(status)) {
    for (const auto& [name, value] : settings) {
      say(sts_format("Warning: cannot set registry key for %s (%ld) %s\n", name, status,
                     sts_msg(status)));
    }
    complete = false;
  } else {
    for (const auto& [name, value] : settings) say(sts_format("%s = \"%s\"\n", name, value));
  }
  return complete && java_home ? 0 : 1;
}

int envclean_main(const std::vector<std::string>& arguments) {
  // Removing the machine's settings cannot be undone, so a word that is no number, such as a
  // request for help, removes nothing.
  const auto is_number = [](const std::string& text) {
    const size_t digits = text.find_first_not_of("+-") == 1 ? 1 : 0;
    return text.empty() || (text.size() > digits &&
                            text.find_first_not_of("0123456789", digits) == std::string::npos);
  };
  if (arguments.size() > 1 || (arguments.size() == 1 && !is_number(arguments[0]))) {
    say("Usage: rv_envclean [1]\n"
        "  Removes the machine-wide settings of the installation; with 1, keeps them.\n");
    const bool asked = arguments.size() == 1 && (arguments[0] == "-h" || arguments[0] == "--help");
    return asked ? 0 : 1;
  }
  // "1" only told running programs that the environment had changed; here they read the settings
  // afresh each time, so there is nothing to tell.
  if (!arguments.empty() && std::atoi(arguments[0].c_str()) == 1) return 0;
  const std::vector<std::string> names(std::begin(kInstallSettingNames),
                                       std::end(kInstallSettingNames));
  if (const sts_status status = rvs_removesettings(names); failed(status)) {
    say(sts_format("Warning: cannot remove the settings of %s (%ld) %s\n", rvs_settings_path(),
                   status, sts_msg(status)));
    return 1;
  }
  return 0;
}

}  // namespace rv
