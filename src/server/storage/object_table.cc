#include "server/storage/object_table.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/msglog.h"

namespace rv {
namespace {

struct Entry {
  sot_version newest;  // only this one can be uncommitted
  tid_t writer = 0;
 uint32_t slots : 31 = 0;  // on all pages, whether they are versions of the object or garbage
  uint32_t has_older : 1 = 0;

  bool has_version() const { return newest.page != kNoPage; }
  bool has_uncommitted() const { return has_version() && newest.time == 0; }
  bool is_vacant() const { return slots == 0 && writer == 0; }
};
static_assert(sizeof(Entry) == 24);

// Ids are handed out densely, so entries come in arrays, and the arrays are found by their place.
constexpr uint32_t kChunkEntries = 32;

// The committed versions behind the newest of a chunk's objects, by entry and then oldest first. An
// old version takes 17 bytes here, where a map by object took some 90 a version.
struct OlderVersions {
  std::vector<uint8_t> entries;  // the entry of each version, ascending
  std::vector<sot_version> versions;
};

struct Chunk {
  std::array<Entry, kChunkEntries> entries;
  std::unique_ptr<OlderVersions> older;  // while any entry has older versions
};

// Estimates that include the containers' own overhead. An old version counts as much as it took
// when each object had a map entry of its own: the configured size and clear level are in that
// unit.
constexpr uint64_t kChunkBytes = sizeof(Chunk) + 32;
constexpr uint64_t kOldVersionBytes = 96;

// A vector that holds a quarter of what it has room for gives the rest back.
constexpr size_t kSlackFactor = 4;

constexpr uint32_t kDefaultClearLevel = 50;
// Without a configured size, old versions are kept within this much.
constexpr uint64_t kDefaultSizeMb = 64;

}  // namespace

namespace {

// The chunks of a row, each at the place of its key: a key takes no hashing, and the keys that
// dense ids give fill the places. The places come in blocks made as keys reach them, so that an
// id far above the others costs a block and not a table up to it.
class ChunkDirectory {
 public:
  Chunk* find(uint32_t key) const {
    const size_t block = key >> kBlockBits;
    return block < blocks_.size() && blocks_[block] ? (*blocks_[block])[key & kBlockMask].get()
                                                    : nullptr;
  }

  Chunk& make(uint32_t key) {
    const size_t block = key >> kBlockBits;
    if (block >= blocks_.size()) blocks_.resize(block + 1);
    if (!blocks_[block]) blocks_[block] = std::make_unique<Block>();
    std::unique_ptr<Chunk>& place = (*blocks_[block])[key & kBlockMask];
    if (!place) place = std::make_unique<Chunk>();
    return *place;
  }

  void prefetch(uint32_t key) const {
    const size_t block = key >> kBlockBits;
    if (block < blocks_.size() && blocks_[block]) {
      __builtin_prefetch(&(*blocks_[block])[key & kBlockMask]);
    }
  }

  void erase(uint32_t key) {
    const size_t block = key >> kBlockBits;
    if (block < blocks_.size() && blocks_[block]) (*blocks_[block])[key & kBlockMask].reset();
  }

  template <class Visit>
  void for_each(Visit visit) const {
    for (const auto& block : blocks_) {
      if (!block) continue;
      for (const auto& chunk : *block) {
        if (chunk) visit(*chunk);
      }
    }
  }

 private:
  static constexpr uint32_t kBlockBits = 9;
  static constexpr uint32_t kBlockMask = (1u << kBlockBits) - 1;
  using Block = std::array<std::unique_ptr<Chunk>, size_t{1} << kBlockBits>;

  std::vector<std::unique_ptr<Block>> blocks_;
};

}  // namespace

struct alignas(64) SOT::Row {
  ChunkDirectory chunks;
  // The chunk looked up last, which a reader of ids in order finds here again: a chunk of a row
  // covers 2,048 consecutive ids of its space. A chunk stays put until it is erased.
  uint32_t last_key = 0;
  Chunk* last_chunk = nullptr;
};

namespace {

template <class T>
void give_back_slack(std::vector<T>& values) {
  if (values.size() * kSlackFactor < values.capacity()) values.shrink_to_fit();
}

// One object's part of its row.
class Object {
 public:
  enum Make { kIfPresent, kMake };

  Object(SOT& sot, ObjectSpace space, oid_t oid, Make make = kIfPresent)
      : sot_(sot), row_(sot.contents[SM_LOCK_ARRAY::row(space, oid)]), oid_(oid) {
    const uint32_t key = key_of(oid);
    if (row_.last_chunk && row_.last_key == key) {
      chunk_ = row_.last_chunk;
      return;
    }
    chunk_ = make == kMake ? &row_.chunks.make(key) : row_.chunks.find(key);
    if (!chunk_) return;
    row_.last_key = key;
    row_.last_chunk = chunk_;
  }

  static uint32_t key_of(oid_t oid) { return oid / SM_LOCK_ARRAY::kRowsPerSpace / kChunkEntries; }

  // An object without an entry reads as a vacant one.
  Entry* operator->() { return chunk_ ? &chunk_->entries[entry()] : &vacant_; }

  void prefetch() const {
    if (chunk_) __builtin_prefetch(&chunk_->entries[entry()]);
  }

  // Valid until the next change to the older versions of any object of the chunk.
  std::span<sot_version> older() {
    if (!(*this)->has_older) return {};
    const auto [first, last] = range();
    return std::span(chunk_->older->versions).subspan(first, last - first);
  }

  sot_version* newest_committed() {
    if (!(*this)->has_uncommitted()) return (*this)->has_version() ? &(*this)->newest : nullptr;
    return (*this)->has_older ? &older().back() : nullptr;
  }

  // The version committed at `time`, if it is in that slot.
  sot_version* committed_at(ltime time, PageHandle page, uint32_t offset) {
    sot_version* version = &(*this)->newest;
    if (version->time != time) {
      const auto versions = older();
      const auto it = std::ranges::lower_bound(versions, time, {}, &sot_version::time);
      if (it == versions.end()) return nullptr;
      version = &*it;
    }
    return version->is_at(page, offset) ? version : nullptr;
  }

  void push(const sot_version& version) {
    if ((*this)->has_version()) insert_older(older().size(), (*this)->newest);
    (*this)->newest = version;
  }

  void pop() {
    const auto versions = older();
    (*this)->newest = versions.empty() ? sot_version{} : versions.back();
    if (!versions.empty()) erase_older(versions.size() - 1, versions.size());
  }

  void insert_older(size_t position, const sot_version& version) {
    if (!chunk_->older) chunk_->older = std::make_unique<OlderVersions>();
    OlderVersions& older = *chunk_->older;
    const size_t at = range().first + position;
    older.entries.insert(older.entries.begin() + static_cast<ptrdiff_t>(at), entry());
    older.versions.insert(older.versions.begin() + static_cast<ptrdiff_t>(at), version);
    (*this)->has_older = 1;
    ++sot_.old_versions;
  }

  void erase_older(size_t first, size_t last) {
    if (first == last) return;
    OlderVersions& older = *chunk_->older;
    const size_t start = range().first;
    const auto count = static_cast<ptrdiff_t>(last - first);
    const auto from = static_cast<ptrdiff_t>(start + first);
    older.entries.erase(older.entries.begin() + from, older.entries.begin() + from + count);
    older.versions.erase(older.versions.begin() + from, older.versions.begin() + from + count);
    sot_.old_versions -= last - first;
    const auto [rest, end] = range();
    (*this)->has_older = rest != end;
    if (older.versions.empty()) {
      chunk_->older.reset();
      return;
    }
    give_back_slack(older.entries);
    give_back_slack(older.versions);
  }

  // The object must not be used afterwards.
  void drop_if_vacant() {
    if (chunk_ && (*this)->is_vacant() && std::ranges::all_of(chunk_->entries, &Entry::is_vacant)) {
      if (chunk_->older) sot_.old_versions -= chunk_->older->versions.size();
      if (row_.last_chunk == chunk_) row_.last_chunk = nullptr;
      row_.chunks.erase(index() / kChunkEntries);
    }
  }

 private:
  uint32_t index() const { return oid_ / SM_LOCK_ARRAY::kRowsPerSpace; }
  uint8_t entry() const { return static_cast<uint8_t>(index() % kChunkEntries); }

  // Where the object's older versions are, or would go, in its chunk's.
  std::pair<size_t, size_t> range() const {
    if (!chunk_->older) return {0, 0};
    const std::vector<uint8_t>& entries = chunk_->older->entries;
    const auto [first, last] = std::equal_range(entries.begin(), entries.end(), entry());
    return {static_cast<size_t>(first - entries.begin()),
            static_cast<size_t>(last - entries.begin())};
  }

  SOT& sot_;
  SOT::Row& row_;
  const oid_t oid_;
  Chunk* chunk_ = nullptr;
  Entry vacant_;
};

// Tells the collector that the page holds something that is, or will become, garbage.
void unsettle(SOT& sot, PageHandle page) { bm_header(sot.bm, page).settled = false; }

void take_write_lock(Object& object, ObjectKey key, sot_writer& writer) {
  if (object->writer == writer.tid) return;
  writer.objects.push_back(key);
  object->writer = writer.tid;
}

// Of two slots that one transaction wrote, the later; of two copies of one slot, the preferred.
void keep_better(SOT& sot, sot_version& present, const sot_version& found, bool preferred) {
  const bool better =
      found.sequence == present.sequence ? preferred : found.sequence > present.sequence;
  unsettle(sot, better ? present.page : found.page);
  if (better) present = found;
}

void load_committed(SOT& sot, Object& object, const sot_version& found, bool preferred) {
  sot_version* newest = object.newest_committed();
  if (newest && found.time == newest->time) return keep_better(sot, *newest, found, preferred);
  if (!newest || found.time > newest->time) {
    if (newest) unsettle(sot, newest->page);
    if (object->has_uncommitted()) return object.insert_older(object.older().size(), found);
    return object.push(found);
  }

  unsettle(sot, found.page);
  const auto older = object.older();
  const auto it = std::ranges::lower_bound(older, found.time, {}, &sot_version::time);
  if (it != older.end() && it->time == found.time) return keep_better(sot, *it, found, preferred);
  object.insert_older(it - older.begin(), found);
}

}  // namespace

SOT::SOT(BM_CACHE& cache, const sot_limits& limits)
    : bm(cache),
      configured(limits),
      size_mb(limits.size_mb),
      clear_level(limits.clear_level),
      budget_mb(limits.budget_mb),
      contents(std::make_unique<Row[]>(SM_LOCK_ARRAY::kRows)) {}

SOT::~SOT() = default;

sot_answer sot_find_version(SOT& sot, ObjectSpace space, oid_t oid, ltime version) {
  Object object(sot, space, oid);
  const sot_version& newest = object->newest;
  sot_answer answer{.writer = object->writer,
                    .has_committed = newest.time != 0 || object->has_older};
  if (version == kNewestVersion || (newest.time != 0 && newest.time <= version)) {
    answer.version = newest;
    return answer;
  }
  const auto older = object.older();
  const auto later = std::ranges::upper_bound(older, version, {}, &sot_version::time);
  if (later != older.begin()) answer.version = later[-1];
  return answer;
}

void sot_find_versions(SOT& sot, ObjectSpace space, std::span<const oid_t> oids, ltime version,
                       std::span<sot_version> found) {
  // The entries of ids that are far apart lie apart in memory, and so do the places of their
  // chunks: ask for all of these before the first is read.
  ChunkDirectory& chunks =
      sot.contents[oids.empty() ? 0 : SM_LOCK_ARRAY::row(space, oids[0])].chunks;
  for (const oid_t oid : oids) chunks.prefetch(Object::key_of(oid));
  for (const oid_t oid : oids) Object(sot, space, oid).prefetch();
  for (size_t i = 0; i < oids.size(); ++i) {
    Object object(sot, space, oids[i]);
    const sot_version& newest = object->newest;
    // Most objects have one version, committed before the reader's time.
    sot_version visible = newest;
    if (newest.time == 0 || newest.time > version) {
      const auto older = object.older();
      const auto later = std::ranges::upper_bound(older, version, {}, &sot_version::time);
      visible = later != older.begin() ? later[-1] : sot_version{};
    }
    found[i] = visible.deleted ? sot_version{} : visible;
  }
}

bool sot_entry_exists(SOT& sot, ObjectSpace space, oid_t oid) {
  return Object(sot, space, oid)->has_version();
}

tid_t sot_current_location(SOT& sot, ObjectSpace space, oid_t oid) {
  return Object(sot, space, oid)->writer;
}

void sot_write_entry(SOT& sot, ObjectSpace space, oid_t oid, sot_writer& writer) {
  Object object(sot, space, oid, Object::kMake);
  take_write_lock(object, {space, oid}, writer);
}

void sot_write_entry(SOT& sot, ObjectSpace space, oid_t oid, sot_writer& writer,
                     const sot_version& version) {
  Object object(sot, space, oid, Object::kMake);
  take_write_lock(object, {space, oid}, writer);
  ++object->slots;
  if (object->has_uncommitted()) {
    object->newest = version;
  } else {
    object.push(version);
  }
}

void sot_set_sequence(SOT& sot, ObjectSpace space, oid_t oid, uint32_t sequence) {
  Object(sot, space, oid)->newest.sequence = sequence;
}

bool sot_delete_entry(SOT& sot, ObjectSpace space, oid_t oid, tid_t tid) {
  Object object(sot, space, oid);
  if (object->writer != tid || object->has_uncommitted()) return false;
  object->writer = 0;
  object.drop_if_vacant();
  return true;
}

void sot_commit_versions(SOT& sot, const sot_writer& writer, ltime time) {
  for (const auto [space, oid] : writer.objects) {
    const RowLock row = sot.rows.lock(space, oid);
    Object object(sot, space, oid);
    if (object->writer != writer.tid || !object->has_uncommitted()) continue;
    if (const sot_version* superseded = object.newest_committed()) unsettle(sot, superseded->page);
    object->newest.time = time;
  }
}

void sot_release_writer(SOT& sot, const sot_writer& writer) {
  for (const auto [space, oid] : writer.objects) {
    const RowLock row = sot.rows.lock(space, oid);
    Object object(sot, space, oid);
    if (object->writer != writer.tid) continue;
    if (object->has_uncommitted()) object.pop();
    object->writer = 0;
    object.drop_if_vacant();
  }
}

bool sot_restart_load_version(SOT& sot, ObjectSpace space, oid_t oid, const sot_version& version,
                              bool preferred, tid_t pending) {
  Object object(sot, space, oid, Object::kMake);
  ++object->slots;
  if (version.time != 0) {
    load_committed(sot, object, version, preferred);
  } else if (pending != 0 && object->writer == pending) {
    keep_better(sot, object->newest, version, preferred);
  } else if (pending != 0 && object->writer == 0) {
    object->writer = pending;
    object.push(version);
    return true;
  }
  return false;
}

void sot_drop_obsolete(SOT& sot, ObjectSpace space, oid_t oid, std::span<const ltime> times) {
  Object object(sot, space, oid);
  const auto older = object.older();
  size_t kept = 0;
  size_t seen = 0;
  for (; seen < older.size(); ++seen) {
    const ltime superseded_at =
        seen + 1 < older.size() ? older[seen + 1].time : object->newest.time;
    if (superseded_at == 0 || superseded_at > times.back()) break;
    const ltime first_reader = *std::ranges::lower_bound(times, older[seen].time);
    if (first_reader < superseded_at) older[kept++] = older[seen];
  }
  object.erase_older(kept, seen);
}

sot_slot_use sot_slot_lookup(SOT& sot, ObjectSpace space, oid_t oid, ltime time, PageHandle page,
                             uint32_t offset) {
  Object object(sot, space, oid);
  const sot_version* version = object.committed_at(time, page, offset);
  if (!version) return {};
  return {.version = *version,
          .newest = version == object.newest_committed(),
          .only_slot = object->slots == 1,
          .locked = object->writer != 0};
}

void sot_remove_version(SOT& sot, ObjectSpace space, oid_t oid, const sot_version& removed) {
  Object object(sot, space, oid);
  const sot_version* version = object.committed_at(removed.time, removed.page, removed.offset);
  if (version == &object->newest) return object.pop();
  if (!version) return;
  const size_t position = version - object.older().data();
  object.erase_older(position, position + 1);
}

void sot_update_entry(SOT& sot, ObjectSpace space, oid_t oid, const sot_version& from,
                      PageHandle page, uint32_t offset) {
  Object object(sot, space, oid, Object::kMake);
  ++object->slots;
  sot_version* version = object.committed_at(from.time, from.page, from.offset);
  if (!version || version != object.newest_committed()) unsettle(sot, page);
  if (!version) return;
  version->page = page;
  version->offset = static_cast<uint16_t>(offset);
}

void sot_forget_slot(SOT& sot, ObjectSpace space, oid_t oid) {
  Object object(sot, space, oid);
  --object->slots;
  object.drop_if_vacant();
}

SotPressure sot_check_clear_level(const SOT& sot) {
  const uint64_t budget = sot.budget_mb;
  const uint64_t default_mb = budget == 0 ? kDefaultSizeMb : std::min(budget, kDefaultSizeMb);
  const uint64_t limit = (sot.size_mb == 0 ? default_mb : sot.size_mb.load()) << 20;
  const uint64_t level = sot.clear_level == 0 ? kDefaultClearLevel : sot.clear_level.load();
  const uint64_t used = sot.old_versions * kOldVersionBytes;
  // Without a configured size there is no hard limit, or one large update would have every
  // following run read the whole database.
  if (used > limit && sot.size_mb != 0) return SotPressure::kHardLimit;
  return used > limit * level / 100 ? SotPressure::kClearLevel : SotPressure::kNone;
}

sts_status sot_set_cache_size(SOT& sot, uint32_t megabytes) {
  const sot_limits& limits = sot.configured;
  if (megabytes != 0 && (megabytes < limits.min_size_mb || megabytes > limits.max_size_mb ||
                         megabytes < sot.size_mb)) {
    return sts::rur::INVSOTSIZE;
  }
  sot.size_mb = megabytes;
  msglog_putsts(sot.bm.sm.log, sts::rur::INITSOTSIZ, megabytes);
  return sts::OK;
}

sts_status sot_set_clear_level(SOT& sot, uint32_t percent, uint64_t budget_mb) {
  const sot_limits& limits = sot.configured;
  if (percent != 0 && (percent < limits.min_clear_level || percent > limits.max_clear_level)) {
    return sts::rur::INVRUNLEVEL;
  }
  sot.budget_mb = budget_mb;
  if (sot.clear_level.exchange(percent) != percent) {
    msglog_putsts(sot.bm.sm.log, sts::rur::CLRSOTRUNLEVEL, percent);
  }
  return sts::OK;
}

sot_stats sot_collect_stats(SOT& sot) {
  sot_stats stats;
  uint64_t chunks = 0;
  for (uint32_t row = 0; row < SM_LOCK_ARRAY::kRows; ++row) {
    std::scoped_lock lock(sot.rows[row]);
    sot.contents[row].chunks.for_each([&](const Chunk& chunk) {
      ++chunks;
      for (const Entry& entry : chunk.entries) {
        if (!entry.has_version()) continue;
        ++(entry.has_older ? stats.multi_version_objects : stats.single_version_objects);
      }
    });
  }
  const uint64_t old_bytes = sot.old_versions * kOldVersionBytes;
  const uint64_t objects = stats.single_version_objects + stats.multi_version_objects;
  stats.allocated_kb = (chunks * kChunkBytes + old_bytes) / 1024;
  stats.in_use_kb = (objects * sizeof(Entry) + old_bytes) / 1024;
  stats.limit_kb = uint64_t{sot.size_mb} * 1024;
  return stats;
}

}  // namespace rv
