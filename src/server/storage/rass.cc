#include "server/storage/rass.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

#include "platform/file.h"
#include "runtime/config.h"
#include "runtime/files.h"
#include "runtime/partition.h"
#include "runtime/text.h"
#include "server/storage/page_format.h"

namespace rv {
namespace {

bool is_aligned(uint64_t value) { return value % kIoAlignment == 0; }

// Writes of this much are started on their way to the device at once.
constexpr size_t kEarlyWritebackBytes = 256 << 10;

// A regular file, or the part of a raw partition behind its ownership header.
class DeviceFile final : public RASS_FILE {
 public:
  sts_status open(const std::string& path, const rass_options& options,
                  OpenOptions::Creation creation) {
    if (const sts_status status = cfg_partition_device(path, path_); failed(status)) return status;
    raw_ = is_raw_partition(path);
    base_ = raw_ ? kPartitionHeaderSize : 0;

    const bool write = !options.read_only;
    if (const SystemError error = file_.open(
            path_, {.write = write, .creation = creation, .permissions = kPrivateFile})) {
      return error.is_already_there() ? sts::rur::FILEEXISTS : sts_from_system(error);
    }
    if (write) {
      if (const SystemError error = file_.try_lock()) {
        return error.is_busy() ? sts::rur::FILEOPENERR : sts_from_system(error);
      }
    }
    // A file system that refuses direct I/O leaves this descriptor closed.
    if (options.direct_io) (void)direct_.open(path_, {.write = write, .direct = true});
    return sts::OK;
  }

  sts_status read(uint64_t offset, MutableBytes buffer, size_t& length) override {
    return sts_from_system(descriptor_for(offset, buffer).read_at(base_ + offset, buffer, length));
  }

  sts_status write(uint64_t offset, Bytes bytes) override {
    return sts_from_system(descriptor_for(offset, bytes).write_at(base_ + offset, bytes));
  }

  // One system call for all the pieces; through the kernel's cache unless there is only one,
  // which may take the direct way. The pages of a large commit then go on to the device while the
  // next run of them is sealed, so that its sync waits for the last runs rather than for all of
  // them. A small write is left to the sync, which sends the pages that commits wrote side by side
  // in one request where each would otherwise have gone on its own.
  sts_status write_pieces(uint64_t offset, std::span<const Bytes> pieces) override {
    if (direct_.is_open() || pieces.size() == 1) return RASS_FILE::write_pieces(offset, pieces);
    if (const SystemError error = file_.write_at(base_ + offset, pieces)) {
      return sts_from_system(error);
    }
    size_t length = 0;
    for (const Bytes piece : pieces) length += piece.size();
    if (length >= kEarlyWritebackBytes) file_.start_writeback(base_ + offset, length);
    return sts::OK;
  }

  sts_status sync() override { return sts_from_system(file_.sync()); }

  void prefetch(uint64_t offset, size_t length) override {
    if (!direct_.is_open()) file_.prefetch(base_ + offset, length);
  }

  uint64_t room() override {
    uint64_t size = 0;
    if (file_.size(size)) return 0;
    uint64_t more = 0;
    if (!raw_ && free_space(path_, more)) return size;
    return std::max(size, base_) - base_ + more;
  }

 private:
  const File& descriptor_for(uint64_t offset, Bytes bytes) const {
    const bool aligned = is_aligned(offset) && is_aligned(bytes.size()) &&
                         is_aligned(reinterpret_cast<uintptr_t>(bytes.data()));
    return aligned && direct_.is_open() ? direct_ : file_;
  }

  std::string path_;
  bool raw_ = false;
  uint64_t base_ = 0;
  File file_;  // holds the lock
  File direct_;
};

// As much as a partition must have blank to count as holding no datafile.
using PartitionStart = std::array<uint8_t, 1024>;

bool owns_partition(const std::string& path, const rass_options& options) {
  std::string owner;
  if (failed(cfg_silo_ioctl(path, PartitionOperation::kGetOwner, owner))) return false;
  return options.owner.empty() || equal_ignoring_case(owner, options.owner);
}

sts_status sync_directory_of(const std::string& path) {
  const std::string directory(ft_getpathname(path));
  return sts_from_system(sync_directory(directory.empty() ? "." : directory));
}

class MachineFiles final : public RassFileSystem {
 public:
  bool exists(const std::string& path, const rass_options& options) override {
    if (!is_raw_partition(path)) return ft_filexists(path);
    DeviceFile partition;
    PartitionStart start{};
    size_t length = 0;
    return owns_partition(path, options) &&
           succeeded(partition.open(path, {.read_only = true}, kExisting)) &&
           succeeded(partition.read(0, start, length)) && start != PartitionStart{};
  }

  sts_status open(const std::string& path, const rass_options& options,
                  std::unique_ptr<RASS_FILE>& file) override {
    if (is_raw_partition(path)) {
      if (const sts_status status = devices_readable(path); failed(status)) return status;
      if (!owns_partition(path, options)) return sts::rur::DEVNOTFOUND;
    }
    return open_device(path, options, kExisting, file);
  }

  sts_status create(const std::string& path, const rass_options& options,
                    std::unique_ptr<RASS_FILE>& file) override {
    if (is_raw_partition(path)) return take_partition(path, options, file);
    if (placement(path, options) == Placement::kNowhere) return sts::rur::DEVNOTFOUND;
    if (failed(rvs_create_directory(std::string(ft_getpathname(path))))) {
      return sts::rur::DEVNOTFOUND;
    }
    const sts_status status = open_device(path, options, OpenOptions::Creation::kMustBeNew, file);
    return failed(status) ? status : sync_directory_of(path);
  }

  Placement placement(const std::string& path, const rass_options& options) override {
    const std::string directory(ft_getpathname(path));
    if (is_raw_partition(path) || directory.empty() || ft_isadirectory(directory)) {
      return Placement::kInItsDirectory;
    }
    const std::string parent(
        ft_getpathname(std::string_view(directory).substr(0, directory.size() - 1)));
    return options.make_parents || ft_isadirectory(parent) ? Placement::kInANewDirectory
                                                           : Placement::kNowhere;
  }

  void remove_empty_directory(const std::string& path) override {
    const std::string directory(ft_getpathname(path));
    if (is_raw_partition(path) || directory.empty()) return;
    // Of a directory that holds anything, nothing is removed.
    if (!rv::remove_empty_directory(directory)) {
      (void)sync_directory_of(directory.substr(0, directory.size() - 1));
    }
  }

  sts_status remove(const std::string& path, const rass_options& options) override {
    // Opening takes the lock, which a running server would hold.
    std::unique_ptr<RASS_FILE> file;
    sts_status status = open(path, {.owner = options.owner}, file);
    if (failed(status)) return status;
    if (!is_raw_partition(path)) {
      status = sts_from_system(remove_file(path));
      return failed(status) ? status : sync_directory_of(path);
    }

    status = file->write(0, PartitionStart{});
    if (succeeded(status)) status = rass_close(file);
    std::string nobody;
    return failed(status) ? status : cfg_silo_ioctl(path, PartitionOperation::kRelease, nobody);
  }

 private:
  static constexpr auto kExisting = OpenOptions::Creation::kMustExist;

  // A devices file that cannot be read says so, rather than that the partition is not there.
  static sts_status devices_readable(const std::string& path) {
    std::string device;
    return cfg_partition_device(path, device);
  }

  static sts_status open_device(const std::string& path, const rass_options& options,
                                OpenOptions::Creation creation, std::unique_ptr<RASS_FILE>& file) {
    auto device = std::make_unique<DeviceFile>();
    const sts_status status = device->open(path, options, creation);
    if (succeeded(status)) file = std::move(device);
    return status;
  }

  sts_status take_partition(const std::string& path, const rass_options& options,
                            std::unique_ptr<RASS_FILE>& file) {
    if (const sts_status status = devices_readable(path); failed(status)) return status;
    if (!ft_filexists(path)) return sts::rur::DEVNOTFOUND;
    if (exists(path, options)) return sts::rur::FILEEXISTS;
    std::string owner = options.owner;
    const sts_status status = cfg_silo_ioctl(path, PartitionOperation::kSetOwner, owner);
    return failed(status) ? status : open_device(path, options, kExisting, file);
  }
};

sts_status with_image(sts_status status, const rass_options& options,
                      std::unique_ptr<RASS_FILE>& file) {
  if (succeeded(status) && options.in_memory) file = rass_memory_image(std::move(file));
  return status;
}

}  // namespace

sts_status RASS_FILE::write_pieces(uint64_t offset, std::span<const Bytes> pieces) {
  if (pieces.size() == 1) return write(offset, pieces.front());
  size_t total = 0;
  for (const Bytes piece : pieces) total += piece.size();
  // A lack of memory is no failure of the file's, which would drop the copy.
  const PageBuffer gathered = page_buf_alloc(total);
  if (!gathered) throw std::bad_alloc();
  size_t at = 0;
  for (const Bytes piece : pieces) {
    if (piece.empty()) continue;  // whose data may be null
    std::memcpy(gathered.get() + at, piece.data(), piece.size());
    at += piece.size();
  }
  return write(offset, {gathered.get(), total});
}

RassFileSystem& rass_file_system() {
  static MachineFiles files;
  return files;
}

sts_status rass_open(std::unique_ptr<RASS_FILE>& file, const std::string& path,
                     const rass_options& options, RassFileSystem& files) {
  return with_image(files.open(path, options, file), options, file);
}

sts_status rass_create(std::unique_ptr<RASS_FILE>& file, const std::string& path,
                       const rass_options& options, RassFileSystem& files) {
  return with_image(files.create(path, options, file), options, file);
}

sts_status rass_close(std::unique_ptr<RASS_FILE>& file) {
  return file ? std::exchange(file, nullptr)->sync() : sts::OK;
}

std::string rur_datafile_path(const std::string& database, const std::string& location) {
  return cfg_datafile_file(database, location);
}

std::string rass_status_text(sts_status status, const std::string& path) {
  for (const sts_status of_a_file : {sts::rur::FILEEXISTS, sts::rur::FILEOPENERR,
                                     sts::rur::FILECREATERR, sts::rur::MISSINGDEV}) {
    if (status == of_a_file) return sts_msg(status, path);
  }
  return sts_msg(status);
}

}  // namespace rv
