#include "sdl/generators/class_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "runtime/files.h"
#include "sdl/generators/markers.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

// The file's permissions, for its backup; those of a new file when it has gone.
uint32_t permissions_of(const std::string& path) {
  constexpr uint32_t kReadWrite = 0644;
  FileInfo info;
  return succeeded(ft_getfileinfo(path, info)) ? info.permissions : kReadWrite;
}

GenerationJournal* current_journal = nullptr;

sts_status make_backup(const std::string& path) {
  const std::string backup = backup_path(path);
  journal_file(backup);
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
      journal_failed_write(status);
      return {false, backup_path(file.path), true, status};
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    journal_file(files[i].path);
    const sts_status status = ft_replacefile(files[i].path, files[i].text);
    if (succeeded(status)) continue;
    journal_failed_write(status);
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

GenerationJournal::GenerationJournal() : outer_(current_journal) { current_journal = this; }

GenerationJournal::~GenerationJournal() { current_journal = outer_; }

void GenerationJournal::Note(const std::string& path, bool directory) {
  for (const Entry& entry : entries_) {
    if (entry.path == path) return;
  }
  Entry entry{path, directory, std::nullopt, 0};
  if (!directory && ft_filexists(path)) {
    entry.previous = read_source(path);
    // A file that cannot be read is not one that the run could write either.
    if (!entry.previous) return;
    entry.permissions = permissions_of(path);
  }
  entries_.push_back(std::move(entry));
}

void GenerationJournal::Undo() {
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
    if (entry->directory) {
      std::error_code ignored;
      std::filesystem::remove(entry->path, ignored);  // only while it is empty
    } else if (entry->previous) {
      (void)ft_replacefile(entry->path, *entry->previous, entry->permissions);
    } else if (ft_filexists(entry->path)) {
      (void)ft_deletefile(entry->path);
    }
  }
  entries_.clear();
}

void journal_file(const std::string& path) {
  if (current_journal) current_journal->Note(path, false);
}

void journal_failed_write(sts_status status) {
  constexpr sts_status kSystemCall = 0x80000000;
  if (!current_journal) return;
  current_journal->write_failed_ = true;
  if ((status & kSystemCall) == 0) return;
  const uint32_t error = sts_number(status);
  if (error == ENOSPC || error == EFBIG || error == EDQUOT) current_journal->out_of_room_ = true;
}

void journal_directory(const std::string& path) {
  if (!current_journal) return;
  std::vector<std::string> missing;
  for (std::filesystem::path at(path); !at.empty() && !ft_filexists(at.string());) {
    missing.push_back(at.string());
    const std::filesystem::path parent = at.parent_path();
    if (parent == at) break;
    at = parent;
  }
  // The outermost first, so that undoing removes the innermost first.
  for (auto directory = missing.rbegin(); directory != missing.rend(); ++directory) {
    current_journal->Note(*directory, true);
  }
}

bool can_write_later(const std::string& path) {
  journal_file(path);
  if (FILE* file = std::fopen(path.c_str(), "a")) {
    std::fclose(file);
    return true;
  }
  std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

bool merge_class_files(SdlLog& log, const std::string& class_name,
                       const std::vector<std::string>& paths, const RegionWriter& write_regions) {
  const auto failed_class = [&] {
    sdl_log_message(log, "ERROR: Generation of class '%s' failed", class_name);
    return false;
  };
  const auto missing = [&](std::string_view marker) {
    sdl_log_message(log, "ERROR: %s: The '%s' marker for the generation of accessors was not found",
                    class_name, marker);
  };
  std::vector<GeneratedFile> files;
  for (const std::string& path : paths) {
    std::optional<std::string> previous = read_source(path);
    if (!previous) {
      print_file_error(path, sts::ss::BADPARAM);
      return failed_class();
    }
    files.push_back({path, std::move(previous), ""});
  }
  std::vector<size_t> heads;
  for (const GeneratedFile& file : files) {
    const std::optional<size_t> head = find_slash_marker(*file.previous, kBeginMarker);
    if (!head) {
      missing(kBeginMarker);
      return failed_class();
    }
    heads.push_back(*head);
  }
  std::vector<std::string> regions;
  if (!write_regions(regions) || regions.size() != files.size()) return failed_class();
  bool ends_found = true;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string_view previous = *files[i].previous;
    const std::string_view after_begin = previous.substr(heads[i]);
    const std::optional<size_t> end = find_slash_marker(after_begin, kEndMarker);
    if (!end) {
      missing(kEndMarker);
      ends_found = false;
      continue;
    }
    files[i].text = std::string(previous.substr(0, heads[i])) + regions[i] +
                    std::string(kEndMarker) + "\n" + std::string(after_begin.substr(*end));
  }
  if (!ends_found) return failed_class();
  const WriteOutcome outcome = write_generated_files(files);
  if (outcome.ok) return true;
  print_file_error(outcome.path, outcome.status);
  return failed_class();
}

}  // namespace rv
