// The page cache, and the directory of all pages that hold objects.
//
// A page has no place in a datafile until it is first written, and no frame unless it is cached, so
// everything above names it by a handle that stays the same through both.

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "runtime/ids.h"
#include "server/storage/page_format.h"
#include "server/storage/storage_manager.h"

namespace rv {

using PageHandle = uint32_t;
inline constexpr PageHandle kNoPage = 0;

// The number of sweeps of the replacement clock that an unused page survives.
//
// kPassing is for a scan that reads more pages than the cache can keep along with the rest: a page
// that it finds cached stays as it was, and one that it reads while the cache is full takes the
// frame of a page that such a scan read earlier, so that the scan replaces its own pages rather
// than those that the next scan, or anyone else, finds cached. What it reads into a free frame is
// kept like an object.
enum class ReplacementClass : uint8_t {
  kPassing = 0,
  kSuperseded = 1,
  kRead = 2,
  kObject = 3,
  kTree = 4
};

// The directory entry of one page.
struct BM_HEADER {
  enum class State : uint8_t {
    kUnused,
    kDirty,    // only in the cache; its owner may still change it
    kWriting,  // sealed, and on its way to a datafile
    kStored,   // in a datafile, and cached or not
    kLoading,
    kDropped,  // gone, but for the pins that are left
  };

  std::atomic<uint8_t*> image{nullptr};
  std::atomic<SM_PAGE_ID> id{0};
  std::atomic<uint32_t> pins{0};
  std::atomic<ltime> time{0};
  std::atomic<State> state{State::kUnused};
  std::atomic<uint8_t> credit{0};
  std::atomic<bool> owned{false};    // by a transaction or collector that has not finished
  std::atomic<bool> settled{false};  // holds nothing to collect
};
static_assert(sizeof(BM_HEADER) == 24);

struct BM_CACHE {
  BM_CACHE(SM_CTX& sm, uint32_t pages);
  ~BM_CACHE();

  SM_CTX& sm;
  const uint32_t page_size;
  std::atomic<uint32_t> pages{0};  // how many frames there are

  struct Internals;
  const std::unique_ptr<Internals> internals;
};

// Valid for as long as the cache lives, for any handle it has given out.
BM_HEADER& bm_header(BM_CACHE& bm, PageHandle page);

// Adds frames and returns the new total; 0 when the cache cannot take another segment.
uint32_t bm_cache_extend(BM_CACHE& bm, uint32_t additional_pages);

// --- Reading.

// Keeps the page from going away, and in the cache once it is there. Never blocks, so it can be
// called under the row lock that vouches for the handle.
void bm_pin_page(BM_CACHE& bm, PageHandle page);
void bm_unpin_page(BM_CACHE& bm, PageHandle page);

// The image of a pinned page, read from its datafile if need be. Raises RUR-F-INVPAGE, or
// RUR-F-PINALLOCFAIL when every frame stays pinned.
uint8_t* bm_get_page(BM_CACHE& bm, PageHandle page, ReplacementClass keep);
// Counts fetches of a page whose image the caller got from bm_get_page and reuses, as if it had
// asked for it each time.
void bm_count_fetches(BM_CACHE& bm, PageHandle page, uint32_t fetches);

// --- Reading ahead, on the cache's own threads when the storage manager's `prefetchers` is on;
// otherwise these do nothing. None of them blocks or fails: what cannot be queued is dropped, and
// a read that fails is left for the next reader of the page to meet.

// Starts reading a page that is neither cached nor being read, with the class kObject. The caller
// has the page pinned; the queue takes a pin of its own.
void bm_page_prefetch(BM_CACHE& bm, PageHandle page);

// Whether the cache reads ahead at all, so that callers can spare the work of asking.
bool bm_prefetching(const BM_CACHE& bm);

// Whether read-ahead requests are queued or being worked on.
bool bm_reading_ahead(const BM_CACHE& bm);

// How many pages the cache has read from the datafiles so far, ahead or not. Cheap enough to ask
// often: a reader that sees it stand still has found everything cached.
uint64_t bm_page_reads(const BM_CACHE& bm);

// Runs `work` on a thread that reads ahead, which lets a layer above find the pages that it wants
// there. The work queued runs in its order, urgent work before the rest, on as many threads as the
// cache has, so one piece may run beside another. False when the queue is full or the threads have
// stopped, and then `work` is dropped. It must not raise, and anything it refers to has to outlive
// bm_prefetch_stop.
bool bm_prefetch_submit(BM_CACHE& bm, std::function<void()> work, bool is_urgent = false);

// Reads a pinned page now unless it is cached or being read, with the class `keep` (kObject or
// kPassing), and without waiting for a frame. For the work that bm_prefetch_submit runs.
void bm_page_read_ahead(BM_CACHE& bm, PageHandle page,
                        ReplacementClass keep = ReplacementClass::kObject);

// Ends the threads, dropping what is queued. Whoever owns what the submitted work refers to calls
// it first; the cache's end calls it too.
void bm_prefetch_stop(BM_CACHE& bm);

// Keeps the page as long as its class says, or makes it the first choice for replacement.
void bm_page_promote(BM_CACHE& bm, PageHandle page, ReplacementClass keep);
void bm_page_demote(BM_CACHE& bm, PageHandle page);

// One pin, dropped at the end of the scope unless released.
class PagePin {
 public:
  PagePin() = default;
  // Takes over a pin that the caller has.
  PagePin(BM_CACHE& bm, PageHandle page) : bm_(&bm), page_(page) {}
  PagePin(PagePin&& other) noexcept : bm_(other.bm_), page_(other.release()) {}
  PagePin& operator=(PagePin other) noexcept {
    std::swap(bm_, other.bm_);
    std::swap(page_, other.page_);
    return *this;
  }
  ~PagePin() {
    if (page_ != kNoPage) bm_unpin_page(*bm_, page_);
  }

  explicit operator bool() const { return page_ != kNoPage; }
  PageHandle page() const { return page_; }
  uint8_t* image() const { return bm_header(*bm_, page_).image; }  // of a changeable page
  PageHandle release() { return std::exchange(page_, kNoPage); }

 private:
  BM_CACHE* bm_ = nullptr;
  PageHandle page_ = kNoPage;
};

// --- Writing. A new page belongs to its maker until bm_disown_pages or bm_page_discard.

// A new empty page. When most of the cache is dirty, ordinary callers first write out some of it,
// which may raise RUR-E-OUTOFFILESPACE.
PagePin bm_alloc_page(BM_CACHE& bm, ReplacementClass keep, SpaceUse use = SpaceUse::kOrdinary);

// Pins one of the caller's pages for change; no pin when it has been written meanwhile.
PagePin bm_page_pin_new(BM_CACHE& bm, PageHandle page);

// Makes a written page of the caller's, which it has pinned and cached, changeable again, and frees
// its place in the datafile. Like bm_alloc_page, it may first write out others, and raise.
void bm_page_detach(BM_CACHE& bm, PageHandle page);

// Returns once all these pages of the caller's are written, though not synced. Raises
// RUR-E-OUTOFFILESPACE.
void bm_flush_dirty_list(BM_CACHE& bm, std::span<const PageHandle> pages,
                         SpaceUse use = SpaceUse::kOrdinary);

// Writes a changeable page, which the caller has pinned, to a place that it has allocated.
void bm_write_page_at(BM_CACHE& bm, PageHandle page, SM_PAGE_ID id);

// Leaves written pages to the collector.
void bm_disown_pages(BM_CACHE& bm, std::span<const PageHandle> pages);

// Forgets a page that is pinned and changeable, or erased. The handle goes with the last pin.
void bm_page_discard(BM_CACHE& bm, PageHandle page);

// --- The directory as a whole.

// Enters a page that the restart has found.
PageHandle bm_register_page(BM_CACHE& bm, const PAGE_HEADER& header);

struct bm_silo_pages {
  std::vector<PageHandle> pages;  // in the order of their ids
  uint32_t owned = 0;             // how many more still have an owner
};
// The written pages of a datafile. Only that datafile's collector takes such a page away.
bm_silo_pages bm_stored_pages(BM_CACHE& bm, uint32_t silo);

struct bm_page_stamp {
  SM_PAGE_ID id;
  ltime time;
};
struct bm_finished_pages {
  std::vector<bm_page_stamp> pages;  // in the order of their ids
  ltime floor;                       // no other page has, or will have, an earlier time
};
// The written pages that have no owner, in all datafiles. The clock has to stand still at `now`.
bm_finished_pages bm_list_finished_pages(BM_CACHE& bm, ltime now);

// The ids of the settled pages.
std::vector<SM_PAGE_ID> bm_settled_pages(BM_CACHE& bm);

struct bm_stats {
  uint32_t pages = 0;
  uint32_t unchanged = 0;  // frames whose page is in a datafile
  uint32_t in_use = 0;
  uint32_t most_in_use = 0;
  uint32_t sorted_list_pages = 0;  // these two only when details are asked for
  uint32_t tree_pages = 0;
  uint64_t fetches = 0;
  uint64_t fetch_reads = 0;
  uint64_t prefetch_reads = 0;  // pages that were read ahead
  uint32_t passing = 0;         // frames that passing scans take again first
};
bm_stats bm_cache_stats(BM_CACHE& bm, bool details = false);

}  // namespace rv
