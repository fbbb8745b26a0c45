/*
 * Walks a stored list as a head followed by entries laid end to end, and edits it by rewriting
 * from the change to the end of the object. Callers open the list, step from one entry's end to
 * the next, and hand an edit to `apply`, which leaves the list closed. Ids lie in the entry
 * itself, in a bag, or in a second list object, and `count` and `copy_ids` hide that difference.
 */
#include "server/store/objects/list_object.h"

#include <limits>

#include "server/objman/locks.h"
#include "server/store/objects/scratch.h"
#include "server/store/objects/support.h"
#include "server/store/trees/bag.h"
#include "server/store/values/object_value.h"

namespace rv {
namespace {

// Unchanged bytes between an edit's word and its run are rewritten when they are this few: one
// write costs less than two.
constexpr uint32_t kMaxRewrittenGap = 4096;

void write(rur_task& task, ListRef list, Bytes bytes, uint32_t offset, bool truncate) {
  raise_on_failure(objval_update(task, list.space(), list.id, bytes, offset, truncate));
}

}  // namespace

sts_status ListObject::open() {
  const sts_status status = reader_.open(list_.space(), list_.id, list_.stored_class());
  if (failed(status)) return status;
  return length() >= list_.head_size() ? sts::OK : sts::rvs::INVMOB;
}

sts_status ListObject::open_located(rur_located_objects& located, const sot_version& version) {
  const sts_status status = reader_.open_located(list_.id, list_.stored_class(), located, version);
  if (failed(status)) return status;
  return length() >= list_.head_size() ? sts::OK : sts::rvs::INVMOB;
}

sts_status ListObject::open_for_update() {
  const sts_status status = rur_obj_lock_write(task_, list_.space(), list_.id);
  return succeeded(status) ? open() : rur_status_map(status, true);
}

// The head is checked before the entry because only the head tells how long the entry is. In every
// form but inline, the word where the first id would lie is read as the holder.
std::optional<ListEntry> ListObject::entry_at(uint32_t offset) {
  if (offset >= length()) return std::nullopt;
  if (!reader_.holds(offset, SuccessorHead::kSize)) sts_raise(sts::rvs::INVMOB);
  ListEntry entry{offset, SuccessorHead::decode(reader_.view(offset, SuccessorHead::kSize))};
  if (!reader_.holds(offset, entry.head.entry_size())) sts_raise(sts::rvs::INVMOB);
  if (entry.form() != SuccessorForm::kInline) entry.holder = reader_.word(entry.id_offset(0));
  return entry;
}

std::optional<ListEntry> ListObject::find(oid_t tag) {
  auto entry = first();
  while (entry && (entry->tag() != tag || entry->form() == SuccessorForm::kPurged)) {
    entry = entry_at(entry->end());
  }
  return entry;
}

uint32_t ListObject::count(const ListEntry& entry) {
  switch (entry.form()) {
    case SuccessorForm::kInline:
      return entry.head.count;
    case SuccessorForm::kBag:
      return mir_bag_count(task_, entry.holder);
    case SuccessorForm::kOverflow:
      return OverflowList(task_, entry).entry().head.count;
    case SuccessorForm::kPurged:
      break;
  }
  return 0;
}

// A bag is read by value, not by position, so the id just before `first` is looked up and reading
// goes on above it. For `first` 3 that is the id at position 2; for 0 it starts above 0.
void ListObject::copy_ids(const ListEntry& entry, uint32_t first, MutableIds out) {
  if (out.empty()) return;
  if (entry.form() == SuccessorForm::kInline) {
    reader_.copy(entry.id_offset(first), mutable_element_bytes(out));
  } else if (entry.form() == SuccessorForm::kOverflow) {
    OverflowList overflow(task_, entry);
    overflow.copy_ids(overflow.entry(), first, out);
  } else {
    oid_t last = 0;
    if (first > 0) raise_on_failure(mir_bag_get_at(task_, entry.holder, last, first - 1));
    if (read_bag(task_, entry.holder, last, out) != out.size()) sts_raise(sts::rvs::INVMOB);
  }
}

// With the word at 12, a run at 100, 4 bytes removed, 8 inserted and a length of 200, `start` is
// 12, `before` 88 and `tail` 104. The buffer then takes 88 + 8 + 96 = 192 bytes, and the list ends
// at 204. The run must begin at least one word after `word_offset`, or the word would overwrite
// inserted bytes.
void ListObject::apply(const ListEdit& edit) {
  const bool one_write = edit.offset - edit.word_offset <= kMaxRewrittenGap;
  const uint32_t start = one_write ? edit.word_offset : edit.offset;
  const uint32_t before = edit.offset - start;
  const uint32_t tail = edit.offset + edit.removed;
  const size_t inserted = edit.head.size() + edit.ids.size_bytes();
  // Summed in 64 bits, so that an oversized list is refused before anything is written instead of
  // wrapping round.
  if (uint64_t{length()} - edit.removed + inserted > std::numeric_limits<uint32_t>::max()) {
    sts_raise(sts::rvs::INVNUMIDS);
  }

  Scratch<uint8_t> scratch(before + inserted + (length() - tail));
  const MutableBytes bytes = *scratch;
  reader_.copy(start, bytes.first(before));
  store_bytes(bytes, before, edit.head);
  store_bytes(bytes, before + edit.head.size(), element_bytes(edit.ids));
  reader_.copy(tail, bytes.subspan(before + inserted));
  close();

  if (one_write) store(bytes, 0, edit.word);
  // This write ends the list at its last byte, so a shrinking edit leaves no old tail; the word on
  // its own lies before it and must not truncate.
  write(task_, list_, bytes, start, true);
  if (!one_write) write(task_, list_, bytes_of(edit.word), edit.word_offset, false);
}

// Comparing the tag catches a marker whose holder names a list that belongs to another entry.
OverflowList::OverflowList(rur_task& task, const ListEntry& marker)
    : ListObject(task, ep_listref_make(marker.holder)) {
  raise_on_failure(open());
  const auto entry = first();
  if (!entry || entry->tag() != marker.tag() || entry->form() != SuccessorForm::kInline) {
    sts_raise(sts::rvs::INVMOB);
  }
  entry_ = *entry;
}

// `last` goes in as the id to start above and comes back moved on, so repeated calls continue
// through the bag.
uint32_t read_bag(rur_task& task, oid_t bag, oid_t& last, MutableIds out) {
  if (out.empty()) return 0;
  MIR_BAG_CURSOR cursor{bag, last};
  const uint32_t count = mir_bag_cursor_read(task, cursor, out);
  last = cursor.last;
  return count;
}

}  // namespace rv
