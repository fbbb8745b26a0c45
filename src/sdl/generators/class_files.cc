/*
 * Stages generated text in draft files next to their targets and moves the drafts into place
 * together when the run commits. A journal makes itself current on construction, and the free
 * functions reach it through one process-wide pointer, so callers need not pass it around. Write
 * fills the list of drafts, Commit empties it by moving them, and the destructor undoes whatever
 * is left, so leaving early discards the run. Merging reads the old sources, splices fresh regions
 * between their markers and sends the result down the same path, backups first and files second.
 */
#include "sdl/generators/class_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "runtime/files.h"
#include "sdl/generators/markers.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

// Null outside a run. A journal keeps the pointer that it displaced and puts it back when
// destroyed, so nested journals have to end in the reverse order of their creation.
GenerationJournal* current_journal = nullptr;

}  // namespace

uint32_t permissions_of(const std::string& path) {
  constexpr uint32_t kReadWrite = 0644;
  FileInfo info;
  return succeeded(ft_getfileinfo(path, info)) ? info.permissions : kReadWrite;
}

GenerationJournal* current_generation() { return current_journal; }

WriteOutcome write_generated_files(const std::vector<GeneratedFile>& files) {
  // Outside a run, a run of its own puts the files in place together.
  std::optional<GenerationJournal> own;
  // Constructing the journal makes it current, so the dereference below holds in both cases. On an
  // early return its destructor drops the drafts written so far.
  if (!current_generation()) own.emplace();
  GenerationJournal& run = *current_generation();
  const auto write = [&](const std::string& path, std::string_view text,
                         uint32_t permissions) -> sts_status {
    // The failure is also noted in the run, so its owner can see it through WriteFailed even if
    // the outcome returned here is ignored.
    const sts_status status = run.Write(path, text, permissions);
    if (failed(status)) journal_failed_write(status);
    return status;
  };
  for (const GeneratedFile& file : files) {
    if (!file.previous) continue;
    const std::string backup = backup_path(file.path);
    if (const sts_status status = write(backup, *file.previous, permissions_of(file.path));
        failed(status)) {
      return {false, backup, true, status};
    }
  }
  for (const GeneratedFile& file : files) {
    if (const sts_status status = write(file.path, file.text, kSharedFile); failed(status)) {
      return {false, file.path, false, status};
    }
  }
  // A run that was already current is committed later by its owner, so in that case success here
  // means that the drafts are written, not that the files are in place.
  if (own) {
    std::string path;
    if (const sts_status status = own->Commit(path); failed(status)) {
      return {false, path, false, status};
    }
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

GenerationJournal::~GenerationJournal() {
  Undo();
  current_journal = outer_;
}

sts_status GenerationJournal::Write(const std::string& path, std::string_view text,
                                    uint32_t permissions) {
  // A directory in its place would refuse the move at the end, after the run had written
  // everything else.
  FileInfo held;
  if (succeeded(ft_getfileinfo(path, held)) && held.kind == FileInfo::Kind::kDirectory) {
    return sts_from_system(SystemError{SystemCall::kRename, EISDIR});
  }
  Draft made;
  if (const sts_status status = ft_writedraft(path, text, permissions, made.target, made.draft);
      failed(status)) {
    return status;
  }
  // Targets are compared with links followed, so two paths that lead to one file share an entry.
  // The newer draft takes over that entry, and the aside name taken by the first write stays in
  // use.
  const auto same = std::find_if(drafts_.begin(), drafts_.end(),
                                 [&](const Draft& draft) { return draft.target == made.target; });
  if (same != drafts_.end()) {
    (void)remove_file(same->draft);
    same->draft = std::move(made.draft);
    return sts::OK;
  }
  // The name that the earlier file moves to is taken now, while writing may still fail, so that
  // putting the files in place makes no new entry in a directory.
  if (ft_filexists(made.target)) {
    std::string ignored;
    // An empty placeholder holds the name. For a target without a file `aside` stays empty, which
    // tells Commit to remove the new file when it rolls back.
    const sts_status status =
        ft_writedraft(made.target + "_", "", kPrivateFile, ignored, made.aside);
    if (failed(status)) {
      (void)remove_file(made.draft);
      return status;
    }
  }
  drafts_.push_back(std::move(made));
  return sts::OK;
}

// `done` counts the files fully in place. With three drafts, a failed move of the third leaves it
// at 2: entry 2 gives the failed path, entries 1 and 0 are rolled back, and the drafts that remain
// are then dropped.
sts_status GenerationJournal::Commit(std::string& failed_path) {
  size_t done = 0;
  SystemError error;
  for (; done < drafts_.size(); ++done) {
    const Draft& draft = drafts_[done];
    if (!draft.aside.empty() && (error = replace_file(draft.target, draft.aside))) break;
    // The earlier file is already set aside when this move fails, so it is moved back here; the
    // rollback below covers just the entries before this one.
    if ((error = replace_file(draft.draft, draft.target))) {
      if (!draft.aside.empty()) (void)replace_file(draft.aside, draft.target);
      break;
    }
  }
  if (error) {
    failed_path = drafts_[done].target;
    // Every file that was put in place gives way to the one that was there.
    for (size_t undo = done; undo-- > 0;) {
      const Draft& draft = drafts_[undo];
      if (draft.aside.empty()) {
        (void)remove_file(draft.target);
      } else {
        (void)replace_file(draft.aside, draft.target);
      }
    }
    // The drafts of these entries were moved away and their targets dealt with above, so Undo must
    // see only the failed entry and those after it.
    drafts_.erase(drafts_.begin(), drafts_.begin() + static_cast<std::ptrdiff_t>(done));
    Undo();
    return sts_from_system(error);
  }
  // A directory is synced once, however many files it holds. The first failure is the one
  // reported, and the files stay in place in spite of it.
  std::vector<std::string> synced;
  for (const Draft& draft : drafts_) {
    if (!draft.aside.empty()) (void)remove_file(draft.aside);
    const std::string directory(ft_getpathname(draft.target));
    if (std::find(synced.begin(), synced.end(), directory) != synced.end()) continue;
    synced.push_back(directory);
    if (const SystemError unsynced = sync_directory(directory); unsynced && !error) {
      error = unsynced;
      failed_path = draft.target;
    }
  }
  // With both lists empty, the Undo in the destructor leaves the new files and directories alone.
  drafts_.clear();
  directories_.clear();
  return sts_from_system(error);
}

// Drafts go before directories, since a directory must be empty to be removed. Clearing the lists
// makes a second call do nothing; `write_failed_` keeps its value.
void GenerationJournal::Undo() {
  for (auto draft = drafts_.rbegin(); draft != drafts_.rend(); ++draft) {
    (void)remove_file(draft->draft);
    if (!draft->aside.empty()) (void)remove_file(draft->aside);
  }
  drafts_.clear();
  for (auto directory = directories_.rbegin(); directory != directories_.rend(); ++directory) {
    (void)remove_empty_directory(*directory);
  }
  directories_.clear();
}

void GenerationJournal::NoteDirectory(const std::string& path) {
  if (std::find(directories_.begin(), directories_.end(), path) == directories_.end()) {
    directories_.push_back(path);
  }
}

sts_status generation_write(const std::string& path, std::string_view text, uint32_t permissions) {
  if (!current_journal) return ft_replacefile(path, text, permissions);
  const sts_status status = current_journal->Write(path, text, permissions);
  if (failed(status)) journal_failed_write(status);
  return status;
}

void journal_failed_write(sts_status) {
  if (current_journal) current_journal->write_failed_ = true;
}

void journal_directory(const std::string& path) {
  if (!current_journal) return;
  std::vector<std::string> missing;
  // If `a` exists and nothing below it does, the path a/b/c yields a/b/c and then a/b. A root is
  // its own parent, so without the check on `parent` a missing root would loop forever.
  for (std::filesystem::path at(path); !at.empty() && !ft_filexists(at.string());) {
    missing.push_back(at.string());
    const std::filesystem::path parent = at.parent_path();
    if (parent == at) break;
    at = parent;
  }
  // The outermost first, so that undoing removes the innermost first.
  for (auto directory = missing.rbegin(); directory != missing.rend(); ++directory) {
    current_journal->NoteDirectory(*directory);
  }
}

bool can_write_later(const std::string& path) {
  if (ft_filexists(path)) {
    // Mode r+ asks for read and write access and neither creates nor truncates the file.
    if (FILE* file = std::fopen(path.c_str(), "r+")) {
      std::fclose(file);
      return true;
    }
    std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::string target, draft;
  const sts_status status = ft_writedraft(path, "", kPrivateFile, target, draft);
  if (succeeded(status)) {
    (void)remove_file(draft);
    return true;
  }
  print_file_error(path, status);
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
    // The BEGIN markers are looked up before the writer runs, and the first one missing ends the
    // merge.
    const std::optional<size_t> head = find_slash_marker(*file.previous, kBeginMarker);
    if (!head) {
      missing(kBeginMarker);
      return failed_class();
    }
    heads.push_back(*head);
  }
  std::vector<std::string> regions;
  // Regions are matched to files by index, so a different count is refused.
  if (!write_regions(regions) || regions.size() != files.size()) return failed_class();
  // Unlike the search for BEGIN, this loop goes on after a miss, so one pass reports each missing
  // END marker.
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
    // `end` counts from heads[i], not from the start of the file: with a head at 100 and an end at
    // 40, the kept tail starts at 140. The END marker is written anew between region and tail.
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
