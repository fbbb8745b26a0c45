/*
 * Collects the writes to each file opened for writing in 4096-byte blocks in memory until keep()
 * is called. open() gives the caller a HeldFile and shares with it a Held, which has the blocks;
 * the list in HeldWrites refers to it only weakly. Reads take the file's own bytes and lay the
 * blocks over them. keep() locks the list first and then one file at a time, and no other method
 * here holds both locks.
 */
#include "server/storage/held_writes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/system_error.h"

namespace rv {
namespace {

constexpr uint64_t kBlock = 4096;

sts_status read_only() { return sts_from_system({SystemCall::kWrite, EROFS}); }

}  // namespace

// What one file holds back, in whole blocks, each with the length of the file that it covers.
struct HeldWrites::Held {
  struct Block {
    std::vector<uint8_t> bytes;
    // How much of the block belongs to the file. write_through() stops there, so a short last
    // block does not pad the file to a multiple of 4096.
    size_t used = 0;
  };

  // The methods of Held do not lock it themselves; their callers do.
  std::mutex mutex;
  RASS_FILE* file = nullptr;
  std::map<uint64_t, Block> blocks;  // by offset
  uint64_t size = 0;                 // the end of the last write past the end of the file, or 0
  bool passing = false;

  // A write of 4000 bytes at 5000 puts 3192 bytes at 904 in the block at 4096, then 808 bytes at
  // the start of the block at 8192. A block's first write reads it from the file, as the write may
  // cover only part of it.
  sts_status write(uint64_t offset, Bytes bytes) {
    for (uint64_t at = offset; at < offset + bytes.size();) {
      const uint64_t start = at / kBlock * kBlock;
      auto [place, made] = blocks.try_emplace(start);
      Block& block = place->second;
      if (made) {
        block.bytes.assign(kBlock, 0);
        if (const sts_status status = file->read(start, block.bytes, block.used); failed(status)) {
          // Left in the map, the block would pass for one already read, and a later write would
          // build on its zeros.
          blocks.erase(place);
          return status;
        }
      }
      const uint64_t length = std::min(start + kBlock, offset + bytes.size()) - at;
      std::memcpy(block.bytes.data() + (at - start), bytes.data() + (at - offset), length);
      block.used = std::max<size_t>(block.used, at - start + length);
      at += length;
    }
    size = std::max(size, offset + bytes.size());
    return sts::OK;
  }

  sts_status read(uint64_t offset, MutableBytes buffer, size_t& length) {
    const sts_status status = file->read(offset, buffer, length);
    if (failed(status) || blocks.empty()) return status;
    // The file itself is still short where a held write went past its end. With 100 bytes in it
    // and a held write that ends at 10050, a read of 20000 bytes from 0 gets 100, and zeros
    // stretch it to 10050 before the blocks go on top.
    if (length < buffer.size() && size > offset + length) {
      const size_t reach = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - offset));
      std::fill(buffer.begin() + static_cast<ptrdiff_t>(length),
                buffer.begin() + static_cast<ptrdiff_t>(reach), uint8_t{0});
      length = reach;
    }
    const uint64_t end = offset + length;
    for (auto block = blocks.lower_bound(offset / kBlock * kBlock);
         block != blocks.end() && block->first < end; ++block) {
      const uint64_t from = std::max(block->first, offset);
      const uint64_t to = std::min(block->first + kBlock, end);
      std::memcpy(buffer.data() + (from - offset),
                  block->second.bytes.data() + (from - block->first), to - from);
    }
    return sts::OK;
  }

  sts_status write_through() {
    for (const auto& [start, block] : blocks) {
      const sts_status status = file->write(start, {block.bytes.data(), block.used});
      if (failed(status)) return status;
    }
    blocks.clear();
    return file->sync();
  }
};

namespace {

class HeldFile final : public ForwardingFile {
 public:
  HeldFile(std::unique_ptr<RASS_FILE> file, std::shared_ptr<HeldWrites::Held> held)
      : ForwardingFile(std::move(file)), held_(std::move(held)) {
    held_->file = &inner();
  }
  ~HeldFile() override {
    // keep() may be writing through this pointer right now. The lock waits for that, before the
    // base class lets go of the file.
    std::scoped_lock lock(held_->mutex);
    held_->file = nullptr;
  }

  sts_status read(uint64_t offset, MutableBytes buffer, size_t& length) override {
    std::scoped_lock lock(held_->mutex);
    return held_->read(offset, buffer, length);
  }
  sts_status write(uint64_t offset, Bytes bytes) override {
    std::scoped_lock lock(held_->mutex);
    return held_->passing ? inner().write(offset, bytes) : held_->write(offset, bytes);
  }
  sts_status write_pieces(uint64_t offset, std::span<const Bytes> pieces) override {
    return RASS_FILE::write_pieces(offset, pieces);
  }
  sts_status sync() override {
    std::scoped_lock lock(held_->mutex);
    return held_->passing ? inner().sync() : sts::OK;
  }

 private:
  const std::shared_ptr<HeldWrites::Held> held_;
};

}  // namespace

sts_status HeldWrites::open(const std::string& path, const rass_options& options,
                            std::unique_ptr<RASS_FILE>& file) {
  const sts_status status = inner_.open(path, options, file);
  if (failed(status) || options.read_only) return status;
  auto held = std::make_shared<Held>();
  {
    // One lock covers reading kept_ and listing the file, so keep() either finds the file in the
    // list or has run already, and the file starts out passing.
    std::scoped_lock lock(mutex_);
    held->passing = kept_;
    files_.push_back(held);
  }
  file = std::make_unique<HeldFile>(std::move(file), std::move(held));
  return sts::OK;
}

sts_status HeldWrites::create(const std::string& path, const rass_options& options,
                              std::unique_ptr<RASS_FILE>& file) {
  return kept() ? inner_.create(path, options, file) : read_only();
}

sts_status HeldWrites::remove(const std::string& path, const rass_options& options) {
  return kept() ? inner_.remove(path, options) : read_only();
}

bool HeldWrites::kept() {
  std::scoped_lock lock(mutex_);
  return kept_;
}

sts_status HeldWrites::keep() {
  std::scoped_lock lock(mutex_);
  kept_ = true;
  sts_status result = sts::OK;
  for (const std::weak_ptr<Held>& reference : files_) {
    const std::shared_ptr<Held> held = reference.lock();
    if (!held) continue;
    std::scoped_lock file_lock(held->mutex);
    // Set under the file's lock, so no write can go into the blocks once they are being written
    // out.
    held->passing = true;
    if (!held->file || held->blocks.empty()) continue;
    const sts_status status = held->write_through();
    // A failure does not stop the files after it; the first one is returned.
    if (failed(status) && succeeded(result)) result = status;
  }
  files_.clear();
  return result;
}

}  // namespace rv
