/*
 * Works out where things are: the configuration and log directories, a database's files, and the
 * place that a datafile path really means. Directories come from their own variable or else from
 * RAVONEL_HOME, and datafile paths may contain $VARIABLE parts, which are expanded here.
 */
#include <fmt/core.h>

#include <algorithm>
#include <cstdio>

#include "platform/file.h"
#include "runtime/config.h"
#include "runtime/environment.h"
#include "runtime/partition.h"
#include "runtime/text.h"

namespace rv {
namespace {

std::string directory_from(const std::string& variable, std::string_view under_home) {
  // The specific variable wins; the home directory is the fallback, and with neither the result is
  // empty.
  if (const auto directory = rvs_getenv_registry(variable)) return *directory;
  const auto home = rvs_getenv_registry("RAVONEL_HOME");
  return home ? fmt::format("{}/{}", *home, under_home) : "";
}

bool is_variable_character(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }

// Reduces a path to one spelling for comparison: variables are expanded, a partition becomes its
// device, and the result is resolved. A path with an unset variable is used as written. The empty
// path stays empty, so a missing mirror equals only another missing one.
std::string place_of(std::string_view path) {
  if (path.empty()) return {};
  const std::string expanded = cfg_expand_siloname(path).value_or(std::string(path));
  std::string device;
  // Without a readable devices file a partition is known by its own name alone.
  if (failed(cfg_partition_device(expanded, device))) {
    return fmt::format(R"(\\.\{}:)", partition_drive(expanded));
  }
  return resolved_path(device);
}

}  // namespace

bool cfg_define_env_config() {
  if (!rvs_getenv_registry("RAVONEL_HOME")) {
    std::fputs("RAVONEL_HOME is undefined\n", stderr);
    return false;
  }
  // Fixes the directories in the environment. One that is already set is written back unchanged.
  return succeeded(rvs_setenv("RAVONEL_CFG", cfg_config_directory())) &&
         succeeded(rvs_setenv("RAVONEL_LOG", cfg_log_directory()));
}

std::string cfg_config_directory() { return directory_from("RAVONEL_CFG", "config"); }
std::string cfg_log_directory() { return directory_from("RAVONEL_LOG", "log"); }

std::string cfg_get_filepath(std::string_view name, std::string_view extension) {
  return fmt::format("{}/{}.{}", cfg_config_directory(), name, extension);
}

std::string cfg_get_config_filename(std::string_view database) {
  return cfg_get_filepath(database, "cfg");
}

std::string cfg_stored_database_name(std::string_view database) {
  const std::string file = fmt::format("{}.cfg", database);
  std::vector<std::string> names;
  (void)list_directory(cfg_config_directory(), names);
  // An exact match comes first, so names that differ only in case stay distinct. If the directory
  // cannot be listed, the name is returned as given.
  if (std::ranges::count(names, file) > 0) return std::string(database);
  for (const std::string& name : names) {
    // The two names have equal length, so the cut drops ".cfg": SALES with a file Sales.cfg gives
    // Sales.
    if (equal_ignoring_case(name, file)) return name.substr(0, database.size());
  }
  return std::string(database);
}

std::string cfg_datafile_file(std::string_view database, std::string_view location) {
  // A partition is the datafile itself; a directory gets the file name added, so /data and db give
  // /data/db.dat.
  if (is_raw_partition(location)) return std::string(location);
  std::string path = cfg_expand_siloname(location).value_or(std::string(location));
  if (!path.ends_with('/')) path += '/';
  return path.append(database).append(".dat");
}

std::optional<std::string> cfg_expand_siloname(std::string_view name) {
  std::string expanded;
  for (size_t dollar; (dollar = name.find('$')) != std::string_view::npos;) {
    expanded += name.substr(0, dollar);
    name.remove_prefix(dollar + 1);
    // Takes the longest run of letters, digits and underscores after the dollar. An empty run
    // keeps the dollar as text. The value that is put in is not searched again, so a dollar inside
    // it stays.
    const std::string variable(name.begin(), std::ranges::find_if_not(name, is_variable_character));
    const auto value = variable.empty() ? "$" : rvs_getenv_registry(variable);
    if (!value) return std::nullopt;
    expanded += *value;
    name.remove_prefix(variable.size());
  }
  return expanded += name;
}

bool cfg_same_silo_path(std::string_view a, std::string_view b) {
  return place_of(a) == place_of(b);
}

}  // namespace rv
