/*
 * Looks a name up first in the process environment and then in a text file of NAME=value lines,
 * and edits that file. A lookup reads the file anew, so it sees an earlier edit without a cache to
 * refresh. Both editing calls pass a change to one helper, which loads the lines, applies it and
 * replaces the file. The Java lookups build on the same order of sources and turn to PATH last.
 */
#include "runtime/environment.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/system.h"
#include "runtime/files.h"
#include "runtime/text.h"

namespace rv {
namespace {

std::optional<std::string> variable(const std::string& name) {
  auto value = get_environment_variable(name);
  return value && !value->empty() ? value : std::nullopt;
}

// The first line with this name and a nonempty value wins; a line such as "RV_B=" is passed over.
// The value is copied because the views point into the local text.
std::optional<std::string> setting(std::string_view name) {
  std::string settings;
  if (failed(ft_readfile(rvs_settings_path(), ReadMode::kText, settings))) return std::nullopt;
  for (const std::string_view line : split(settings, '\n')) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || aoctrim(line.substr(0, equals)) != name) continue;
    // Just the first '=' separates, so "RV_B=x=y" gives "x=y".
    const std::string_view value = aoctrim(line.substr(equals + 1));
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

// A line without '=' has the empty name, so it matches no nonempty name or key and survives an
// edit.
std::string_view name_of(std::string_view line) {
  const size_t equals = line.find('=');
  return equals == std::string_view::npos ? std::string_view() : aoctrim(line.substr(0, equals));
}

// Reads the lines of the settings file, lets `edit` change them and writes them back.
sts_status edit_settings(const std::function<void(std::vector<std::string>&)>& edit) {
  const std::string path = rvs_settings_path();
  std::string contents;
  // A missing file counts as an empty one, but its directory must exist before the replacement can
  // put a draft there. A file that exists and cannot be read ends the call, or its settings would
  // be lost.
  const sts_status found =
      ft_filexists(path)
          ? ft_readfile(path, ReadMode::kText, contents)
          : rvs_create_directory(std::string(ft_getpathname(path)), DirectoryUse::kMachineSettings);
  if (failed(found)) return found;
  std::vector<std::string> lines;
  for (const std::string_view line : split(contents, '\n')) {
    if (!line.empty()) lines.emplace_back(line);
  }
  edit(lines);
  std::string edited;
  for (const std::string& line : lines) edited += line + '\n';
  return ft_replacefile(path, edited, kReadableFile);
}

}  // namespace

std::optional<std::string> rvs_getenv_registry(const std::string& name) {
  auto value = variable(name);
  return value ? value : setting(name);
}

sts_status rvs_setenv(const std::string& name, const std::string& value) {
  return set_environment_variable(name, value) ? sts::ss::ABORT : sts::OK;
}

// Asks the environment alone: going through rvs_getenv_registry would recurse, since setting()
// needs this path to open the file.
std::string rvs_settings_path() {
  return variable("RAVONEL_SETTINGS")
      .value_or(std::string(kSystemConfigDirectory) + "/ravonel/settings");
}

sts_status rvs_setsettings(std::span<const SettingValue> values) {
  return edit_settings([&](std::vector<std::string>& lines) {
    // Applied in order, so a name given twice ends with its later value.
    for (const auto& [name, value] : values) {
      const std::string line = name + '=' + value;
      auto same = std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& old) { return name_of(old) == name; });
      if (same == lines.end()) {
        lines.push_back(line);
      } else {
        *same = line;
      }
    }
  });
}

sts_status rvs_removesettings(std::span<const std::string> keys) {
  const auto below = [&](std::string_view name) {
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
      // The backslash must follow the key directly: "K" covers "K\A" but not "KA".
      return name == key || (name.starts_with(key) && name.substr(key.size()).starts_with('\\'));
    });
  };
  return edit_settings([&](std::vector<std::string>& lines) {
    std::erase_if(lines, [&](const std::string& line) { return below(name_of(line)); });
  });
}

std::optional<std::string> rvs_java_home_on_path(const std::string& path) {
  for (const std::string_view directory : split(path, ':')) {
    if (directory.empty()) continue;
    std::error_code error;
    const std::filesystem::path java = std::filesystem::path(directory) / "java";
    // Links are resolved before the home is derived: /usr/bin/java may lead to /opt/jdk/bin/java,
    // whose home is /opt/jdk and not /usr.
    const std::filesystem::path target = std::filesystem::canonical(java, error);
    if (error || !std::filesystem::is_regular_file(target, error)) continue;
    // <home>/bin/java
    const std::filesystem::path bin = target.parent_path();
    if (bin.filename() != "bin") continue;
    return bin.parent_path().string();
  }
  return std::nullopt;
}

std::optional<std::string> getinJreRegistryKey(const std::string& name) {
  std::optional<std::string> home = rvs_getenv_registry("JAVA_HOME");
  if (!home || home->empty())
    home = rvs_java_home_on_path(get_environment_variable("PATH").value_or(""));
  if (home && name == "JavaHome") return home;
  if (home && name == "RuntimeLib") return *home + "/lib/server/libjvm.so";
  return std::nullopt;
}

}  // namespace rv
