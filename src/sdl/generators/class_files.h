// Writing the files of a class: new ones, or new versions of existing ones whose previous text is
// kept beside them as "<path>_1".

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// Makes the backups of the files that existed (an older backup goes first), then writes every file
// atomically. All or nothing for the files: when one cannot be written, those written already get
// their previous text back, and a file that was new is removed.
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

// What one generation run changes on disk, as it was before, so that a run that fails can put it
// back: a refused generation leaves no file behind. One journal at a time is current (a schema
// operation runs alone in its process); the writers below note each path before they change it,
// and nothing is noted while no journal is current.
class GenerationJournal {
 public:
  GenerationJournal();
  ~GenerationJournal();
  GenerationJournal(const GenerationJournal&) = delete;
  GenerationJournal& operator=(const GenerationJournal&) = delete;

  // Gives every noted file its earlier text, removes the files and the (empty) directories that
  // the run made, newest first, and forgets them.
  void Undo();
  // Whether a write failed for want of room (a full disk, a file too large, a quota): what the
  // run wrote after it would be partial, so the run is undone as a refused one is.
  bool RanOutOfRoom() const { return out_of_room_; }
  // Whether any write of the run failed: a run that could not write one of its files fails, and
  // is undone as a refused one is.
  bool WriteFailed() const { return write_failed_; }

 private:
  friend void journal_file(const std::string& path);
  friend void journal_directory(const std::string& path);
  friend void journal_failed_write(sts_status status);

  struct Entry {
    std::string path;
    bool directory = false;
    std::optional<std::string> previous;  // the text of a file that existed
    uint32_t permissions = 0;
  };
  void Note(const std::string& path, bool directory);

  std::vector<Entry> entries_;
  GenerationJournal* outer_ = nullptr;
  bool out_of_room_ = false;
  bool write_failed_ = false;
};

// Before a file is written, replaced or removed by a generation run.
void journal_file(const std::string& path);
// Before a directory, and its missing parents, are made.
void journal_directory(const std::string& path);
// After a file could not be written, with the write's status.
void journal_failed_write(sts_status status);

// "path: reason" on standard error, as perror prints it.
void print_file_error(const std::string& path, sts_status status);

// Whether a file that a run writes at its end can be opened for writing now; a missing one is made
// empty. Prints the path and the reason, as perror does, when it cannot.
bool can_write_later(const std::string& path);

}  // namespace rv
