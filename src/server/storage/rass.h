// All access to datafiles, as plain bytes. Tests put a disk that loses power behind the same two
// interfaces.

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "runtime/bytes.h"
#include "runtime/status.h"

namespace rv {

// An open datafile, locked against every other opener. Threads may share one.
class RASS_FILE {
 public:
  virtual ~RASS_FILE() = default;

  // Reads less than `buffer` holds only at the end of the file.
  virtual sts_status read(uint64_t offset, MutableBytes buffer, size_t& length) = 0;
  // Until the next sync, a power loss may keep any of the written sectors and lose the others.
  virtual sts_status write(uint64_t offset, Bytes bytes) = 0;
  // The same for the pieces laid end to end, which this gathers, when there are several, and
  // writes.
  virtual sts_status write_pieces(uint64_t offset, std::span<const Bytes> pieces);
  virtual sts_status sync() = 0;

  // A hint that these bytes will soon be read.
  virtual void prefetch(uint64_t /*offset*/, size_t /*length*/) {}

  // How many bytes the file could come to hold on its device.
  virtual uint64_t room() = 0;
};

// A file that passes every call on to another, for a layer that changes only some of them.
class ForwardingFile : public RASS_FILE {
 public:
  explicit ForwardingFile(std::unique_ptr<RASS_FILE> inner) : inner_(std::move(inner)) {}

  sts_status read(uint64_t offset, MutableBytes buffer, size_t& length) override {
    return inner_->read(offset, buffer, length);
  }
  sts_status write(uint64_t offset, Bytes bytes) override { return inner_->write(offset, bytes); }
  sts_status write_pieces(uint64_t offset, std::span<const Bytes> pieces) override {
    return inner_->write_pieces(offset, pieces);
  }
  sts_status sync() override { return inner_->sync(); }
  void prefetch(uint64_t offset, size_t length) override { inner_->prefetch(offset, length); }
  uint64_t room() override { return inner_->room(); }

 protected:
  RASS_FILE& inner() const { return *inner_; }

 private:
  const std::unique_ptr<RASS_FILE> inner_;
};

struct rass_options {
  bool direct_io = false;  // where the file system allows it
  bool in_memory = false;  // reads come from an image, and writes stay in it until a sync
  bool read_only = false;  // and unlocked
  std::string owner;       // when given: the database that a raw partition must belong to
  // At a creation: whether the directories above the file's own may be made. Otherwise only the
  // file's directory is, and only in a directory that exists.
  bool make_parents = true;
};

// A path is a file's, or a raw partition's such as \\.\X:, whose datafile follows its ownership
// header.
class RassFileSystem {
 public:
  virtual ~RassFileSystem() = default;

  // A raw partition has to belong to the owner and to hold something.
  virtual bool exists(const std::string& path, const rass_options& options) = 0;

  // A system status when the file cannot be opened; RUR-F-FILEOPENERR when somebody else has it
  // open.
  virtual sts_status open(const std::string& path, const rass_options& options,
                          std::unique_ptr<RASS_FILE>& file) = 0;
  // Makes an empty file whose name is durable, or takes a free partition. RUR-F-FILEEXISTS when
  // there is one.
  virtual sts_status create(const std::string& path, const rass_options& options,
                            std::unique_ptr<RASS_FILE>& file) = 0;
  // Deletes a file, or frees a partition, that nobody has open.
  virtual sts_status remove(const std::string& path, const rass_options& options) = 0;

  // Where a creation would put the file: into its directory, which exists (or a partition); into
  // its own directory, which the creation makes; or nowhere, since it may not make that directory.
  enum class Placement { kInItsDirectory, kInANewDirectory, kNowhere };
  virtual Placement placement(const std::string& /*path*/, const rass_options& /*options*/) {
    return Placement::kInItsDirectory;
  }
  // Removes the file's own directory if it is empty.
  virtual void remove_empty_directory(const std::string& /*path*/) {}
};

// The machine's own files.
RassFileSystem& rass_file_system();

// A file that keeps all of `file` in memory, and brings it up to date at each sync.
std::unique_ptr<RASS_FILE> rass_memory_image(std::unique_ptr<RASS_FILE> file);

sts_status rass_open(std::unique_ptr<RASS_FILE>& file, const std::string& path,
                     const rass_options& options = {}, RassFileSystem& files = rass_file_system());
sts_status rass_create(std::unique_ptr<RASS_FILE>& file, const std::string& path,
                       const rass_options& options = {},
                       RassFileSystem& files = rass_file_system());
inline sts_status rass_delete(const std::string& path, const rass_options& options = {}) {
  return rass_file_system().remove(path, options);
}

inline sts_status rass_read(RASS_FILE& file, MutableBytes buffer, uint64_t offset_kb,
                            size_t& length) {
  return file.read(offset_kb * 1024, buffer, length);
}
inline sts_status rass_write(RASS_FILE& file, Bytes bytes, uint64_t offset_kb) {
  return file.write(offset_kb * 1024, bytes);
}

// Syncs and closes.
sts_status rass_close(std::unique_ptr<RASS_FILE>& file);

// The text of a failure of these operations on the file at `path`, which it names where its text
// takes a file: the statuses do not carry it.
std::string rass_status_text(sts_status status, const std::string& path);

// The file that a configured location stands for: "<location>/<database>.dat" with its variables
// expanded, or the raw partition itself.
std::string rur_datafile_path(const std::string& database, const std::string& location);

}  // namespace rv
