// Whole files, paths and directories. For an open file see platform/file.h.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "runtime/status.h"

namespace rv {

// A file or a directory; for a raw partition, its device.
bool ft_filexists(const std::string& path);
bool ft_isadirectory(const std::string& path);
sts_status ft_getfileinfo(const std::string& path, FileInfo& info);

bool ft_isanabsolutepath(std::string_view path);
// What follows the last '/', or all of the path.
std::string_view ft_getfilename(std::string_view path);
// Up to and including the last '/'; empty when there is none.
std::string_view ft_getpathname(std::string_view path);
// The mount point of the path's file system.
std::string ft_getdrive(const std::string& path);
sts_status ft_fs_freesize(const std::string& path, uint64_t& kilobytes);

// What a new directory is for decides its mode, which the umask can only narrow further:
// - kDatabase: what belongs to a database, its configuration, datafiles, logs, backups and
//   journals, is for the account that runs its server alone (0700), whatever the umask;
// - kMachineSettings: the machine's settings, which every account reads, are written by their owner
//   alone (0755);
// - kExport: a directory that a user asks a tool to write into, as an export's media or column
//   files or generated sources, is made as a plain mkdir makes it, under the umask.
// An existing directory keeps the mode that it has.
enum class DirectoryUse { kDatabase, kMachineSettings, kExport };

// With its missing parents, each for that use. An empty path and an existing directory succeed.
sts_status rvs_create_directory(const std::string& path,
                                DirectoryUse use = DirectoryUse::kDatabase);
// One level, whose parent exists; `made` tells whether this call made it.
sts_status rvs_make_directory(const std::string& path, DirectoryUse use, bool& made);

// SS-F-BADPARAM when there is no such file.
sts_status ft_deletefile(const std::string& path);
// Removes what a failed export wrote at `path` when that is a regular file: a device, a pipe or a
// terminal that it wrote to (/dev/full, /dev/stdout) stays.
void ft_remove_output(const std::string& path);
// Where an export writes, so that a failed one leaves its path as it was. A regular file, or a
// free path, is written as a draft beside the file (beside the one that a symbolic link leads to),
// which the end of a whole successful run moves into place; a failed run removes the draft, so an
// earlier file stays whole. Anything else at the path (a device, a pipe, a terminal: /dev/full,
// /dev/stdout) is written as it is, and stays.
class ExportedPath {
 public:
  explicit ExportedPath(std::string path);
  // The file to open: the draft, or the path itself.
  const std::string& writing() const { return writing_; }
  // Moves the draft over the target, which keeps the permissions of the file that it replaces.
  // Needs no room. On a failure the draft is removed and the target left as it was.
  sts_status Commit() const;
  // Removes the draft; nothing is written at the path.
  void Discard() const;

 private:
  std::string writing_;
  std::string target_;  // empty when the path is written as it is
};
// Both refuse an existing target, and one without a file name, with SS-F-BADPARAM.
sts_status ft_renamefile(const std::string& from, const std::string& to);
sts_status ft_copyfile(const std::string& from, const std::string& to, uint32_t permissions);

// Makes room for a new file at `path`: the old one becomes <path>_1, older ones move up by one, and
// at most `count` are kept.
sts_status ft_newversions(const std::string& path, int count);

enum class ReadMode { kBinary, kText };  // kText turns CR LF into LF

sts_status ft_readfile(const std::string& path, ReadMode mode, std::string& contents);

// Gives `path` these contents, atomically and durably. An existing file keeps its permissions; a
// new one gets `permissions`.
sts_status ft_replacefile(const std::string& path, std::string_view contents,
                          uint32_t permissions = kSharedFile);

// The first half of ft_replacefile: writes the contents durably into a new file `draft` beside the
// file that `path` names (beside the one that a symbolic link leads to, `target`), with the
// permissions that the file has, or `permissions` when it is new. Moving the draft over the target
// completes the replacement and needs no room.
sts_status ft_writedraft(const std::string& path, std::string_view contents, uint32_t permissions,
                         std::string& target, std::string& draft);

// An unguessable file name without a directory. Create the file with Creation::kMustBeNew.
std::string ft_tmpnam();

// The full paths, sorted, of the directory's entries whose names match an extended regular
// expression.
sts_status ft_search_pattern(const std::string& directory, const std::string& pattern,
                             std::vector<std::string>& paths);

}  // namespace rv
