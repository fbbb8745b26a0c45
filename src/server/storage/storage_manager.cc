// Allocating, writing, syncing and reading pages.

#include "server/storage/storage_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "runtime/msglog.h"
#include "server/storage/silo.h"
#include "server/storage/silo_header.h"

namespace rv {
namespace {

// How often a writer without space waits for a collection. A deletion marker or a transaction
// object goes only in the run after the one that freed what depended on it.
constexpr int kReclaimAttempts = 2;

// How long a writer lets a collection that frees nothing keep it from growing a datafile.
constexpr auto kPatience = std::chrono::seconds(2);

// Space is low when less than this share of the files is free.
constexpr uint64_t kLowSpaceDivisor = 8;
// The client hears of it again only after this share of the files has been allocated, or this much.
constexpr uint64_t kWarningDivisor = 16;
constexpr uint64_t kMaxPagesBetweenWarnings = 4096;

struct FreeSpace {
  uint64_t free = 0;
  uint64_t formatted = 0;
  uint64_t capacity = 0;

  uint64_t needed_for(size_t count, SpaceUse use) const {
    return count +
           (use == SpaceUse::kReserve ? 0 : std::min<uint64_t>(kReservePages, capacity / 4));
  }
};

// Needs the space lock.
FreeSpace free_space_of(const SM_CTX& sm) {
  FreeSpace space;
  for (const auto& silo : sm.silos) {
    if (!silo || silo->state != SiloState::kOnline) continue;
    space.free += silo->map.free_count();
    space.formatted += silo->map.size();
    space.capacity += silo->capacity;
  }
  return space;
}

// The online silo for which `measure` is greatest, if that is above 0. Needs the space lock.
template <class Measure>
Silo* best_silo(const SM_CTX& sm, Measure measure) {
  Silo* best = nullptr;
  for (const auto& silo : sm.silos) {
    if (!silo || silo->state != SiloState::kOnline) continue;
    if (measure(*silo) > (best ? measure(*best) : 0)) best = silo.get();
  }
  return best;
}

bool try_allocate(SM_CTX& sm, size_t count, SpaceUse use, std::vector<SM_PAGE_ID>& ids) {
  std::unique_lock lock(sm.space_mutex);
  const FreeSpace space = free_space_of(sm);
  if (space.free < space.needed_for(count, use)) return false;

  while (ids.size() < count) {
    Silo& silo = *best_silo(sm, [](const Silo& s) { return s.map.free_count(); });
    while (ids.size() < count && silo.map.free_count() > 0) {
      ids.push_back(page_id_make(silo.number, silo.map.take()));
    }
  }

  if (use == SpaceUse::kReserve) return true;
  sm.taken_since_warning += count;
  if (space.free < space.formatted / kLowSpaceDivisor + count &&
      sm.taken_since_warning >=
          std::min(space.formatted / kWarningDivisor, kMaxPagesBetweenWarnings)) {
    sm.taken_since_warning = 0;
    lock.unlock();
    sm.client.space_is_low();
  }
  return true;
}

bool grow_silo(SM_CTX& sm, Silo& silo, uint32_t size) {
  const uint32_t step = sm_pages_in(sm, sm.extend_mb);
  const uint32_t old_capacity = silo.capacity;
  const uint32_t limit = size < old_capacity ? old_capacity : kMaxSiloPages;
  const uint64_t room = silo.room();
  const auto pages = static_cast<uint32_t>(std::min<uint64_t>({size + step, limit, room}));
  silo.device_full = room <= size && size < limit;
  if (pages <= size) return false;

  silo.capacity = std::max(old_capacity, pages);
  if (const sts_status status = silo.grow(pages); failed(status)) {
    silo.device_full = status == sts::rur::INSUFDEVSPACE;
    silo.capacity = old_capacity;
    return false;
  }
  if (pages > old_capacity) {
    msglog_putmsg(sm.log, sts_format("File at %s extended to %u KB", silo.copies[0].location,
                                     uint64_t{pages} * sm.options.page_kb));
  }
  return true;
}

// Grows a datafile within its capacity or, failing that, beyond. True when there is more room now.
bool grow_for(SM_CTX& sm, size_t count, SpaceUse use) {
  std::scoped_lock layout(sm.layout_mutex);
  struct Candidate {
    Silo* silo;
    uint32_t size;
    uint32_t unformatted;
  };
  std::vector<Candidate> candidates;
  {
    std::scoped_lock lock(sm.space_mutex);
    const FreeSpace space = free_space_of(sm);
    if (space.free >= space.needed_for(count, use)) return true;
    for (const auto& silo : sm.silos) {
      if (!silo || silo->state != SiloState::kOnline) continue;
      const uint32_t size = silo->map.size();
      if (size < silo->capacity || sm.auto_extend) {
        candidates.push_back({silo.get(), size, silo->capacity - size});
      }
    }
  }
  std::ranges::sort(candidates, [](const Candidate& a, const Candidate& b) {
    return a.unformatted != b.unformatted ? a.unformatted > b.unformatted : a.size < b.size;
  });
  return std::ranges::any_of(candidates,
                             [&](const Candidate& c) { return grow_silo(sm, *c.silo, c.size); });
}

// One line tells what the datafiles hold, so that the operator knows what to add. Every commit
// may fail alike while nothing changes, so the lines are at least a minute apart, and each tells
// how many failures went unlogged since the one before.
void log_lack_of_space(SM_CTX& sm, size_t count) {
  constexpr auto kQuiet = std::chrono::minutes(1);
  const auto now = std::chrono::steady_clock::now();
  uint64_t unlogged = 0;
  {
    std::scoped_lock lock(sm.space_log_mutex);
    if (sm.space_logged_at && now < *sm.space_logged_at + kQuiet) {
      ++sm.space_failures_unlogged;
      return;
    }
    sm.space_logged_at = now;
    unlogged = std::exchange(sm.space_failures_unlogged, 0);
  }
  std::string files;
  bool device_full = false;
  {
    std::scoped_lock lock(sm.space_mutex);
    for (const auto& silo : sm.silos) {
      if (!silo || silo->state != SiloState::kOnline) continue;
      files += fmt::format("; {}: {} of {} pages in use, {} at most", silo->copies[0].path,
                           silo->map.size() - silo->map.free_count(), silo->map.size(),
                           silo->capacity.load());
      // Where the datafile has a mirror, either copy's device may be the one that is full.
      if (silo->device_full) {
        const std::string full = silo->path_with_least_room();
        files += full == silo->copies[0].path
                     ? std::string(", and its device is full")
                     : fmt::format(", and the device of its mirror {} is full", full);
      }
      device_full = device_full || silo->device_full;
    }
  }
  std::string line = fmt::format(
      "Database {} is out of datafile space: {} page{} could not be allocated (autoextend {}){}. "
      "{}",
      sm.options.database, count, count == 1 ? "" : "s", sm.auto_extend ? "on" : "off",
      files.empty() ? "; no datafile is online" : files,
      device_full ? "The disk is full: writes fail until space is freed on the device, or a "
                    "datafile is added on another with rv_file add"
                  : "Writes fail until space is added with rv_file (extend, add or autoextend)");
  if (unlogged != 0) line += fmt::format(" ({} more failures since the last such line)", unlogged);
  msglog_putmsg(sm.log, line);
}

bool has_erased_pages(const SM_CTX& sm) {
  std::scoped_lock lock(sm.space_mutex);
  return !sm.erased.empty();
}

// Calls `transfer(silo, index, count)` for each run of adjacent pages that fits one transfer.
template <class Transfer>
void for_each_run(const SM_CTX& sm, std::span<const SM_PAGE_ID> ids, Transfer transfer) {
  const size_t limit = std::min<size_t>(kTransferBytes / sm.page_size, kWindowPages);
  for (size_t index = 0; index < ids.size();) {
    size_t count = 1;
    while (index + count < ids.size() && count < limit &&
           ids[index + count] == ids[index] + count) {
      ++count;
    }
    transfer(*sm_silo(sm, page_id_file(ids[index])), index, count);
    index += count;
  }
}

// A buffer of one transfer, taken from those that the storage manager keeps and given back.
class TransferBuffer {
 public:
  // As many as writers usually run at once; more are made and freed when needed.
  static constexpr size_t kKept = 4;

  explicit TransferBuffer(SM_CTX& sm) : sm_(sm) {
    {
      std::scoped_lock lock(sm_.transfer_mutex);
      if (!sm_.transfer_buffers.empty()) {
        buffer_ = std::move(sm_.transfer_buffers.back());
        sm_.transfer_buffers.pop_back();
        return;
      }
    }
    buffer_ = page_buf_alloc(kTransferBytes);
    if (!buffer_) throw std::bad_alloc();
  }
  TransferBuffer(const TransferBuffer&) = delete;
  TransferBuffer& operator=(const TransferBuffer&) = delete;
  ~TransferBuffer() {
    std::scoped_lock lock(sm_.transfer_mutex);
    if (sm_.transfer_buffers.size() < kKept) sm_.transfer_buffers.push_back(std::move(buffer_));
  }

  uint8_t& operator[](size_t offset) const { return buffer_[offset]; }
  uint8_t* get() const { return buffer_.get(); }

 private:
  SM_CTX& sm_;
  PageBuffer buffer_;
};

// `format(image, index)` gives each page its stored form.
template <class Format>
void write_formatted(SM_CTX& sm, std::span<const SM_PAGE_ID> ids, Format format) {
  if (ids.empty()) return;
  const TransferBuffer buffer(sm);
  for_each_run(sm, ids, [&](Silo& silo, size_t index, size_t count) {
    for (size_t i = 0; i < count; ++i) format(&buffer[i * sm.page_size], index + i);
    silo.write(page_id_number(ids[index]), {buffer.get(), count * sm.page_size});
  });
}

void sync_silos(SM_CTX& sm) noexcept {
  std::vector<SM_PAGE_ID> erased;
  {
    std::scoped_lock lock(sm.space_mutex);
    erased.swap(sm.erased);
  }
  std::vector<uint32_t> freed;
  for (const auto& silo : sm_silos(sm)) {
    freed.clear();
    for (const SM_PAGE_ID id : erased) {
      if (page_id_file(id) == silo->number) freed.push_back(page_id_number(id));
    }
    silo->sync(freed);
  }
  for (const SM_PAGE_ID id : erased) sm_return_page(sm, id);
}

}  // namespace

SM_CTX::SM_CTX(sm_options settings, msglog* server_log, SM_SERVER_EVENTS& server_events,
               rur_surrogate& counters, repl_state& role, SmClient& upper_layers)
    : options(std::move(settings)),
      page_size(options.page_kb * 1024),
      log(server_log),
      events(server_events),
      ids(counters),
      replication(role),
      client(upper_layers),
      auto_extend(options.auto_extend),
      extend_mb(options.extend_mb) {}

SM_CTX::~SM_CTX() {
  sm_stop_settler(*this);
  destroyer.join();
}

std::vector<std::shared_ptr<Silo>> sm_silos(const SM_CTX& sm) {
  std::vector<std::shared_ptr<Silo>> silos;
  std::scoped_lock lock(sm.space_mutex);
  for (const auto& silo : sm.silos) {
    if (silo) silos.push_back(silo);
  }
  return silos;
}

std::shared_ptr<Silo> sm_silo(const SM_CTX& sm, uint32_t number) {
  std::scoped_lock lock(sm.space_mutex);
  if (number > kMaxSilos || !sm.silos[number]) sts_raise(sts::rur::INVFILEID);
  return sm.silos[number];
}

std::vector<SM_PAGE_ID> sm_allocate_pages(SM_CTX& sm, size_t count, SpaceUse use) {
  std::vector<SM_PAGE_ID> ids;
  ids.reserve(count);
  int reclaims = use == SpaceUse::kOrdinary ? kReclaimAttempts : 0;
  const auto start = std::chrono::steady_clock::now();
  const auto collection_comes_first = [&] {
    return use == SpaceUse::kOrdinary && std::chrono::steady_clock::now() < start + kPatience &&
           sm.client.space_is_coming();
  };
  while (!try_allocate(sm, count, use, ids)) {
    if (has_erased_pages(sm)) {
      sm_sync(sm);
    } else if (!collection_comes_first() && !grow_for(sm, count, use) &&
               (reclaims-- == 0 || !sm.client.reclaim_space())) {
      log_lack_of_space(sm, count);
      sts_raise(sts::rur::OUTOFFILESPACE);
    }
  }
  return ids;
}

void sm_return_page(SM_CTX& sm, SM_PAGE_ID id) {
  std::scoped_lock lock(sm.space_mutex);
  sm.silos[page_id_file(id)]->map.release(page_id_number(id));
}

ltime sm_write_pages(SM_CTX& sm, std::span<const SM_PAGE_ID> ids,
                     std::span<const uint8_t* const> images) {
  const ltime time = sm.client.now();
  if (sm.options.direct_io || sm.options.in_memory) {
    // Both want whole pages in buffers of their own. A copy is sealed, because readers go on
    // using the image.
    write_formatted(sm, ids, [&](uint8_t* copy, size_t index) {
      page_copy_used(copy, images[index], sm.page_size);
      page_seal(copy, ids[index], time);
    });
    return time;
  }
  // The kernel copies the images into its cache anyway, so they go to it as they are, with the
  // parts that sealing changes beside them.
  const auto sealed =
      std::make_unique<SealedPage[]>(std::min(ids.size(), kTransferBytes / sm.page_size));
  std::vector<Bytes> pieces;
  for_each_run(sm, ids, [&](Silo& silo, size_t index, size_t count) {
    pieces.clear();
    for (size_t i = 0; i < count; ++i) {
      sealed[i].seal(images[index + i], sm.page_size, ids[index + i], time);
      pieces.insert(pieces.end(), sealed[i].pieces().begin(), sealed[i].pieces().end());
    }
    silo.write_pieces(page_id_number(ids[index]), pieces);
  });
  return time;
}

void sm_copy_pages(SM_CTX& sm, std::span<const SM_PAGE_ID> ids,
                   std::span<const uint8_t* const> images) {
  write_formatted(sm, ids, [&](uint8_t* copy, size_t index) {
    std::memcpy(copy, images[index], sm.page_size);
    page_seal(copy, ids[index], page_header(copy).time);
  });
}

// The pages that one window can hold are written together, with at most one change of the window:
// the collector erases pages far from those that the commits write to, and a window that had to
// move for each run of them would go back for the commits in between.
void sm_erase_pages(SM_CTX& sm, std::span<const SM_PAGE_ID> ids) {
  if (ids.empty()) return;
  const ltime time = sm.client.now();
  std::vector<SM_PAGE_ID> sorted(ids.begin(), ids.end());
  std::ranges::sort(sorted);
  const TransferBuffer buffer(sm);
  std::vector<uint32_t> pages;
  for (size_t index = 0; index < sorted.size();) {
    const SM_PAGE_ID first = sorted[index];
    size_t end = index;
    while (end < sorted.size() && page_id_file(sorted[end]) == page_id_file(first) &&
           sorted[end] - first < kWindowPages) {
      ++end;
    }
    const std::span<const SM_PAGE_ID> group = std::span(sorted).subspan(index, end - index);
    pages.clear();
    for (const SM_PAGE_ID id : group) pages.push_back(page_id_number(id));
    sm_silo(sm, page_id_file(first))->write_together(pages, [&](const Silo::HeldWriter& write) {
      for_each_run(sm, group, [&](Silo&, size_t at, size_t count) {
        for (size_t i = 0; i < count; ++i) {
          sm_format_empty_page(sm, &buffer[i * sm.page_size], group[at + i], time);
        }
        write(page_id_number(group[at]), {buffer.get(), count * sm.page_size});
      });
    });
    index = end;
  }
  std::scoped_lock lock(sm.space_mutex);
  sm.erased.insert(sm.erased.end(), ids.begin(), ids.end());
}

void sm_sync(SM_CTX& sm) { sm_sync_to(sm, sm_sync_ticket(sm)); }

// A sync that is under way may have begun before the caller's writes; any that starts later covers
// them.
uint32_t sm_sync_ticket(const SM_CTX& sm) { return sm.syncs_started.load() + 1; }

void sm_sync_to(SM_CTX& sm, uint32_t ticket) {
  for (;;) {
    // The counters wrap, so they are compared by their difference.
    uint32_t finished = sm.syncs_finished.load();
    if (static_cast<int32_t>(finished - ticket) >= 0) return;
    if (uint32_t idle = finished; sm.syncs_started.compare_exchange_strong(idle, finished + 1)) {
      sync_silos(sm);
      sm.syncs_finished.store(finished + 1);
      sm.syncs_finished.notify_all();
    } else {
      sm.syncs_finished.wait(finished);
    }
  }
}

void sm_read_page(SM_CTX& sm, SM_PAGE_ID id, uint8_t* page) {
  if (!sm_silo(sm, page_id_file(id))->read_page(page_id_number(id), page)) {
    sts_raise(sts::rur::INVPAGE, id);
  }
}

void sm_prefetch_pages(SM_CTX& sm, std::span<const SM_PAGE_ID> ids) {
  for_each_run(sm, ids, [&](Silo& silo, size_t index, size_t count) {
    silo.prefetch(page_id_number(ids[index]), count);
  });
}

}  // namespace rv
