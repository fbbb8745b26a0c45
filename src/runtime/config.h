// A database's configuration file: "KEY: value" lines and '#' comments, in
// $RAVONEL_CFG/<database>.cfg.

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/status.h"

namespace rv {

// One row of the key table.
struct cfg_key {
  enum class Type { kString = 1, kInteger, kReal, kFlag, kRange };
  enum class Unit { kNone, kKilobytes, kMegabytes, kPages };
  enum class Source { kFile = 1, kEnvironment };

  std::string_view name;
  Type type;
  std::string_view default_value;  // always allowed, even outside the limits
  std::optional<int64_t> minimum;
  std::optional<int64_t> maximum;
  Unit unit = Unit::kNone;
  Source source = Source::kFile;
};

// Null when there is no such key. Letter case does not matter.
const cfg_key* cfg_find_key(std::string_view name);

// Of an integer key; nothing when the key has none.
std::optional<int64_t> cfg_get_default_ivalue(std::string_view key);
std::optional<int64_t> cfg_get_min_ivalue(std::string_view key);
std::optional<int64_t> cfg_get_max_ivalue(std::string_view key);

// A datafile that the server is adding or removing has its line marked, from before it makes the
// first file of it until the datafile is online, and from before it deletes the first until the
// last is deleted; so a crash in between leaves no file of the database that its configuration
// does not name. The mark is a word after the capacity.
enum class cfg_silo_step { kNone, kAdding, kRemoving };

// A datafile line. A path is a directory, which holds <database>.dat, or a raw partition.
struct cfg_silo {
  std::string path;         // with its $NAME references expanded
  std::string mirror_path;  // likewise; empty when there is no mirror
  uint64_t size_kb = 0;
  cfg_silo_step step = cfg_silo_step::kNone;
};

struct cfg_range {
  int64_t first = 0;
  int64_t last = 0;
};

// A configuration that has been checked. Read it through the cfg_get_config_* functions.
struct cfg_table {
  std::map<std::string, std::string, std::less<>> values;  // by key; each in its key's own unit
  std::vector<cfg_silo> silos;                             // in the order of their lines
};

// Is told the message of each fault found in a configuration.
using cfg_error_handler = std::function<void(const std::string& message)>;

// CFG-F-INVCONFIGFILE for an unknown key or a value that its key does not allow.
sts_status cfg_parse_config(cfg_table& table, std::string_view text,
                            const cfg_error_handler& on_error = {});
// As cfg_parse_config; also the failures of check_database_name, and CFG-F-FILEOPENERR.
sts_status cfg_read_config_file(cfg_table& table, std::string_view database,
                                const cfg_error_handler& on_error = {});

// The configured value, else the key's default, else 0 or empty. A key of the environment is read
// from there. CACHESIZ is in pages, however the file gives it.
int64_t cfg_get_config_ivalue(const cfg_table& table, std::string_view key);
double cfg_get_config_rvalue(const cfg_table& table, std::string_view key);
std::string cfg_get_config_svalue(const cfg_table& table, std::string_view key);
cfg_range cfg_get_config_rgvalue(const cfg_table& table, std::string_view key);

// Writes the commented template with one datafile, replacing any file. `unit` is K, M, G, T or P.
sts_status cfg_create_config_file(std::string_view database, int64_t capacity, char unit,
                                  bool mirrored);

// The setters keep the file's comments and layout, replace it atomically and durably, and leave it
// alone when the result would not be a valid configuration.
sts_status cfg_setconfig_svalue(std::string_view database, std::string_view key,
                                std::string_view value);
sts_status cfg_setconfig_ivalue(std::string_view database, std::string_view key, int64_t value);
sts_status cfg_setconfig_rgvalues(std::string_view database, std::string_view key, int64_t first,
                                  int64_t last);
// Adds a datafile line, or changes the one whose path resolves to the same place.
sts_status cfg_setconfig_silo(std::string_view database, std::string_view path,
                              std::string_view mirror_path, int64_t size, char unit,
                              cfg_silo_step step = cfg_silo_step::kNone);
// Removes the line whose path resolves to the same place; CFG-E-NOSUCHPATH when there is none.
sts_status cfg_unsetconfig_silo(std::string_view database, std::string_view path);

// Sets RAVONEL_CFG and RAVONEL_LOG from RAVONEL_HOME where they are unset. Says so and returns
// false when RAVONEL_HOME is unset.
bool cfg_define_env_config();

// $RAVONEL_CFG and $RAVONEL_LOG, else their places under $RAVONEL_HOME; else empty.
std::string cfg_config_directory();
std::string cfg_log_directory();

// <configuration directory>/<name>.<extension>
std::string cfg_get_filepath(std::string_view name, std::string_view extension);
// `database` must have passed check_database_name.
std::string cfg_get_config_filename(std::string_view database);
// Database names are blind to case, as the port monitor compares them: the name as the database's
// configuration file has it, or `database` when it has none.
std::string cfg_stored_database_name(std::string_view database);

// Expands the $NAME references of a datafile path; nothing when one of them is unset.
std::optional<std::string> cfg_expand_siloname(std::string_view name);

// The file that a datafile line's location stands for: "<location>/<database>.dat" with the
// location's variables expanded, or the raw partition itself.
std::string cfg_datafile_file(std::string_view database, std::string_view location);

// Whether two datafile paths, expanded or not, are the same place.
bool cfg_same_silo_path(std::string_view a, std::string_view b);

}  // namespace rv
