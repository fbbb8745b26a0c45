#include "server/objman/object_manager.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "server/objman/classes.h"
#include "server/objman/locks.h"
#include "server/objman/transaction.h"

namespace rv {
namespace {

constexpr uint32_t kPinnablePercent = 65;

// A located batch pins at most this fraction of the cache's frames, and all of them together
// at most the second: however many readers locate batches, and however far ahead, the others
// find frames.
constexpr uint32_t kLocatedShareOfCache = 32;
constexpr uint32_t kAllLocatedShareOfCache = 4;
constexpr size_t kRecentlyPinnedPages = 64;

// A slot that would leave less room than this has a page to itself.
constexpr uint32_t kLeastUsefulRoom = 124;

// A version in the cache.
struct Pinned {
  PagePin pin;
  uint8_t* object = nullptr;
  sot_version version;
};

sts_status status_of(const sot_answer& answer) {
  if (!answer.found()) return sts::rur::OBJNOTFOUND;
  return answer.version.deleted ? sts::rur::OBJDELETED : sts::OK;
}

sot_answer look_up(rur_om& om, ObjectSpace space, oid_t oid, ltime version) {
  const RowLock row = om.sot.rows.lock(space, oid);
  return sot_find_version(om.sot, space, oid, version);
}

// The pin is taken under the row lock, so the collector cannot free the page even if it moves the
// version while the page is being read. Fills `pinned` in place, which a read makes for every
// object.
void reach(rur_om& om, const sot_version& version, RowLock& row, Pinned& pinned) {
  bm_pin_page(om.bm, version.page);
  pinned.pin = PagePin(om.bm, version.page);
  row.unlock();
  pinned.version = version;
  pinned.object = bm_get_page(om.bm, version.page, ReplacementClass::kRead) + version.offset;
}

// The version that the reader sees, after the locks that the mode asks for. The row stays locked,
// so that the caller can pin the page before the collector could free it.
sts_status find_visible(ObjectSpace space, rur_om& om, tm_tran* tran, oid_t oid, ltime version,
                        PinMode mode, RowLock& row, sot_version& found) {
  if (version == kNewestVersion && !tran) version = kNewestCommitted;
  if (version == kNewestVersion && mode == PinMode::kPeek) {
    const sot_answer newest = sot_find_version(om.sot, space, oid, kNewestVersion);
    if (newest.writer != tran->tid) version = kNewestCommitted;
  }
  if (version == kNewestVersion && mode != PinMode::kPeek) {
    const sts_status status = mode == PinMode::kWriteLock
                                  ? rur_om_lock_write(space, om, *tran, oid, row)
                                  : rur_om_lock_read(space, om, *tran, oid, row);
    if (failed(status)) return status;
  }
  const sot_answer answer = sot_find_version(om.sot, space, oid, version);
  if (const sts_status status = status_of(answer); failed(status)) return status;
  found = answer.version;
  return sts::OK;
}

sts_status pin_visible(ObjectSpace space, rur_om& om, tm_tran* tran, oid_t oid, ltime version,
                       PinMode mode, Pinned& pinned) {
  RowLock row = om.sot.rows.lock(space, oid);
  sot_version found;
  const sts_status status = find_visible(space, om, tran, oid, version, mode, row, found);
  if (failed(status)) return status;
  reach(om, found, row, pinned);
  if (tran) tran->reads.fetch_add(1, std::memory_order_relaxed);
  return sts::OK;
}

bool is_full(const rur_pinlist& pins) { return pins.entries.size() >= pins.limit; }

uint8_t* keep_pinned(Pinned& pinned, rur_pinlist& pins) {
  pins.entries.push_back({pinned.object, pinned.pin.page()});
  pinned.pin.release();
  return pinned.object;
}

void fill(const Pinned& slot, Bytes value) { store_bytes(obj_data(slot.object), 0, value); }

uint32_t next_sequence(tm_tran& tran) {
  if (tran.written == OBJ_HEADER::kSequenceMask) sts_raise(sts::rur::EXCSURROGATE);
  return ++tran.written;
}

uint32_t room_in(const PagePin& page) {
  const PAGE_HEADER& header = page_header(page.image());
  return header.size - header.used;
}

// A page of the transaction's with room for the slot. Small slots gather in its held page.
PagePin rur_om_place_object(rur_om& om, tm_tran& tran, oid_t class_id, uint32_t length) {
  PagePin held;
  if (tran.held_page != kNoPage) held = bm_page_pin_new(om.bm, tran.held_page);
  if (held && page_has_room(held.image(), length)) return held;

  PagePin fresh = bm_alloc_page(om.bm, rur_class_cache_priority(class_id));
  tran.pages.push_back(fresh.page());
  const uint32_t room_left = room_in(fresh) - page_slot_size(length);
  if (room_left >= kLeastUsefulRoom && (!held || room_left > room_in(held))) {
    tran.held_page = fresh.page();
  }
  return fresh;
}

oid_t deletion_class(ObjectSpace space) {
  switch (space) {
    case ObjectSpace::kAttributes:
      return slot_class::kAttributeValue;
    case ObjectSpace::kRelationships:
      return slot_class::kRelationshipPart;
    default:
      return slot_class::kDeleted;
  }
}

// A restart finds the space from the class alone.
sts_status check_slot(const rur_om& om, ObjectSpace space, oid_t class_id, size_t size) {
  if (size > INT32_MAX) return sts::rur::INVOBJSIZE;
  if (size > om.page_budget()) return sts::rur::OBJTOOBIG;
  const bool fits = rur_obj_space_of(class_id) == space && space != ObjectSpace::kTransactions;
  return fits ? sts::OK : sts::rur::INVOBJECT;
}

// One write of one object. A write lock that it takes is given up again unless a version follows.
class Write {
 public:
  Write(rur_om& om, tm_tran& tran, ObjectSpace space, oid_t oid)
      : om_(om), tran_(tran), space_(space), oid_(oid) {}
  Write(const Write&) = delete;
  ~Write() {
    if (!lock_is_unused_) return;
    RowLock row = lock_row();
    rur_om_unlock_write(space_, om_, tran_, oid_, row);
  }

  sts_status lock_existing() {
    RowLock row = lock_row();
    return lock_existing(row);
  }

  // Also pins the version that is to be superseded.
  sts_status lock_existing(Pinned& current) {
    RowLock row = lock_row();
    if (const sts_status status = lock_existing(row); failed(status)) return status;
    reach(om_, sot_find_version(om_.sot, space_, oid_, kNewestVersion).version, row, current);
    return sts::OK;
  }

  sts_status lock_new(bool may_exist) {
    RowLock row = lock_row();
    if (may_exist) {
      const sts_status status = lock_existing(row);
      if (status != sts::rur::OBJNOTFOUND && status != sts::rur::OBJDELETED) return status;
    }
    const sot_answer answer = sot_find_version(om_.sot, space_, oid_, kNewestVersion);
    if ((answer.found() && !may_exist) || (answer.writer != 0 && answer.writer != tran_.tid)) {
      return sts::rur::OBJEXISTS;
    }
    sot_write_entry(om_.sot, space_, oid_, tran_.write_locks);
    lock_is_unused_ = answer.writer == 0;
    return sts::OK;
  }

  // A slot names its writer from the start, so that the table and the page agree on it whatever
  // becomes of the pin. Its data starts zeroed, or as a copy of `contents`, which goes in before
  // anything can fail: a frame's earlier bytes never reach a slot.
  Pinned new_version(oid_t class_id, size_t size, bool deletion = false,
                     std::optional<Bytes> contents = std::nullopt) {
    const auto length = static_cast<uint32_t>(size);
    const uint32_t sequence = next_sequence(tran_);
    PagePin pin = rur_om_place_object(om_, tran_, class_id, length);
    uint8_t* object = page_obj_append(pin.image(), oid_, class_id, tran_.tid, sequence, length,
                                      contents ? SlotFill::kByCaller : SlotFill::kZeros);
    if (contents) store_bytes(obj_data(object), 0, *contents);
    if (deletion) obj_header(object).size |= OBJ_HEADER::kDeletionBit;
    const sot_version version{.page = pin.page(),
                              .offset = static_cast<uint16_t>(object - pin.image()),
                              .deleted = deletion,
                              .sequence = sequence};

    const RowLock row = lock_row();
    sot_write_entry(om_.sot, space_, oid_, tran_.write_locks, version);
    rur_om_read_lock_drop(space_, om_, tran_, oid_);
    ++tran_.slots;
    lock_is_unused_ = false;
    return {std::move(pin), object, version};
  }

  // Makes the transaction's own version changeable where it is: when its page is still unwritten,
  // or holds nothing else and can be taken back from the datafile.
  bool reopen(const Pinned& own) {
    if (own.version.time != 0) return false;
    if (!bm_page_pin_new(om_.bm, own.version.page)) {
      const uint8_t* page = own.object - own.version.offset;
      if (own.version.offset != kPageOverhead || page_obj_next(page, own.object)) return false;
      bm_page_detach(om_.bm, own.version.page);
    }
    const uint32_t sequence = next_sequence(tran_);
    obj_header(own.object).sub_version = sequence;
    const RowLock row = lock_row();
    sot_set_sequence(om_.sot, space_, oid_, sequence);
    return true;
  }

 private:
  RowLock lock_row() { return om_.sot.rows.lock(space_, oid_); }

  sts_status lock_existing(RowLock& row) {
    const bool held = sot_current_location(om_.sot, space_, oid_) == tran_.tid;
    const sts_status status = rur_om_lock_write(space_, om_, tran_, oid_, row);
    lock_is_unused_ = succeeded(status) && !held;
    return status;
  }

  rur_om& om_;
  tm_tran& tran_;
  const ObjectSpace space_;
  const oid_t oid_;
  bool lock_is_unused_ = false;
};

sts_status replace(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid, oid_t class_id,
                   size_t size, Pinned& slot) {
  Write write(om, tran, space, oid);
  sts_status status = write.lock_existing();
  if (succeeded(status)) status = check_slot(om, space, class_id, size);
  if (failed(status)) return status;
  slot = write.new_version(class_id, size);
  ++tran.writes;
  return sts::OK;
}

sts_status create(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid, oid_t class_id,
                  size_t size, bool may_exist, Pinned& slot) {
  Write write(om, tran, space, oid);
  sts_status status = check_slot(om, space, class_id, size);
  if (succeeded(status)) status = write.lock_new(may_exist);
  if (failed(status)) return status;
  slot = write.new_version(class_id, size);
  ++tran.creates;
  tran.created_bytes += page_slot_size(static_cast<uint32_t>(size));
  return sts::OK;
}

sts_status create_with_id(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid, oid_t class_id,
                          size_t size, Pinned& slot) {
  if (oid == 0 || (space != ObjectSpace::kRelationships && oid > om.ids.last_oid(space))) {
    return sts::rur::INVOBJID;
  }
  const bool is_repair = space == ObjectSpace::kRelationships && tran.priority == kInternalPriority;
  return create(space, om, tran, oid, class_id, size, om.replication.replica || is_repair, slot);
}

sts_status create_with_next_id(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t class_id,
                               size_t size, Pinned& slot) {
  oid_t oid = 0;
  sts_status status = rur_oid_next(om.ids, space, oid);
  if (succeeded(status)) status = create(space, om, tran, oid, class_id, size, false, slot);
  if (status == sts::rur::OBJEXISTS) sts_raise(sts::rur::INVSURROGATE);
  return status;
}

void count_slot(rur_om& om, const uint8_t* object) {
  const OBJ_HEADER& header = obj_header(object);
  if (header.is_stamped()) {
    if (header.version > rur_ltime_get(om.tm.clock)) rur_ltime_raise(om.tm.clock, header.version);
  } else {
    // Also of an aborted writer, or a later transaction would adopt its versions.
    rur_sid_raise(om.ids, header.version);
  }

  const ObjectSpace space = rur_obj_space_of(header.class_id);
  if (space == ObjectSpace::kTransactions) {
    return tm_tran_load(om.tm, header.oid, load<tm_tran_object>(obj_data(object)));
  }
  rur_oid_raise(om.ids, space, header.oid);
  if (space == ObjectSpace::kRelationships) {
    rur_oid_raise(om.ids, ObjectSpace::kAttributes, header.oid);
  }
}

// A slot of a writer whose records a salvage gave up, for the repair to name what is undone.
void note_unrecorded(SM_CTX& sm, SM_PAGE_ID page, const uint8_t* object) {
  const OBJ_HEADER& header = obj_header(object);
  if (!std::ranges::binary_search(sm.unrecorded_writers, header.version)) return;
  const bool part = header.class_id == slot_class::kManagedObject ||
                    header.class_id == slot_class::kRelationshipPart;
  // A part in a slot of its own begins with the class of its object.
  const bool tells_class =
      part && !header.is_deletion() && !header.is_large_value() && header.length() >= sizeof(oid_t);
  const oid_t owner_class = tells_class ? load<oid_t>(obj_data(object)) : 0;
  std::scoped_lock lock(sm.unrecorded_mutex);
  sm.unrecorded_slots.push_back(
      {header.oid, header.class_id, owner_class, page, header.version, header.is_deletion()});
}

void note_slot(rur_om& om, PageHandle page, SM_PAGE_ID id, const uint8_t* object, uint32_t offset,
               rur_restart_slots& slots) {
  const OBJ_HEADER& header = obj_header(object);
  const ObjectSpace space = rur_obj_space_of(header.class_id);
  if (space == ObjectSpace::kTransactions) return;

  rur_restart_slots::Slot slot{.version = {.page = page,
                                           .offset = static_cast<uint16_t>(offset),
                                           .deleted = header.is_deletion(),
                                           .time = header.version,
                                           .sequence = header.sequence()},
                               .oid = header.oid,
                               .space = space,
                               .preferred = header.is_stamped()};
  if (!header.is_stamped()) {
    const tm_tran_entry writer = tm_count_slot(om.tm, header.version);
    slot.version.time = writer.commit_time;
    if (writer.status == TranStatus::kLive) slot.pending = header.version;
    if (writer.status == TranStatus::kUnknown && !om.tm.sm.unrecorded_writers.empty()) {
      note_unrecorded(om.tm.sm, id, object);
    }
  }
  slots.slots.push_back(slot);
}

}  // namespace

rur_pinlist rur_pinlist_make(uint32_t requested_size, uint32_t cache_pages) {
  rur_pinlist pins;
  pins.capacity = static_cast<uint32_t>(
      std::min(uint64_t{requested_size} * 2, uint64_t{cache_pages} * kPinnablePercent / 100));
  pins.limit = std::min(requested_size, pins.capacity);
  pins.entries.reserve(pins.capacity);
  return pins;
}

void rur_pinlist_unpin_all(rur_om& om, rur_pinlist& pins) {
  while (!pins.empty()) {
    const PageHandle page = pins.entries.back().page;
    pins.entries.pop_back();
    bm_unpin_page(om.bm, page);
  }
}

ReplacementClass rur_class_cache_priority(oid_t class_id) {
  if (slot_class::is_tree_node(class_id)) return ReplacementClass::kTree;
  return slot_class::is_list_node(class_id) ? ReplacementClass::kRead : ReplacementClass::kObject;
}

bool rur_om_obj_visible(ObjectSpace space, rur_om& om, oid_t oid, ltime version) {
  return succeeded(status_of(look_up(om, space, oid, version)));
}

sts_status rur_om_obj_check(ObjectSpace space, rur_om& om, oid_t oid, ltime version) {
  RowLock row = om.sot.rows.lock(space, oid);
  const sot_answer answer = sot_find_version(om.sot, space, oid, version);
  if (const sts_status status = status_of(answer); failed(status)) return status;
  // Who checks an object is usually about to read it.
  bm_pin_page(om.bm, answer.version.page);
  const PagePin pin(om.bm, answer.version.page);
  row.unlock();
  bm_page_prefetch(om.bm, pin.page());
  return sts::OK;
}

void rur_om_prefetch_objects(ObjectSpace space, rur_om& om, std::vector<oid_t> ids,
                             ReplacementClass keep) {
  if (ids.empty() || !bm_prefetching(om.bm)) return;
  bm_prefetch_submit(om.bm, [&om, space, keep, ids = std::move(ids)] {
    // Neighbours mostly share a page, so while they do the look-ups skip ahead, by at most a
    // number of ids that a page of the smallest objects exceeds.
    constexpr size_t kMaxStride = 16;
    size_t stride = 1;
    PageHandle last = kNoPage;
    for (size_t next = 0; next < ids.size(); next += stride) {
      RowLock row = om.sot.rows.lock(space, ids[next]);
      const sot_answer answer = sot_find_version(om.sot, space, ids[next], kNewestCommitted);
      const PageHandle page = answer.version.page;
      if (failed(status_of(answer))) continue;
      if (page == last) {
        stride = std::min(stride * 2, kMaxStride);
        continue;
      }
      stride = 1;
      last = page;
      if (bm_header(om.bm, page).image) continue;
      bm_pin_page(om.bm, page);
      const PagePin pin(om.bm, page);
      row.unlock();
      bm_page_read_ahead(om.bm, page, keep);
    }
  });
}

bool rur_om_probe_version(ObjectSpace space, rur_om& om, oid_t oid, ltime version,
                          ltime* commit_time) {
  const sot_version found = look_up(om, space, oid, version).version;
  if (commit_time) *commit_time = found.time;
  return found.time != 0 && !found.deleted;
}

sts_status rur_om_pin_read(ObjectSpace space, rur_om& om, tm_tran* tran, const uint8_t*& object,
                           oid_t oid, ltime version, rur_pinlist& pins, PinMode mode) {
  if (is_full(pins)) pins.limit = pins.capacity;
  if (is_full(pins)) return sts::rur::PINLISTFULL;
  Pinned pinned;
  const sts_status status = pin_visible(space, om, tran, oid, version, mode, pinned);
  if (failed(status)) return status;
  bm_page_promote(om.bm, pinned.pin.page(),
                  rur_class_cache_priority(obj_header(pinned.object).class_id));
  object = keep_pinned(pinned, pins);
  return sts::OK;
}

sts_status rur_om_read_in_page(ObjectSpace space, rur_om& om, tm_tran* tran, const uint8_t*& object,
                               oid_t oid, ltime version, rur_page_read& page, PinMode mode) {
  RowLock row = om.sot.rows.lock(space, oid);
  sot_version found;
  const sts_status status = find_visible(space, om, tran, oid, version, mode, row, found);
  if (failed(status)) return status;
  // The pin that the caller holds keeps its page, and the slots in it, where they are.
  const bool same_page = page.pin && found.page == page.pin.page();
  PagePin left;  // given up once the row is unlocked
  if (!same_page) {
    bm_pin_page(om.bm, found.page);
    left = std::exchange(page.pin, PagePin(om.bm, found.page));
  }
  row.unlock();
  // The cache's figures count a fetch for each object read, as when each is pinned.
  object = bm_get_page(om.bm, found.page, ReplacementClass::kRead) + found.offset;
  if (!same_page) {
    bm_page_promote(om.bm, found.page, rur_class_cache_priority(obj_header(object).class_id));
  }
  if (tran) tran->reads.fetch_add(1, std::memory_order_relaxed);
  return sts::OK;
}

void rur_located_objects::assign(ObjectSpace space, rur_om& om, ltime version,
                                 std::span<const oid_t> ids) {
  clear();
  om_ = &om;
  space_ = space;
  version_ = version;
  passing_ = false;
  ids_.assign(ids.begin(), ids.end());
  ascending_ = std::ranges::is_sorted(ids_);
}

void rur_located_objects::look_up() {
  looked_up_ = true;
  constexpr uint32_t kRows = SM_LOCK_ARRAY::kRowsPerSpace;
  std::array<uint32_t, kRows + 1> starts{};
  for (const oid_t oid : ids_) ++starts[oid % kRows + 1];
  for (uint32_t row = 0; row < kRows; ++row) starts[row + 1] += starts[row];
  std::array<uint32_t, kRows> filled;
  std::copy_n(starts.begin(), kRows, filled.begin());
  by_row_.resize(ids_.size());
  slot_of_.resize(ids_.size());
  for (size_t i = 0; i < ids_.size(); ++i) {
    const uint32_t slot = filled[ids_[i] % kRows]++;
    by_row_[slot] = ids_[i];
    slot_of_[i] = slot;
  }
  // Each is set below, so those of an earlier batch are not cleared.
  if (versions_.size() < ids_.size()) versions_.resize(ids_.size());
  // The pages pinned last, by page, which the objects of a row meet again, with their images.
  struct Pinned {
    PageHandle page = kNoPage;
    const uint8_t* image = nullptr;  // none while the page is not in the cache
  };
  std::array<Pinned, kRecentlyPinnedPages> recently_pinned{};
  const size_t most_pages = std::max<size_t>(1, om_->bm.pages / kLocatedShareOfCache);
  const uint32_t most_of_all = std::max<uint32_t>(1, om_->bm.pages / kAllLocatedShareOfCache);
  for (uint32_t row = 0; row < kRows; ++row) {
    const uint32_t first = starts[row];
    const uint32_t count = starts[row + 1] - first;
    if (count == 0) continue;
    const std::span<sot_version> found = std::span(versions_).subspan(first, count);
    const RowLock lock = om_->sot.rows.lock(space_, by_row_[first]);
    sot_find_versions(om_->sot, space_, std::span(by_row_).subspan(first, count), version_, found);
    // Under the row lock, as every read pins, so that the collector leaves the page. The objects
    // of a batch mostly lie on few pages, each pinned once; a batch whose objects lie scattered
    // leaves those past its share of the cache to be read the usual way.
    for (sot_version& version : found) {
      if (version.page == kNoPage) continue;
      Pinned& recent = recently_pinned[version.page % recently_pinned.size()];
      if (recent.page != version.page) {
        if (!reserve_pin(most_pages, most_of_all)) {
          version = {};
          continue;
        }
        bm_pin_page(om_->bm, version.page);
        pinned_.push_back(version.page);
        recent = {version.page,
                  bm_header(om_->bm, version.page).image.load(std::memory_order_relaxed)};
      }
      // The objects of a batch are read one after the other, each from lines of memory of its
      // own: ask for the first two of each, its header and the start of its value, now. Only a
      // hint: an image that the cache has not read yet is not asked for.
      if (!recent.image) continue;
      constexpr size_t kLine = 64;
      const uint8_t* object = recent.image + version.offset - sizeof(OBJ_HEADER);
      __builtin_prefetch(object);
      __builtin_prefetch(object + kLine);
    }
  }
}

bool rur_located_objects::reserve_pin(size_t most_pages, uint32_t most_of_all) {
  if (pinned_.size() >= most_pages) return false;
  if (om_->located_pins.fetch_add(1) < most_of_all) return true;
  --om_->located_pins;
  return false;
}

void rur_located_objects::prepare() {
  if (!looked_up_) look_up();
  // Each is pinned by the batch.
  const ReplacementClass keep = passing_ ? ReplacementClass::kPassing : ReplacementClass::kObject;
  for (const PageHandle page : pinned_) bm_page_read_ahead(om_->bm, page, keep);
}

void rur_located_objects::clear() {
  count_fetches();
  for (const PageHandle page : pinned_) bm_unpin_page(om_->bm, page);
  if (om_) om_->located_pins -= static_cast<uint32_t>(pinned_.size());
  pinned_.clear();
  ids_.clear();
  looked_up_ = false;
  next_ = 0;
  last_page_ = kNoPage;
  last_image_ = nullptr;
}

const sot_version* rur_located_objects::find(oid_t oid) {
  size_t at = next_;
  if (at >= ids_.size() || ids_[at] != oid) {
    // Out of turn, only ascending ids can be searched.
    if (!ascending_) return nullptr;
    at = static_cast<size_t>(std::ranges::lower_bound(ids_, oid) - ids_.begin());
    if (at == ids_.size() || ids_[at] != oid) return nullptr;
  }
  if (!looked_up_) look_up();
  next_ = at + 1;
  const sot_version& version = versions_[slot_of_[at]];
  return version.page != kNoPage ? &version : nullptr;
}

const uint8_t* rur_located_objects::read(const sot_version& version, tm_tran* tran) {
  const bool is_new_page = version.page != last_page_;
  const uint8_t* object = image_of(version.page) + version.offset;
  if (is_new_page && !passing_) {
    bm_page_promote(om_->bm, version.page, rur_class_cache_priority(obj_header(object).class_id));
  }
  if (tran) tran->reads.fetch_add(1, std::memory_order_relaxed);
  return object;
}

// The cache's figures count a fetch for each object read, as when each is pinned; those of the
// objects that follow the first on a page are added when the reader leaves it.
const uint8_t* rur_located_objects::image_of(PageHandle page) {
  if (page == last_page_) {
    ++uncounted_fetches_;
    return last_image_;
  }
  count_fetches();
  // The batch's pin keeps the image where it is.
  last_image_ =
      bm_get_page(om_->bm, page, passing_ ? ReplacementClass::kPassing : ReplacementClass::kRead);
  last_page_ = page;
  return last_image_;
}

void rur_located_objects::count_fetches() {
  if (uncounted_fetches_ == 0) return;
  bm_count_fetches(om_->bm, last_page_, uncounted_fetches_);
  uncounted_fetches_ = 0;
}

sts_status rur_om_unpin(rur_om& om, const uint8_t* object, rur_pinlist& pins, oid_t* oid) {
  // Pins mostly end newest first.
  auto entry = pins.entries.end();
  do {
    if (entry == pins.entries.begin()) return sts::rur::OBJNOTPINNED;
    --entry;
  } while (entry->object != object);
  // Only what is pinned may be looked at.
  if (oid) *oid = obj_header(object).oid;
  const PageHandle page = entry->page;
  pins.entries.erase(entry);
  bm_unpin_page(om.bm, page);
  return sts::OK;
}

sts_status rur_om_read_into(ObjectSpace space, rur_om& om, tm_tran* tran, oid_t oid, ltime version,
                            std::optional<MutableBytes> buffer, rur_obj_info& info, PinMode mode) {
  Pinned pinned;
  const sts_status status = pin_visible(space, om, tran, oid, version, mode, pinned);
  if (failed(status)) return status;
  const OBJ_HEADER& header = obj_header(pinned.object);
  info = {header.class_id, header.length(), pinned.version.time};
  if (!buffer) return sts::OK;
  if (info.length > buffer->size()) return sts::rur::OBJTOOBIGFORBUF;
  store_bytes(*buffer, 0, obj_data(pinned.object));
  return sts::OK;
}

sts_status rur_om_pin_update(ObjectSpace space, rur_om& om, tm_tran& tran, uint8_t*& object,
                             oid_t oid, std::optional<oid_t> new_class, rur_pinlist& pins) {
  if (is_full(pins)) return sts::rur::PINLISTFULL;
  Write write(om, tran, space, oid);
  Pinned current;
  if (const sts_status status = write.lock_existing(current); failed(status)) return status;
  ++tran.reads;
  OBJ_HEADER& old = obj_header(current.object);
  const oid_t class_id = new_class.value_or(old.class_id);
  if (const sts_status status = check_slot(om, space, class_id, old.length()); failed(status)) {
    return status;
  }

  if (write.reopen(current)) {
    old.class_id = class_id;
    object = keep_pinned(current, pins);
    return sts::OK;
  }
  Pinned copy = write.new_version(class_id, old.length(), false, obj_data(current.object));
  obj_header(copy.object).size = old.size;
  ++tran.writes;
  if (slot_class::is_tree_node(old.class_id) || slot_class::is_list_node(old.class_id)) {
    bm_page_demote(om.bm, current.pin.page());
  }
  object = keep_pinned(copy, pins);
  return sts::OK;
}

sts_status rur_om_pin_replace(ObjectSpace space, rur_om& om, tm_tran& tran, uint8_t*& object,
                              oid_t oid, oid_t class_id, size_t size, rur_pinlist& pins) {
  if (is_full(pins)) return sts::rur::PINLISTFULL;
  Pinned slot;
  const sts_status status = replace(space, om, tran, oid, class_id, size, slot);
  if (succeeded(status)) object = keep_pinned(slot, pins);
  return status;
}

sts_status rur_om_write_value(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid,
                              oid_t class_id, Bytes value) {
  Pinned slot;
  const sts_status status = replace(space, om, tran, oid, class_id, value.size(), slot);
  if (succeeded(status)) fill(slot, value);
  return status;
}

sts_status rur_om_delete(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid) {
  if (space == ObjectSpace::kGeneral && oid == kRootDictionary) return sts::rur::INVOBJDELETE;
  Write write(om, tran, space, oid);
  if (const sts_status status = write.lock_existing(); failed(status)) return status;
  write.new_version(deletion_class(space), 0, true);
  ++tran.deletes;
  return sts::OK;
}

sts_status rur_om_alloc(ObjectSpace space, rur_om& om, tm_tran& tran, uint8_t*& object,
                        oid_t class_id, size_t size, rur_pinlist& pins) {
  if (is_full(pins)) return sts::rur::PINLISTFULL;
  Pinned slot;
  const sts_status status = create_with_next_id(space, om, tran, class_id, size, slot);
  if (succeeded(status)) object = keep_pinned(slot, pins);
  return status;
}

sts_status rur_om_create(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t& oid, oid_t class_id,
                         Bytes value) {
  Pinned slot;
  const sts_status status = create_with_next_id(space, om, tran, class_id, value.size(), slot);
  if (failed(status)) return status;
  fill(slot, value);
  oid = obj_header(slot.object).oid;
  return sts::OK;
}

sts_status rur_om_alloc_id(ObjectSpace space, rur_om& om, tm_tran& tran, uint8_t*& object,
                           oid_t class_id, oid_t oid, size_t size, rur_pinlist& pins) {
  if (is_full(pins)) return sts::rur::PINLISTFULL;
  Pinned slot;
  const sts_status status = create_with_id(space, om, tran, oid, class_id, size, slot);
  if (succeeded(status)) object = keep_pinned(slot, pins);
  return status;
}

sts_status rur_om_make_with_id(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid,
                               oid_t class_id, Bytes value) {
  Pinned slot;
  const sts_status status = create_with_id(space, om, tran, oid, class_id, value.size(), slot);
  if (succeeded(status)) fill(slot, value);
  return status;
}

void rur_restart_count_page(rur_om& om, const uint8_t* page) {
  if (page_header(page).id == 0) sts_raise(sts::rur::LOADNULL);
  // The collector passes over a page whose time is ahead of the clock.
  rur_ltime_raise(om.tm.clock, page_header(page).time);
  for (const uint8_t* object : PageObjects(page)) {
    if (obj_header(object).version != 0) count_slot(om, object);
  }
}

void rur_restart_note_page(rur_om& om, const uint8_t* page, rur_restart_slots& slots) {
  if (page_header(page).id == 0) sts_raise(sts::rur::LOADNULL);
  const PageHandle handle = bm_register_page(om.bm, page_header(page));
  for (const uint8_t* object : PageObjects(page)) {
    if (obj_header(object).version != 0) {
      note_slot(om, handle, page_header(page).id, object, static_cast<uint32_t>(object - page),
                slots);
    }
  }
}

void rur_restart_load_slots(rur_om& om, rur_restart_slots& slots) {
  // Grouped by row, in the order in which they were found within each.
  constexpr uint32_t kRows = SM_LOCK_ARRAY::kRows;
  std::vector<uint32_t>& starts = slots.starts;
  starts.assign(kRows + 1, 0);
  for (const auto& slot : slots.slots) ++starts[SM_LOCK_ARRAY::row(slot.space, slot.oid) + 1];
  for (uint32_t row = 0; row < kRows; ++row) starts[row + 1] += starts[row];
  std::vector<uint32_t>& order = slots.order;
  order.resize(slots.slots.size());
  std::vector<uint32_t> filled(starts.begin(), starts.end() - 1);
  for (uint32_t i = 0; i < slots.slots.size(); ++i) {
    const auto& slot = slots.slots[i];
    order[filled[SM_LOCK_ARRAY::row(slot.space, slot.oid)]++] = i;
  }

  // The slots whose writers newly hold their objects' write locks.
  std::vector<uint32_t>& locked = slots.locked;
  for (uint32_t row = 0; row < kRows; ++row) {
    if (starts[row] == starts[row + 1]) continue;
    const RowLock lock(om.sot.rows[row]);
    for (uint32_t at = starts[row]; at < starts[row + 1]; ++at) {
      const auto& slot = slots.slots[order[at]];
      if (sot_restart_load_version(om.sot, slot.space, slot.oid, slot.version, slot.preferred,
                                   slot.pending)) {
        locked.push_back(order[at]);
      }
    }
  }
  if (!locked.empty()) {
    std::scoped_lock lock(om.tm.mutex);
    for (const uint32_t at : locked) {
      const auto& slot = slots.slots[at];
      om.tm.pending.at(slot.pending).write_locks.objects.push_back({slot.space, slot.oid});
    }
  }
  slots.slots.clear();
  locked.clear();
}

}  // namespace rv
