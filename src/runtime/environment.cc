#include "runtime/environment.h"

#include "platform/system.h"
#include "runtime/files.h"
#include "runtime/text.h"

namespace rv {
namespace {

std::optional<std::string> variable(const std::string& name) {
  auto value = get_environment_variable(name);
  return value && !value->empty() ? value : std::nullopt;
}

std::optional<std::string> setting(std::string_view name) {
  std::string settings;
  if (failed(ft_readfile(rvs_settings_path(), ReadMode::kText, settings))) return std::nullopt;
  for (const std::string_view line : split(settings, '\n')) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || aoctrim(line.substr(0, equals)) != name) continue;
    const std::string_view value = aoctrim(line.substr(equals + 1));
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> rvs_getenv_registry(const std::string& name) {
  auto value = variable(name);
  return value ? value : setting(name);
}

sts_status rvs_setenv(const std::string& name, const std::string& value) {
  return set_environment_variable(name, value) ? sts::ss::ABORT : sts::OK;
}

std::string rvs_settings_path() {
  return variable("RAVONEL_SETTINGS")
      .value_or(std::string(kSystemConfigDirectory) + "/ravonel/settings");
}

std::optional<std::string> getinJreRegistryKey(const std::string& name) {
  const auto home = rvs_getenv_registry("JAVA_HOME");
  if (home && name == "JavaHome") return home;
  if (home && name == "RuntimeLib") return *home + "/lib/server/libjvm.so";
  return std::nullopt;
}

}  // namespace rv
