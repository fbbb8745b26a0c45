/*
 * Creates and edits a database's configuration file as text, so that comments, spacing and
 * unrelated lines survive. An edit reads the file, splits it into lines, changes or adds one
 * setting and joins the lines again. The result goes through the same parser that reads the file
 * at other times and replaces the file only if it is accepted. Settings are found by key,
 * datafiles by the place their path leads to.
 */
#include <fmt/core.h>

#include <algorithm>
#include <mutex>

#include "runtime/config.h"
#include "runtime/config/syntax.h"
#include "runtime/files.h"
#include "runtime/names.h"
#include "runtime/text.h"

namespace rv {
namespace {

// Put above a line that an edit adds. Removing a datafile compares the line above with this exact
// text, so a change here leaves the old comment behind in files written earlier.
constexpr std::string_view kAdditionComment = "# Razaverave Vedivor addition";

// {0} is the database name and {1} the first datafile's value. The text goes through fmt::format,
// so a literal brace must be doubled, and then through the parser, so a line that is not a comment
// needs a key from the key table and an acceptable value.
constexpr std::string_view kTemplate = R"(# Configuration of the Ravonel database {0}.
# One "KEY: value" a line. The server reads this file when it starts.

 NAME: {0}

# Size of a datafile page in KB. Fixed when the database is initialized.
 PAGESIZ: 8

# Size of the server's page cache, in pages or with a unit (K, M, G).
 CACHESIZ: 64M

# 1 makes the server check users, passwords and privileges.
 SECURITY: 0

# 1 lets a full datafile grow, by DATEXTENDSIZ MB at a time.
 AUTOEXTEND: 1
 DATEXTENDSIZ: 10

# 1 lets the server collect obsolete versions, at most every AUTOCOLLECTFREQ seconds.
 AUTOCOLLECT: 1
 AUTOCOLLECTFREQ: 43

# Size of the object table in MB (0: no limit), the seconds between two checks of it,
# and how full it may be, in percent, before versions are collected.
 OBJTABLESIZ: 0
 OBJTABCLRFREQ: 34
 OBJTABCLRLEVEL: 0

# Recorded for the administration tools; the server does not act on it.
 AUTORESTART: 0

# 1 writes a new datafile in full; 0 writes its first DATINITSIZ MB.
 DATFULLINIT: 0
 DATINITSIZ: 20

# 1 keeps all data in memory. Commits then reach the disk only at checkpoints and at shutdown.
 DATINMEMORY: 0

# 1 reads and writes the datafiles past the operating system's cache.
 DATIODIRECT: 0

# Recorded for the administration tools; the server does not act on it.
 MEMORYTRANS: 0

# The most threads that one SQL query, and all of them together, may use. 0: no parallel queries.
 MAXSQLDOP: 0
 MAXSQLTHRDPOOL: 0

# How many older copies of the server log and of the backup journal are kept.
 MAXSRVLOGFILES: 7
 MAXBKPLOGFILES: 7

# The TCP ports on which the server may listen; 0-0 is any.
 PORTS: 0-0

# One line for each datafile: PATH: <directory>[ | <mirror directory>] <capacity>[K|M|G|T|P]
 PATH: {1}
)";

using Lines = std::vector<std::string>;

// Builds what split_datafile_line takes apart: "/two words", "/m", 5, 'M' and kAdding give "/two
// words | /m 5M adding". Without a mirror or a step, its separator goes too.
std::string datafile_value(std::string_view path, std::string_view mirror_path, int64_t size,
                           char unit, cfg_silo_step step = cfg_silo_step::kNone) {
  const std::string_view word = datafile_step_word(step);
  return fmt::format("{}{}{} {}{}{}{}", path, mirror_path.empty() ? "" : " | ", mirror_path, size,
                     unit, word.empty() ? "" : " ", word);
}

// Whether a line with this value would be read back as that value, and as nothing more.
bool fits_on_a_line(std::string_view value) {
  // The split cannot fail here, since the line starts with a key and a colon. A value such as "a
  // #b" comes back as "a" and is refused, as is one with blanks at either end. Line breaks need
  // their own test because split_config_line does not stop at them.
  const std::string line = fmt::format("KEY: {}", value);
  return value.find_first_of("\r\n") == std::string_view::npos &&
         split_config_line(line)->value == value;
}

sts_status write_config_text(std::string_view database, std::string_view text) {
  cfg_table table;
  // The table is thrown away; parsing serves only as a check before the file is touched. The whole
  // text is checked, so a bad line elsewhere in the file also stops an edit, unless the edit
  // itself corrects it.
  if (const sts_status status = cfg_parse_config(table, text); failed(status)) return status;
  return ft_replacefile(cfg_get_config_filename(database), text, kPrivateFile);
}

template <class Edit>
sts_status edit_config_file(std::string_view database, Edit edit) {
  static std::mutex mutex;
  const std::scoped_lock lock(mutex);

  std::string text;
  if (failed(read_config_text(database, text))) return sts::cfg::INVCONFIGFILE;
  // Every line gets a newline back below, so those at the end come off first. Otherwise the file
  // could gain an empty line with each edit.
  const auto views = split(aoctrimright(text, "\n"), '\n');
  Lines lines(views.begin(), views.end());
  // A failed edit returns before anything is written.
  if (const sts_status status = edit(lines); failed(status)) return status;

  std::string edited;
  for (const std::string& line : lines) edited += line + '\n';
  return write_config_text(database, edited);
}

// The first line of `key` whose value `selects`.
template <class Selects>
Lines::iterator find_line(Lines& lines, std::string_view key, Selects selects) {
  return std::ranges::find_if(lines, [&](const std::string& text) {
    const auto line = split_config_line(text);
    return line && equal_ignoring_case(line->key, key) && selects(line->value);
  });
}

Lines::iterator find_datafile(Lines& lines, std::string_view path) {
  return find_line(lines, kDatafileKey, [&](std::string_view value) {
    // Lines that do not split are passed over, so whoever gets a line from here may split it again
    // without a check. Comparing places lets /home/a match $VAR/a when the variable is /home.
    const auto datafile = split_datafile_line(value);
    return datafile && cfg_same_silo_path(datafile->path, path);
  });
}

// Changes the value on `line`, or adds a line when there is none.
sts_status put_value(Lines& lines, Lines::iterator line, std::string_view key,
                     std::string_view value) {
  if (!fits_on_a_line(value)) return sts::cfg::INVCONFIGFILE;
  if (line == lines.end()) {
    // Adds an empty line, the comment and the setting at the end of the file.
    lines.insert(line, {"", std::string(kAdditionComment), fmt::format(" {}: {}", key, value)});
  } else {
    // The old value is a view into the line itself, so the distance between the two pointers is
    // its offset. In "  security : 0  # later" that is 13, and one character is replaced.
    const std::string_view old = split_config_line(*line)->value;
    line->replace(old.data() - line->data(), old.size(), value);
  }
  return sts::OK;
}

}  // namespace

sts_status cfg_create_config_file(std::string_view database, int64_t capacity, char unit,
                                  bool mirrored) {
  if (const sts_status status = check_database_name(database); failed(status)) return status;
  // The paths are written with the variable unexpanded, so the file stays valid if the home
  // directory moves.
  const std::string datafile =
      datafile_value("$RAVONEL_HOME/datafiles/primary",
                     mirrored ? "$RAVONEL_HOME/datafiles/mirror" : "", capacity, unit);
  sts_status status = rvs_create_directory(cfg_config_directory());
  if (succeeded(status)) {
    status = write_config_text(database, fmt::format(kTemplate, database, datafile));
  }
  // INVCONFIGFILE passes through because it means that the filled-in template was refused, for
  // instance for its unit. Other failures here come from making the directory or the file and are
  // reported as one status.
  return succeeded(status) || status == sts::cfg::INVCONFIGFILE ? status : sts::cfg::FILEOPENERR;
}

sts_status cfg_setconfig_svalue(std::string_view database, std::string_view key,
                                std::string_view value) {
  const cfg_key* row = cfg_find_key(key);
  if (!row) return sts::cfg::INVCONFIGFILE;
  return edit_config_file(database, [&](Lines& lines) {
    // Any value will do, so the first line with the key is taken.
    const auto line = find_line(lines, row->name, [](std::string_view) { return true; });
    return put_value(lines, line, row->name, value);
  });
}

sts_status cfg_setconfig_ivalue(std::string_view database, std::string_view key, int64_t value) {
  return cfg_setconfig_svalue(database, key, std::to_string(value));
}

sts_status cfg_setconfig_rgvalues(std::string_view database, std::string_view key, int64_t first,
                                  int64_t last) {
  return cfg_setconfig_svalue(database, key, fmt::format("{}-{}", first, last));
}

sts_status cfg_setconfig_silo(std::string_view database, std::string_view path,
                              std::string_view mirror_path, int64_t size, char unit,
                              cfg_silo_step step) {
  // A bar in the path would be read back as the start of a mirror directory.
  if (path.find('|') != std::string_view::npos) return sts::cfg::INVCONFIGFILE;
  return edit_config_file(database, [&](Lines& lines) {
    const auto line = find_datafile(lines, path);
    // The line's own spelling of a path keeps its variables, so the installation can still move.
    if (line != lines.end()) {
      const DatafileLine old = *split_datafile_line(split_config_line(*line)->value);
      // Both old spellings are views into the line. datafile_value copies them into a new string
      // before put_value overwrites that line.
      path = old.path;
      if (cfg_same_silo_path(old.mirror_path, mirror_path)) mirror_path = old.mirror_path;
    }
    return put_value(lines, line, kDatafileKey,
                     datafile_value(path, mirror_path, size, unit, step));
  });
}

sts_status cfg_unsetconfig_silo(std::string_view database, std::string_view path) {
  return edit_config_file(database, [&](Lines& lines) {
    auto line = find_datafile(lines, path);
    if (line == lines.end()) return sts::cfg::NOSUCHPATH;
    // erase returns the line that followed, or the end, so the line before it is the one that
    // stood above the datafile. The added comment goes as well, but the empty line above it stays.
    // The parser does not require a PATH line, so the last one can be removed.
    line = lines.erase(line);
    if (line != lines.begin() && line[-1] == kAdditionComment) lines.erase(line - 1);
    return sts::OK;
  });
}

}  // namespace rv
