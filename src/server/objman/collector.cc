#include "server/objman/collector.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "runtime/msglog.h"
#include "server/objman/object_manager.h"
#include "server/objman/transaction.h"

namespace rv {
namespace {

// Above this a class is an object of its own, which can be deleted.
constexpr oid_t kLastBuiltInClass = 1000;

// A batch costs two syncs. Its destination pages stay pinned; its source pages need not stay
// cached.
constexpr size_t kMaxSourcePages = 256;
constexpr uint32_t kDestinationPercent = 5;
constexpr uint32_t kMinDestinationPages = 3;
constexpr uint32_t kMaxDestinationPages = 32;

constexpr size_t kReadAheadPages = 64;

// How long a batch waits in all for readers to leave its source pages.
constexpr auto kPinWaitStep = std::chrono::milliseconds(1);
constexpr int kPinWaitSteps = 200;

// What is to become of a slot. Those that will soon be garbage are kept apart from the others, so
// that their going does not make the collector copy the others again.
enum class Fate { kGarbage, kLasting, kPassing };

struct Slot {
  const uint8_t* object;
  Fate fate = Fate::kGarbage;
  sot_version version;  // of a needed slot that is no transaction object
};

bool is_transaction(const OBJ_HEADER& header) {
  return header.class_id == slot_class::kTransaction;
}

// Pages that are being compacted into others.
class Batch {
 public:
  Batch(vc_manager& vc, const vc_assignment& assignment, uint32_t min_fill, vc_totals& totals)
      : tm_(vc.om.tm),
        bm_(tm_.bm),
        silo_(assignment.silo),
        // Emptying a datafile gives no page back to the others, so it leaves their reserve alone.
        use_(assignment.level == CollectLevel::kEmptying ? SpaceUse::kOrdinary
                                                         : SpaceUse::kReserve),
        min_fill_(min_fill),
        destination_limit_(std::clamp(
            bm_.pages / 100 * kDestinationPercent / std::max(sm_sum_silo_usage(bm_.sm).silos, 1u),
            kMinDestinationPages, kMaxDestinationPages)),
        totals_(totals) {}

  // Readers use the copy from now on. Raises RUR-E-OUTOFFILESPACE.
  void vc_version_copy(const Slot& slot) {
    const PagePin& page = destination_for(slot);
    uint8_t* copy = page_obj_copy(page.image(), slot.object);
    OBJ_HEADER& header = obj_header(copy);
    if (is_transaction(header)) return;

    header.version = slot.version.time;
    header.sub_version |= OBJ_HEADER::kStampedBit;
    const ObjectSpace space = rur_obj_space_of(header.class_id);
    const RowLock row = tm_.sot.rows.lock(space, header.oid);
    sot_update_entry(tm_.sot, space, header.oid, slot.version, page.page(), copy - page.image());
  }

  // For a page all of whose needed slots have been copied.
  void add_source(PageHandle page, std::span<const Slot> slots) {
    Source& source = sources_.emplace_back(Source{page});
    source.slots.reserve(slots.size());
    for (const Slot& slot : slots) source.slots.emplace_back(slot.object);
  }

  bool is_full() const {
    return sources_.size() >= kMaxSourcePages || destinations_.size() >= destination_limit_;
  }

  // Has to follow any copy, whatever fails meanwhile: to the next run the original is garbage.
  void vc_batch_flush() noexcept {
    write_destinations();
    free_sources();
  }

 private:
  struct Destination {
    PagePin page;
    SM_PAGE_ID place;
    Fate fate;
  };
  struct Source {
    PageHandle page;
    std::vector<tm_slot> slots;
  };

  const PagePin& destination_for(const Slot& slot) {
    const uint32_t length = obj_header(slot.object).length();
    for (const Destination& open : destinations_) {
      if (open.fate == slot.fate && page_has_room(open.page.image(), length)) return open.page;
    }
    const SM_PAGE_ID place = allocate_place();
    try {
      PagePin page = bm_alloc_page(bm_, ReplacementClass::kSuperseded, SpaceUse::kReserve);
      bm_header(bm_, page.page()).settled = slot.fate == Fate::kLasting;
      return destinations_.emplace_back(Destination{std::move(page), place, slot.fate}).page;
    } catch (...) {
      sm_return_page(bm_.sm, place);
      throw;
    }
  }

  // Before the page is filled, so that writing it cannot fail.
  SM_PAGE_ID allocate_place() {
    try {
      return sm_allocate_pages(bm_.sm, 1, use_).front();
    } catch (const sts_error&) {
      if (sources_.empty()) throw;
    }
    vc_batch_flush();
    return sm_allocate_pages(bm_.sm, 1, use_).front();
  }

  void write_destinations() {
    if (destinations_.empty()) return;
    std::vector<PageHandle> pages;
    for (const Destination& destination : destinations_) {
      const PageHandle page = pages.emplace_back(destination.page.page());
      std::atomic<bool>& settled = bm_header(bm_, page).settled;
      PAGE_HEADER& header = page_header(destination.page.image());
      if (header.used < min_fill_) settled = false;
      header.flags = PAGE_HEADER::kMoved | PAGE_HEADER::kVcPriority | PAGE_HEADER::kDefer;
      if (settled) header.flags |= PAGE_HEADER::kVc | PAGE_HEADER::kCheckpointed;
      bm_write_page_at(bm_, page, destination.place);
    }
    destinations_.clear();
    sm_sync(bm_.sm);
    bm_disown_pages(bm_, pages);
  }

  void free_sources() {
    leave_pinned_sources();
    if (sources_.empty()) return;
    // The last slots to carry some id or time may be on these pages, all of which are older than
    // this collector.
    if (!std::exchange(header_written_, true)) sm_write_header(bm_.sm, silo_);

    std::vector<SM_PAGE_ID> places;
    for (const Source& source : sources_) places.push_back(bm_header(bm_, source.page).id);
    sm_erase_pages(bm_.sm, places);
    sm_sync(bm_.sm);

    for (const Source& source : sources_) {
      for (const tm_slot& slot : source.slots) tm_forget_slot(tm_, slot);
      bm_page_discard(bm_, source.page);
    }
    totals_.pages_collected += sources_.size();
    sources_.clear();
  }

  // The object table no longer leads to a source, so its pins only go. A reader may be waiting for
  // this very run, though; then the page, all garbage by now, is left to the next.
  void leave_pinned_sources() {
    const auto is_pinned = [&](const Source& s) { return bm_header(bm_, s.page).pins != 0; };
    for (int step = 0; step < kPinWaitSteps && std::ranges::any_of(sources_, is_pinned); ++step) {
      rvx_thread_sleep(kPinWaitStep);
    }
    totals_.pages_not_collected += std::erase_if(sources_, is_pinned);
  }

  tm_manager& tm_;
  BM_CACHE& bm_;
  const uint32_t silo_;
  const SpaceUse use_;
  const uint32_t min_fill_;
  const uint32_t destination_limit_;
  vc_totals& totals_;

  std::vector<Destination> destinations_;
  std::vector<Source> sources_;
  bool header_written_ = false;
};

class Collector {
 public:
  Collector(vc_manager& vc, const vc_assignment& assignment)
      : vc_(vc),
        tm_(vc.om.tm),
        bm_(tm_.bm),
        assignment_(assignment),
        emptying_(assignment.level == CollectLevel::kEmptying),
        horizon_(assignment.needed.horizon),
        min_fill_(static_cast<uint32_t>(bm_.page_size * vc.options.min_page_fill)),
        batch_(vc, assignment, min_fill_, result_.totals) {
    for (const ltime time : assignment.needed.locked) {
      if (time < horizon_) readable_times_.push_back(time);
    }
    readable_times_.push_back(horizon_);
  }

  vc_result run() {
    const std::vector<PageHandle> pages = vc_page_select();
    vc_progress& progress = vc_.collectors[assignment_.silo];
    for (size_t index = 0; index < pages.size() && !is_cancelled(); ++index) {
      if (index % kReadAheadPages == 0) read_ahead(std::span(pages).subspan(index));
      progress.position = page_id_number(bm_header(bm_, pages[index]).id);
      try_collect(pages[index], progress.position);
      if (batch_.is_full()) batch_.vc_batch_flush();
    }
    batch_.vc_batch_flush();
    return result_;
  }

 private:
  std::vector<PageHandle> vc_page_select() {
    bm_silo_pages stored = bm_stored_pages(bm_, assignment_.silo);
    result_.totals.pages_not_collected += stored.owned;
    if (emptying_) return std::move(stored.pages);

    std::erase_if(stored.pages,
                  [&](PageHandle page) { return bm_header(bm_, page).time > horizon_; });
    if (assignment_.level < CollectLevel::kThorough) {
      result_.totals.pages_not_collected += std::erase_if(
          stored.pages, [&](PageHandle page) { return bm_header(bm_, page).settled.load(); });
    }
    return std::move(stored.pages);
  }

  bool is_cancelled() {
    if (assignment_.deadline && std::chrono::steady_clock::now() >= *assignment_.deadline) {
      msglog_putmsg(vc_.log,
                    sts_format("Collect L%d on File %d: cancelled version collection by timeout",
                               assignment_.level, assignment_.silo));
      result_.cancelled = true;
    }
    if (vc_.stop || vc_.events.shutdown || (emptying_ && failed(result_.failure))) {
      result_.cancelled = true;
    }
    return result_.cancelled;
  }

  void read_ahead(std::span<const PageHandle> pages) {
    std::vector<SM_PAGE_ID> ids;
    for (const PageHandle page : pages.first(std::min(pages.size(), kReadAheadPages))) {
      if (!bm_header(bm_, page).image) ids.push_back(bm_header(bm_, page).id);
    }
    sm_prefetch_pages(bm_.sm, ids);
  }

  void try_collect(PageHandle page, uint32_t number) {
    try {
      if (collect(page)) return;
    } catch (const sts_error& error) {
      bm_header(bm_, page).settled = false;
      if (error.status() != result_.failure) {
        msglog_putmsg(
            vc_.log,
            sts_format("Collect on File %d: vc_silo_collector_handler called with sts %d\n",
                       assignment_.silo, error.status()));
        msglog_putstss(vc_.log,
                       {sts_msg(sts::rur::VCTASKEXCEP, assignment_.silo, number), error.what()});
      }
      if (succeeded(result_.failure)) result_.failure = error.status();
    }
    ++result_.totals.pages_not_collected;
  }

  // False when the page stays.
  bool collect(PageHandle page) {
    bm_pin_page(bm_, page);
    const PagePin pin(bm_, page);
    const uint8_t* image = bm_get_page(bm_, page, ReplacementClass::kSuperseded);
    slots_.clear();
    for (const uint8_t* object : PageObjects(image)) slots_.push_back({object});
    if (std::ranges::any_of(slots_, [&](const Slot& s) { return is_uncollectible(s.object); })) {
      return false;
    }

    // Set before the slots are judged, so that a commit that supersedes one meanwhile prevails.
    std::atomic<bool>& settled = bm_header(bm_, page).settled;
    settled = true;
    for (Slot& slot : slots_) judge(slot, page, slot.object - image);
    const bool worth_it = emptying_ || page_header(image).used < min_fill_ ||
                          std::ranges::any_of(slots_, needs_rewriting);
    if (worth_it || std::ranges::any_of(slots_, [](auto& s) { return s.fate != Fate::kLasting; })) {
      settled = false;
    }
    if (!worth_it) return false;

    for (const Slot& slot : slots_) {
      if (slot.fate != Fate::kGarbage) batch_.vc_version_copy(slot);
    }
    for (const Slot& slot : slots_) count(slot);
    batch_.add_source(page, slots_);
    return true;
  }

  // Garbage, or a version that keeps its writer in the transaction table.
  static bool needs_rewriting(const Slot& slot) {
    const OBJ_HEADER& header = obj_header(slot.object);
    return slot.fate == Fate::kGarbage || (!is_transaction(header) && !header.is_stamped());
  }

  // Whether the slot's writer is not durably finished, or finished too recently.
  bool is_uncollectible(const uint8_t* object) const {
    const OBJ_HEADER& header = obj_header(object);
    if (header.version == 0) return false;
    if (header.is_stamped()) return !emptying_ && header.version >= horizon_;
    const tm_tran_entry writer = tm_tran_state(tm_, header.version);
    if (writer.status == TranStatus::kUnknown) return false;
    return writer.status != TranStatus::kFinished ||
           (!emptying_ && !is_transaction(header) && writer.commit_time >= horizon_);
  }

  void judge(Slot& slot, PageHandle page, uint32_t offset) {
    const OBJ_HEADER& header = obj_header(slot.object);
    if (header.version == 0) return;
    if (is_transaction(header)) {
      if (tm_tran_object_needed(tm_, slot.object)) slot.fate = Fate::kPassing;
      return;
    }
    const ltime time = header.is_stamped() ? header.version : tm_tran_ltime(tm_, header.version);
    if (time == 0) return;

    const bool says_nothing =
        header.is_deletion() ? assignment_.level >= CollectLevel::kNormal : is_orphan(header);
    const ObjectSpace space = rur_obj_space_of(header.class_id);
    const RowLock row = tm_.sot.rows.lock(space, header.oid);
    sot_drop_obsolete(tm_.sot, space, header.oid, readable_times_);
    const sot_slot_use use = sot_slot_lookup(tm_.sot, space, header.oid, time, page, offset);
    if (use.version.page == kNoPage) return;

    // While any other slot of the object is on disk, a restart would bring that one back.
    if (says_nothing && time < horizon_ && use.only_slot && !use.locked) {
      sot_remove_version(tm_.sot, space, header.oid, use.version);
      result_.totals.deletions_collected += header.is_deletion();
      return;
    }
    slot.version = use.version;
    slot.fate = use.newest && !header.is_deletion() ? Fate::kLasting : Fate::kPassing;
  }

  // An instance of a class that has been deleted and collected.
  bool is_orphan(const OBJ_HEADER& header) const {
    if (header.class_id <= kLastBuiltInClass) return false;
    const RowLock row = tm_.sot.rows.lock(ObjectSpace::kGeneral, header.class_id);
    return !sot_entry_exists(tm_.sot, ObjectSpace::kGeneral, header.class_id);
  }

  void count(const Slot& slot) {
    const OBJ_HEADER& header = obj_header(slot.object);
    vc_totals& totals = result_.totals;
    if (slot.fate != Fate::kGarbage) {
      ++totals.versions_copied;
      totals.bytes_copied += header.length();
      return;
    }
    ++totals.versions_collected;
    totals.bytes_collected += header.length() + sizeof(OBJ_HEADER);
    if (is_transaction(header)) {
      ++totals.transactions_collected;
      totals.highest_tid = std::max(totals.highest_tid, header.oid);
    }
  }

  vc_manager& vc_;
  tm_manager& tm_;
  BM_CACHE& bm_;
  const vc_assignment& assignment_;
  const bool emptying_;
  const ltime horizon_;
  const uint32_t min_fill_;
  std::vector<ltime> readable_times_;  // the locked ones below the horizon, and the horizon

  vc_result result_;
  Batch batch_;
  std::vector<Slot> slots_;  // of the page at hand
};

}  // namespace

vc_result vc_silo_collector(vc_manager& vc, const vc_assignment& assignment) {
  vc_progress& progress = vc.collectors[assignment.silo];
  progress.level = assignment.level;
  progress.position = 0;
  progress.high_water = sm_silo_high_water(vc.om.bm.sm, assignment.silo);
  progress.running = true;
  const vc_result result = Collector(vc, assignment).run();
  progress.running = false;
  return result;
}

}  // namespace rv
