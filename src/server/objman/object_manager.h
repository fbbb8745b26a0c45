// The object manager's core: reading and writing object versions for a given transaction or at a
// given version. Most callers want object_access.h, which does the same for a task.
//
// A pinned object is the address of its data in the page cache; obj_header() and obj_data() give
// the rest. All of these take the row locks themselves, and return the failures that they name;
// what the page cache raises passes through.

#pragma once

#include <atomic>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "runtime/status.h"
#include "server/objman/read_locks.h"
#include "server/storage/id_counters.h"
#include "server/storage/object_table.h"
#include "server/storage/repl_state.h"

namespace rv {

struct tm_manager;
struct tm_tran;

struct rur_om {
  rur_om(SOT& table, tm_manager& transactions, rur_surrogate& counters, repl_state& role)
      : sot(table), bm(table.bm), tm(transactions), ids(counters), replication(role) {}

  SOT& sot;  // with the row locks
  BM_CACHE& bm;
  tm_manager& tm;
  rur_surrogate& ids;
  repl_state& replication;
  rur_lock_table locks{SM_LOCK_ARRAY::kRows};
  // The pages that located batches keep pinned, all of them together (rur_located_objects).
  std::atomic<uint32_t> located_pins{0};

  // The most data that one slot holds.
  uint32_t page_budget() const { return bm.page_size - kPageOverhead; }
};

// The objects that a task has pinned, the newest last, each with the page that it pinned.
struct rur_pin_entry {
  const uint8_t* object;
  PageHandle page;
};
struct rur_pinlist {
  uint32_t capacity = 0;
  uint32_t limit = 0;  // a list of read pins raises it, once, to the capacity
  std::vector<rur_pin_entry> entries;

  bool empty() const { return entries.empty(); }
};

rur_pinlist rur_pinlist_make(uint32_t requested_size, uint32_t cache_pages);

// Ends every pin of the list. What was pinned for update stays written as it stands.
void rur_pinlist_unpin_all(rur_om& om, rur_pinlist& pins);
inline void rur_pinlist_release_all(rur_om& om, rur_pinlist& pins) {
  rur_pinlist_unpin_all(om, pins);
}

ReplacementClass rur_class_cache_priority(oid_t class_id);

// --- Reading. At a `version` other than 0 the reader sees the newest version committed by then,
// and takes no lock. At 0 a transaction sees its own or the newest committed one under a read lock;
// any other reader sees the newest committed one. The failures are rur::OBJNOTFOUND,
// rur::OBJDELETED and those of a lock wait.

// These three take no lock, and at version 0 see the newest version, committed or not.
bool rur_om_obj_visible(ObjectSpace space, rur_om& om, oid_t oid, ltime version);
sts_status rur_om_obj_check(ObjectSpace space, rur_om& om, oid_t oid, ltime version);
// Whether that version is committed and no deletion. `commit_time` gets 0 when it has none.
bool rur_om_probe_version(ObjectSpace space, rur_om& om, oid_t oid, ltime version,
                          ltime* commit_time);

// Has the pages of the newest versions of these objects read into the cache, on the cache's own
// thread, for a reader that comes to them later. Takes no lock that the caller could wait for, and
// drops the request when that thread is busy or the cache does not read ahead. `keep` is kObject,
// or kPassing for a scan of more than the cache keeps.
void rur_om_prefetch_objects(ObjectSpace space, rur_om& om, std::vector<oid_t> ids,
                             ReplacementClass keep = ReplacementClass::kObject);

// kPeek reads without a lock, and waits for nobody: the transaction's own version, or else the
// newest committed one.
enum class PinMode { kPeek = 0, kRead = 1, kWriteLock = 3 };

// Also fails with rur::PINLISTFULL.
sts_status rur_om_pin_read(ObjectSpace space, rur_om& om, tm_tran* tran, const uint8_t*& object,
                           oid_t oid, ltime version, rur_pinlist& pins, PinMode mode);

// A page that a reader keeps pinned from one object to the next.
struct rur_page_read {
  PagePin pin;

  void release() { pin = {}; }
};

// As rur_om_pin_read, with the same locks and figures, but for the pin: the object's page is
// pinned in `page`, whose pin a read of another object of that page reuses, and which moves to the
// next object's page when that lies elsewhere. For readers that go from object to object, such as
// a scan of a class. The object lasts while the page stays pinned there.
sts_status rur_om_read_in_page(ObjectSpace space, rur_om& om, tm_tran* tran, const uint8_t*& object,
                               oid_t oid, ltime version, rur_page_read& page, PinMode mode);

// Where a reader at a version other than 0 finds a batch of objects, looked up all at once, a row
// of the object table at a time, when the first of them is asked for. Each found version's page
// stays pinned until the batch is replaced or destroyed, so that reading one needs neither the
// object table nor its row lock. The versions are those that rur_om_read_in_page would find at
// that version, which no later commit changes; a collector that moves one meanwhile leaves the
// pinned source as it is.
class rur_located_objects {
 public:
  rur_located_objects() = default;
  rur_located_objects(const rur_located_objects&) = delete;
  rur_located_objects& operator=(const rur_located_objects&) = delete;
  ~rur_located_objects() { clear(); }

  // The batch to look up, in place of the last. Ids that are not ascending are found only in turn.
  void assign(ObjectSpace space, rur_om& om, ltime version, std::span<const oid_t> ids);
  // Before the look-up: the batch is part of a scan of more than the cache keeps, whose pages it
  // reads as ReplacementClass::kPassing and leaves as they were where they are cached already.
  void set_passing() { passing_ = true; }
  // How many pages the look-up pinned, which its objects lie on.
  size_t pages() const { return pinned_.size(); }
  void clear();
  // Looks the batch up now, rather than when the first of it is asked for, and has the pages found
  // read into the cache where they are not. For a thread that prepares the batch for its reader,
  // while the reader holds the version.
  void prepare();
  std::span<const oid_t> ids() const { return ids_; }

  ObjectSpace space() const { return space_; }
  ltime version() const { return version_; }
  size_t size() const { return ids_.size(); }
  // Makes the next find look first at the batch's first object again.
  void rewind() { next_ = 0; }
  // The version of `oid`, or none when the batch does not hold it or found it missing or deleted;
  // a read of those goes the usual way. Asked for mostly in the batch's order.
  const sot_version* find(oid_t oid);

  // The object of a version that find() gave, with the figures of a read.
  const uint8_t* read(const sot_version& version, tm_tran* tran);

  // The object of the batch's id at `position`, with the figures of a read, or null where find()
  // would give nothing. For a reader that goes through the batch in its order: each page's image is
  // fetched once for the objects that follow each other on it.
  const uint8_t* object_at(size_t position, tm_tran* tran) {
    if (!looked_up_) look_up();
    const sot_version& version = versions_[slot_of_[position]];
    if (version.page == kNoPage) return nullptr;
    next_ = position + 1;
    if (version.page != last_page_ || tran) return read(version, tran);
    ++uncounted_fetches_;
    return last_image_ + version.offset;
  }

 private:
  void look_up();
  // Whether one more page may be pinned, within the batch's share and that of all batches.
  bool reserve_pin(size_t most_pages, uint32_t most_of_all);
  // The image of a pinned page of the batch; the figures count one fetch for each call.
  const uint8_t* image_of(PageHandle page);
  void count_fetches();

  rur_om* om_ = nullptr;
  ObjectSpace space_{};
  ltime version_ = 0;
  bool looked_up_ = false;
  bool ascending_ = false;
  bool passing_ = false;
  std::vector<oid_t> ids_;
  std::vector<uint32_t> slot_of_;      // by position in the ids: where its version is
  std::vector<oid_t> by_row_;          // the ids in the order of their rows
  std::vector<sot_version> versions_;  // in that order; at no page for one not found
  std::vector<PageHandle> pinned_;     // each page of the versions once
  size_t next_ = 0;                    // where the next find looks first
  PageHandle last_page_ = kNoPage;     // of the last read
  const uint8_t* last_image_ = nullptr;
  uint32_t uncounted_fetches_ = 0;  // of the last page, beyond the one that fetched its image
};

// The batches of both parts of a list of managed objects (rur_objs_check).
struct rur_found_parts {
  rur_located_objects attributes;
  rur_located_objects relationships;
};

// Ends a pin of either kind; rur::OBJNOTPINNED when the list does not have it. `oid`, when given,
// gets the object's id before the pin ends.
sts_status rur_om_unpin(rur_om& om, const uint8_t* object, rur_pinlist& pins, oid_t* oid = nullptr);

struct rur_obj_info {
  oid_t class_id = 0;
  uint32_t length = 0;
  ltime commit_time = 0;
};

// Copies the value when a buffer is given. `info` is filled also with rur::OBJTOOBIGFORBUF.
sts_status rur_om_read_into(ObjectSpace space, rur_om& om, tm_tran* tran, oid_t oid, ltime version,
                            std::optional<MutableBytes> buffer, rur_obj_info& info,
                            PinMode mode = PinMode::kRead);

// --- Writing. Each takes the write lock, and gives it up again when it fails to make the version.
// The class has to belong to the space (rur::INVOBJECT), and the value has to fit in a page
// (rur::OBJTOOBIG). A new slot is zero-filled; its pinner may set OBJ_HEADER::kLargeValueBit.

// Pins the transaction's own version, which is a copy of the old one the first time.
sts_status rur_om_pin_update(ObjectSpace space, rur_om& om, tm_tran& tran, uint8_t*& object,
                             oid_t oid, std::optional<oid_t> new_class, rur_pinlist& pins);
sts_status rur_om_pin_replace(ObjectSpace space, rur_om& om, tm_tran& tran, uint8_t*& object,
                              oid_t oid, oid_t class_id, size_t size, rur_pinlist& pins);
sts_status rur_om_write_value(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid,
                              oid_t class_id, Bytes value);
// The root dictionary gives rur::INVOBJDELETE.
sts_status rur_om_delete(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid);

// Under the next id of the space.
sts_status rur_om_alloc(ObjectSpace space, rur_om& om, tm_tran& tran, uint8_t*& object,
                        oid_t class_id, size_t size, rur_pinlist& pins);
sts_status rur_om_create(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t& oid, oid_t class_id,
                         Bytes value);

// Under an id that the space's counter has given out (rur::INVOBJID) and that no object has or had
// (rur::OBJEXISTS). On a replica an existing object gets a new version instead, and so does a
// relationship part in one of the server's own transactions, which may be making a lost one anew.
sts_status rur_om_alloc_id(ObjectSpace space, rur_om& om, tm_tran& tran, uint8_t*& object,
                           oid_t class_id, oid_t oid, size_t size, rur_pinlist& pins);
sts_status rur_om_make_with_id(ObjectSpace space, rur_om& om, tm_tran& tran, oid_t oid,
                               oid_t class_id, Bytes value);

// --- Restart.

// The first pass over a page: its transaction objects and id counters.
void rur_restart_count_page(rur_om& om, const uint8_t* page);

// The second pass, once the writers are known: the versions of many pages. What each slot is is
// noted while its page lasts, then entered a row of the object table at a time, which takes each
// row's lock once for them all.
struct rur_restart_slots {
  struct Slot {
    sot_version version;
    oid_t oid = 0;
    ObjectSpace space{};
    bool preferred = false;  // a copy that wins a tie
    tid_t pending = 0;       // the live writer of a version without a commit time
  };
  std::vector<Slot> slots;
  // Room for the loading.
  std::vector<uint32_t> starts;
  std::vector<uint32_t> order;
  std::vector<uint32_t> locked;
};
void rur_restart_note_page(rur_om& om, const uint8_t* page, rur_restart_slots& slots);
void rur_restart_load_slots(rur_om& om, rur_restart_slots& slots);

}  // namespace rv
