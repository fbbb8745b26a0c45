// A disk in memory that can show, at any moment, what a power loss would leave of it.

#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/storage/rass.h"
#include "server/storage/storage_manager.h"

namespace rv::test {

class SimulatedDisk final : public RassFileSystem {
 public:
  struct Write {
    uint64_t number;
    uint64_t offset;
    ByteVector bytes;
  };
  struct Contents {
    ByteVector current;  // what reads see
    ByteVector durable;
    std::vector<Write> unsynced;
    bool is_open = false;
    bool fails = false;  // every write and sync
    uint64_t room = 1ull << 32;
  };

  // Called before each change to the disk, which stands still meanwhile.
  std::function<void()> before_change;
  // Sets it while a server thread, such as the window's settler, may be writing.
  void set_before_change(std::function<void()> hook) {
    std::scoped_lock lock(mutex_);
    before_change = std::move(hook);
  }
  // Called with the file of each write once the write has been made, before anything else
  // changes the disk.
  std::function<void(const std::string& path)> after_write;
  // The datafile lines of the configuration, which change atomically.
  std::vector<sm_silo_spec> configuration;
  std::atomic<uint64_t> syncs{0};

  // Of the writes since each file's last sync, any sectors may have arrived.
  std::unique_ptr<SimulatedDisk> after_power_loss(std::mt19937& random) {
    std::scoped_lock lock(mutex_);
    auto disk = std::make_unique<SimulatedDisk>();
    disk->configuration = configuration;
    for (const auto& [path, file] : files_) {
      ByteVector bytes = file.durable;
      for (const Write& write : file.unsynced) apply_some(bytes, write, random);
      disk->files_[path] = {bytes, bytes};
    }
    return disk;
  }

  // What a crash of the server alone leaves: every write has reached the disk.
  std::unique_ptr<SimulatedDisk> after_kill() {
    std::scoped_lock lock(mutex_);
    auto disk = std::make_unique<SimulatedDisk>();
    disk->configuration = configuration;
    for (const auto& [path, file] : files_) disk->files_[path] = {file.current, file.current};
    return disk;
  }

  std::vector<std::string> paths() {
    std::scoped_lock lock(mutex_);
    std::vector<std::string> found;
    for (const auto& [path, file] : files_) found.push_back(path);
    return found;
  }

  // For looking at a file, or harming it, while nothing else uses the disk.
  Contents& file(const std::string& path) { return files_.at(path); }
  void damage(const std::string& path, uint64_t offset) {
    file(path).current.at(offset) ^= 1;
    file(path).durable.at(offset) ^= 1;
  }
  // A file taken away, as with the disk that holds it, and put back as it was.
  Contents unplug(const std::string& path) {
    Contents contents = std::move(files_.at(path));
    files_.erase(path);
    return contents;
  }
  void plug(const std::string& path, Contents contents) {
    contents.is_open = false;
    files_[path] = std::move(contents);
  }

  sts_status save_configuration(const sm_silo_spec& spec) {
    const auto lock = change();
    std::erase_if(configuration, [&](auto& line) { return line.location == spec.location; });
    if (spec.pages != 0) configuration.push_back(spec);
    return sts::OK;
  }

  bool exists(const std::string& path, const rass_options&) override {
    std::scoped_lock lock(mutex_);
    return files_.contains(path);
  }

  sts_status open(const std::string& path, const rass_options&,
                  std::unique_ptr<RASS_FILE>& file) override {
    std::scoped_lock lock(mutex_);
    if (!files_.contains(path) || files_[path].is_open) return sts::rur::FILEOPENERR;
    file = std::make_unique<File>(*this, path, files_[path]);
    return sts::OK;
  }

  sts_status create(const std::string& path, const rass_options& options,
                    std::unique_ptr<RASS_FILE>& file) override {
    const auto lock = change();
    return files_.try_emplace(path).second ? open(path, options, file) : sts::rur::FILEEXISTS;
  }

  sts_status remove(const std::string& path, const rass_options&) override {
    const auto lock = change();
    if (!files_.contains(path) || files_[path].is_open) return sts::rur::FILEOPENERR;
    files_.erase(path);
    return sts::OK;
  }

 private:
  static constexpr size_t kSector = 512;

  class File final : public RASS_FILE {
   public:
    File(SimulatedDisk& disk, std::string path, Contents& contents)
        : disk_(disk), path_(std::move(path)), file_(contents) {
      file_.is_open = true;
    }
    ~File() override {
      std::scoped_lock lock(disk_.mutex_);
      file_.is_open = false;
    }

    sts_status read(uint64_t offset, MutableBytes buffer, size_t& length) override {
      std::scoped_lock lock(disk_.mutex_);
      const Bytes rest = Bytes(file_.current).subspan(std::min(offset, file_.current.size()));
      length = std::min(buffer.size(), rest.size());
      store_bytes(buffer, 0, rest.first(length));
      return sts::OK;
    }

    sts_status write(uint64_t offset, Bytes bytes) override {
      const auto lock = disk_.change();
      if (file_.fails || offset + bytes.size() > file_.room) return sts::rur::INSUFDEVSPACE;
      put(file_.current, offset, bytes);
      file_.unsynced.push_back({++disk_.writes_, offset, {bytes.begin(), bytes.end()}});
      if (disk_.after_write) disk_.after_write(path_);
      return sts::OK;
    }

    // Takes a moment, and does nothing for the writes that come in meanwhile.
    sts_status sync() override {
      std::unique_lock lock(disk_.mutex_);
      const uint64_t covered = disk_.writes_;
      lock.unlock();
      std::this_thread::yield();
      lock = disk_.change();
      if (file_.fails) return sts::rur::INSUFDEVSPACE;
      ++disk_.syncs;
      std::erase_if(file_.unsynced, [&](const Write& write) {
        if (write.number <= covered) put(file_.durable, write.offset, write.bytes);
        return write.number <= covered;
      });
      return sts::OK;
    }

    uint64_t room() override { return file_.room; }

   private:
    SimulatedDisk& disk_;
    const std::string path_;
    Contents& file_;
  };

  std::unique_lock<std::recursive_mutex> change() {
    std::unique_lock lock(mutex_);
    if (before_change) before_change();
    return lock;
  }

  static void put(ByteVector& file, uint64_t offset, Bytes bytes) {
    file.resize(std::max<size_t>(file.size(), offset + bytes.size()));
    store_bytes(file, offset, bytes);
  }

  static void apply_some(ByteVector& file, const Write& write, std::mt19937& random) {
    enum { kLost, kWhole, kTorn, kFates };
    const auto fate = random() % kFates;
    const Bytes bytes = write.bytes;
    for (size_t at = 0; at < bytes.size() && fate != kLost; at += kSector) {
      if (fate == kWhole || random() % 2 == 0) {
        put(file, write.offset + at, bytes.subspan(at, std::min(kSector, bytes.size() - at)));
      }
    }
  }

  std::recursive_mutex mutex_;
  std::map<std::string, Contents> files_;
  uint64_t writes_ = 0;
};

}  // namespace rv::test
