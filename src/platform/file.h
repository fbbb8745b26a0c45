// Open files and the file system.

#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system_error.h"

namespace rv {

// The modes of new files and directories, before the umask. What a database holds, and its
// logs, are for the account that runs its server alone.
inline constexpr uint32_t kSharedFile = 0666;
inline constexpr uint32_t kSharedDirectory = 0777;
inline constexpr uint32_t kPrivateFile = 0600;
inline constexpr uint32_t kPrivateDirectory = 0700;
// Settings of the machine, which every account reads and only their owner writes.
inline constexpr uint32_t kReadableFile = 0644;
inline constexpr uint32_t kReadableDirectory = 0755;

// A new or emptied file open for writing through the C library, for output that holds what a
// database holds: a new one is for its owner alone (the umask can narrow it further), an existing
// one keeps its permissions. Null with errno set on failure.
std::FILE* open_private_output(const std::string& path, bool binary);

// From now on, for the whole process, new files and directories are private whatever mode their
// creators ask for; the umask can still narrow them further.
void keep_new_files_private();

struct OpenOptions {
  enum class Creation {
    kMustExist,
    kIfMissing,
    kMustBeNew,  // also refuses a symbolic link
    kReplace,    // creates the file or empties it
  };

  bool write = false;
  Creation creation = Creation::kMustExist;
  bool append = false;
  bool direct = false;  // bypasses the kernel's cache; buffers and offsets must be block-aligned
  uint32_t permissions = kSharedFile;  // of a new file
};

// An open file or block device; closed on destruction and never inherited by a child process.
// Transfers go on after a signal or a partial transfer. The positioned calls are thread-safe.
class File {
 public:
  File() = default;
  File(File&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  File& operator=(File&& other) noexcept;
  ~File();

  SystemError open(const std::string& path, const OpenOptions& options = {});
  // Some file systems report a failed write only here.
  SystemError close();
  bool is_open() const { return descriptor_ >= 0; }

  // `count` is less than the buffer's size only at the end of the file.
  SystemError read(std::span<uint8_t> buffer, size_t& count);
  SystemError read_at(uint64_t offset, std::span<uint8_t> buffer, size_t& count) const;

  SystemError write(std::span<const uint8_t> bytes);
  SystemError write(std::string_view text);
  SystemError write_at(uint64_t offset, std::span<const uint8_t> bytes) const;
  // Writes the pieces one after the other, in as few system calls as possible.
  SystemError write_at(uint64_t offset, std::span<const std::span<const uint8_t>> pieces) const;

  // Returns once everything written, and the file's size, is on stable storage.
  SystemError sync() const;

  // Starts reading these bytes into the kernel's cache.
  void prefetch(uint64_t offset, uint64_t length) const;
  // Starts writing these bytes from the kernel's cache to the device, without waiting for them;
  // only sync() makes them stable.
  void start_writeback(uint64_t offset, uint64_t length) const;

  // Also of a block device.
  SystemError size(uint64_t& bytes) const;
  SystemError truncate(uint64_t bytes) const;

  // Takes the file's exclusive lock until it is closed; is_busy() when another open file has it.
  SystemError try_lock() const;

  int descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

struct FileInfo {
  enum class Kind { kRegular, kDirectory, kBlockDevice, kOther };

  Kind kind = Kind::kOther;
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since 1970
  uint32_t permissions = 0;
};

// Follows symbolic links.
SystemError file_info(const std::string& path, FileInfo& info);
SystemError remove_file(const std::string& path);
// Only an empty directory.
SystemError remove_empty_directory(const std::string& path);
SystemError set_permissions(const std::string& path, uint32_t permissions);
// From now on a write beyond the process's file-size limit fails with EFBIG, as on a full disk,
// instead of ending the process, so that a program can remove its drafts and say why. For
// programs, not libraries: it sets the disposition of SIGXFSZ for the whole process.
void fail_writes_beyond_the_size_limit();

// Atomic; replaces a file at `to`.
SystemError replace_file(const std::string& from, const std::string& to);
// Atomic; is_already_there() when there is a file at `to`.
SystemError rename_file(const std::string& from, const std::string& to);

// Makes the directory and its missing parents, each with these permissions.
SystemError make_directories(const std::string& path, uint32_t permissions);
// Makes the directory, whose parent exists; `made` tells whether this call made it.
SystemError make_directory(const std::string& path, uint32_t permissions, bool& made);
// Makes the creation, renaming and removal of the directory's entries durable.
SystemError sync_directory(const std::string& path);
// The names of the entries, sorted, without "." and "..".
SystemError list_directory(const std::string& path, std::vector<std::string>& names);

// Absolute, without "." and "..", and with symbolic links followed as far as the path exists.
std::string resolved_path(const std::string& path);
// The mount point of the file system that holds `path`, or would hold it.
std::string mount_point(const std::string& path);
struct SectorSizes {
  uint32_t physical = 0;
  uint32_t logical = 0;
};
// Of the block device at `path`, or of the one that holds `path` or would hold it.
SystemError sector_sizes(const std::string& path, SectorSizes& sizes);
// What an ordinary user may still write to the file system that holds `path`, or would hold it.
SystemError free_space(const std::string& path, uint64_t& bytes);

}  // namespace rv
