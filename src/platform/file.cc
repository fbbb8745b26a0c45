#include "platform/file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace rv {
namespace {

namespace fs = std::filesystem;

SystemError outcome(int result, SystemCall call) {
  return result < 0 ? SystemError::last(call) : SystemError{};
}

template <class Call>
auto uninterrupted(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

// `transfer` moves some bytes, given how many have been moved already.
template <class Transfer>
SystemError read_fully(size_t size, size_t& count, Transfer transfer) {
  for (count = 0; count < size;) {
    const ssize_t moved = uninterrupted([&] { return transfer(count); });
    if (moved < 0) return SystemError::last(SystemCall::kRead);
    if (moved == 0) break;
    count += moved;
  }
  return {};
}

template <class Transfer>
SystemError write_fully(size_t size, Transfer transfer) {
  for (size_t count = 0; count < size;) {
    const ssize_t moved = uninterrupted([&] { return transfer(count); });
    if (moved < 0) return SystemError::last(SystemCall::kWrite);
    if (moved == 0) return {SystemCall::kWrite, ENOSPC};
    count += moved;
  }
  return {};
}

int open_flags(const OpenOptions& options) {
  int flags = O_CLOEXEC | (options.write ? O_RDWR : O_RDONLY);
  if (options.append) flags |= O_APPEND;
  if (options.direct) flags |= O_DIRECT;
  switch (options.creation) {
    case OpenOptions::Creation::kMustExist:
      return flags;
    case OpenOptions::Creation::kIfMissing:
      return flags | O_CREAT;
    case OpenOptions::Creation::kMustBeNew:
      return flags | O_CREAT | O_EXCL;
    case OpenOptions::Creation::kReplace:
      return flags | O_CREAT | O_TRUNC;
  }
  return flags;
}

fs::path nearest_existing(const std::string& path) {
  fs::path existing = resolved_path(path);
  while (::access(existing.c_str(), F_OK) != 0 && existing.has_relative_path()) {
    existing = existing.parent_path();
  }
  return existing;
}

dev_t device_of(const fs::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_dev;
}

}  // namespace

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

File::~File() { (void)close(); }

SystemError File::open(const std::string& path, const OpenOptions& options) {
  (void)close();
  descriptor_ =
      uninterrupted([&] { return ::open(path.c_str(), open_flags(options), options.permissions); });
  return outcome(descriptor_, SystemCall::kOpen);
}

SystemError File::close() {
  if (!is_open()) return {};
  return outcome(::close(std::exchange(descriptor_, -1)), SystemCall::kWrite);
}

SystemError File::read(std::span<uint8_t> buffer, size_t& count) {
  return read_fully(buffer.size(), count, [&](size_t done) {
    return ::read(descriptor_, buffer.data() + done, buffer.size() - done);
  });
}

SystemError File::read_at(uint64_t offset, std::span<uint8_t> buffer, size_t& count) const {
  return read_fully(buffer.size(), count, [&](size_t done) {
    return ::pread(descriptor_, buffer.data() + done, buffer.size() - done, offset + done);
  });
}

SystemError File::write(std::span<const uint8_t> bytes) {
  return write_fully(bytes.size(), [&](size_t done) {
    return ::write(descriptor_, bytes.data() + done, bytes.size() - done);
  });
}

SystemError File::write(std::string_view text) {
  return write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

SystemError File::write_at(uint64_t offset, std::span<const uint8_t> bytes) const {
  return write_fully(bytes.size(), [&](size_t done) {
    return ::pwrite(descriptor_, bytes.data() + done, bytes.size() - done, offset + done);
  });
}

SystemError File::write_at(uint64_t offset,
                           std::span<const std::span<const uint8_t>> pieces) const {
  size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();

  std::vector<iovec> vectors;
  return write_fully(total, [&](size_t done) {
    vectors.clear();
    size_t to_skip = done;
    for (const auto& piece : pieces) {
      const size_t skipped = std::min(to_skip, piece.size());
      to_skip -= skipped;
      if (skipped == piece.size()) continue;
      vectors.push_back({const_cast<uint8_t*>(piece.data()) + skipped, piece.size() - skipped});
      if (vectors.size() == IOV_MAX) break;
    }
    return ::pwritev(descriptor_, vectors.data(), static_cast<int>(vectors.size()), offset + done);
  });
}

SystemError File::sync() const { return outcome(::fdatasync(descriptor_), SystemCall::kSync); }

void File::start_writeback(uint64_t offset, uint64_t length) const {
  // A hint: whatever it cannot start, the next sync writes, and reports.
  (void)::sync_file_range(descriptor_, static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
}

void File::prefetch(uint64_t offset, uint64_t length) const {
  ::posix_fadvise(descriptor_, static_cast<off_t>(offset), static_cast<off_t>(length),
                  POSIX_FADV_WILLNEED);
}

SystemError File::size(uint64_t& bytes) const {
  struct stat status;
  if (::fstat(descriptor_, &status) < 0) return SystemError::last(SystemCall::kStat);
  if (S_ISBLK(status.st_mode)) {
    return outcome(::ioctl(descriptor_, BLKGETSIZE64, &bytes), SystemCall::kStat);
  }
  bytes = status.st_size;
  return {};
}

SystemError File::truncate(uint64_t bytes) const {
  return outcome(uninterrupted([&] { return ::ftruncate(descriptor_, bytes); }),
                 SystemCall::kTruncate);
}

SystemError File::try_lock() const {
  return outcome(::flock(descriptor_, LOCK_EX | LOCK_NB), SystemCall::kLock);
}

SystemError file_info(const std::string& path, FileInfo& info) {
  struct stat status;
  if (::stat(path.c_str(), &status) < 0) return SystemError::last(SystemCall::kStat);
  info.kind = S_ISREG(status.st_mode)   ? FileInfo::Kind::kRegular
              : S_ISDIR(status.st_mode) ? FileInfo::Kind::kDirectory
              : S_ISBLK(status.st_mode) ? FileInfo::Kind::kBlockDevice
                                        : FileInfo::Kind::kOther;
  info.size = status.st_size;
  info.modified = status.st_mtime;
  info.permissions = status.st_mode & ALLPERMS;
  return {};
}

SystemError remove_file(const std::string& path) {
  return outcome(::unlink(path.c_str()), SystemCall::kUnlink);
}

SystemError remove_empty_directory(const std::string& path) {
  return outcome(::rmdir(path.c_str()), SystemCall::kUnlink);
}

SystemError set_permissions(const std::string& path, uint32_t permissions) {
  return outcome(::chmod(path.c_str(), permissions), SystemCall::kChmod);
}

void fail_writes_beyond_the_size_limit() { std::signal(SIGXFSZ, SIG_IGN); }

SystemError replace_file(const std::string& from, const std::string& to) {
  return outcome(::rename(from.c_str(), to.c_str()), SystemCall::kRename);
}

SystemError rename_file(const std::string& from, const std::string& to) {
  const SystemError error =
      outcome(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE),
              SystemCall::kRename);
  if (!error.is_invalid_argument()) return error;
  // Not every file system has the flag; a hard link refuses an existing target just as well.
  if (::link(from.c_str(), to.c_str()) < 0) return SystemError::last(SystemCall::kRename);
  return remove_file(from);
}

std::FILE* open_private_output(const std::string& path, bool binary) {
  const int descriptor = uninterrupted(
      [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFile); });
  if (descriptor < 0) return nullptr;
  std::FILE* stream = ::fdopen(descriptor, binary ? "wb" : "w");
  if (!stream) {
    const int error = errno;
    ::close(descriptor);
    errno = error;
  }
  return stream;
}

void keep_new_files_private() {
  const mode_t mask = ::umask(0);
  ::umask(mask | (kSharedDirectory & ~kPrivateDirectory));
}

SystemError make_directories(const std::string& path, uint32_t permissions) {
  const fs::path whole = fs::path(path).lexically_normal();
  fs::path made;
  for (const fs::path& part : whole) {
    made /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    if (::mkdir(made.c_str(), permissions) != 0 && errno != EEXIST) {
      return SystemError::last(SystemCall::kMkdir);
    }
  }
  struct stat status;
  if (::stat(whole.c_str(), &status) < 0) return SystemError::last(SystemCall::kMkdir);
  if (!S_ISDIR(status.st_mode)) return {SystemCall::kMkdir, ENOTDIR};
  return {};
}

SystemError make_directory(const std::string& path, uint32_t permissions, bool& made) {
  made = ::mkdir(path.c_str(), permissions) == 0;
  if (made) return {};
  if (errno != EEXIST) return SystemError::last(SystemCall::kMkdir);
  struct stat status;
  if (::stat(path.c_str(), &status) < 0) return SystemError::last(SystemCall::kMkdir);
  if (!S_ISDIR(status.st_mode)) return {SystemCall::kMkdir, ENOTDIR};
  return {};
}

SystemError sync_directory(const std::string& path) {
  File directory;
  if (const SystemError error = directory.open(path)) return error;
  return outcome(::fsync(directory.descriptor()), SystemCall::kSync);
}

SystemError list_directory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::error_code error;
  for (fs::directory_iterator entry(path, error), end; !error && entry != end;
       entry.increment(error)) {
    names.push_back(entry->path().filename());
  }
  std::sort(names.begin(), names.end());
  return {SystemCall::kOpen, error.value()};
}

std::string resolved_path(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  fs::path resolved = fs::weakly_canonical(absolute, error);
  if (error) resolved = absolute.lexically_normal();
  return resolved.has_filename() ? resolved : resolved.parent_path();
}

std::string mount_point(const std::string& path) {
  fs::path point = nearest_existing(path);
  while (point.has_relative_path() && device_of(point.parent_path()) == device_of(point)) {
    point = point.parent_path();
  }
  return point;
}

SystemError sector_sizes(const std::string& path, SectorSizes& sizes) {
  struct stat status;
  if (::stat(nearest_existing(path).c_str(), &status) < 0)
    return SystemError::last(SystemCall::kStat);
  const dev_t device = S_ISBLK(status.st_mode) ? status.st_rdev : status.st_dev;
  fs::path disk =
      "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  // A partition has the figures of its disk.
  if (::access((disk / "partition").c_str(), F_OK) == 0) disk /= "..";
  const bool known = std::ifstream(disk / "queue/physical_block_size") >> sizes.physical &&
                     std::ifstream(disk / "queue/logical_block_size") >> sizes.logical;
  return {SystemCall::kStat, known ? 0 : ENOENT};
}

SystemError free_space(const std::string& path, uint64_t& bytes) {
  struct statvfs status;
  if (::statvfs(nearest_existing(path).c_str(), &status) < 0) {
    return SystemError::last(SystemCall::kStat);
  }
  bytes = uint64_t{status.f_bavail} * status.f_frsize;
  return {};
}

}  // namespace rv
