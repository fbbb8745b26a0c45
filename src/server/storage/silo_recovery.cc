// Reading a whole datafile at a restart.

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "runtime/msglog.h"
#include "server/storage/lost_page.h"
#include "server/storage/silo.h"
#include "server/storage/silo_header.h"

namespace rv {
namespace {

constexpr uint32_t kScanPriority = 1;

bool is_allocation_map(const uint8_t* page) {
  const OBJ_HEADER& first = obj_header(page_obj_next(page, nullptr));
  return first.class_id == slot_class::kAllocationMap && first.version == 0;
}

// A run of pages as one copy has them.
class Window {
 public:
  enum class Page { kSound, kDamaged, kUnreadable };

  Window(const SM_CTX& sm, SiloCopy& copy, uint32_t file)
      : copy_(copy),
        file_(file),
        page_size_(sm.page_size),
        capacity_(kTransferBytes / page_size_),
        bytes_(sm_io_buffer_make(sm, capacity_)) {}

  uint32_t capacity() const { return capacity_; }
  uint32_t levelled() const { return levelled_; }

  void load(uint32_t first, uint32_t count) {
    first_ = first;
    states_.assign(count, Page::kUnreadable);
    // After a failure, find out which of the pages it was about.
    if (!copy_.sound || read(first, count)) return;
    for (uint32_t page = first; page < first + count; ++page) read(page, 1);
  }

  Page state(uint32_t page) const { return states_[page - first_]; }
  // Whether the copy's file ends before the page, as a file cut short does.
  bool ends_before(uint32_t page) const { return end_ && page >= *end_; }
  uint8_t* image(uint32_t page) const { return &bytes_[size_t{page - first_} * page_size_]; }

  // Makes the copy hold `wanted` as this page.
  sts_status level(uint32_t page, const uint8_t* wanted) {
    if (!copy_.sound) return sts::OK;
    if (state(page) == Page::kSound && std::memcmp(image(page), wanted, page_size_) == 0) {
      return sts::OK;
    }
    ++copy_.pages_written;
    const sts_status status = copy_.file->write(uint64_t{page} * page_size_, {wanted, page_size_});
    if (succeeded(status)) ++levelled_;
    return status;
  }

 private:
  // A page that could not be read whole, such as one beyond the end of a file cut short, is left
  // all zeros: the buffer holds an earlier window's pages, which must never pass for its own.
  bool read(uint32_t first, uint32_t count) {
    size_t length = 0;
    const MutableBytes buffer(image(first), size_t{count} * page_size_);
    if (failed(copy_.file->read(uint64_t{first} * page_size_, buffer, length))) {
      std::ranges::fill(buffer, uint8_t{0});
      return false;
    }
    const uint32_t end = first + std::min<size_t>(length, buffer.size()) / page_size_;
    std::ranges::fill(buffer.subspan(size_t{end - first} * page_size_), uint8_t{0});
    if (length < buffer.size() && !end_) end_ = end;
    for (uint32_t page = first; page < end; ++page) {
      const bool sound = page_is_sound({image(page), page_size_}, page_id_make(file_, page));
      states_[page - first_] = sound ? Page::kSound : Page::kDamaged;
    }
    copy_.pages_read += end - first;
    return true;
  }

  SiloCopy& copy_;
  const uint32_t file_;
  const uint32_t page_size_;
  const uint32_t capacity_;
  const PageBuffer bytes_;
  uint32_t first_ = 0;
  uint32_t levelled_ = 0;
  std::vector<Page> states_;
  std::optional<uint32_t> end_;  // the first page that the file does not hold whole
};

}  // namespace

// Since the last sync each page of a copy is old, new or torn, independently of the others. Any
// such mixture is a state that a crash may leave, so the leader's can stand, with the follower's
// page in the place of a torn one.
class Silo::Recovery {
 public:
  Recovery(Silo& silo, const PageVisitor& visit)
      : silo_(silo),
        sm_(silo.sm_),
        visit_(visit),
        leader_(sm_, silo.copies[silo.leader_], silo.number),
        follower_(sm_, silo.copies[1 - silo.leader_], silo.number),
        stopped_cleanly_(silo.header_.dynamic.state == SiloState::kStable ||
                         silo.header_.dynamic.state == SiloState::kStableReplicated),
        in_flight_(silo.header_.extra.window) {}

  sts_status run() {
    const uint32_t pages = silo_.header_.extra.file_pages;
    silo_.map.grow(pages);
    silo_.map.raise_high_water(std::min(silo_.header_.dynamic.high_water, pages));
    for (uint32_t first = 1; first < pages; first += leader_.capacity()) {
      const uint32_t count = std::min(leader_.capacity(), pages - first);
      leader_.load(first, count);
      follower_.load(first, count);
      for (uint32_t page = first; page < first + count; ++page) {
        uint8_t* image = choose(page);
        if (!image) sts_raise(sts::rur::INVPAGE, page_id_make(silo_.number, page));
        level(leader_, silo_.leader_, page, image);
        const uint32_t before = follower_.levelled();
        level(follower_, 1 - silo_.leader_, page, image);
        if (follower_.levelled() != before && !is_crash_difference(page)) ++follower_repairs_;
        enter(page, image);
      }
    }
    report_levelled();
    return sts::OK;
  }

 private:
  // What the page is to hold from now on; null when its contents are lost.
  uint8_t* choose(uint32_t page) {
    if (leader_.state(page) == Window::Page::kSound) return leader_.image(page);
    const SM_PAGE_ID id = page_id_make(silo_.number, page);
    const auto report = [&](std::string_view action) {
      std::string failure = sts_msg(sts::rur::INVPAGE, id);
      // The first page beyond the end of a file cut short says why.
      if (leader_.ends_before(page) && !std::exchange(cut_reported_, true)) {
        failure += sts_format(
            "\nThe file ends before page %u, but its header gives it %u pages: "
            "the file has been cut",
            page, silo_.header_.extra.file_pages);
      }
      if (const std::string other = other_copy_of(page); !other.empty()) failure += "\n" + other;
      msglog_putstss(
          sm_.log, {"Failed to read file at " + silo_.copies[silo_.leader_].path, failure, action});
    };

    if (!silo_.follower_stale_ && follower_.state(page) == Window::Page::kSound) {
      report("The page is taken from the other copy");
      return follower_.image(page);
    }
    // Only a write can tear a page, only a page in the write window can have been written since
    // the last sync, and a torn write leaves whole sectors of the old page and the new. Any other
    // damage is the device's.
    if (stopped_cleanly_ || leader_.state(page) == Window::Page::kUnreadable ||
        !in_flight_.holds(page) || !page_may_be_torn({leader_.image(page), sm_.page_size}, id)) {
      if (!sm_.options.salvage) {
        report(can_be_salvaged(page)
                   ? "The page is lost: restore the database from a backup, or run rv_server -s "
                     "check to learn whether rv_server -s fix can salvage the rest"
                   : "The page is lost: nothing shows all that it held, which a repair would "
                     "have to name, so restore the database from a backup");
        return nullptr;
      }
      report("The page is lost, and is made empty to salvage the rest of the database");
      sm_.salvaged_pages.push_back(id);
      if (leader_.state(page) == Window::Page::kUnreadable) {
        report_unread(id);
      } else {
        report_slots(id, leader_.image(page));
      }
      sm_format_empty_page(sm_, leader_.image(page), id, 0);
      return leader_.image(page);
    }
    report("The page was being written at the crash, and is made empty");
    sm_format_empty_page(sm_, leader_.image(page), id, 0);
    return leader_.image(page);
  }

  // Why the other copy's page, where there is another copy, does not stand in for a damaged page.
  // A copy that has missed writes may hold any earlier state of a page: the runs that its header
  // and the leader's name say which runs wrote without it, not which pages they wrote, so none of
  // its pages is taken.
  std::string other_copy_of(uint32_t page) {
    const SiloCopy& other = silo_.copies[1 - silo_.leader_];
    if (other.location.empty()) return {};
    if (!other.sound) return sts_format("The copy at %s is not in use", other.path);
    if (follower_.state(page) != Window::Page::kSound) {
      return sts_format("The copy at %s has the page damaged too", other.path);
    }
    if (!silo_.follower_stale_) return {};
    return sts_format(
        "The copy at %s has the page whole, but is not taken: that copy is an older state of "
        "the datafile, which has been written since without it, and nothing shows that this page "
        "was not written",
        other.path);
  }

  // Whether a salvage could name all that the lost page held, as far as the page shows it.
  bool can_be_salvaged(uint32_t page) const {
    return leader_.state(page) != Window::Page::kUnreadable &&
           read_lost_page({leader_.image(page), sm_.page_size}, page_id_make(silo_.number, page))
               .whole();
  }

  // A crash may leave the copies apart on any page that was being written, which is no repair.
  bool is_crash_difference(uint32_t page) const {
    return !stopped_cleanly_ && !silo_.follower_stale_ && in_flight_.holds(page);
  }

  // The leader's own rewrites are its damaged pages, each reported as it was met, so only the
  // follower's are summed up here.
  void report_levelled() {
    const uint32_t pages = follower_repairs_;
    if (pages == 0) return;
    const std::string& location = silo_.copies[1 - silo_.leader_].location;
    msglog_putmsg(sm_.log, sts_format("The copy at %s differed from the other copy in %u page(s), "
                                      "which are now rewritten from it%s",
                                      location, pages,
                                      silo_.follower_stale_ ? ": it had missed writes" : ""));
  }

  // A page that could not be read at all, as every page beyond the end of a file cut short, may
  // have held anything.
  void report_unread(SM_PAGE_ID id) {
    sm_.salvaged_unreadable_slots = true;
    msglog_putmsg(sm_.log,
                  sts_format("Page %08X could not be read, so what it held is not known", id));
  }

  // Names the versions that the page held, as far as its slots can still be read, and marks the
  // salvage as one that cannot tell what went with the page where the slots read are not provably
  // all that it held.
  void report_slots(SM_PAGE_ID id, const uint8_t* image) {
    const LostPageSlots found = read_lost_page({image, sm_.page_size}, id);
    const Bytes page = found.image;
    for (const uint32_t offset : found.offsets) {
      const auto slot = load<OBJ_HEADER>(page, offset);
      const Bytes data = page.subspan(offset + sizeof(OBJ_HEADER), slot.length());
      msglog_putmsg(sm_.log, sts_format("Page %08X held %s of object 0x%x%s", id,
                                        slot.is_deletion() ? "the deletion" : "a version", slot.oid,
                                        slot_description(slot, data)));
      const bool part = slot.class_id == slot_class::kManagedObject ||
                        slot.class_id == slot_class::kRelationshipPart;
      const bool own_slot =
          part && !slot.is_deletion() && !slot.is_large_value() && data.size() >= sizeof(oid_t);
      sm_.salvaged_slots.push_back({slot.oid, slot.class_id, id, offset, slot.version,
                                    slot.sequence(), slot.is_stamped(), slot.is_deletion(),
                                    own_slot ? load<oid_t>(data) : 0});
    }
    if (!found.whole()) sm_.salvaged_unreadable_slots = true;
    msglog_putmsg(sm_.log, sts_format("Page %08X: %zu slot(s) read%s", id, found.offsets.size(),
                                      lost_page_remainder(found)));
  }

  // What is not known of a lost page beyond the slots read from it.
  static std::string lost_page_remainder(const LostPageSlots& found) {
    switch (found.end) {
      case LostPageSlots::End::kWhole:
        return "";
      case LostPageSlots::End::kDamagedSlot:
        return sts_format(
            ", and the header of the next, at offset %u, is damaged: the rest cannot be read",
            found.stop);
      case LostPageSlots::End::kCutSlot:
        return ", and the rest cannot be";
      case LostPageSlots::End::kDamagedHeader:
        return ", and the page's own header is damaged, so nothing shows whether it held more: "
               "what it held is not known";
      case LostPageSlots::End::kUsedElsewhere:
        return sts_format(
            ", which end at offset %u where the page's header says %u: what it held is not known",
            found.stop, found.used);
    }
    return "";
  }

  // The class of the object, where the slot tells it, and what the slot is of the object.
  static std::string slot_description(const OBJ_HEADER& slot, Bytes data) {
    const auto part = [&](std::string_view what) {
      // A part in its own slot begins with the object's class; a part of several pages begins so
      // in its first fragment.
      if (slot.is_deletion() || data.size() < sizeof(oid_t)) {
        return sts_format(", version %u: its %s", slot.version, what);
      }
      if (slot.is_large_value()) {
        return sts_format(", version %u: the root of its %s, which span several pages",
                          slot.version, what);
      }
      return sts_format(" of class 0x%x, version %u: its %s", load<oid_t>(data), slot.version,
                        what);
    };
    switch (slot.class_id) {
      case slot_class::kManagedObject:
        return part("attributes");
      case slot_class::kRelationshipPart:
        return part("relationships");
      case slot_class::kAttributeValue:
        return sts_format(", version %u: a large attribute value", slot.version);
      case slot_class::kValueFragment:
        return sts_format(" of class 0x%x, version %u: a fragment of a value of several pages",
                          slot.class_id, slot.version);
      case slot_class::kValueNode:
        return sts_format(" of class 0x%x, version %u: a node of a value of several pages",
                          slot.class_id, slot.version);
      default:
        return sts_format(" of class 0x%x, version %u", slot.class_id, slot.version);
    }
  }

  void level(Window& window, size_t copy, uint32_t page, const uint8_t* image) {
    const sts_status status = window.level(page, image);
    if (succeeded(status)) return;
    // A stale follower is no copy to fall back on.
    if (copy == silo_.leader_ && silo_.follower_stale_) sts_raise(status);
    silo_.drop(silo_.copies[copy], status);
  }

  void enter(uint32_t page, uint8_t* image) {
    page_unstamp(image);
    if (page_header(image).is_empty()) {
      silo_.map.release(page);
      return;
    }
    silo_.map.raise_high_water(page + 1);
    if (is_allocation_map(image)) {
      silo_.map_pages.push_back(page);
    } else {
      visit_(image);
    }
  }

  Silo& silo_;
  SM_CTX& sm_;
  const PageVisitor& visit_;
  Window leader_;
  Window follower_;
  const bool stopped_cleanly_;
  const SM_SILO_WINDOW in_flight_;
  uint32_t follower_repairs_ = 0;
  bool cut_reported_ = false;
};

Silo::Likeness Silo::copies_hold_the_same_pages() {
  Window first(sm_, copies[0], number);
  Window second(sm_, copies[1], number);
  const uint32_t pages = header_.extra.file_pages;
  for (uint32_t from = 1; from < pages; from += first.capacity()) {
    const uint32_t count = std::min(first.capacity(), pages - from);
    first.load(from, count);
    second.load(from, count);
    for (uint32_t page = from; page < from + count; ++page) {
      if (first.state(page) == second.state(page) &&
          std::memcmp(first.image(page), second.image(page), sm_.page_size) == 0) {
        continue;
      }
      // A copy that ends where the other goes on, alike up to there, is a copy that did not
      // finish.
      for (const size_t copy : {0, 1}) {
        const Window& cut = copy == 0 ? first : second;
        if (cut.ends_before(page) && !(copy == 0 ? second : first).ends_before(page)) {
          return {.alike = false, .cut = copy, .end = page};
        }
      }
      return {.alike = false};
    }
  }
  return {.alike = true};
}

// Every page that the leader wrote since the two copies parted was written at its clock then, which
// is no earlier than any page of the follower, and where the copies differ the leader's page is one
// that it wrote since. So a follower's page written later than the leader's clock, or later than a
// page of the leader where the two differ, is a write that the leader lacks; and so is any write of
// the follower where the leader's page differs and is older than the follower's own clock. A page
// that a restart emptied, being written at a crash, has no time of its own.
//
// The clock stands still between commits, so pages written on either side of the parting may
// share a time: the leader's next commit writes at the clock that the follower's last writes had.
// But the follower's header was written to both copies before they parted, at the clock then, so
// the leader wrote every page since at that clock or later. Only a write sealed before that header
// and made after it, where the follower failed in between, is earlier.
std::optional<Silo::LaterPage> Silo::follower_page_written_later(uint32_t pages,
                                                                 ltime follower_clock) {
  Window leader(sm_, copies[leader_], number);
  Window follower(sm_, copies[1 - leader_], number);
  const ltime clock = header_.dynamic.time;
  std::optional<std::pair<uint32_t, ltime>> latest;    // of the follower's differing pages
  std::optional<std::pair<uint32_t, ltime>> earliest;  // of the leader's
  for (uint32_t from = 1; from < pages; from += leader.capacity()) {
    const uint32_t count = std::min(leader.capacity(), pages - from);
    leader.load(from, count);
    follower.load(from, count);
    for (uint32_t page = from; page < from + count; ++page) {
      if (follower.state(page) != Window::Page::kSound ||
          (leader.state(page) == Window::Page::kSound &&
           std::memcmp(leader.image(page), follower.image(page), sm_.page_size) == 0)) {
        continue;
      }
      const PAGE_HEADER& theirs = page_header(follower.image(page));
      if (theirs.time > clock) return LaterPage{page, std::nullopt};
      if (leader.state(page) != Window::Page::kSound) continue;
      if (!latest || theirs.time > latest->second) latest = {page, theirs.time};
      const PAGE_HEADER& ours = page_header(leader.image(page));
      if (ours.is_empty() && ours.time == 0) continue;
      if (!earliest || ours.time < earliest->second) earliest = {page, ours.time};
    }
  }
  // The leader went on from the follower's clock, or from a later one: a page that it wrote since
  // the two parted is no earlier. An earlier one is a write of a copy that parted before the
  // follower's last write, as a copy taken earlier and run on alone in the other's place.
  if (latest && earliest && earliest->second < follower_clock) {
    return LaterPage{latest->first, earliest->first, true};
  }
  if (!latest || !earliest || latest->second <= earliest->second) return std::nullopt;
  return LaterPage{latest->first, earliest->first};
}

sts_status Silo::recover(const PageVisitor& visit) {
  if (alike_unproven_) {
    const Likeness likeness = copies_hold_the_same_pages();
    if (likeness.cut) {
      const SiloCopy& cut = copies[*likeness.cut];
      const SiloCopy& whole = copies[1 - *likeness.cut];
      const std::string why = sts_format(
          "%s ends before page %u, where its header gives it %u pages, and holds up to there what "
          "%s holds. Neither is overwritten: copy %s to %s again, and start",
          cut.path, likeness.end, header_.extra.file_pages, whole.path, whole.path, cut.path);
      sts_raise(sts::rur::COPYUNFINISHED, why);
    }
    if (!likeness.alike) return refuse_diverged_copies();
    msglog_putmsg(sm_.log, sts_format("The copies of datafile %u at %s and at %s each ran without "
                                      "the other, and hold the same pages: they are taken as alike",
                                      number, copies[0].location, copies[1].location));
  }
  // A restart reads every page of each copy, in order and twice: the system can read ahead of the
  // first pass while it works.
  for (SiloCopy& copy : copies) {
    if (copy.sound) copy.file->prefetch(0, offset_of(header_.extra.file_pages));
  }
  const sts_status status = Recovery(*this, visit).run();
  if (failed(status)) return status;
  // What was read may have come from the system's cache, and the copies have to be level on disk
  // before their headers say so.
  std::scoped_lock lock(sync_mutex_);
  sync_copies();
  if (follower_stale_) copy_leaders_header();
  return sts::OK;
}

// Until a header write to both says that the copies are alike, a crash has to find the follower a
// state that the leader went through, or the leader itself: once its pages are level, the leader's
// header makes it the latter.
void Silo::copy_leaders_header() {
  SiloCopy& leader = copies[leader_];
  SiloCopy& follower = copies[1 - leader_];
  if (!leader.sound || !follower.sound) return;
  const PageBuffer page = sm_io_buffer_make(sm_, 1);
  const MutableBytes image(page.get(), sm_.page_size);
  size_t length = 0;
  sts_status status = leader.file->read(0, image, length);
  if (succeeded(status) && length != sm_.page_size) status = sts::rur::INVFILEHEADER;
  if (succeeded(status)) status = follower.file->write(0, image);
  if (succeeded(status)) status = follower.file->sync();
  if (failed(status)) drop(follower, status);
}

void Silo::scan(const PageVisitor& visit, const std::function<void()>& after_run) {
  // A large datafile is read in parts, a thread for each, since the pass is the processors' work
  // far more than the reads'. The parts are whole runs of pages.
  constexpr uint32_t kMostThreads = 4;
  constexpr uint32_t kLeastPagesForAThread = 8192;
  const uint32_t end = map.high_water();
  const uint32_t run = kTransferBytes / sm_.page_size;
  const uint32_t parts = std::clamp(end / kLeastPagesForAThread, 1u, kMostThreads);
  if (parts == 1) return scan_pages(1, end, visit, after_run);

  const uint32_t runs_per_part = (end / run + parts) / parts;
  std::vector<std::optional<sts_error>> raised(parts);
  std::vector<RvxThread> threads(parts);
  for (uint32_t part = 0; part < parts; ++part) {
    const uint32_t first = std::max(1u, std::min(end, part * runs_per_part * run));
    const uint32_t last = part + 1 == parts ? end : std::min(end, (part + 1) * runs_per_part * run);
    const auto scan_part = [&, part, first, last] {
      try {
        scan_pages(first, last, visit, after_run);
      } catch (const sts_error& error) {
        raised[part] = error;
      }
    };
    const std::string name = sts_format("vc_load_silo%d", number);
    if (failed(rvx_thread_make(threads[part], name, kScanPriority, scan_part))) scan_part();
  }
  threads.clear();
  for (const auto& error : raised) {
    if (error) throw *error;
  }
}

void Silo::scan_pages(uint32_t from, uint32_t end, const PageVisitor& visit,
                      const std::function<void()>& after_run) {
  Window window(sm_, copies[copies[0].sound ? 0 : 1], number);
  for (uint32_t first = from; first < end;) {
    if (map.is_free(first)) {
      ++first;
      continue;
    }
    const uint32_t count = std::min(window.capacity(), end - first);
    window.load(first, count);
    for (uint32_t page = first; page < first + count; ++page) {
      if (map.is_free(page)) continue;
      uint8_t* image = window.image(page);
      const bool sound = window.state(page) == Window::Page::kSound && page_unstamp(image);
      if (!sound && !read_page(page, image)) {
        sts_raise(sts::rur::INVPAGE, page_id_make(number, page));
      }
      if (!is_allocation_map(image)) visit(image);
    }
    if (after_run) after_run();
    first += count;
  }
}

}  // namespace rv
