#include <algorithm>
#include <bitset>
#include <cstring>
#include <mutex>
#include <vector>

#include "server/storage/page_format.h"
#include "server/storage/rass.h"

namespace rv {
namespace {

// The image is read in from the file a block at a time, on first use. A sync writes back only the
// kilobytes that were written, so the file sees the same writes as it would without the image, in
// the same order relative to the syncs.
class MemoryImage final : public RASS_FILE {
 public:
  explicit MemoryImage(std::unique_ptr<RASS_FILE> file) : file_(std::move(file)) {}

  sts_status read(uint64_t offset, MutableBytes buffer, size_t& length) override {
    std::scoped_lock lock(mutex_);
    length = 0;
    while (length < buffer.size()) {
      Block* block = nullptr;
      if (const sts_status status = fetch(offset + length, block); failed(status)) return status;
      const size_t start = (offset + length) % kBlockSize;
      if (start >= block->length) break;
      const size_t count = std::min(buffer.size() - length, block->length - start);
      std::memcpy(&buffer[length], &block->bytes[start], count);
      length += count;
    }
    return sts::OK;
  }

  sts_status write(uint64_t offset, Bytes bytes) override {
    std::scoped_lock lock(mutex_);
    while (!bytes.empty()) {
      Block* block = nullptr;
      if (const sts_status status = fetch(offset, block); failed(status)) return status;
      const size_t start = offset % kBlockSize;
      const Bytes piece = bytes.first(std::min(bytes.size(), kBlockSize - start));
      // Growth goes to the file at once, so that a full device shows now and not at the sync.
      if (start + piece.size() > block->length) {
        if (const sts_status status = file_->write(offset, piece); failed(status)) return status;
        block->length = start + piece.size();
      } else {
        mark_changed(*block, start, piece.size());
      }
      std::memcpy(&block->bytes[start], piece.data(), piece.size());
      offset += piece.size();
      bytes = bytes.subspan(piece.size());
    }
    return sts::OK;
  }

  sts_status sync() override {
    for (size_t index = 0;; ++index) {
      std::scoped_lock lock(mutex_);
      if (index >= blocks_.size()) break;
      if (const sts_status status = write_back(index); failed(status)) return status;
    }
    return file_->sync();
  }

  uint64_t room() override { return file_->room(); }

 private:
  static constexpr size_t kBlockSize = 1 << 20;
  static constexpr size_t kUnit = 1024;

  struct Block {
    PageBuffer bytes;   // null until fetched
    size_t length = 0;  // how much of it the file has
    std::bitset<kBlockSize / kUnit> changed;
  };

  static void mark_changed(Block& block, size_t start, size_t length) {
    for (size_t unit = start / kUnit; unit * kUnit < start + length; ++unit) {
      block.changed.set(unit);
    }
  }

  sts_status fetch(uint64_t offset, Block*& block) {
    const size_t index = offset / kBlockSize;
    if (index >= blocks_.size()) blocks_.resize(index + 1);
    block = &blocks_[index];
    if (block->bytes) return sts::OK;

    PageBuffer bytes = page_buf_alloc(kBlockSize);
    if (!bytes) return sts::ss::INSFMEM;
    std::memset(bytes.get(), 0, kBlockSize);
    const sts_status status =
        file_->read(index * kBlockSize, {bytes.get(), kBlockSize}, block->length);
    if (succeeded(status)) block->bytes = std::move(bytes);
    return status;
  }

  sts_status write_back(size_t index) {
    Block& block = blocks_[index];
    for (size_t unit = 0; block.changed.any(); ++unit) {
      if (!block.changed[unit]) continue;
      const size_t start = unit * kUnit;
      while (unit < block.changed.size() && block.changed[unit]) block.changed.reset(unit++);
      const size_t end = std::min(unit * kUnit, block.length);
      const sts_status status =
          file_->write(index * kBlockSize + start, {&block.bytes[start], end - start});
      if (failed(status)) return status;
    }
    return sts::OK;
  }

  const std::unique_ptr<RASS_FILE> file_;
  std::mutex mutex_;
  std::vector<Block> blocks_;
};

}  // namespace

std::unique_ptr<RASS_FILE> rass_memory_image(std::unique_ptr<RASS_FILE> file) {
  return std::make_unique<MemoryImage>(std::move(file));
}

}  // namespace rv
