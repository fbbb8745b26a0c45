// The storage manager: the datafiles ("silos") of one database and the pages in them. It knows
// which pages are free and how to make writes durable, and nothing about what pages hold. The
// README beside this file has the invariants.

#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/config.h"
#include "runtime/ids.h"
#include "runtime/status.h"
#include "runtime/time.h"
#include "server/runtime/executive.h"
#include "server/storage/id_counters.h"
#include "server/storage/page_format.h"
#include "server/storage/rass.h"
#include "server/storage/repl_state.h"
#include "server/storage/server_events.h"

namespace rv {

class msglog;
class Silo;

// As stored in a datafile's header.
enum class SiloState : uint32_t {
  kInitializing = 0,
  kLoading = 1,
  kOnline = 2,
  kBackingUp = 3,
  kBackup = 4,
  kEmptying = 5,
  kEmptied = 6,
  kExtending = 7,
  kStable = 8,
  kStableReplicated = 9,
  kNeedRestart = 10,
  kBackupTape = 11,
  kRestore = 12,
  kRestoring = 13,
  kUnused = 14,
};

// One datafile line of the configuration. Locations are as written there; see rur_datafile_path.
struct sm_silo_spec {
  std::string location;
  std::string mirror_location;                // empty without a mirror
  uint32_t pages = 0;                         // the capacity
  cfg_silo_step step = cfg_silo_step::kNone;  // the line's mark of an addition or removal
};

struct sm_options {
  std::string database;
  std::array<uint8_t, 4> version{};
  uint32_t page_kb = 8;
  uint32_t initial_mb = 20;  // DATINITSIZ
  uint32_t extend_mb = 10;   // DATEXTENDSIZ and its bounds
  uint32_t min_extend_mb = 4;
  uint32_t max_extend_mb = 256;
  bool auto_extend = true;
  bool full_init = false;
  bool in_memory = false;
  bool direct_io = false;
  bool prefetchers = true;        // the page cache reads ahead on threads of its own
  uint32_t prefetch_threads = 0;  // how many; 0 for as many as suit the processors
  // A restart makes the pages that no copy has whole empty, having logged what it could read of
  // them, instead of failing. What referred to their objects is left to the repair.
  bool salvage = false;
  // How long a datafile is left without writes before the pages last written leave its write
  // window; 0 leaves them there until the window moves.
  std::chrono::milliseconds settle_after{1000};
  RassFileSystem* files = &rass_file_system();

  // Durably adds or changes a datafile line of the configuration, or removes it for 0 pages. Empty
  // when the lines are to be left alone.
  std::function<sts_status(const sm_silo_spec&)> save_configuration;
};

// Sets `save_configuration` to work on the database's configuration file, unless RV_NOSYNCONF is
// set.
void sm_use_configuration_file(sm_options& options);

// What the datafiles remember of the last backup that was completed. All zero when there was none.
struct sm_backup_mark {
  ltime time = 0;
  rvs_timestamp date{};
  ltime floor = 0;  // a page that the backup lacks is no older than this

  auto operator<=>(const sm_backup_mark&) const = default;
};

// What the storage manager needs of the layers above it. It holds none of its locks in these calls.
class SmClient {
 public:
  virtual ltime now() = 0;
  // Free pages are running out. Must not wait.
  virtual void space_is_low() = 0;
  // They have run out, and a datafile may be able to grow. True, after a short wait, when a
  // collection is about to free so many that it should not.
  virtual bool space_is_coming() = 0;
  // No datafile can grow: collects, if it may, and waits for that. False when it did not.
  virtual bool reclaim_space() = 0;
  // Moves all that is needed out of a datafile in the state kEmptying.
  virtual sts_status empty_silo(uint32_t number) = 0;
  // Makes durable the commits that were acknowledged without being so.
  virtual void flush_deferred_commits() = 0;
  // The pages that are known to hold nothing to collect.
  virtual std::vector<SM_PAGE_ID> settled_pages() = 0;

 protected:
  ~SmClient() = default;
};

struct SM_CTX {
  SM_CTX(sm_options options, msglog* log, SM_SERVER_EVENTS& events, rur_surrogate& ids,
         repl_state& replication, SmClient& client);
  ~SM_CTX();

  const sm_options options;
  const uint32_t page_size;  // in bytes
  msglog* const log;
  SM_SERVER_EVENTS& events;
  rur_surrogate& ids;
  repl_state& replication;
  SmClient& client;

  std::atomic<bool> auto_extend;
  std::atomic<uint32_t> extend_mb;
  std::atomic<bool> backup_running{false};  // or a restore; no collection starts
  std::atomic<bool> destroy_running{false};

  // The rest is private to the storage manager. Lock order: admin, layout, space.

  uint32_t system_id = 0;  // the same in all datafiles of a database
  bool serving = false;    // the datafiles have been created or recovered

  std::mutex admin_mutex;   // one operator's change at a time
  std::mutex layout_mutex;  // growth, links, checkpoints and the configuration's datafile lines
  RvxThread destroyer;

  // The thread that settles the write windows of quiet datafiles.
  RvxThread settler;
  std::mutex settler_mutex;
  std::condition_variable settler_wake;
  bool settler_stops = false;

  mutable std::mutex space_mutex;  // `silos`, and the state and page map of each
  std::array<std::shared_ptr<Silo>, kMaxSilos + 1> silos;
  std::vector<SM_PAGE_ID> erased;    // free as soon as a sync has followed
  uint64_t taken_since_warning = 0;  // pages allocated since the client last heard of low space

  // Found by a restart: the lines of additions that a crash interrupted, which it undoes, and of
  // removals that it interrupted once their files were gone, which it ends.
  std::vector<sm_silo_spec> interrupted_additions;
  std::vector<sm_silo_spec> vanished_removals;

  // The operator hears of a failure for lack of space at most once a minute.
  std::mutex space_log_mutex;
  std::optional<std::chrono::steady_clock::time_point> space_logged_at;
  uint64_t space_failures_unlogged = 0;
  sm_backup_mark last_backup;
  // The pages that a salvage gave up; their slots, as far as they could be read, and whether any
  // page had slots that could not be.
  std::vector<SM_PAGE_ID> salvaged_pages;
  struct SalvagedSlot {
    oid_t oid;
    oid_t class_id;  // the slot's
    SM_PAGE_ID page;
    uint32_t offset = 0;    // of the slot's header in the page
    uint32_t version = 0;   // the writer's tid, or its commit time when stamped
    uint32_t sequence = 0;  // of the writer's writes: the later of two slots of one commit
    bool stamped = false;
    bool deletion = false;
    oid_t object_class = 0;  // of an object's part in a slot of its own, as its data begins
  };
  std::vector<SalvagedSlot> salvaged_slots;
  bool salvaged_unreadable_slots = false;
  // The writers whose every record went with those pages, and their slots on the pages that remain:
  // nothing shows whether they committed, so a restart takes none of their versions.
  struct UnrecordedSlot {
    oid_t oid;
    oid_t class_id;     // the slot's
    oid_t owner_class;  // of a part of a managed object that the slot begins, else 0
    SM_PAGE_ID page;
    uint32_t writer;
    bool deletion;
  };
  std::vector<uint32_t> unrecorded_writers;  // ascending
  std::mutex unrecorded_mutex;
  std::vector<UnrecordedSlot> unrecorded_slots;

  // Syncs are numbered, and at most one is under way: it is the one after the last finished.
  // Waiters sleep on `syncs_finished` itself, so that the end of a sync wakes all of them at once
  // and none has to take a lock to see whether it was theirs.
  std::atomic<uint32_t> syncs_started{0};
  std::atomic<uint32_t> syncs_finished{0};

  // Buffers of one transfer that writers have given back, for the next ones: a fresh buffer
  // faults in each of its pages again.
  std::mutex transfer_mutex;
  std::vector<PageBuffer> transfer_buffers;
};

// --- Start and stop. These run while no other thread uses the storage manager.

// Creates the datafiles of a new database.
sts_status sm_create_silos(SM_CTX& sm, std::span<const sm_silo_spec> specs);

// Opens and locks the copies of one datafile. A datafile with no file at all is only logged:
// whether the database needs it shows in sm_check_silo_links. Raises RUR-F-DUPFILEPATH, with the
// path, for a datafile that is open already.
sts_status sm_open_silos(SM_CTX& sm, const sm_silo_spec& spec);

// Checks that the open datafiles are all those of one database, and takes the id counters and the
// replication settings from their headers. `time` gets the latest clock value in them. Raises
// RUR-F-MISSINGDEV and RUR-F-FILEBEHIND with the datafile that they name.
sts_status sm_check_silo_links(SM_CTX& sm, ltime& time);

// Called for each page that holds objects, from one thread for each datafile.
using PageVisitor = std::function<void(const uint8_t* page)>;

// The first pass of a restart: reads every page, mends what a crash tore, brings mirrors level and
// finds the free pages. The files are then synced and marked as in use. A page that is lost raises
// RUR-F-INVPAGE with its id.
sts_status sm_start_silo_threads(SM_CTX& sm, const PageVisitor& visit);

// The second pass: reads the pages in use again. Raises RUR-F-INVPAGE as the first does. After each
// run of pages that it has read together, and on the same thread, it calls `after_run` if given:
// the pages that `visit` was shown are gone then.
sts_status sm_scan_silos(SM_CTX& sm, const PageVisitor& visit,
                         const std::function<void()>& after_run = {});

// Starts again the removals of datafiles that a crash interrupted, once the layers above can move
// objects. A removal that cannot go on is logged, and tried again at the next start.
void sm_resume_removals(SM_CTX& sm);

// Checkpoints, marks the datafiles as cleanly stopped and closes them.
void sm_shutdown(SM_CTX& sm);

// --- Pages.

// The last few free pages are kept for the collector, which needs some to give any back.
inline constexpr uint32_t kReservePages = 16;
enum class SpaceUse { kOrdinary, kReserve };

// Takes `count` free pages, adjacent where possible, growing a datafile if need be. Raises
// RUR-E-OUTOFFILESPACE, having taken none.
std::vector<SM_PAGE_ID> sm_allocate_pages(SM_CTX& sm, size_t count, SpaceUse use);

// Gives back an allocated page that was never written.
void sm_return_page(SM_CTX& sm, SM_PAGE_ID id);

// Writes each image, which stays as it is, to its allocated page, with zeros beyond its used bytes;
// returns the time they carry.
// When no copy of a datafile takes a write or a sync, the server stops.
ltime sm_write_pages(SM_CTX& sm, std::span<const SM_PAGE_ID> ids,
                     std::span<const uint8_t* const> images);

// The same for images that have been written before, which keep their times.
void sm_copy_pages(SM_CTX& sm, std::span<const SM_PAGE_ID> ids,
                   std::span<const uint8_t* const> images);

// Overwrites pages with empty ones. They become free at the next sync.
void sm_erase_pages(SM_CTX& sm, std::span<const SM_PAGE_ID> ids);

// Returns once every write that finished before the call is durable. Concurrent callers share
// syncs.
void sm_sync(SM_CTX& sm);
// The same in two steps: the ticket, taken once the writes have finished, names the first sync that
// covers them, and sm_sync_to returns once that one has finished. Tickets taken in some order are
// served in that order.
uint32_t sm_sync_ticket(const SM_CTX& sm);
void sm_sync_to(SM_CTX& sm, uint32_t ticket);

// Reads a page from the first copy that has it whole. Raises RUR-F-INVPAGE when none does.
void sm_read_page(SM_CTX& sm, SM_PAGE_ID id, uint8_t* page);

// Tells the system that these pages, in ascending order, will soon be read.
void sm_prefetch_pages(SM_CTX& sm, std::span<const SM_PAGE_ID> ids);

// Makes the clock, the id counters and the replication settings durable in a datafile's header.
void sm_write_header(SM_CTX& sm, uint32_t number);
void sm_write_headers(SM_CTX& sm);
inline void sm_commit_repl(SM_CTX& sm) { sm_write_headers(sm); }

// Writes each datafile's allocation map and header.
void sm_checkpoint_silos(SM_CTX& sm);

// --- Administration. Sizes are in pages, and a datafile is named by its location or its file.

sts_status sm_silo_make(SM_CTX& sm, const sm_silo_spec& spec);

// Starts to empty and delete a datafile; ServerEvent::kSiloDestroy tells the end and the outcome.
sts_status sm_silo_delete(SM_CTX& sm, const std::string& location);

// The capacity cannot go below what the file already has.
sts_status sm_silo_modify_size(SM_CTX& sm, const std::string& location, uint32_t pages);
sts_status sm_total_pages_after_resize(SM_CTX& sm, const std::string& location, uint32_t pages,
                                       uint64_t& total);
sts_status sm_set_extend_size(SM_CTX& sm, uint32_t megabytes);

// Makes all that an in-memory database has committed durable.
sts_status sm_memsilo_checkpoint(SM_CTX& sm);

// Deletes the files that `specs` name, with a log line for each; returns the first failure.
sts_status sm_delete_silo_files(SM_CTX& sm, std::span<const sm_silo_spec> specs);

// --- Backup and restore.

// Sets `backup_running`, which the caller clears again, and so keeps the set of datafiles as it is.
// RUR-E-BACKUPACTIVE or RUR-E-DESTROYACTIVE.
sts_status sm_claim_for_backup(SM_CTX& sm);

sm_backup_mark sm_last_backup(const SM_CTX& sm);
void sm_record_backup(SM_CTX& sm, const sm_backup_mark& mark);  // durably

// Durably. Datafiles that are being restored cannot be opened again.
void sm_set_restoring(SM_CTX& sm, bool restoring);

// --- Figures.

struct sm_copy_info {
  std::string location;                  // empty for a mirror that is not configured
  SiloState state = SiloState::kUnused;  // kNeedRestart: missing, or dropped after a failure
  uint64_t pages_read = 0;
  uint64_t pages_written = 0;
};

struct sm_silo_info {
  uint32_t number = 0;
  SiloState state = SiloState::kUnused;
  sm_copy_info primary;
  sm_copy_info mirror;
  uint32_t capacity = 0;
  uint32_t file_pages = 0;  // how far the file has grown
  uint32_t used = 0;
  uint32_t position = 0;  // where the search for a free page goes on
  uint32_t high_water = 0;
};

// In the order of their numbers.
std::vector<sm_silo_info> sm_silo_infos(const SM_CTX& sm);

// Steps to the mirror of datafile `number`, or else to the next datafile; 0 starts. Without
// `mirror`, mirrors are passed over. At the end `number` becomes 0 and the result is false.
bool sm_silo_enum_next(const SM_CTX& sm, uint32_t& number, bool* mirror, std::string& location,
                       uint32_t& pages, uint32_t& used_pages);

// Over the online datafiles.
struct sm_usage {
  uint32_t silos = 0;
  uint64_t capacity = 0;
  uint64_t used = 0;
  uint64_t high_water = 0;
};
sm_usage sm_sum_silo_usage(const SM_CTX& sm);

uint32_t sm_next_silo(const SM_CTX& sm, uint32_t number);  // 0 after the last
bool sm_silo_is_online(const SM_CTX& sm, uint32_t number);
bool sm_silo_is_deleting(const SM_CTX& sm, uint32_t number);
uint32_t sm_silo_high_water(const SM_CTX& sm, uint32_t number);  // raises RUR-F-INVFILEID
uint32_t sm_silo_used_pages(const SM_CTX& sm, uint32_t number);  // without the header
uint64_t sm_free_pages_total(const SM_CTX& sm);                  // up to the capacities
uint64_t sm_total_size_kb(const SM_CTX& sm);                     // a mirror counts too
bool sm_all_silos_full(const SM_CTX& sm);                        // or nearly so

}  // namespace rv
