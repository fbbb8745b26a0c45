/*
 * Reads, copies, replaces and versions whole files through the platform calls, whose SystemError,
 * true on failure, becomes an sts_status here. Replacement contents go into a randomly named draft
 * in the target's own directory, are synced, and are then moved over the target, so a reader finds
 * either the old file or the new one. ExportedPath spreads such a sequence over its constructor,
 * the caller's writing, and Commit or Discard. Copies are written directly under their final name,
 * which must be free.
 */
#include "runtime/files.h"

#include <fmt/core.h>

#include <filesystem>
#include <utility>

#include "platform/system.h"
#include "runtime/bytes.h"
#include "runtime/partition.h"

namespace rv {
namespace {

// A count below the piece size marks the end of the file. With pieces of 1 MiB, a file of 2 MiB
// and 3 bytes gives counts of 1048576, 1048576 and 3; a file of exactly 1 MiB takes a second read,
// and `consume` then gets an empty piece.
template <class Consume>
SystemError read_in_pieces(File& file, size_t piece_size, Consume consume) {
  ByteVector piece(piece_size);
  for (size_t count = piece_size; count == piece_size;) {
    if (const SystemError error = file.read(piece, count)) return error;
    if (const SystemError error = consume(Bytes(piece).first(count))) return error;
  }
  return {};
}

// Creates a file, has `fill` write it and syncs it. Leaves no file behind when that fails.
template <class Fill>
SystemError write_new_file(const std::string& path, uint32_t permissions, Fill fill) {
  File file;
  SystemError error = file.open(
      path,
      {.write = true, .creation = OpenOptions::Creation::kMustBeNew, .permissions = permissions});
  // Returns ahead of the cleanup below: the open also fails when the path is taken, and removing
  // it then would delete somebody else's file.
  if (error) return error;
  error = fill(file);
  if (!error) error = file.sync();
  if (!error) error = file.close();
  if (error) (void)remove_file(path);
  return error;
}

sts_status target_status(SystemError error) {
  return error.is_already_there() ? sts::ss::BADPARAM : sts_from_system(error);
}

// Compacts in place, which works because `kept` never passes `i`. A CR without an LF after it
// stays: "\r\n\r" becomes "\n\r".
void drop_carriage_returns(std::string& text) {
  size_t kept = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // At the last character, text[i + 1] is the terminating null that std::string guarantees, so a
    // final CR is kept.
    if (text[i] != '\r' || text[i + 1] != '\n') text[kept++] = text[i];
  }
  text.resize(kept);
}

}  // namespace

// Any failure to get the information counts as absence, not just a missing file.
bool ft_filexists(const std::string& path) {
  FileInfo info;
  return succeeded(ft_getfileinfo(path, info));
}

bool ft_isadirectory(const std::string& path) {
  FileInfo info;
  return succeeded(ft_getfileinfo(path, info)) && info.kind == FileInfo::Kind::kDirectory;
}

sts_status ft_getfileinfo(const std::string& path, FileInfo& info) {
  return sts_from_system(file_info(partition_device_path(path), info));
}

bool ft_isanabsolutepath(std::string_view path) { return path.starts_with('/'); }

// Without a '/', rfind gives npos, and adding 1 wraps it to 0: the name is then the whole path,
// and the directory part below is empty.
std::string_view ft_getfilename(std::string_view path) { return path.substr(path.rfind('/') + 1); }

std::string_view ft_getpathname(std::string_view path) {
  return path.substr(0, path.rfind('/') + 1);
}

std::string ft_getdrive(const std::string& path) { return mount_point(path); }

sts_status ft_fs_freesize(const std::string& path, uint64_t& kilobytes) {
  uint64_t bytes = 0;
  const SystemError error = free_space(path, bytes);
  // Rounds down: 2047 free bytes are reported as 1.
  kilobytes = bytes / 1024;
  return sts_from_system(error);
}

namespace {

uint32_t permissions_for(DirectoryUse use) {
  switch (use) {
    case DirectoryUse::kDatabase:
      return kPrivateDirectory;
    case DirectoryUse::kMachineSettings:
      return kReadableDirectory;
    case DirectoryUse::kExport:
      return kSharedDirectory;
  }
  // A value outside the enumerators gets the narrowest mode.
  return kPrivateDirectory;
}

}  // namespace

// ft_getpathname gives an empty path for a bare file name, which needs no directory made.
sts_status rvs_create_directory(const std::string& path, DirectoryUse use) {
  return path.empty() ? sts::OK : sts_from_system(make_directories(path, permissions_for(use)));
}

sts_status rvs_make_directory(const std::string& path, DirectoryUse use, bool& made) {
  return sts_from_system(make_directory(path, permissions_for(use), made));
}

sts_status ft_deletefile(const std::string& path) {
  const SystemError error = remove_file(path);
  if (!error) return sts::OK;
  return error.is_not_found() ? sts::ss::BADPARAM : sts::ss::ABORT;
}

void ft_remove_output(const std::string& path) {
  FileInfo info;
  if (!file_info(path, info) && info.kind == FileInfo::Kind::kRegular) (void)remove_file(path);
}

// An empty target_ is the mark for a path written as it is, and Commit and Discard then do
// nothing. A path that ends in '/' has no file name to replace, so it is left to the caller's open
// to judge.
ExportedPath::ExportedPath(std::string path) : writing_(std::move(path)) {
  if (writing_.empty() || writing_.ends_with('/')) return;
  FileInfo info;
  if (!file_info(writing_, info) && info.kind != FileInfo::Kind::kRegular) return;
  target_ = resolved_path(writing_);
  // The draft shares the target's directory because a rename cannot cross file systems.
  writing_ = std::string(ft_getpathname(target_)) + ft_tmpnam();
}

sts_status ExportedPath::Commit() const {
  if (target_.empty()) return sts::OK;
  FileInfo old;
  SystemError error;
  if (!file_info(target_, old)) {
    // The draft is made durable before it takes the place of a file that was: a crash after the
    // move must not leave less than the earlier file.
    File draft;
    error = draft.open(writing_);
    if (!error) error = draft.sync();
    if (!error) error = set_permissions(writing_, old.permissions);
  }
  // Runs only if the sync and the permissions succeeded, so a draft that could not be prepared
  // never displaces the earlier file.
  if (!error) error = replace_file(writing_, target_);
  if (error) {
    (void)remove_file(writing_);
    return sts_from_system(error);
  }
  // The move changes the directory, so the directory is synced too for the new name to survive a
  // crash.
  return sts_from_system(sync_directory(std::string(ft_getpathname(target_))));
}

void ExportedPath::Discard() const {
  if (!target_.empty()) (void)remove_file(writing_);
}

sts_status ft_renamefile(const std::string& from, const std::string& to) {
  if (ft_getfilename(to).empty()) return sts::ss::BADPARAM;
  return target_status(rename_file(from, to));
}

sts_status ft_copyfile(const std::string& from, const std::string& to, uint32_t permissions) {
  constexpr size_t kPieceSize = 1 << 20;
  if (ft_getfilename(to).empty()) return sts::ss::BADPARAM;
  File source;
  if (const SystemError error = source.open(from)) return sts_from_system(error);
  // The copy stays private while it is being filled and gets its permissions last. The source is
  // opened first, so a missing one creates no target.
  return target_status(write_new_file(to, kPrivateFile, [&](File& target) {
    const SystemError error =
        read_in_pieces(source, kPieceSize, [&](Bytes piece) { return target.write(piece); });
    return error ? error : set_permissions(to, permissions);
  }));
}

sts_status ft_newversions(const std::string& path, int count) {
  if (!ft_filexists(path)) return sts::OK;
  if (count < 1) return ft_deletefile(path);
  const auto version = [&](int n) { return n == 0 ? path : fmt::format("{}_{}", path, n); };
  // Moves the highest number first so that no copy is overwritten before it has moved. With a
  // count of 2, <path>_1 replaces <path>_2, then <path> becomes <path>_1. A gap in the numbers is
  // no error.
  for (int n = count; n > 0; --n) {
    const SystemError error = replace_file(version(n - 1), version(n));
    if (error && !error.is_not_found()) return sts_from_system(error);
  }
  // Left from a time when more copies were kept.
  for (int n = count + 1; !remove_file(version(n));) ++n;
  return sts::OK;
}

sts_status ft_readfile(const std::string& path, ReadMode mode, std::string& contents) {
  constexpr size_t kPieceSize = 64 << 10;
  contents.clear();
  File file;
  if (const SystemError error = file.open(path)) return sts_from_system(error);
  const SystemError error = read_in_pieces(file, kPieceSize, [&](Bytes piece) {
    contents += as_text(piece);
    return SystemError();
  });
  // Done on the whole text, since a CR and its LF can fall into different pieces.
  if (mode == ReadMode::kText) drop_carriage_returns(contents);
  return sts_from_system(error);
}

sts_status ft_writedraft(const std::string& path, std::string_view contents, uint32_t permissions,
                         std::string& target, std::string& draft) {
  // Beside the file that a symbolic link leads to, so that the link survives.
  target = resolved_path(path);
  draft = std::string(ft_getpathname(target)) + ft_tmpnam();
  FileInfo old;
  const bool exists = !file_info(target, old);
  return sts_from_system(
      write_new_file(draft, exists ? kPrivateFile : permissions, [&](File& file) {
        const SystemError written = file.write(contents);
        return written || !exists ? written : set_permissions(draft, old.permissions);
      }));
}

sts_status ft_replacefile(const std::string& path, std::string_view contents,
                          uint32_t permissions) {
  std::string target, draft;
  if (const sts_status status = ft_writedraft(path, contents, permissions, target, draft);
      failed(status)) {
    return status;
  }
  if (const SystemError error = replace_file(draft, target)) {
    (void)remove_file(draft);
    return sts_from_system(error);
  }
  return sts_from_system(sync_directory(std::string(ft_getpathname(target))));
}

// The number is padded to 16 hexadecimal digits, so 255 would give "_rv00000000000000ff".
std::string ft_tmpnam() {
  uint64_t random;
  fill_random(mutable_bytes_of(random));
  return fmt::format("_rv{:016x}", random);
}

sts_status ft_search_pattern(const std::string& directory, const std::string& pattern,
                             std::vector<std::string>& paths) {
  paths.clear();
  std::vector<std::string> names;
  if (const SystemError error = list_directory(directory, names)) return sts_from_system(error);
  // Holds one flag per name, at the same index; no result at all means that the pattern was
  // refused.
  const auto matches = match_names(pattern, names);
  if (!matches) return sts::ss::BADPARAM;
  for (size_t i = 0; i < names.size(); ++i) {
    if ((*matches)[i])
      paths.push_back(directory + (directory.ends_with('/') ? "" : "/") + names[i]);
  }
  return sts::OK;
}

}  // namespace rv
