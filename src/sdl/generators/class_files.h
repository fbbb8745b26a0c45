// Writing the files of a class: new ones, or new versions of existing ones whose previous text is
// kept beside them as "<path>_1".

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/files.h"
#include "runtime/status.h"

namespace rv {

struct GeneratedFile {
  std::string path;
  std::optional<std::string> previous;  // the text read from the existing file
  std::string text;
};

struct WriteOutcome {
  bool ok = true;
  std::string path;     // that could not be made
  bool backup = false;  // the path is that of a backup
  sts_status status = sts::OK;
};

// The backup of a path.
inline std::string backup_path(const std::string& path) { return path + "_1"; }

// Writes the backups of the files that existed (replacing older ones), then every file. All or
// nothing: inside a generation run the files wait beside their places for the run's end; outside
// one they are put in place together once all are written.
WriteOutcome write_generated_files(const std::vector<GeneratedFile>& files);

struct SdlLog;

// The regions of a class's files, in the order of their paths; false when a name is refused.
using RegionWriter = std::function<bool(std::vector<std::string>& regions)>;

// Regenerates the "//" sources of a class (C++ and Objective-C): in each existing file the text
// between the BEGIN and END markers is replaced by the file's fresh region, and the files are
// written all or none. A file that cannot be read or lacks a marker fails the class, after its
// message, and touches nothing.
bool merge_class_files(SdlLog& log, const std::string& class_name,
                       const std::vector<std::string>& paths, const RegionWriter& write_regions);

// Reads a whole file as it stands; nothing when it cannot be read.
std::optional<std::string> read_source(const std::string& path);

// One generation run. The files that it writes wait beside their places, written whole, and are
// moved there together at its end, so a run that fails or is refused changes no file, however
// little room is left; moving needs none. One run at a time is current (a schema operation runs
// alone in its process); a file written while none is, is put in place at once.
class GenerationJournal {
 public:
  GenerationJournal();
  // Drops what was not put in place.
  ~GenerationJournal();
  GenerationJournal(const GenerationJournal&) = delete;
  GenerationJournal& operator=(const GenerationJournal&) = delete;

  // Writes `text` as the run's new version of `path` (a second version of a path replaces the
  // first), with the file's permissions, or `permissions` for a new one.
  sts_status Write(const std::string& path, std::string_view text, uint32_t permissions);
  // Moves every file that the run wrote over its place, each earlier file set aside first, and
  // then removes what was set aside. When a move fails, every file is put back as it was and the
  // run is undone: the status of that move, with its path in `failed_path`.
  sts_status Commit(std::string& failed_path);
  // Removes what the run wrote and the (empty) directories that it made, newest first.
  void Undo();
  // Whether any write of the run failed: a run that could not write one of its files fails, and
  // is undone as a refused one is.
  bool WriteFailed() const { return write_failed_; }

 private:
  friend void journal_directory(const std::string& path);
  friend void journal_failed_write(sts_status status);
  friend GenerationJournal* current_generation();

  struct Draft {
    std::string target;  // the file that the draft replaces, links followed
    std::string draft;   // the new text, beside it
    std::string aside;   // beside it too, kept free for the earlier file; empty for a new one
  };
  void NoteDirectory(const std::string& path);

  std::vector<Draft> drafts_;
  std::vector<std::string> directories_;  // made by the run, in the order made
  GenerationJournal* outer_ = nullptr;
  bool write_failed_ = false;
};

// The text as the new version of `path`: in the current run, or in place at once without one.
sts_status generation_write(const std::string& path, std::string_view text,
                            uint32_t permissions = kSharedFile);
// Before a directory, and its missing parents, are made.
void journal_directory(const std::string& path);
// After a file could not be written, with the write's status.
void journal_failed_write(sts_status status);

// The file's permissions; those of a new file when it has none.
uint32_t permissions_of(const std::string& path);

// "path: reason" on standard error, as perror prints it.
void print_file_error(const std::string& path, sts_status status);

// Whether a file that a run writes at its end could be written now: an existing one opened for
// writing, a missing one made beside its place. Changes nothing; prints the path and the reason, as
// perror does, when it could not.
bool can_write_later(const std::string& path);

}  // namespace rv
