#include "sdl/generators/class_files.h"

#include <cstdio>

#include "runtime/files.h"

namespace rv {
namespace {

// The file's permissions, for its backup; those of a new file when it has gone.
uint32_t permissions_of(const std::string& path) {
  constexpr uint32_t kReadWrite = 0644;
  FileInfo info;
  return succeeded(ft_getfileinfo(path, info)) ? info.permissions : kReadWrite;
}

sts_status make_backup(const std::string& path) {
  const std::string backup = backup_path(path);
  if (ft_filexists(backup)) {
    if (const sts_status status = ft_deletefile(backup); failed(status)) return status;
  }
  return ft_copyfile(path, backup, permissions_of(path));
}

}  // namespace

WriteOutcome write_generated_files(const std::vector<GeneratedFile>& files) {
  for (const GeneratedFile& file : files) {
    if (!file.previous) continue;
    if (const sts_status status = make_backup(file.path); failed(status)) {
      return {false, backup_path(file.path), true, status};
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const sts_status status = ft_replacefile(files[i].path, files[i].text);
    if (succeeded(status)) continue;
    for (size_t undo = i; undo-- > 0;) {
      if (files[undo].previous) {
        (void)ft_replacefile(files[undo].path, *files[undo].previous);
      } else {
        (void)ft_deletefile(files[undo].path);
      }
    }
    return {false, files[i].path, false, status};
  }
  return {};
}

std::optional<std::string> read_source(const std::string& path) {
  std::string text;
  if (failed(ft_readfile(path, ReadMode::kBinary, text))) return std::nullopt;
  return text;
}

void print_file_error(const std::string& path, sts_status status) {
  std::fprintf(stderr, "%s: %s\n", path.c_str(), sts_msg(status).c_str());
}

}  // namespace rv
