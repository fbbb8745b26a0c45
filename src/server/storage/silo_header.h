// The header in the first 1024 bytes of a datafile, shared by the server, backup and the analyzer.
//
//     0  SM_SILO_STATIC
//    96  SM_SILO_DYNAMIC and SM_SILO_EXTRA, copy 0
//   512  the same, copy 1
//   928  SM_SILO_ALIKE of copy 0, and at 944 of copy 1
//   960  SM_SILO_ALONE_SINCE
//
// Each copy lies within one sector. A change is written to the copy that is not in use and synced
// before the selector flips, so a crash leaves the old header or the new one.

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "runtime/partition.h"
#include "runtime/status.h"
#include "runtime/time.h"
#include "server/storage/rass.h"
#include "server/storage/storage_manager.h"

namespace rv {

inline constexpr size_t kSiloHeaderSize = 1024;
inline constexpr uint32_t kSiloMagic = kDatafileMagic;
inline constexpr int16_t kMaxPageKb = 60;

struct SM_SILO_DYNAMIC {
  uint32_t capacity;  // in pages
  SiloState state;
  // The datafiles of a database form a ring, so that none can go missing unnoticed.
  int32_t right_file;
  int32_t left_file;
  std::array<char, 96> right_device;
  std::array<char, 96> left_device;
  uint32_t high_water;  // the first page beyond those that have been used
  uint32_t index_root;  // always 0: the object index is not stored
  ltime time;
  int32_t checkpoint;
  std::array<char, 72> partner;
  uint8_t replicated;  // as master or as replica
  uint8_t no_retry;
  uint8_t master;
  // 1 when `checkpoint` holds the count that every member of the ring shares; 0 in datafiles of
  // older versions, where each counted its own checkpoints.
  uint8_t ring_counted;
  std::array<oid_t, 3> largest_oids;  // by object space
};
static_assert(sizeof(SM_SILO_DYNAMIC) == 312 && offsetof(SM_SILO_DYNAMIC, replicated) == 296);

// The pages that may have been written since the datafile was last synced, which are the only ones
// that a crash can have torn: of the kWindowPages pages from `first`, those whose bits are set. A
// page is written only once the header on disk holds it here. All zero holds none, as in datafiles
// made before there was a window.
inline constexpr uint32_t kWindowPages = 512;
struct SM_SILO_WINDOW {
  uint32_t first;
  std::array<uint8_t, kWindowPages / 8> bits;

  bool holds(uint32_t page) const {
    return page >= first && page - first < kWindowPages &&
           (bits[(page - first) / 8] & (1u << (page - first) % 8)) != 0;
  }
  bool holds(uint32_t page, uint32_t count) const {
    for (uint32_t i = 0; i < count; ++i) {
      if (!holds(page + i)) return false;
    }
    return true;
  }
  // `page` has to lie in the run.
  void add(uint32_t page) {
    bits[(page - first) / 8] |= static_cast<uint8_t>(1u << (page - first) % 8);
  }
  uint32_t count() const;
};
static_assert(sizeof(SM_SILO_WINDOW) == 68);

struct SM_SILO_EXTRA {
  tid_t largest_tid;
  uint32_t file_pages;  // all of these are durably formatted, and none beyond them is used
  uint32_t generation;  // counts header writes
  sm_backup_mark last_backup;
  SM_SILO_WINDOW window;
};
static_assert(sizeof(SM_SILO_EXTRA) == 96);
// Copy 0 shares the first sector with the static part, and copy 1 has the second to itself.
static_assert(96 + sizeof(SM_SILO_DYNAMIC) + sizeof(SM_SILO_EXTRA) <= 512);

enum class SiloAloneMark : uint16_t {
  kUnknown = 0,  // as in the datafiles of older versions, and in a datafile without a mirror
  kAlike = 1,    // the last header write went to both copies
  kWroteAlone = 2,
};

// The last header write that went to both copies of a mirrored datafile and let pages be written to
// them, or followed pages written to them, which names what the two copies last held alike: the run
// of the server that made it and the count of header writes (`SM_SILO_EXTRA::generation`) that it
// had. One for each copy of the dynamic part, written and synced with it before the selector moves
// to it, and sealed with its generation, so that one left from an earlier write of that copy fails
// its check. All 0 where no such write has been made, as in datafiles of older versions.
struct SM_SILO_ALIKE {
  uint64_t run = 0;
  uint32_t generation = 0;
  uint32_t check = 0;

  bool known() const { return run != 0; }
  bool is_write_of(const SM_SILO_ALIKE& other) const {
    return run == other.run && generation == other.generation;
  }
};
static_assert(sizeof(SM_SILO_ALIKE) == 16);
inline constexpr size_t kSiloAlikeOffset = 928;

// How many of a copy's runs alone its header keeps.
inline constexpr size_t kAloneRuns = 4;

struct SM_SILO_STATIC {
  // The runs of the server that wrote this copy while its mirror was away, since the two were last
  // written alike: ids of 64 bits, newest first, each as two words (the low one first), 0 where
  // there is none. `alone_check` covers them, and they are left out of the copies' seals, since the
  // copy that is not in use was sealed with the static part of its own write. All 0 in datafiles
  // of older versions.
  std::array<uint32_t, 2 * kAloneRuns> alone_runs{};
  uint32_t alone_check = 0;
  uint32_t magic = kSiloMagic;
  std::array<uint8_t, 4> version{};
  int16_t static_size = 96;
  int16_t dynamic_size = sizeof(SM_SILO_DYNAMIC);
  int16_t selector = 0;
  std::array<int16_t, 2> dynamic_offsets{96, 512};
  int16_t page_kb = 0;
  uint32_t system_id = 0;
  uint32_t file = 0;
  ltime backup_start = 0;  // these six are 0 in a live datafile
  ltime backup_end = 0;
  rvs_timestamp backup_start_time{};
  rvs_timestamp backup_end_time{};
  uint16_t slice = 0;
  uint16_t last_slice = 0;
  uint16_t restart_count = 0;  // also raised when the other copy of the datafile fails
  // Whether this copy has written pages without the other since the two were last written alike.
  SiloAloneMark alone_mark = SiloAloneMark::kUnknown;
};
static_assert(sizeof(SM_SILO_STATIC) == 96 && offsetof(SM_SILO_STATIC, restart_count) == 92);
static_assert(offsetof(SM_SILO_STATIC, magic) == kDatafileMagicOffset);

// Each copy is followed, in its own sector, by an XXH32 of the static part (with the selector as
// 0, since it moves on its own) and the copy; 0 in the datafiles of older versions, which go
// unchecked.
inline constexpr size_t kSiloCopySize = sizeof(SM_SILO_DYNAMIC) + sizeof(SM_SILO_EXTRA);
// The count of header writes (`SM_SILO_EXTRA::generation`) of the first write of each run that
// `SM_SILO_STATIC::alone_runs` names, in the same order, so that the last write of a run to a
// copy is known from the first of the run after it; and an XXH32 of those and of the runs (1
// where that is 0). All 0 where there are no runs, as in datafiles of older versions, and none is
// known where the check fails.
struct SM_SILO_ALONE_SINCE {
  std::array<uint32_t, kAloneRuns> generations{};
  uint32_t check = 0;
};
static_assert(sizeof(SM_SILO_ALONE_SINCE) == 20);
inline constexpr size_t kSiloAloneSinceOffset = 960;

static_assert(96 + kSiloCopySize + sizeof(uint32_t) <= 512 &&
              512 + kSiloCopySize + sizeof(uint32_t) <= kSiloAlikeOffset &&
              kSiloAlikeOffset + 2 * sizeof(SM_SILO_ALIKE) <= kSiloAloneSinceOffset &&
              kSiloAloneSinceOffset + sizeof(SM_SILO_ALONE_SINCE) <= kSiloHeaderSize);

// A header with the copy that is in use.
struct SM_SILO_HEADER {
  SM_SILO_STATIC fixed;
  SM_SILO_DYNAMIC dynamic{};
  SM_SILO_EXTRA extra{};
  // That of the copy in use; none when its check fails.
  SM_SILO_ALIKE alike{};
  // As stored; `sm_silo_alone_since` checks it against the runs.
  SM_SILO_ALONE_SINCE alone_since{};
  // Not stored: the copy that the selector names failed its check, and this is the other one.
  bool other_copy = false;
};

// RUR-F-INVFILEID when these are not the first bytes of a datafile or backup, and
// RUR-F-INVFILEHEADER when a backup starts after its end or neither copy passes its check.
sts_status sm_silo_parse_header(Bytes bytes, SM_SILO_HEADER& header);

// Stores the changing parts in the copy that the selector of `header` names, with their check,
// which covers the static part of `header`.
void sm_silo_store_dynamic(MutableBytes bytes, const SM_SILO_HEADER& header);

sts_status sm_silo_read_header(RASS_FILE& file, SM_SILO_HEADER& header);

// The ids of the runs that wrote the copy alone, newest first; all 0 when their check fails.
std::array<uint64_t, kAloneRuns> sm_silo_alone_runs(const SM_SILO_STATIC& fixed);
void sm_silo_set_alone_runs(SM_SILO_STATIC& fixed, const std::array<uint64_t, kAloneRuns>& runs);
// The generations of the first writes of the runs that the static part of `header` names, none
// where their check fails; and their setting, after the runs, none leaving them unknown.
std::optional<std::array<uint32_t, kAloneRuns>> sm_silo_alone_since(const SM_SILO_HEADER& header);
void sm_silo_set_alone_since(SM_SILO_HEADER& header,
                             const std::optional<std::array<uint32_t, kAloneRuns>>& generations);

// Opens a datafile for reading, whether or not a server has it.
sts_status sm_silo_open_header(const std::string& path, std::unique_ptr<RASS_FILE>& file,
                               SM_SILO_HEADER& header);

}  // namespace rv
