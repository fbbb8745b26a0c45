// One datafile, in one or two copies, and what the storage manager's own files share.

#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "server/storage/rass.h"
#include "server/storage/silo_header.h"
#include "server/storage/space_map.h"
#include "server/storage/storage_manager.h"

namespace rv {

// How much is read or written at a time when a datafile is gone through in order.
inline constexpr size_t kTransferBytes = 1 << 20;

struct SiloCopy {
  std::string location;  // empty for a mirror that is not configured
  std::string path;
  std::unique_ptr<RASS_FILE> file;
  std::atomic<bool> sound{false};  // open, and no write or sync has failed
  // The server made the copy's own directory for it while running, so that the directory goes
  // when the copy does, if it holds nothing else then. A restart forgets it, and keeps the
  // directory.
  bool made_directory = false;
  std::atomic<uint64_t> pages_read{0};
  std::atomic<uint64_t> pages_written{0};
};

class Silo {
 public:
  using HeaderChange = std::function<void(SM_SILO_HEADER&)>;

  Silo(SM_CTX& sm, const sm_silo_spec& spec);

  // Creates the copies, in the state kInitializing and without any page but the header. Without
  // `make_parents`, each copy's directory has to be in one that exists, or nothing is made.
  // `checkpoint` is the ring's, which every member's header carries (`sm_check_silo_links`).
  sts_status create(uint32_t file_number, int32_t checkpoint, bool make_parents = true);
  // Opens the copies that exist. RUR-F-MISSINGDEV when neither does; raises RUR-F-FILEOPENERR,
  // with the path, for a copy that another process has open.
  sts_status open();
  // Closes the copies and deletes them, and the directories that were made for them.
  sts_status destroy();

  // Reads all pages from all copies, mends them, and fills the map. Nothing else may use the silo.
  sts_status recover(const PageVisitor& visit);
  // Reads the pages that hold objects. Nothing else may use the silo.
  void scan(const PageVisitor& visit, const std::function<void()>& after_run = {});
  // The same for the pages from `first` to before `end`, on the calling thread.
  void scan_pages(uint32_t first, uint32_t end, const PageVisitor& visit,
                  const std::function<void()>& after_run);

  // Formats the pages up to `pages`, durably, and adds them to the map. Needs the layout lock.
  sts_status grow(uint32_t pages);
  // The copy with the least room, in pages.
  uint64_t room();
  // The copy whose device has the least room, as a growth that found no room names it.
  std::string path_with_least_room();

  // A copy that fails a write or a sync is dropped; when it is the last, the server stops. At most
  // kWindowPages pages at a time, which go into the write window first.
  void write(uint32_t first_page, Bytes pages);
  // Pages given as pieces that, laid end to end, are their stored forms.
  void write_pieces(uint32_t first_page, std::span<const Bytes> pieces);
  // Writes `pages`, ascending and within kWindowPages of the first, with at most one change of the
  // window for all of them, which none can move meanwhile: `write` calls the writer that it is
  // given for runs of them. Pages far from the others' writes, such as the collector's erasures,
  // would otherwise move the window to and fro as the writes alternate.
  using HeldWriter = std::function<void(uint32_t first_page, Bytes run)>;
  void write_together(std::span<const uint32_t> pages,
                      const std::function<void(const HeldWriter&)>& write);
  // `freed` are the pages erased since the last sync, which become free once it is done.
  void sync(std::span<const uint32_t> freed = {});

  // Durably drops from the write window the pages that have been written since it was set, once no
  // write has come for `quiet`. True when it did.
  bool settle(std::chrono::steady_clock::duration quiet = {});
  // Durably empties the window, in a header write with `change`.
  void close_window(const HeaderChange& change = {});
  SM_SILO_WINDOW window() const;
  // How often the window has been set anew, and how often it has taken in pages without moving.
  struct WindowChanges {
    uint64_t sets = 0;
    uint64_t widenings = 0;
  };
  WindowChanges window_changes() const;
  // False when no copy has the page whole.
  bool read_page(uint32_t page, uint8_t* image);
  void prefetch(uint32_t first_page, uint32_t pages);

  // Durably writes the header, with the present clock, counters and `change`. Also syncs.
  void write_header(const HeaderChange& change = {});
  SM_SILO_HEADER header() const;

  sm_silo_spec spec() const { return {copies[0].location, copies[1].location, capacity}; }
  bool is_at(const std::string& location) const;

  uint32_t number = 0;
  std::array<SiloCopy, 2> copies;
  std::atomic<uint32_t> capacity;  // changed under the layout lock

  // Under the space lock.
  SiloState state = SiloState::kLoading;
  SpaceMap map;

  std::vector<uint32_t> map_pages;  // where the allocation map is stored; under the layout lock

  // A crash came while it was being emptied for its removal; set at a restart.
  bool removal_interrupted = false;
  // Its removal was deleting its files, so that a copy that is not there is not missed.
  bool may_be_gone = false;

  // The last growth that it needed found its device full.
  std::atomic<bool> device_full = false;

 private:
  class Recovery;

  sts_status create_copy(SiloCopy& copy, bool make_parents);
  sts_status open_copy(SiloCopy& copy, SM_SILO_HEADER& found);
  uint32_t formatted_pages(SiloCopy& copy, const SM_SILO_HEADER& found);
  static bool has_run_alone(const SM_SILO_HEADER& found);
  static std::optional<size_t> older_state(const std::array<SM_SILO_HEADER, 2>& found);
  void note_alone_writes(SM_SILO_HEADER& header) const;
  void rank_copies(const std::array<SM_SILO_HEADER, 2>& found);
  // Whether the copies hold the same pages, as read, and where they differ only in that one of
  // them ends early, which copy that is; in silo_recovery.cc.
  struct Likeness {
    bool alike = false;
    std::optional<size_t> cut;
    uint32_t end = 0;
  };
  Likeness copies_hold_the_same_pages();
  // A page of the follower written later than the leader's clock, or than a page of the leader
  // where the two differ; in silo_recovery.cc.
  struct LaterPage {
    uint32_t follower;
    std::optional<uint32_t> leader;
    bool leader_parted_earlier = false;
  };
  std::optional<LaterPage> follower_page_written_later(uint32_t pages, ltime follower_clock);
  sts_status confirm_follower_is_older(const std::array<SM_SILO_HEADER, 2>& found);
  sts_status refuse_diverged_copies();
  static bool parted_first(const SM_SILO_ALIKE& ours, const SM_SILO_ALIKE& theirs);
  sts_status refuse_earlier_parting(const std::array<SM_SILO_HEADER, 2>& found);
  void copy_leaders_header();
  void adopt_header(const SM_SILO_HEADER& header);

  void write_in_window(uint32_t first_page, std::span<const Bytes> pieces);
  void write_held(uint32_t first_page, std::span<const Bytes> pieces);
  void take_in(std::span<const uint32_t> pages);
  bool widen_window(std::span<const uint32_t> pages);
  void move_window(std::span<const uint32_t> pages);
  void rewrite_window(const SM_SILO_WINDOW& window);
  void set_window(const SM_SILO_WINDOW& window, const HeaderChange& change = {});
  // The pages of the window that writes have finished with, as of a change of the window.
  struct WrittenPages {
    uint64_t window_change = 0;
    SM_SILO_WINDOW pages{};
  };
  WrittenPages written_in_window(std::span<const uint32_t> freed) const;
  void let_go(const WrittenPages& synced);
  SM_SILO_WINDOW open_pages_from(uint32_t first) const;
  void write_copies(uint32_t first_page, std::span<const Bytes> pieces);
  void sync_copies();
  void drop(SiloCopy& copy, sts_status failure);
  void write_header_locked(const HeaderChange& change);
  void refresh(SM_SILO_HEADER& header) const;
  uint64_t offset_of(uint32_t page) const { return uint64_t{page} * sm_.page_size; }

  SM_CTX& sm_;

  // What open() has found out, for recover().
  size_t leader_ = 0;            // the copy that wins where the two differ
  bool follower_stale_ = false;  // the other one has missed writes that were synced
  bool diverged_ = false;        // each copy ran without the other, and they differ
  // Each copy ran without the other, but one may since have been copied over the other: they are
  // alike only if they hold the same pages.
  bool alike_unproven_ = false;
  // Each copy ran without the other, but the follower is a state that the leader went through.
  bool follower_passed_ = false;
  // Names this run of the server in the headers that it writes to one copy alone.
  const uint64_t run_id_;

  std::atomic<bool> unsynced_{false};

  // Held shared by each write, across the check that the window holds its pages, and exclusively
  // while the window changes. Taken before the sync lock.
  mutable std::shared_mutex window_mutex_;
  SM_SILO_WINDOW window_{};  // as on disk
  std::atomic<bool> window_used_{false};
  uint64_t window_changes_ = 0;    // under the window and the sync lock
  uint64_t window_widenings_ = 0;  // likewise
  std::atomic<std::chrono::steady_clock::rep> last_write_{0};
  std::mutex drop_mutex_;
  std::atomic<bool> drop_unrecorded_{false};

  // Held across every sync, since the system reports a failed one to only one caller. Taken before
  // the space lock.
  mutable std::mutex sync_mutex_;
  SM_SILO_HEADER header_;
  PageBuffer header_page_;
};

// Zeroed room for `pages` pages, fit for direct I/O.
PageBuffer sm_io_buffer_make(const SM_CTX& sm, size_t pages);

// Makes `image` what a free page holds.
void sm_format_empty_page(const SM_CTX& sm, uint8_t* image, SM_PAGE_ID id, ltime time);

rass_options sm_file_options(const SM_CTX& sm);

// Whether the file is what a crash can leave behind of a datafile of this database that was being
// added or removed, which holds no data: empty, or with a header that says so.
bool sm_is_leftover(SM_CTX& sm, const std::string& path);
// Whether the file begins with a sound datafile header, of any database.
bool sm_holds_datafile(SM_CTX& sm, const std::string& path);

// In the order of their numbers.
std::vector<std::shared_ptr<Silo>> sm_silos(const SM_CTX& sm);
// Raises RUR-F-INVFILEID.
std::shared_ptr<Silo> sm_silo(const SM_CTX& sm, uint32_t number);

inline uint32_t sm_pages_in(const SM_CTX& sm, uint32_t megabytes) {
  return static_cast<uint32_t>((uint64_t{megabytes} << 20) / sm.page_size);
}

// Starts and ends the thread that settles the write windows of datafiles that no write has come
// to for a while.
void sm_start_settler(SM_CTX& sm);
void sm_stop_settler(SM_CTX& sm);

// These need the layout lock.

// Links the datafiles that belong to the database into a ring, writing the headers that change.
void sm_link_silos(SM_CTX& sm);
// The steps of a removal that follow the state kEmptied.
sts_status sm_finish_removal(SM_CTX& sm, Silo& silo);
// Undoes the additions that a restart found interrupted, and ends the removals whose files were
// gone, each with a line in the log.
void sm_end_interrupted_steps(SM_CTX& sm);
// The count of starts and checkpoints that the members of the ring share: the last member's.
int32_t sm_ring_checkpoint(const SM_CTX& sm);

// Erases the stored allocation map.
void sm_drop_allocation_map(SM_CTX& sm, Silo& silo);

}  // namespace rv
