// The write window: the pages of a datafile that a crash can have caught in the middle of a write.
//
// A restart has to tell a torn write, which only ever hits a page that nobody was promised, from a
// page that went bad later. The header on disk therefore names every page that may have been
// written since the last sync, and a page is written only once it does. Moving the window costs a
// sync and a header write, so a window takes in, besides the pages asked for, those near them that
// writes are likely to come to next: the free ones, and those that are taken and not yet written.

#include <algorithm>
#include <numeric>

#include "server/storage/silo.h"

namespace rv {
namespace {

std::chrono::steady_clock::rep clock_now() {
  return std::chrono::steady_clock::now().time_since_epoch().count();
}

// A new window may start this far before the pages asked for, to take in those taken just before.
constexpr uint32_t kLookBehind = kWindowPages / 4;

constexpr uint32_t kSettlerPriority = 1;

}  // namespace

void Silo::write_in_window(uint32_t first_page, std::span<const Bytes> pieces) {
  size_t bytes = 0;
  for (const Bytes piece : pieces) bytes += piece.size();
  const auto count = static_cast<uint32_t>((bytes + sm_.page_size - 1) / sm_.page_size);

  std::shared_lock shared(window_mutex_);
  std::unique_lock<std::shared_mutex> exclusive;
  if (!window_.holds(first_page, count)) {
    shared.unlock();
    exclusive = std::unique_lock(window_mutex_);
    std::vector<uint32_t> pages(count);
    std::iota(pages.begin(), pages.end(), first_page);
    take_in(pages);
  }
  write_held(first_page, pieces);
}

void Silo::write_together(std::span<const uint32_t> pages,
                          const std::function<void(const HeldWriter&)>& write) {
  std::unique_lock exclusive(window_mutex_);
  take_in(pages);
  write([this](uint32_t first_page, Bytes run) { write_held(first_page, {&run, 1}); });
}

// Needs the window lock, with the window holding the pages.
void Silo::write_held(uint32_t first_page, std::span<const Bytes> pieces) {
  size_t bytes = 0;
  for (const Bytes piece : pieces) bytes += piece.size();
  const auto count = static_cast<uint32_t>((bytes + sm_.page_size - 1) / sm_.page_size);
  write_copies(first_page, pieces);
  unsynced_ = true;
  window_used_ = true;
  last_write_ = clock_now();
  std::scoped_lock lock(sm_.space_mutex);
  for (uint32_t page = first_page; page < first_page + count && page < map.size(); ++page) {
    map.written(page);
  }
}

// Needs the window lock exclusively.
void Silo::take_in(std::span<const uint32_t> pages) {
  const auto held = [&](uint32_t page) { return window_.holds(page); };
  if (!std::ranges::all_of(pages, held) && !widen_window(pages)) move_window(pages);
}

SM_SILO_WINDOW Silo::open_pages_from(uint32_t first) const {
  SM_SILO_WINDOW window{.first = first, .bits = {}};
  const uint32_t end = std::min(first + kWindowPages, map.size());
  for (uint32_t page = first; page < end; ++page) {
    if (map.is_open(page)) window.add(page);
  }
  return window;
}

// Pages freed since the window was set lie in its run without being held by it. Taking them in
// keeps every page that the window holds, so the writes since the last sync stay covered, and no
// sync has to come first: the window only grows, and is durable before the write that needs it.
// Needs the window lock exclusively. False when the pages lie outside the run.
bool Silo::widen_window(std::span<const uint32_t> pages) {
  if (window_.count() == 0 || pages.front() < window_.first ||
      pages.back() >= window_.first + kWindowPages) {
    return false;
  }
  SM_SILO_WINDOW next = window_;
  {
    std::scoped_lock lock(sm_.space_mutex);
    const uint32_t end = std::min(window_.first + kWindowPages, map.size());
    for (uint32_t page = window_.first; page < end; ++page) {
      if (map.is_open(page)) next.add(page);
    }
  }
  for (const uint32_t page : pages) next.add(page);
  std::scoped_lock lock(sync_mutex_);
  rewrite_window(next);
  sync_copies();
  ++window_widenings_;
  return true;
}

// Needs the window lock exclusively.
void Silo::move_window(std::span<const uint32_t> pages) {
  const uint32_t first_page = pages.front();
  const uint32_t count = pages.back() - first_page + 1;
  SM_SILO_WINDOW next;
  {
    std::scoped_lock lock(sm_.space_mutex);
    // Most writes come to the pages that allocation has just reached. A window for pages ahead of
    // them, such as those of the collector's erasures, starts there when it can still hold the
    // pages asked for, or the next commit would move it straight back.
    const uint32_t rover = map.position();
    const uint32_t anchor =
        rover < first_page && first_page + count <= rover + kWindowPages ? rover : first_page;
    uint32_t first = anchor;
    const uint32_t from = std::max(anchor, kLookBehind + 1) - kLookBehind;
    for (uint32_t page = from; page < anchor && page < map.size(); ++page) {
      if (map.is_unwritten(page)) {
        first = page;
        break;
      }
    }
    if (first_page + count > first + kWindowPages) first = anchor;
    next = open_pages_from(first);
  }
  for (const uint32_t page : pages) next.add(page);
  set_window(next);
}

void Silo::set_window(const SM_SILO_WINDOW& window, const HeaderChange& change) {
  std::scoped_lock lock(sync_mutex_);
  // The writes so far are durable once this returns, so the old window need not hold them.
  sync_copies();
  write_header_locked([&](SM_SILO_HEADER& header) {
    if (change) change(header);
    header.extra.window = window;
  });
  window_ = window;
  window_used_ = false;
  ++window_changes_;
}

// Needs the window lock and the sync lock. The pages `freed` are free once the sync is done, and
// stay in the window like the other free pages, for the writes that come to them next.
Silo::WrittenPages Silo::written_in_window(std::span<const uint32_t> freed) const {
  WrittenPages written{.window_change = window_changes_,
                       .pages = {.first = window_.first, .bits = {}}};
  if (!window_used_) return written;
  {
    std::scoped_lock lock(sm_.space_mutex);
    const uint32_t end = std::min(window_.first + kWindowPages, map.size());
    for (uint32_t page = window_.first; page < end; ++page) {
      if (window_.holds(page) && !map.is_open(page)) written.pages.add(page);
    }
  }
  for (const uint32_t page : freed) {
    if (!written.pages.holds(page)) continue;
    written.pages.bits[(page - written.pages.first) / 8] &=
        static_cast<uint8_t>(~(1u << (page - written.pages.first) % 8));
  }
  return written;
}

// Once `synced` is durable, a crash can no longer tear its pages, and the window lets go of them.
// The header is rewritten in place, in the copy that is in use, and only its window changes: a copy
// lies in a sector of its own, which a device writes whole or not at all, so a crash leaves the
// window before or after, and each holds every page that a write may still be under way to. The
// caller acknowledges nothing that wrote these pages before this returns, so after a crash of the
// server alone the window on disk holds none of the pages of an acknowledged commit. A power loss
// may take the rewrite back; the next sync makes it durable.
void Silo::let_go(const WrittenPages& synced) {
  if (synced.pages.count() == 0) return;
  std::unique_lock exclusive(window_mutex_);
  std::scoped_lock lock(sync_mutex_);
  // A window set since holds only what was open then, and none of these pages has been freed
  // since: that waits for a sync after this one.
  if (window_changes_ != synced.window_change) return;
  SM_SILO_WINDOW next = window_;
  for (size_t i = 0; i < next.bits.size(); ++i) next.bits[i] &= ~synced.pages.bits[i];
  rewrite_window(next);
}

// The copy of the header in use is rewritten in place, with only its window changed: a copy lies
// in a sector of its own, which a device writes whole or not at all. Needs the window lock
// exclusively and the sync lock.
void Silo::rewrite_window(const SM_SILO_WINDOW& window) {
  header_.extra.window = window;
  const MutableBytes page(header_page_.get(), sm_.page_size);
  sm_silo_store_dynamic(page, header_);
  const Bytes written = page;
  write_copies(0, {&written, 1});
  window_ = window;
}

bool Silo::settle(std::chrono::steady_clock::duration quiet) {
  if (!window_used_ || clock_now() - last_write_ < quiet.count()) return false;
  std::unique_lock exclusive(window_mutex_);
  if (!window_used_) return false;
  SM_SILO_WINDOW next;
  {
    std::scoped_lock lock(sm_.space_mutex);
    next = open_pages_from(window_.first);
  }
  set_window(next);
  return true;
}

void Silo::close_window(const HeaderChange& change) {
  std::unique_lock exclusive(window_mutex_);
  set_window({}, change);
}

SM_SILO_WINDOW Silo::window() const {
  std::shared_lock lock(window_mutex_);
  return window_;
}

Silo::WindowChanges Silo::window_changes() const {
  std::shared_lock lock(window_mutex_);
  return {.sets = window_changes_, .widenings = window_widenings_};
}

void sm_start_settler(SM_CTX& sm) {
  const auto quiet = sm.options.settle_after;
  if (quiet.count() <= 0 || sm.settler.joinable()) return;
  const auto settle = [&sm, quiet] {
    std::unique_lock lock(sm.settler_mutex);
    while (!sm.settler_wake.wait_for(lock, quiet, [&] { return sm.settler_stops; })) {
      lock.unlock();
      for (const auto& silo : sm_silos(sm)) silo->settle(quiet);
      lock.lock();
    }
  };
  // Without the thread the pages stay in the window until it moves, which is only less exact.
  (void)rvx_thread_make(sm.settler, "sm_settler", kSettlerPriority, settle);
}

void sm_stop_settler(SM_CTX& sm) {
  {
    std::scoped_lock lock(sm.settler_mutex);
    sm.settler_stops = true;
  }
  sm.settler_wake.notify_all();
  sm.settler.join();
}

}  // namespace rv
