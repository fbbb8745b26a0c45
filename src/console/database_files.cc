#include "console/database_files.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "platform/file.h"
#include "runtime/config.h"
#include "runtime/config/syntax.h"
#include "runtime/files.h"
#include "runtime/names.h"
#include "runtime/partition.h"
#include "runtime/text.h"

namespace rv::console {
namespace {

constexpr std::string_view kJournalExtension = ".bjl";
constexpr std::string_view kServerLogExtension = ".log";
constexpr uint32_t kCopyPermissions = kPrivateFile;
constexpr uint64_t kBytesPerKilobyte = 1024;

// The database as its configuration file gives it.
struct DatabaseFiles {
  std::string name;           // as the configuration file is named
  std::string datafile_name;  // as the server names the datafiles: the configuration's NAME
  cfg_table config;

  // Of each datafile line, the primary file and the mirror's.
  std::vector<std::string> datafiles() const {
    std::vector<std::string> files;
    for (const cfg_silo& silo : config.silos) {
      for (const std::string* location : {&silo.path, &silo.mirror_path}) {
        if (!location->empty()) files.push_back(cfg_datafile_file(datafile_name, *location));
      }
    }
    return files;
  }
};

std::optional<DatabaseFiles> read_database(std::string_view database) {
  DatabaseFiles files{.name = cfg_stored_database_name(database)};
  if (failed(cfg_read_config_file(files.config, files.name))) return std::nullopt;
  files.datafile_name = cfg_get_config_svalue(files.config, "NAME");
  if (files.datafile_name.empty()) files.datafile_name = files.name;
  return files;
}

// Holds the locks of datafiles, which a server takes when it opens them, for as long as it lives.
class DatafileLocks {
 public:
  // False when a server has one of the files open.
  bool take(const std::vector<std::string>& files) {
    for (const std::string& path : files) {
      File file;
      if (file.open(partition_device_path(path))) continue;  // nothing there to guard
      if (const SystemError error = file.try_lock(); error.is_busy()) return false;
      held_.push_back(std::move(file));
    }
    return true;
  }

 private:
  std::vector<File> held_;
};

// The files of the log directory that belong to the database: "<name><extension>" and its older
// copies "<name><extension>_<n>", with the name in any case, as databases are named.
std::vector<std::string> log_files(std::string_view database, std::string_view extension) {
  std::vector<std::string> names, found;
  (void)list_directory(cfg_log_directory(), names);
  for (const std::string& name : names) {
    if (name.size() < database.size() ||
        !equal_ignoring_case(std::string_view(name).substr(0, database.size()), database)) {
      continue;
    }
    std::string_view rest = std::string_view(name).substr(database.size());
    if (!rest.starts_with(extension)) continue;
    rest.remove_prefix(extension.size());
    const bool copy = rest.size() > 1 && rest[0] == '_' &&
                      std::all_of(rest.begin() + 1, rest.end(), is_ascii_digit);
    if (rest.empty() || copy) found.push_back(name);
  }
  return found;
}

std::string in_log_directory(std::string_view name) {
  return cfg_log_directory() + "/" + std::string(name);
}

sts_status dba_copy_file(const std::string& source, const std::string& target) {
  FileInfo info;
  if (!ft_filexists(source) || failed(ft_getfileinfo(source, info))) return sts::adm::NOFILE;
  if (is_raw_partition(source) || is_raw_partition(target)) return sts::adm::INVALCOPY;
  uint64_t free_kb = 0;
  if (failed(ft_fs_freesize(target, free_kb)) || free_kb * kBytesPerKilobyte < info.size) {
    return sts::adm::OPNOSPACE;
  }
  const sts_status status = ft_copyfile(source, target, kCopyPermissions);
  if (status == sts::ss::BADPARAM) return sts::adm::INVALCOPY;
  return failed(status) ? sts::adm::FILEOPERFAIL : sts::OK;
}

// The source's configuration with the NAME line, and only that line, naming the target.
std::string renamed_configuration(std::string_view text, std::string_view target) {
  const bool ends_with_line_end = text.ends_with('\n');
  if (ends_with_line_end) text.remove_suffix(1);
  std::string renamed;
  for (const std::string_view line : split(text, '\n')) {
    const std::optional<ConfigLine> parsed = split_config_line(line);
    if (parsed && equal_ignoring_case(parsed->key, "NAME")) {
      renamed += "NAME: " + std::string(target);
    } else {
      renamed += line;
    }
    renamed += '\n';
  }
  if (!ends_with_line_end && !renamed.empty()) renamed.pop_back();
  return renamed;
}

sts_status write_new_configuration(std::string_view target, const std::string& text) {
  const std::string path = cfg_get_config_filename(target);
  File file;
  SystemError error = file.open(
      path,
      {.write = true, .creation = OpenOptions::Creation::kMustBeNew, .permissions = kPrivateFile});
  if (error) return sts::adm::NODATABASECOPY;
  error = file.write(text);
  if (!error) error = file.sync();
  if (!error) error = file.close();
  if (!error) error = sync_directory(cfg_config_directory());
  if (!error) return sts::OK;
  (void)remove_file(path);
  return sts::adm::NODATABASECOPY;
}

sts_status copy_database(const DatabaseFiles& source, std::string_view target) {
  for (const cfg_silo& silo : source.config.silos) {
    for (const std::string* location : {&silo.path, &silo.mirror_path}) {
      if (location->empty()) continue;
      const sts_status status = dba_copy_file(cfg_datafile_file(source.datafile_name, *location),
                                              cfg_datafile_file(target, *location));
      if (status == sts::adm::OPNOSPACE) return status;
      if (failed(status) && status != sts::adm::NOFILE) return sts::adm::NODATABASECOPY;
    }
  }
  for (const std::string& journal : log_files(source.name, kJournalExtension)) {
    const std::string suffix = journal.substr(source.name.size());
    const sts_status status =
        dba_copy_file(in_log_directory(journal), in_log_directory(std::string(target) + suffix));
    if (failed(status) && status != sts::adm::NOFILE) return sts::adm::NODATABASECOPY;
  }
  std::string text;
  if (failed(ft_readfile(cfg_get_config_filename(source.name), ReadMode::kText, text))) {
    return sts::adm::NODATABASECOPY;
  }
  return write_new_configuration(target, renamed_configuration(text, target));
}

// A missing file counts as deleted; a raw partition is left alone.
bool delete_file(const std::string& path) {
  if (is_raw_partition(path) || !ft_filexists(path)) return true;
  return succeeded(ft_deletefile(path));
}

sts_status remove_database(const DatabaseFiles& database) {
  for (const std::string& file : database.datafiles()) {
    if (!delete_file(file)) return sts::adm::NODATABASEDEL;
  }
  for (const std::string_view extension : {kJournalExtension, kServerLogExtension}) {
    for (const std::string& name : log_files(database.name, extension)) {
      if (!delete_file(in_log_directory(name))) return sts::adm::NODATABASEDEL;
    }
  }
  return delete_file(cfg_get_config_filename(database.name)) ? sts::OK : sts::adm::NODATABASEDEL;
}

bool config_exists(std::string_view database) {
  return ft_filexists(cfg_get_config_filename(cfg_stored_database_name(database)));
}

// The checks of a copy; the source is read and locked when they pass.
sts_status prepare_copy(std::string_view source, std::string_view target,
                        std::optional<DatabaseFiles>& files, DatafileLocks& locks) {
  const std::string target_name(target);
  if (const sts_status status = dba_check_database_name(target_name.c_str()); failed(status)) {
    return status;
  }
  if (!config_exists(source) || config_exists(target)) return sts::adm::NODATABASECOPY;
  files = read_database(source);
  if (!files) return sts::adm::NODATABASEDEL;
  return locks.take(files->datafiles()) ? sts::OK : sts::adm::NODATABASECOPY;
}

}  // namespace

sts_status dba_check_database_name(const char* name) {
  if (!name) return sts::ss::INSFARG;
  const std::string_view text(name);
  if (text.size() > kMaxDatabaseNameLength) return sts::adm::DBNAMETOOLONG;
  const bool unsafe = std::any_of(text.begin(), text.end(), [](char c) {
    return c == '/' || c == '\\' || is_ascii_space(c) ||
           std::iscntrl(static_cast<unsigned char>(c));
  });
  if (unsafe || text.find("..") != std::string_view::npos || failed(check_database_name(text))) {
    return sts::adm::INVDATABASENAME;
  }
  return sts::OK;
}

sts_status dba_count_config_datafiles(std::string_view database, int& count) {
  count = 0;
  const std::optional<DatabaseFiles> files = read_database(database);
  if (!files) return sts::adm::NODATABASEDEL;
  for (const std::string& file : files->datafiles()) count += ft_filexists(file) ? 1 : 0;
  return sts::OK;
}

sts_status dba_copy_database(std::string_view source, std::string_view target) {
  std::optional<DatabaseFiles> files;
  DatafileLocks locks;
  const sts_status status = prepare_copy(source, target, files, locks);
  return failed(status) ? status : copy_database(*files, target);
}

sts_status dba_remove_database_files(std::string_view database) {
  const std::optional<DatabaseFiles> files = read_database(database);
  if (!files) return sts::adm::NODATABASEDEL;
  DatafileLocks locks;
  if (!locks.take(files->datafiles())) return sts::adm::NODATABASEDEL;
  return remove_database(*files);
}

sts_status dba_rename_database(std::string_view source, std::string_view target) {
  std::optional<DatabaseFiles> files;
  DatafileLocks locks;
  sts_status status = prepare_copy(source, target, files, locks);
  if (succeeded(status)) status = copy_database(*files, target);
  return failed(status) ? status : remove_database(*files);
}

}  // namespace rv::console
