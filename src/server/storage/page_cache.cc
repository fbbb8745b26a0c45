#include "server/storage/page_cache.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "server/storage/page_directory.h"
#include "server/storage/page_frames.h"

namespace rv {

using State = BM_HEADER::State;

// Lock order: the frames' lock, then one shard.
struct BM_CACHE::Internals {
  explicit Internals(uint32_t page_size) : frames(page_size) {}

  // Guards the changes of state and image of its pages.
  struct alignas(64) Shard {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<uint64_t> fetches{0};
  };
  Shard& shard(PageHandle page) { return shards[page % shards.size()]; }

  // The threads that read ahead, and what they have still to do. Its lock is taken last, and never
  // held while a thread works. Several threads, so that a scan that reads every page of a large
  // class does not wait for each read in turn: a read is mostly the copy and the checksum.
  struct Prefetcher {
    static constexpr size_t kMaxPages = 256;
    static constexpr size_t kMaxWork = 16;
    static constexpr unsigned kMostThreads = 4;  // unless the options ask for more

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<PageHandle> pages;  // each pinned until it is done
    std::deque<std::function<void()>> work;
    std::deque<std::function<void()>> urgent;  // before the rest
    bool stopping = false;
    std::vector<std::thread> threads;
    std::atomic<uint32_t> outstanding{0};  // requests queued or being worked on
  };

  PageDirectory directory;
  PageFrames frames;
  std::array<Shard, 64> shards;
  std::atomic<uint32_t> dirty{0};
  std::atomic<uint64_t> fetch_reads{0};
  std::atomic<uint64_t> prefetch_reads{0};
  std::atomic<bool> prefetching{false};
  Prefetcher prefetcher;
};

namespace {

// Replacement only ever takes written pages, so that a reader never needs room in a datafile. In
// return writers keep the dirty pages below this share of the cache.
constexpr uint32_t kMaxDirtyPercent = 75;
constexpr uint32_t kMaxPagesPerWrite = 128;

// How long to wait for a frame while all are pinned.
constexpr auto kFrameWaitStep = std::chrono::milliseconds(1);
constexpr int kFrameWaitSteps = 5000;

// Gives an unused page another round of the clock if it has credit left.
bool has_run_out(BM_HEADER& header, State state) {
  if (header.state != state || header.pins != 0) return false;
  const uint8_t credit = header.credit.load(std::memory_order_relaxed);
  if (credit > 0) header.credit.store(credit - 1, std::memory_order_relaxed);
  return credit == 0;
}

bool try_evict(BM_CACHE& bm, PageHandle page, uint8_t* frame) {
  BM_HEADER& header = bm_header(bm, page);
  if (!has_run_out(header, State::kStored)) return false;

  std::scoped_lock lock(bm.internals->shard(page).mutex);
  if (header.state != State::kStored || header.image != frame) return false;
  // A reader pins and then looks at the image, without a lock. Doing the two in the opposite order
  // here means that at least one side sees the other.
  header.image = nullptr;
  if (header.pins == 0) return true;
  header.image = frame;
  return false;
}

void raise_credit(BM_HEADER& header, ReplacementClass keep) {
  const auto credit = static_cast<uint8_t>(keep);
  if (header.credit.load(std::memory_order_relaxed) < credit) {
    header.credit.store(credit, std::memory_order_relaxed);
  }
}

// A page that a passing scan read, in a frame that it took again first.
PageFrames::Passing try_evict_passing(BM_CACHE& bm, PageHandle page, uint8_t* frame) {
  using Passing = PageFrames::Passing;
  BM_HEADER& header = bm_header(bm, page);
  // Mostly pinned by the scan that reads it, which the shard's lock need not be taken to see.
  if (header.pins != 0 && header.image == frame) return Passing::kBusy;
  std::scoped_lock lock(bm.internals->shard(page).mutex);
  // Read or changed otherwise since, or in another frame: an ordinary page now.
  if (header.state != State::kStored || header.image != frame ||
      header.credit.load(std::memory_order_relaxed) != 0) {
    return Passing::kGone;
  }
  if (header.pins != 0) return Passing::kBusy;
  header.image = nullptr;
  if (header.pins == 0) return Passing::kEvicted;
  header.image = frame;
  return Passing::kBusy;
}

// Null when one round of the clock finds no frame. A passing read's page is kept like an object
// where it finds a free frame.
uint8_t* try_take_frame(BM_CACHE& bm, PageHandle page,
                        ReplacementClass keep = ReplacementClass::kObject) {
  const auto evict = [&](PageHandle victim, uint8_t* frame) {
    return try_evict(bm, victim, frame);
  };
  if (keep != ReplacementClass::kPassing) return bm.internals->frames.take(page, evict);
  bool reused = false;
  uint8_t* frame = bm.internals->frames.take_passing(
      page, [&](PageHandle victim, uint8_t* frame) { return try_evict_passing(bm, victim, frame); },
      evict, &reused);
  // A page out of the cache has no credit, unless another reader has given it some meanwhile.
  if (frame && !reused) raise_credit(bm_header(bm, page), ReplacementClass::kObject);
  return frame;
}

uint8_t* take_frame(BM_CACHE& bm, PageHandle page,
                    ReplacementClass keep = ReplacementClass::kObject) {
  for (int step = 0; step < kFrameWaitSteps; ++step) {
    if (uint8_t* frame = try_take_frame(bm, page, keep)) return frame;
    std::this_thread::sleep_for(kFrameWaitStep);
  }
  sts_raise(sts::rur::PINALLOCFAIL);
}

void end_transfer(BM_CACHE& bm, PageHandle page, uint8_t* image) {
  auto& shard = bm.internals->shard(page);
  std::scoped_lock lock(shard.mutex);
  bm_header(bm, page).image = image;
  bm_header(bm, page).state = State::kStored;
  shard.changed.notify_all();
}

void wait_while(BM_CACHE& bm, PageHandle page, State state, std::unique_lock<std::mutex>& lock) {
  bm.internals->shard(page).changed.wait(lock, [&] { return bm_header(bm, page).state != state; });
}

uint8_t* load_page(BM_CACHE& bm, PageHandle page, ReplacementClass keep) {
  BM_HEADER& header = bm_header(bm, page);
  {
    std::unique_lock lock(bm.internals->shard(page).mutex);
    wait_while(bm, page, State::kLoading, lock);
    if (uint8_t* image = header.image) return image;
    header.state = State::kLoading;
  }
  uint8_t* frame = nullptr;
  try {
    frame = take_frame(bm, page, keep);
    sm_read_page(bm.sm, header.id, frame);
  } catch (...) {
    if (frame) bm.internals->frames.give_back(frame);
    end_transfer(bm, page, nullptr);
    throw;
  }
  ++bm.internals->fetch_reads;
  end_transfer(bm, page, frame);
  return frame;
}

// The handle may have been recycled since the caller looked, which the check under the lock covers.
void recycle_if_dropped(BM_CACHE& bm, PageHandle page) {
  BM_HEADER& header = bm_header(bm, page);
  uint8_t* frame = nullptr;
  {
    std::scoped_lock lock(bm.internals->shard(page).mutex);
    if (header.state != State::kDropped || header.pins != 0) return;
    header.state = State::kUnused;
    header.id = 0;
    frame = header.image.exchange(nullptr);
  }
  if (frame) bm.internals->frames.give_back(frame);
  bm.internals->directory.recycle(page);
}

enum class Claim { kIfUnpinned, kEvenIfPinned };

// Seals a dirty page, which the caller then has to write.
bool claim(BM_CACHE& bm, PageHandle page, Claim when) {
  BM_HEADER& header = bm_header(bm, page);
  std::scoped_lock lock(bm.internals->shard(page).mutex);
  if (header.state != State::kDirty || (when == Claim::kIfUnpinned && header.pins != 0)) {
    return false;
  }
  header.state = State::kWriting;
  --bm.internals->dirty;
  return true;
}

// Others wait for a claimed page, so its place is allocated first and nothing here can fail.
void write_claimed(BM_CACHE& bm, std::span<const PageHandle> pages,
                   std::span<const SM_PAGE_ID> places) noexcept {
  std::array<const uint8_t*, kMaxPagesPerWrite> images;
  for (size_t i = 0; i < pages.size(); ++i) images[i] = bm_header(bm, pages[i]).image;
  const ltime time =
      sm_write_pages(bm.sm, places.first(pages.size()), std::span(images).first(pages.size()));

  for (size_t i = 0; i < pages.size(); ++i) {
    BM_HEADER& header = bm_header(bm, pages[i]);
    header.id = places[i];
    header.time = time;
    end_transfer(bm, pages[i], header.image);
  }
  for (const SM_PAGE_ID unused : places.subspan(pages.size())) sm_return_page(bm.sm, unused);
}

// Writes out the dirty pages that have been left alone longest, whoever owns them.
void spill(BM_CACHE& bm) {
  const size_t count = std::clamp(bm.pages / 32, 1u, kMaxPagesPerWrite);
  const std::vector<SM_PAGE_ID> places = sm_allocate_pages(bm.sm, count, SpaceUse::kOrdinary);
  std::vector<PageHandle> pages;
  bm.internals->frames.sweep_for_writing([&](PageHandle page) {
    if (has_run_out(bm_header(bm, page), State::kDirty) && claim(bm, page, Claim::kIfUnpinned)) {
      pages.push_back(page);
    }
    return pages.size() == count;
  });
  write_claimed(bm, pages, places);
}

// Has to precede whatever makes another page dirty.
void keep_dirty_pages_bounded(BM_CACHE& bm) {
  if (bm.internals->dirty >= uint64_t{bm.pages} * kMaxDirtyPercent / 100) spill(bm);
}

void write_own_pages(BM_CACHE& bm, std::vector<PageHandle>& pages, SpaceUse use) {
  const std::vector<SM_PAGE_ID> places = sm_allocate_pages(bm.sm, pages.size(), use);
  std::erase_if(pages, [&](PageHandle page) { return !claim(bm, page, Claim::kEvenIfPinned); });
  write_claimed(bm, pages, places);
  pages.clear();
}

bool is_written(const BM_HEADER& header) {
  const State state = header.state;
  return state == State::kStored || state == State::kLoading;
}

// Reading ahead is only a hint: whatever goes wrong here, the reader that follows meets it again.
void run_prefetcher(BM_CACHE& bm) {
  BM_CACHE::Internals::Prefetcher& queue = bm.internals->prefetcher;
  std::unique_lock lock(queue.mutex);
  for (;;) {
    queue.wake.wait(lock, [&] {
      return queue.stopping || !queue.urgent.empty() || !queue.pages.empty() || !queue.work.empty();
    });
    if (queue.stopping) return;
    if (!queue.urgent.empty()) {
      const std::function<void()> work = std::move(queue.urgent.front());
      queue.urgent.pop_front();
      lock.unlock();
      try {
        work();
      } catch (...) {
      }
    } else if (!queue.pages.empty()) {
      const PagePin pin(bm, queue.pages.front());
      queue.pages.pop_front();
      lock.unlock();
      bm_page_read_ahead(bm, pin.page());
    } else {
      const std::function<void()> work = std::move(queue.work.front());
      queue.work.pop_front();
      lock.unlock();
      try {
        work();
      } catch (...) {
      }
    }
    --queue.outstanding;
    lock.lock();
  }
}

void classify(BM_CACHE& bm, PageHandle page, bm_stats& stats) {
  const BM_HEADER& header = bm_header(bm, page);
  std::scoped_lock lock(bm.internals->shard(page).mutex);
  const uint8_t* image = header.image;
  if (header.state != State::kStored || !image || page_header(image).is_empty()) return;
  const oid_t class_id = obj_header(image + kPageOverhead).class_id;
  stats.sorted_list_pages += slot_class::is_list_node(class_id);
  stats.tree_pages += slot_class::is_tree_node(class_id);
}

}  // namespace

BM_CACHE::BM_CACHE(SM_CTX& storage, uint32_t frames)
    : sm(storage), page_size(sm.page_size), internals(std::make_unique<Internals>(page_size)) {
  if (bm_cache_extend(*this, frames) == 0) sts_raise(sts::ss::INSFMEM);
  if (sm.options.prefetchers) {
    const unsigned threads = sm.options.prefetch_threads != 0
                                 ? sm.options.prefetch_threads
                                 : std::clamp(std::thread::hardware_concurrency() / 2, 1u,
                                              Internals::Prefetcher::kMostThreads);
    for (unsigned n = 0; n < threads; ++n) {
      internals->prefetcher.threads.emplace_back([this] { run_prefetcher(*this); });
    }
    internals->prefetching = true;
  }
}

BM_CACHE::~BM_CACHE() { bm_prefetch_stop(*this); }

BM_HEADER& bm_header(BM_CACHE& bm, PageHandle page) { return bm.internals->directory[page]; }

uint32_t bm_cache_extend(BM_CACHE& bm, uint32_t additional_pages) {
  return bm.internals->frames.add_segment(additional_pages) ? bm.pages += additional_pages : 0;
}

void bm_pin_page(BM_CACHE& bm, PageHandle page) { ++bm_header(bm, page).pins; }

void bm_unpin_page(BM_CACHE& bm, PageHandle page) {
  BM_HEADER& header = bm_header(bm, page);
  if (--header.pins == 0 && header.state == State::kDropped) recycle_if_dropped(bm, page);
}

uint8_t* bm_get_page(BM_CACHE& bm, PageHandle page, ReplacementClass keep) {
  BM_HEADER& header = bm_header(bm, page);
  bm.internals->shard(page).fetches.fetch_add(1, std::memory_order_relaxed);
  raise_credit(header, keep);
  uint8_t* image = header.image;
  return image ? image : load_page(bm, page, keep);
}

void bm_count_fetches(BM_CACHE& bm, PageHandle page, uint32_t fetches) {
  bm.internals->shard(page).fetches.fetch_add(fetches, std::memory_order_relaxed);
}

void bm_page_prefetch(BM_CACHE& bm, PageHandle page) {
  const BM_HEADER& header = bm_header(bm, page);
  if (!bm_prefetching(bm) || header.image || header.state != State::kStored) return;
  BM_CACHE::Internals::Prefetcher& queue = bm.internals->prefetcher;
  bm_pin_page(bm, page);
  {
    std::scoped_lock lock(queue.mutex);
    if (!queue.stopping && queue.pages.size() < queue.kMaxPages) {
      ++queue.outstanding;
      queue.pages.push_back(page);
      queue.wake.notify_one();
      return;
    }
  }
  bm_unpin_page(bm, page);
}

bool bm_prefetching(const BM_CACHE& bm) {
  return bm.internals->prefetching.load(std::memory_order_relaxed);
}

bool bm_reading_ahead(const BM_CACHE& bm) {
  return bm.internals->prefetcher.outstanding.load(std::memory_order_relaxed) != 0;
}

uint64_t bm_page_reads(const BM_CACHE& bm) {
  return bm.internals->fetch_reads.load(std::memory_order_relaxed) +
         bm.internals->prefetch_reads.load(std::memory_order_relaxed);
}

bool bm_prefetch_submit(BM_CACHE& bm, std::function<void()> work, bool is_urgent) {
  if (!bm_prefetching(bm)) return false;
  BM_CACHE::Internals::Prefetcher& queue = bm.internals->prefetcher;
  std::scoped_lock lock(queue.mutex);
  if (queue.stopping || (is_urgent ? queue.urgent : queue.work).size() >= queue.kMaxWork) {
    return false;
  }
  ++queue.outstanding;
  (is_urgent ? queue.urgent : queue.work).push_back(std::move(work));
  queue.wake.notify_one();
  return true;
}

void bm_page_read_ahead(BM_CACHE& bm, PageHandle page, ReplacementClass keep) {
  BM_HEADER& header = bm_header(bm, page);
  {
    std::scoped_lock lock(bm.internals->shard(page).mutex);
    if (header.state != State::kStored || header.image || header.id == 0) return;
    header.state = State::kLoading;
  }
  raise_credit(header, keep);
  uint8_t* frame = nullptr;
  try {
    // Waiting for a frame would hold up the pages behind this one, and a reader may be waiting too.
    frame = try_take_frame(bm, page, keep);
    if (frame) {
      sm_read_page(bm.sm, header.id, frame);
      ++bm.internals->prefetch_reads;
    }
  } catch (...) {
    // The page goes back to how it was, for its next reader to meet the failure and report it.
    if (frame) bm.internals->frames.give_back(frame);
    frame = nullptr;
  }
  end_transfer(bm, page, frame);
}

void bm_prefetch_stop(BM_CACHE& bm) {
  BM_CACHE::Internals::Prefetcher& queue = bm.internals->prefetcher;
  std::deque<PageHandle> left;
  // Dropped once the lock is let go: what the work holds may have pages to unpin.
  std::deque<std::function<void()>> dropped;
  std::deque<std::function<void()>> dropped_urgent;
  std::vector<std::thread> threads;
  {
    std::scoped_lock lock(queue.mutex);
    queue.stopping = true;
    bm.internals->prefetching = false;
    queue.outstanding -=
        static_cast<uint32_t>(queue.pages.size() + queue.work.size() + queue.urgent.size());
    left.swap(queue.pages);
    dropped.swap(queue.work);
    dropped_urgent.swap(queue.urgent);
    threads.swap(queue.threads);
  }
  queue.wake.notify_all();
  for (std::thread& thread : threads) thread.join();
  for (const PageHandle page : left) bm_unpin_page(bm, page);
}

void bm_page_promote(BM_CACHE& bm, PageHandle page, ReplacementClass keep) {
  raise_credit(bm_header(bm, page), keep);
}

void bm_page_demote(BM_CACHE& bm, PageHandle page) {
  bm_header(bm, page).credit.store(0, std::memory_order_relaxed);
}

PagePin bm_alloc_page(BM_CACHE& bm, ReplacementClass keep, SpaceUse use) {
  BM_CACHE::Internals& cache = *bm.internals;
  if (use == SpaceUse::kOrdinary) keep_dirty_pages_bounded(bm);

  const PageHandle page = cache.directory.allocate();
  uint8_t* frame = nullptr;
  try {
    frame = take_frame(bm, page);
  } catch (...) {
    cache.directory.recycle(page);
    throw;
  }
  // Slots are zeroed as they are appended, and the rest when the page is written.
  page_init(frame, 0, bm.page_size);

  BM_HEADER& header = bm_header(bm, page);
  std::scoped_lock lock(cache.shard(page).mutex);
  header.pins = 1;
  header.image = frame;
  header.credit = static_cast<uint8_t>(keep);
  header.owned = true;
  header.settled = false;
  header.state = State::kDirty;
  ++cache.dirty;
  return {bm, page};
}

PagePin bm_page_pin_new(BM_CACHE& bm, PageHandle page) {
  BM_HEADER& header = bm_header(bm, page);
  std::scoped_lock lock(bm.internals->shard(page).mutex);
  if (header.state != State::kDirty) return {};
  ++header.pins;
  raise_credit(header, ReplacementClass::kObject);
  return {bm, page};
}

void bm_page_detach(BM_CACHE& bm, PageHandle page) {
  keep_dirty_pages_bounded(bm);
  BM_HEADER& header = bm_header(bm, page);
  SM_PAGE_ID place = 0;
  {
    std::unique_lock lock(bm.internals->shard(page).mutex);
    wait_while(bm, page, State::kWriting, lock);
    place = header.id.exchange(0);
    header.state = State::kDirty;
    ++bm.internals->dirty;
  }
  sm_erase_pages(bm.sm, {&place, 1});
}

void bm_flush_dirty_list(BM_CACHE& bm, std::span<const PageHandle> pages, SpaceUse use) {
  std::vector<PageHandle> batch;
  for (const PageHandle page : pages) {
    if (bm_header(bm, page).state != State::kDirty) continue;
    batch.push_back(page);
    if (batch.size() == kMaxPagesPerWrite) write_own_pages(bm, batch, use);
  }
  if (!batch.empty()) write_own_pages(bm, batch, use);

  // Somebody else may be spilling some of them.
  for (const PageHandle page : pages) {
    if (bm_header(bm, page).state != State::kWriting) continue;
    std::unique_lock lock(bm.internals->shard(page).mutex);
    wait_while(bm, page, State::kWriting, lock);
  }
}

void bm_write_page_at(BM_CACHE& bm, PageHandle page, SM_PAGE_ID id) {
  claim(bm, page, Claim::kEvenIfPinned);
  write_claimed(bm, {&page, 1}, {&id, 1});
}

void bm_disown_pages(BM_CACHE& bm, std::span<const PageHandle> pages) {
  for (const PageHandle page : pages) bm_header(bm, page).owned = false;
}

void bm_page_discard(BM_CACHE& bm, PageHandle page) {
  {
    std::scoped_lock lock(bm.internals->shard(page).mutex);
    if (bm_header(bm, page).state.exchange(State::kDropped) == State::kDirty) --bm.internals->dirty;
  }
  recycle_if_dropped(bm, page);
}

PageHandle bm_register_page(BM_CACHE& bm, const PAGE_HEADER& stored) {
  const PageHandle page = bm.internals->directory.allocate();
  BM_HEADER& header = bm_header(bm, page);
  header.id = stored.id;
  header.time = stored.time;
  header.owned = false;
  header.settled = (stored.flags & PAGE_HEADER::kVc) != 0;
  header.state = State::kStored;
  return page;
}

bm_silo_pages bm_stored_pages(BM_CACHE& bm, uint32_t silo) {
  bm_silo_pages result;
  const PageHandle end = bm.internals->directory.end();
  for (PageHandle page = 1; page < end; ++page) {
    const BM_HEADER& header = bm_header(bm, page);
    if (page_id_file(header.id) != silo) continue;
    std::scoped_lock lock(bm.internals->shard(page).mutex);
    if (!is_written(header) || page_id_file(header.id) != silo) continue;
    if (header.owned) {
      ++result.owned;
    } else {
      result.pages.push_back(page);
    }
  }
  std::ranges::sort(result.pages, {},
                    [&](PageHandle page) { return bm_header(bm, page).id.load(); });
  return result;
}

bm_finished_pages bm_list_finished_pages(BM_CACHE& bm, ltime now) {
  bm_finished_pages result{.floor = now};
  const PageHandle end = bm.internals->directory.end();
  for (PageHandle page = 1; page < end; ++page) {
    const BM_HEADER& header = bm_header(bm, page);
    std::unique_lock lock(bm.internals->shard(page).mutex);
    // Its writer may have read the clock before that stopped.
    wait_while(bm, page, State::kWriting, lock);
    if (!is_written(header)) continue;
    if (header.owned) {
      result.floor = std::min<ltime>(result.floor, header.time);
    } else {
      result.pages.push_back({header.id, header.time});
    }
  }
  std::ranges::sort(result.pages, {}, &bm_page_stamp::id);
  return result;
}

std::vector<SM_PAGE_ID> bm_settled_pages(BM_CACHE& bm) {
  std::vector<SM_PAGE_ID> ids;
  const PageHandle end = bm.internals->directory.end();
  for (PageHandle page = 1; page < end; ++page) {
    const BM_HEADER& header = bm_header(bm, page);
    if (header.settled && is_written(header)) ids.push_back(header.id);
  }
  return ids;
}

bm_stats bm_cache_stats(BM_CACHE& bm, bool details) {
  BM_CACHE::Internals& cache = *bm.internals;
  const PageFrames::Usage usage = cache.frames.usage();
  bm_stats stats{.pages = bm.pages,
                 .unchanged = usage.in_use - std::min<uint32_t>(usage.in_use, cache.dirty),
                 .in_use = usage.in_use,
                 .most_in_use = usage.most_in_use,
                 .fetch_reads = cache.fetch_reads,
                 .prefetch_reads = cache.prefetch_reads,
                 .passing = cache.frames.passing()};
  for (const auto& shard : cache.shards) stats.fetches += shard.fetches;
  if (details) cache.frames.for_each([&](PageHandle page) { classify(bm, page, stats); });
  return stats;
}

}  // namespace rv
