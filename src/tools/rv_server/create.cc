#include "runtime/config.h"
#include "runtime/files.h"
#include "runtime/text.h"
#include "tools/rv_server/commands.h"

namespace rv {
namespace {

using enum OptionSpec::Argument;

constexpr std::string_view kUsage =
    R"(Usage: %s [OPTIONS] %s [-p <size>[K]] [-c <size>[GM]] [-s] [-m] [-r] [-i] [-l <n>] [-f <size>[GM]] [-h]
  -p, --pagesiz   Server page size (in Kbytes)
  -c, --cachesiz  Initial page cache size (default in Mbytes)
  -s, --security  Access control enabled
  -m, --memory    In-memory database enabled
  -r, --mirror    Mirrored datafile
  -i, --fullinit  Full datafile initialization
  -l, --serverlog Recycled server log maximum version number
  -f, --filesiz   Initial datafile capacity (default in Mbytes)
  -h, --help      Display this help and exit
)";

constexpr int64_t kKilo = 1024;
constexpr const char* kDefaultCapacity = "25M";

// A number with one of `units`, of which the first is the default. Fails with `complaint`.
NumberWithUnit parse_amount(const char* text, std::string_view units, std::string_view complaint) {
  auto amount = tool_parse_number_with_unit(text);
  if (amount && amount->unit == 0) amount->unit = units[0];
  if (!amount || units.find(ascii_upper(amount->unit)) == std::string_view::npos ||
      amount->number < 0 || amount->number > INT32_MAX) {
    tool_fail(complaint);
  }
  return *amount;
}

int64_t within_limits(std::string_view key, int64_t value, std::string_view complaint) {
  const int64_t minimum = cfg_get_min_ivalue(key).value_or(0);
  const int64_t maximum = cfg_get_max_ivalue(key).value_or(INT32_MAX);
  if (value < minimum || value > maximum) tool_fail(complaint, minimum, maximum);
  return value;
}

struct NewDatabase {
  NumberWithUnit capacity;
  int64_t page_kb = *cfg_get_default_ivalue("PAGESIZ");
  int64_t cache_mb = 0;
  std::vector<std::pair<const char*, int64_t>> keys;  // that differ from the template's
};

NewDatabase checked_settings(const GivenOptions& given) {
  NewDatabase database;
  database.capacity = parse_amount(given.argument('f', kDefaultCapacity), "MGKPT",
                                   "Error: Invalid datafile capacity unit\n");
  if (given.has('s')) database.keys.emplace_back("SECURITY", 1);
  if (given.has('m')) database.keys.emplace_back("DATINMEMORY", 1);
  if (given.has('i')) database.keys.emplace_back("DATFULLINIT", 1);
  if (const int32_t logs = tool_parse_number(given.argument('l', "0")); logs > 0) {
    database.keys.emplace_back(
        "MAXSRVLOGFILES",
        within_limits(
            "MAXSRVLOGFILES", logs,
            "Error: Invalid maximum server log file value - must be between %d and %d\n"));
  }
  if (given.has('p')) {
    const auto size =
        parse_amount(given.argument('p'), "K", "Error: Invalid server page size unit\n");
    database.page_kb = within_limits(
        "PAGESIZ", size.number, "Error: Invalid page size value - must be between %d and %d\n");
    database.keys.emplace_back("PAGESIZ", database.page_kb);
  }
  const auto cache =
      parse_amount(given.argument('c', "0"), "MG", "Error: Invalid cache size unit\n");
  database.cache_mb = cache.number * (ascii_upper(cache.unit) == 'G' ? kKilo : 1);
  if (database.cache_mb != 0) {
    database.keys.emplace_back(
        "CACHESIZ",
        within_limits("CACHESIZ", database.cache_mb * kKilo / database.page_kb,
                      "Error: Invalid cache size value - must be between %d and %d pages\n"));
  }
  return database;
}

// Names that differ only in case are one database.
void refuse_existing(const std::string& database) {
  const std::string path = cfg_get_config_filename(cfg_stored_database_name(database));
  if (ft_filexists(path)) {
    tool_fail("Error: configuration file for %s already exists\n       %s\n", database, path);
  }
}

void write_configuration(const std::string& name, const NewDatabase& database, bool mirrored) {
  tool_require(
      cfg_create_config_file(name, database.capacity.number, database.capacity.unit, mirrored));
  try {
    for (const auto& [key, value] : database.keys)
      tool_require(cfg_setconfig_ivalue(name, key, value));
    cfg_table written;
    tool_require(cfg_read_config_file(written, name));
    for (const std::string& directory :
         {cfg_log_directory(), written.silos[0].path, written.silos[0].mirror_path}) {
      if (const sts_status status = rvs_create_directory(directory); failed(status)) {
        sts_raise(status, directory);
      }
    }
  } catch (const sts_error&) {
    // What is there lacks settings that were asked for, and would keep a second try from working.
    ft_deletefile(cfg_get_config_filename(name));
    throw;
  }
}

void describe(const std::string& name, const NewDatabase& database, const GivenOptions& given) {
  tool_print("Database %s configuration file created\n", name);
  tool_print("  File: %s\n", cfg_get_config_filename(name));
  if (given.has('p')) tool_print("  Page size: %d KB\n", database.page_kb);
  if (given.has('c')) tool_print("  Page cache size: %d MB\n", database.cache_mb);
  if (given.has('m')) tool_write("  Datafile in-memory: yes\n");
  if (given.has('r')) tool_write("  Datafile mirroring: yes\n");
  if (given.has('f')) {
    tool_print("  Datafile initial capacity: %d %cB\n", database.capacity.number,
               database.capacity.unit);
  }
  if (given.has('s')) tool_write("  Access control: enabled\n");
}

}  // namespace

void server_cmd_create(const CommandLine& command) {
  const GivenOptions given = command.parse({{'p', "pagesiz", kRequired},
                                            {'c', "cachesiz", kRequired},
                                            {'s', "security"},
                                            {'m', "memory"},
                                            {'r', "mirror"},
                                            {'i', "fullinit"},
                                            {'l', "serverlog", kRequired},
                                            {'f', "filesiz", kRequired}},
                                           kUsage);
  const tool_options& options = command.options;
  tool_require_database(options);
  require_local_host(options);
  if (!cfg_define_env_config()) tool_fail("Error: Invalid environment\n");
  refuse_existing(options.database);

  const NewDatabase database = checked_settings(given);
  write_configuration(options.database, database, given.has('r'));
  if (options.verbosity > 0) describe(options.database, database, given);
}

}  // namespace rv
