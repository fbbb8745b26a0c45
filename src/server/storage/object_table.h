// The object table: for every object, where its versions are and who holds its write lock. It lives
// in memory, and every start rebuilds it from the datafiles.
//
// Unless a function says otherwise, the caller holds the object's row lock.

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "runtime/ids.h"
#include "runtime/status.h"
#include "server/storage/object_runs.h"
#include "server/storage/object_space.h"
#include "server/storage/page_cache.h"
#include "server/storage/server_events.h"

namespace rv {

// Versions to ask for, besides a logical time.
inline constexpr ltime kNewestVersion = 0;  // committed or not
inline constexpr ltime kNewestCommitted = 0xFFFFFFFF;

struct sot_version {
  PageHandle page = kNoPage;
  uint16_t offset = 0;  // of the object's data in the page
  bool deleted = false;
  ltime time = 0;         // of the commit; 0 until then
  uint32_t sequence = 0;  // the slot's sub-version

  bool is_at(PageHandle other_page, uint32_t other_offset) const {
    return page == other_page && offset == other_offset;
  }
};

// The answer to a look-up.
struct sot_answer {
  sot_version version;
  tid_t writer = 0;            // the holder of the write lock
  bool has_committed = false;  // some version of the object is committed

  bool found() const { return version.page != kNoPage; }
};

struct sot_limits {
  uint32_t size_mb = 0;  // OBJTABLESIZ and its bounds; 0 is no limit
  uint32_t min_size_mb = 4;
  uint32_t max_size_mb = 131072;
  uint32_t clear_level = 0;  // OBJTABCLRLEVEL, in percent, and its bounds; 0 is the default
  uint32_t min_clear_level = 10;
  uint32_t max_clear_level = 90;
  uint64_t budget_mb = 0;  // stands in for the size when there is no limit; 0 is unknown
};

struct SOT {
  SOT(BM_CACHE& bm, const sot_limits& limits);
  ~SOT();

  BM_CACHE& bm;
  SM_LOCK_ARRAY rows;

  const sot_limits configured;
  std::atomic<uint32_t> size_mb;
  std::atomic<uint32_t> clear_level;
  std::atomic<uint64_t> budget_mb;

  // Private to the object table.
  struct Row;
  const std::unique_ptr<Row[]> contents;
  std::atomic<int64_t> old_versions{0};
};

// The version that a reader at `version` sees; the newest committed at or before it.
sot_answer sot_find_version(SOT& sot, ObjectSpace space, oid_t oid, ltime version);

// The same for objects that all lie in one row, at a `version` other than kNewestVersion: the
// version that each reads, at no page when it has none or reads a deletion.
void sot_find_versions(SOT& sot, ObjectSpace space, std::span<const oid_t> oids, ltime version,
                       std::span<sot_version> found);

// Whether the object has any version, be it a deletion or uncommitted.
bool sot_entry_exists(SOT& sot, ObjectSpace space, oid_t oid);

// The holder of the object's write lock, or 0.
tid_t sot_current_location(SOT& sot, ObjectSpace space, oid_t oid);

// --- Writers.

// What one transaction has write-locked. It may name an object twice, or one since unlocked.
struct sot_writer {
  tid_t tid = 0;
  ObjectRuns objects;
};

// Takes the write lock, which nobody else may hold.
void sot_write_entry(SOT& sot, ObjectSpace space, oid_t oid, sot_writer& writer);

// The same, and makes a new slot the writer's version, in place of one that it wrote before.
void sot_write_entry(SOT& sot, ObjectSpace space, oid_t oid, sot_writer& writer,
                     const sot_version& version);

// Records that the writer has changed its version in place.
void sot_set_sequence(SOT& sot, ObjectSpace space, oid_t oid, uint32_t sequence);

// Gives up a write lock; false when the transaction has none or has written under it.
bool sot_delete_entry(SOT& sot, ObjectSpace space, oid_t oid, tid_t tid);

// These two take the row locks themselves. The first gives the writer's versions their commit time.
// The second gives up its locks, and with them the versions that have no commit time.
void sot_commit_versions(SOT& sot, const sot_writer& writer, ltime time);
void sot_release_writer(SOT& sot, const sot_writer& writer);

// --- Restart.

// Counts a slot and enters it, unless it loses to another of the same commit. A slot without a
// commit time is only counted, or, with `pending`, becomes that transaction's locked version.
// `preferred` settles a tie between equal copies. True when the write lock was newly taken.
bool sot_restart_load_version(SOT& sot, ObjectSpace space, oid_t oid, const sot_version& version,
                              bool preferred, tid_t pending);

// --- Collection.

// Drops the versions that no reader can ask for. `times` are those that can be read below the
// horizon, ascending, followed by the horizon.
void sot_drop_obsolete(SOT& sot, ObjectSpace space, oid_t oid, std::span<const ltime> times);

struct sot_slot_use {
  sot_version version;     // at no page when the slot is none of the object's versions
  bool newest = false;     // of those that are committed
  bool only_slot = false;  // no page holds another slot of the object, needed or not
  bool locked = false;
};
// `time` is the commit time of the slot's writer.
sot_slot_use sot_slot_lookup(SOT& sot, ObjectSpace space, oid_t oid, ltime time, PageHandle page,
                             uint32_t offset);

// Removes a committed version.
void sot_remove_version(SOT& sot, ObjectSpace space, oid_t oid, const sot_version& removed);

// Counts a copy of a slot, and moves the version there if it is still at the old place.
void sot_update_entry(SOT& sot, ObjectSpace space, oid_t oid, const sot_version& from,
                      PageHandle page, uint32_t offset);

// Records that a slot is gone for good.
void sot_forget_slot(SOT& sot, ObjectSpace space, oid_t oid);

// --- Limits and figures. These need no lock.

// Whether old versions take enough memory to call for a collection.
enum class SotPressure { kNone, kClearLevel, kHardLimit };
SotPressure sot_check_clear_level(const SOT& sot);

// RUR-E-INVSOTSIZE or RUR-E-INVRUNLEVEL outside the bounds.
sts_status sot_set_cache_size(SOT& sot, uint32_t megabytes);
sts_status sot_set_clear_level(SOT& sot, uint32_t percent, uint64_t budget_mb);

struct sot_stats {
  uint64_t single_version_objects = 0;
  uint64_t multi_version_objects = 0;
  uint64_t allocated_kb = 0;
  uint64_t in_use_kb = 0;
  uint64_t limit_kb = 0;
};
sot_stats sot_collect_stats(SOT& sot);

}  // namespace rv
