// The datafiles of a check that may find damage: until keep(), every write stays in memory, so that
// a check which cannot let the server go on leaves every file as it found it.

#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "server/storage/rass.h"

namespace rv {

// Opens every datafile of `inner` with its writes held back. Reads see the file as the writes have
// made it. Until keep() nothing can be created or removed: that fails with the system's status for
// a read-only file system. A file closed before keep() takes what it held with it.
class HeldWrites final : public RassFileSystem {
 public:
  explicit HeldWrites(RassFileSystem& inner = rass_file_system()) : inner_(inner) {}

  bool exists(const std::string& path, const rass_options& options) override {
    return inner_.exists(path, options);
  }
  sts_status open(const std::string& path, const rass_options& options,
                  std::unique_ptr<RASS_FILE>& file) override;
  sts_status create(const std::string& path, const rass_options& options,
                    std::unique_ptr<RASS_FILE>& file) override;
  sts_status remove(const std::string& path, const rass_options& options) override;
  Placement placement(const std::string& path, const rass_options& options) override {
    return inner_.placement(path, options);
  }
  void remove_empty_directory(const std::string& path) override {
    if (kept()) inner_.remove_empty_directory(path);
  }

  // Writes what the open files hold, syncs them, and lets every later call through.
  sts_status keep();

  struct Held;

 private:
  bool kept();

  RassFileSystem& inner_;
  std::mutex mutex_;
  bool kept_ = false;
  std::vector<std::weak_ptr<Held>> files_;
};

}  // namespace rv
