#include "server/storage/before_images.h"

#include <array>
#include <cstring>
#include <unordered_set>

#include <xxhash.h>

#include "platform/file.h"
#include "runtime/config.h"
#include "runtime/files.h"
#include "runtime/partition.h"

namespace rv {
namespace {

constexpr uint64_t kSector = 512;
constexpr uint64_t kKilobyte = 1024;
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

// A partition's datafile cannot be made larger or smaller than the partition.
constexpr uint64_t kNoSize = UINT64_MAX;

}  // namespace

std::string sm_before_image_path(const std::string& path, const std::string& database) {
  if (!is_raw_partition(path)) return path + kBeforeImageSuffix;
  return sts_format("%s/%s.%c%s", cfg_config_directory(), database.empty() ? "partition" : database,
                    partition_drive(path), kBeforeImageSuffix);
}

struct BeforeImageFiles::Journal {
  std::string datafile;
  std::string database;
  std::string path;  // of the journal
  uint64_t original_size = 0;

  std::mutex mutex;
  bool active = true;
  RASS_FILE* file = nullptr;  // the datafile, while it is open
  File journal;               // from the first write on
  bool written = false;
  std::unordered_set<uint64_t> saved;  // sectors
  std::string failure;                 // why the journal could not keep a write's bytes

  // Keeps what [offset, offset + length) holds before it is written over. False when the write
  // must not be issued: the journal could not keep the bytes, now or before.
  bool save(uint64_t offset, uint64_t length) {
    std::scoped_lock lock(mutex);
    if (!failure.empty()) return false;
    const sts_status status = save_locked(offset, length);
    if (succeeded(status)) return true;
    fail(status, length);
    return false;
  }

  sts_status save_locked(uint64_t offset, uint64_t length) {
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

  // The datafile is as the records already kept show, and the repair cannot go on: the text says
  // which file failed and what room it needs. Records that were cut short end the journal.
  void fail(sts_status status, uint64_t length) {
    const uint64_t kept = saved.size() * kSector;
    // A partition's journal may need room for every part that the repair writes.
    const uint64_t most = std::max(
        original_size == kNoSize ? length : original_size - std::min(original_size, kept), length);
    std::string room = sts_format(
        "The repair keeps there each part of the datafile at %s before it writes over it, and "
        "needs room for up to %d KB more",
        datafile, (most + kKilobyte - 1) / kKilobyte);
    uint64_t free = 0;
    if (!free_space(path, free)) room += sts_format(": %d KB are free", free / kKilobyte);
    failure = sts_format("Failed to write file at %s\n%s\n%s", path, sts_msg(status), room);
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
    written = true;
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

  // A write whose bytes the journal could not keep is not issued, and the datafile stays as the
  // journal can put it back. It is no fault of the datafile's, which the storage layer would drop:
  // the repair learns of it at its end (BeforeImageFiles::failure) and is undone.
  sts_status write(uint64_t offset, Bytes bytes) override {
    return journal_->save(offset, bytes.size()) ? inner().write(offset, bytes) : sts::OK;
  }
  sts_status write_pieces(uint64_t offset, std::span<const Bytes> pieces) override {
    uint64_t length = 0;
    for (const Bytes piece : pieces) length += piece.size();
    return journal_->save(offset, length) ? inner().write_pieces(offset, pieces) : sts::OK;
  }

 private:
  const std::shared_ptr<BeforeImageFiles::Journal> journal_;
};

}  // namespace

sts_status BeforeImageFiles::open(const std::string& path, const rass_options& options,
                                  std::unique_ptr<RASS_FILE>& file) {
  FileInfo info;
  const bool partition = is_raw_partition(path);
  if (options.read_only || (!partition && file_info(path, info))) {
    return inner_.open(path, options, file);
  }
  const sts_status status = inner_.open(path, options, file);
  if (failed(status)) return status;
  auto journal = std::make_shared<Journal>();
  journal->datafile = path;
  journal->database = options.owner;
  journal->path = sm_before_image_path(path, options.owner);
  journal->original_size = partition ? kNoSize : info.size;
  {
    std::scoped_lock lock(mutex_);
    journals_.push_back(journal);
  }
  file = std::make_unique<JournaledFile>(std::move(file), std::move(journal));
  return sts::OK;
}

std::string BeforeImageFiles::failure() {
  std::scoped_lock lock(mutex_);
  for (const auto& journal : journals_) {
    std::scoped_lock journal_lock(journal->mutex);
    if (!journal->failure.empty()) return journal->failure;
  }
  return {};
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
    const sts_status status = sm_undo_before_images(journal->datafile, journal->database, undone);
    if (failed(status) && succeeded(result)) result = status;
  }
  journals_.clear();
  return result;
}

namespace {

// The datafile that a journal puts back: a file, whose size it gives back too, or a partition's.
class Target {
 public:
  sts_status open(const std::string& path, const std::string& database) {
    if (!is_raw_partition(path)) return sts_from_system(file_.open(path, {.write = true}));
    return rass_file_system().open(path, {.owner = database}, partition_);
  }
  sts_status write(uint64_t offset, Bytes bytes) {
    return partition_ ? partition_->write(offset, bytes)
                      : sts_from_system(file_.write_at(offset, bytes));
  }
  sts_status truncate(uint64_t size, bool& cut) {
    uint64_t now = 0;
    if (partition_ || size == kNoSize || file_.size(now) || now <= size) return sts::OK;
    cut = true;
    return sts_from_system(file_.truncate(size));
  }
  sts_status sync() { return partition_ ? rass_close(partition_) : sts_from_system(file_.sync()); }

 private:
  File file_;
  std::unique_ptr<RASS_FILE> partition_;
};

}  // namespace

sts_status sm_undo_before_images(const std::string& path, const std::string& database,
                                 bool& undone) {
  const std::string journal_name = sm_before_image_path(path, database);
  undone = false;
  if (!ft_filexists(journal_name)) return sts::OK;
  File journal;
  Target datafile;
  sts_status status = sts_from_system(journal.open(journal_name));
  if (succeeded(status)) status = datafile.open(path, database);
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
        if (status = datafile.write(head.offset, original); failed(status)) return status;
        undone = true;
        at = body + head.length + sizeof(uint64_t);
      }
      if (status = datafile.truncate(header.original_size, undone); failed(status)) return status;
    }
  }
  if (status = datafile.sync(); failed(status)) return status;
  static_cast<void>(journal.close());  // only read
  if (const SystemError error = remove_file(journal_name)) return sts_from_system(error);
  return sync_directory_of(journal_name);
}

}  // namespace rv
