#include "server/storage/before_images.h"

#include <array>
#include <cstring>
#include <unordered_set>

#include <xxhash.h>

#include "platform/file.h"
#include "runtime/files.h"
#include "runtime/partition.h"

namespace rv {
namespace {

constexpr uint64_t kSector = 512;
constexpr std::array<uint8_t, 8> kMagic = {'R', 'V', 'B', 'E', 'F', 'O', 'R', '1'};

// Little-endian; the journal's own layout.
struct JournalHeader {
  std::array<uint8_t, 8> magic;
  uint64_t original_size;
  uint64_t checksum;  // of the fields above
};
struct RecordHead {
  uint64_t offset;
  uint64_t length;
};

uint64_t checksum_of(Bytes head, Bytes body) {
  return XXH64(body.data(), body.size(), XXH64(head.data(), head.size(), 0));
}

sts_status sync_directory_of(const std::string& path) {
  const std::string directory(ft_getpathname(path));
  return sts_from_system(sync_directory(directory.empty() ? "." : directory));
}

std::string journal_path(const std::string& datafile) { return datafile + kBeforeImageSuffix; }

}  // namespace

struct BeforeImageFiles::Journal {
  std::string datafile;
  uint64_t original_size = 0;

  std::mutex mutex;
  bool active = true;
  RASS_FILE* file = nullptr;  // the datafile, while it is open
  File journal;               // from the first write on
  bool written = false;
  std::unordered_set<uint64_t> saved;  // sectors

  // Keeps what [offset, offset + length) holds before it is written over.
  sts_status save(uint64_t offset, uint64_t length) {
    std::scoped_lock lock(mutex);
    if (!active || file == nullptr || length == 0) return sts::OK;
    bool appended = false;
    for (uint64_t sector = offset / kSector; sector * kSector < offset + length;) {
      if (saved.contains(sector)) {
        ++sector;
        continue;
      }
      const uint64_t first = sector;
      while (sector * kSector < offset + length && !saved.contains(sector)) saved.insert(sector++);
      if (const sts_status status = append(first * kSector, (sector - first) * kSector);
          failed(status)) {
        return status;
      }
      appended = true;
    }
    return appended && journal.is_open() ? sts_from_system(journal.sync()) : sts::OK;
  }

  sts_status append(uint64_t offset, uint64_t length) {
    if (offset >= original_size) return sts::OK;  // the file grows: its size is put back
    length = std::min(length, original_size - offset);
    if (const sts_status status = start(); failed(status)) return status;
    std::vector<uint8_t> record(sizeof(RecordHead) + length + sizeof(uint64_t));
    const MutableBytes bytes(record);
    store(bytes, 0, RecordHead{offset, length});
    size_t read = 0;
    const MutableBytes original = bytes.subspan(sizeof(RecordHead), length);
    if (const sts_status status = file->read(offset, original, read); failed(status)) {
      return status;
    }
    if (read < length) std::memset(original.data() + read, 0, length - read);
    store(bytes, sizeof(RecordHead) + length,
          checksum_of(bytes.first(sizeof(RecordHead)), original));
    return sts_from_system(journal.write(Bytes(record)));
  }

  sts_status start() {
    if (journal.is_open()) return sts::OK;
    const std::string path = journal_path(datafile);
    sts_status status =
        sts_from_system(journal.open(path, {.write = true,
                                            .creation = OpenOptions::Creation::kReplace,
                                            .append = true,
                                            .permissions = kPrivateFile}));
    JournalHeader header{kMagic, original_size, 0};
    header.checksum = checksum_of({}, bytes_of(header).first(16));
    if (succeeded(status)) status = sts_from_system(journal.write(bytes_of(header)));
    if (succeeded(status)) status = sts_from_system(journal.sync());
    if (succeeded(status)) status = sync_directory_of(path);
    written = true;
    return status;
  }

  // Ends the journal; with `remove`, what was written stays.
  sts_status finish(bool remove) {
    std::scoped_lock lock(mutex);
    active = false;
    sts_status status = sts::OK;
    if (remove && file != nullptr) status = file->sync();
    // Every record was synced as it was written.
    if (journal.is_open()) static_cast<void>(journal.close());
    if (remove && written && succeeded(status)) {
      const std::string path = journal_path(datafile);
      status = sts_from_system(remove_file(path));
      if (succeeded(status)) status = sync_directory_of(path);
      written = false;
    }
    return status;
  }
};

namespace {

class JournaledFile final : public ForwardingFile {
 public:
  JournaledFile(std::unique_ptr<RASS_FILE> file, std::shared_ptr<BeforeImageFiles::Journal> journal)
      : ForwardingFile(std::move(file)), journal_(std::move(journal)) {
    journal_->file = &inner();
  }
  ~JournaledFile() override {
    std::scoped_lock lock(journal_->mutex);
    journal_->file = nullptr;
  }

  sts_status write(uint64_t offset, Bytes bytes) override {
    const sts_status status = journal_->save(offset, bytes.size());
    return failed(status) ? status : inner().write(offset, bytes);
  }
  sts_status write_pieces(uint64_t offset, std::span<const Bytes> pieces) override {
    uint64_t length = 0;
    for (const Bytes piece : pieces) length += piece.size();
    const sts_status status = journal_->save(offset, length);
    return failed(status) ? status : inner().write_pieces(offset, pieces);
  }

 private:
  const std::shared_ptr<BeforeImageFiles::Journal> journal_;
};

}  // namespace

sts_status BeforeImageFiles::open(const std::string& path, const rass_options& options,
                                  std::unique_ptr<RASS_FILE>& file) {
  FileInfo info;
  if (options.read_only || is_raw_partition(path) || file_info(path, info)) {
    return inner_.open(path, options, file);
  }
  const sts_status status = inner_.open(path, options, file);
  if (failed(status)) return status;
  auto journal = std::make_shared<Journal>();
  journal->datafile = path;
  journal->original_size = info.size;
  {
    std::scoped_lock lock(mutex_);
    journals_.push_back(journal);
  }
  file = std::make_unique<JournaledFile>(std::move(file), std::move(journal));
  return sts::OK;
}

sts_status BeforeImageFiles::keep() {
  std::scoped_lock lock(mutex_);
  sts_status result = sts::OK;
  for (const auto& journal : journals_) {
    const sts_status status = journal->finish(true);
    if (failed(status) && succeeded(result)) result = status;
  }
  return result;
}

sts_status BeforeImageFiles::undo() {
  std::scoped_lock lock(mutex_);
  sts_status result = sts::OK;
  for (const auto& journal : journals_) {
    journal->finish(false);
    bool undone = false;
    const sts_status status = sm_undo_before_images(journal->datafile, undone);
    if (failed(status) && succeeded(result)) result = status;
  }
  journals_.clear();
  return result;
}

sts_status sm_undo_before_images(const std::string& path, bool& undone) {
  const std::string journal_name = journal_path(path);
  undone = ft_filexists(journal_name);
  if (!undone) return sts::OK;
  File journal;
  File datafile;
  sts_status status = sts_from_system(journal.open(journal_name));
  if (succeeded(status)) status = sts_from_system(datafile.open(path, {.write = true}));
  if (failed(status)) return status;

  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  if (const SystemError error = journal.size(size)) return sts_from_system(error);
  bytes.resize(size);
  size_t read = 0;
  if (const SystemError error = journal.read_at(0, bytes, read)) return sts_from_system(error);
  const Bytes all(bytes.data(), read);

  // A header that is not whole was written before any write to the datafile.
  if (all.size() >= sizeof(JournalHeader)) {
    const auto header = load<JournalHeader>(all);
    if (header.magic == kMagic && header.checksum == checksum_of({}, all.first(16))) {
      for (size_t at = sizeof(JournalHeader); at + sizeof(RecordHead) <= all.size();) {
        const auto head = load<RecordHead>(all, at);
        const size_t body = at + sizeof(RecordHead);
        if (head.length > all.size() - body || all.size() - body - head.length < sizeof(uint64_t)) {
          break;
        }
        const Bytes original = all.subspan(body, head.length);
        if (load<uint64_t>(all, body + head.length) !=
            checksum_of(all.subspan(at, sizeof(RecordHead)), original)) {
          break;
        }
        if (const SystemError error = datafile.write_at(head.offset, original)) {
          return sts_from_system(error);
        }
        at = body + head.length + sizeof(uint64_t);
      }
      uint64_t now = 0;
      if (!datafile.size(now) && now > header.original_size) {
        if (const SystemError error = datafile.truncate(header.original_size)) {
          return sts_from_system(error);
        }
      }
    }
  }
  if (const SystemError error = datafile.sync()) return sts_from_system(error);
  static_cast<void>(journal.close());  // only read
  if (const SystemError error = remove_file(journal_name)) return sts_from_system(error);
  return sync_directory_of(journal_name);
}

}  // namespace rv
