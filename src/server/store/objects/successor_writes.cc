/*
 * Adds ids to the entries of a list object and takes them out, and moves an entry's ids to a bag
 * or an overflow list when the list outgrows the page budget. mob_succs_insert and
 * mob_succs_remove both open the list for update, find the entry of the tag, convert it if need be
 * and then work on whatever holds its ids. An existing list is edited through ListObject::apply,
 * which gets the changed count together with the changed bytes. Code that goes on reading a list
 * after such an edit opens it again first.
 */
#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "server/store/objects/list_object.h"
#include "server/store/objects/scratch.h"
#include "server/store/objects/successors.h"
#include "server/store/objects/support.h"
#include "server/store/trees/bag.h"
#include "server/store/values/object_value.h"

namespace rv {
namespace {

using IdVector = std::pmr::vector<oid_t>;
using Marker = std::array<uint32_t, 3>;

template <class T>
void report(T* target, T value) {
  if (target) *target = value;
}

// The form stands in the word where an inline entry has its count, and the holder follows as a
// third word. No ids come after a marker.
Marker make_marker(oid_t tag, SuccessorForm form, oid_t holder) {
  return {tag, static_cast<uint32_t>(form), holder};
}

// Takes the head's count as the number of ids, so `entry` must hold its ids itself. The copy stays
// usable when the list is edited afterwards.
void read_inline_ids(ListObject& list, const ListEntry& entry, IdVector& ids) {
  ids.resize(entry.head.count);
  list.copy_ids(entry, 0, ids);
}

// Replaces `entry` by a marker entry, or by nothing.
void replace_entry(ListObject& list, const ListEntry& entry, Bytes marker) {
  // A marker keeps the entry, so the count stays; without one the entry goes, and 3 entries become
  // 2.
  const uint32_t entries = list.entry_count() - (marker.empty() ? 1 : 0);
  list.apply({list.count_offset(), entries, entry.offset, entry.size(), marker, {}});
}

// The entry goes in behind the last byte of the list, so the offsets of the other entries stay as
// they are.
void append_entry(ListObject& list, Bytes head, Ids ids) {
  list.apply({list.count_offset(), list.entry_count() + 1, list.length(), 0, head, ids});
}

// In an inline entry, `removed` ids at `index` make way for `inserted`.
void splice_ids(ListObject& list, const ListEntry& entry, uint32_t index, uint32_t removed,
                Ids inserted) {
  // Of 5 ids, 2 removed and 3 inserted give a count of 6. Count and ids change in the same edit.
  const auto count = static_cast<uint32_t>(entry.head.count - removed + inserted.size());
  list.apply({entry.offset + SuccessorHead::kCountOffset,
              count,
              entry.id_offset(index),
              removed * kWordSize,
              {},
              inserted});
}

// Lays out a section with an entry count of 1, then the entry's head, then its ids. A marker comes
// without ids, which makes 8 + 12 = 20 bytes.
sts_status make_list_object(rur_task& task, oid_t id, Bytes entry_head, Ids ids) {
  const std::array<uint32_t, 2> head{kRelationshipTag, 1};
  Scratch<uint8_t> value(sizeof head + entry_head.size() + ids.size_bytes());
  store(*value, 0, head);
  store_bytes(*value, sizeof head, entry_head);
  store_bytes(*value, sizeof head + entry_head.size(), element_bytes(ids));
  return rur_status_map(objval_write(task, ObjectSpace::kGeneral, kOosEpClass, id, *value), true);
}

oid_t make_bag(rur_task& task, Ids ids) {
  Scratch<oid_t> sorted;
  sorted->assign(ids.begin(), ids.end());
  const oid_t bag = mir_bag_make(task);
  raise_on_failure(mir_bag_insert_many(task, bag, *sorted));
  return bag;
}

// The new object is a list of one inline entry under the same tag, so insert_inline and
// remove_inline work on it as they do on the list itself.
oid_t make_overflow_list(rur_task& task, oid_t tag, Ids ids) {
  const oid_t id = draw_object_id(task, ObjectSpace::kGeneral);
  const SuccessorHead head{tag, static_cast<uint32_t>(ids.size())};
  raise_on_failure(make_list_object(task, id, bytes_of(head), ids));
  return id;
}

// Moves the ids of an inline entry out of the list object, and reopens the list.
ListEntry convert(rur_task& task, ListObject& list, const ListEntry& entry, bool ordered) {
  Scratch<oid_t> ids;
  read_inline_ids(list, entry, *ids);
  // Only an ordered entry of a relationship part gets an overflow list, which keeps the order of
  // its ids. A value list gets a bag even if `ordered` is set.
  const Marker marker = ordered && list.ref().is_part
                            ? make_marker(entry.tag(), SuccessorForm::kOverflow,
                                          make_overflow_list(task, entry.tag(), *ids))
                            : make_marker(entry.tag(), SuccessorForm::kBag, make_bag(task, *ids));
  replace_entry(list, entry, bytes_of(marker));
  // The edit changed the list's bytes, so it is opened again. The marker begins where the old
  // entry did, which is why the old offset finds it.
  raise_on_failure(list.open());
  return *list.entry_at(entry.offset);
}

// Inline entries have no holder, and that of a purged entry is gone already, so neither form does
// anything here.
void delete_holder(rur_task& task, const ListEntry& entry) {
  if (entry.form() == SuccessorForm::kBag) {
    raise_on_failure(mir_bag_destroy(task, entry.holder));
  } else if (entry.form() == SuccessorForm::kOverflow) {
    raise_on_failure(objval_delete(task, ObjectSpace::kGeneral, entry.holder));
  }
}

// Inserting

// Copies to `fresh` the ids that are neither in `present` nor repeats. Returns the first of the
// others, or 0.
oid_t select_fresh(Ids present, Ids ids, IdVector& fresh) {
  std::pmr::unordered_set<oid_t> wanted(ids.begin(), ids.end(), ids.size(), fresh.get_allocator());
  for (const oid_t id : present) wanted.erase(id);
  oid_t first_duplicate = 0;
  // An id is in `wanted` only until its first turn. With 4 present and 4, 5, 5 to insert, `wanted`
  // is {5} by now: 4 is the first duplicate and is returned, the first 5 goes to `fresh`, and the
  // second 5 is left out.
  for (const oid_t id : ids) {
    if (wanted.erase(id) != 0) {
      fresh.push_back(id);
    } else if (first_duplicate == 0) {
      first_duplicate = id;
    }
  }
  return first_duplicate;
}

// Leaves in `ids` those that the duplicate mode lets in; `fresh` may have to hold them.
sts_status screen_duplicates(Ids present, Ids& ids, IdVector& fresh, const InsertOptions& options) {
  if (options.duplicates == DuplicateMode::kUnchecked) return sts::OK;
  const oid_t duplicate = select_fresh(present, ids, fresh);
  if (duplicate != 0 && options.duplicates == DuplicateMode::kRefuse) {
    report(options.failed_id, duplicate);
    return sts::rvs::INVDUPLICATE;
  }
  // From here on `ids` looks into `fresh`, which must live until the ids are written. It may be
  // empty.
  ids = fresh;
  return sts::OK;
}

// The ids go in one by one, so those before a failing id are in the bag when this returns.
sts_status insert_into_bag(rur_task& task, oid_t bag, Ids ids, const InsertOptions& options) {
  for (const oid_t id : ids) {
    const sts_status status = mir_bag_insert(task, bag, id);
    const bool is_duplicate = status == sts::mir::INVDUPLICATE;
    if (succeeded(status) || (is_duplicate && options.duplicates == DuplicateMode::kSkip)) continue;
    report(options.failed_id, id);
    return is_duplicate ? sts::rvs::INVDUPLICATE : status;
  }
  if (options.total) *options.total = mir_bag_count(task, bag);
  return sts::OK;
}

sts_status insert_inline(ListObject& list, const ListEntry& entry, Ids ids,
                         const InsertOptions& options) {
  const bool follows_id = options.position != kInsertFirst && options.position != kInsertLast;
  Scratch<oid_t> present;
  // An unchecked insertion at either end needs no look at the ids that are there, which saves
  // reading them.
  if (follows_id || options.duplicates != DuplicateMode::kUnchecked) {
    read_inline_ids(list, entry, *present);
  }
  Scratch<oid_t> fresh;
  if (const sts_status status = screen_duplicates(*present, ids, *fresh, options); failed(status)) {
    return status;
  }

  uint32_t index = options.position == kInsertFirst ? 0 : entry.head.count;
  if (follows_id) {
    const auto found = std::ranges::find(*present, options.position);
    if (found == present->end()) return sts::rvs::SUCCNOTFOUND;
    // The new ids go behind the one found: if that is at position 2, they start at 3.
    index = static_cast<uint32_t>(found - present->begin()) + 1;
  }
  // When every id was skipped, the list is not written, but the total is still reported.
  if (!ids.empty()) splice_ids(list, entry, index, 0, ids);
  report(options.total, static_cast<uint32_t>(entry.head.count + ids.size()));
  return sts::OK;
}

sts_status insert_new_entry(rur_task& task, ListObject& list, oid_t tag, Ids ids,
                            const InsertOptions& options) {
  if (options.position != kInsertFirst && options.position != kInsertLast) {
    return sts::rvs::NOSUCHREL;
  }
  Scratch<oid_t> fresh;
  // Nothing is present yet, so this finds only repeats within `ids`.
  if (const sts_status status = screen_duplicates({}, ids, *fresh, options); failed(status)) {
    return status;
  }
  const SuccessorHead head{tag, static_cast<uint32_t>(ids.size())};
  report(options.total, head.count);
  if (ids.empty()) return sts::OK;

  // Here the ids alone are held against the budget, not the length of the list. An ordered
  // relationship starts inline whatever its size; a later insertion may move it to an overflow
  // list through convert.
  if (ids.size_bytes() > rur_page_budget(task) && !(options.ordered && list.ref().is_part)) {
    const oid_t bag = make_bag(task, ids);
    append_entry(list, bytes_of(make_marker(tag, SuccessorForm::kBag, bag)), {});
    // A bag holds an id once, so its own count replaces the number reported above.
    if (options.total) *options.total = mir_bag_count(task, bag);
  } else {
    append_entry(list, bytes_of(head), ids);
  }
  return sts::OK;
}

// Removing. Each sets `emptied` and leaves an emptied entry for the caller to drop.

sts_status remove_from_bag(rur_task& task, oid_t bag, Ids ids, const RemoveOptions& options,
                           bool& emptied) {
  sts_status result = sts::OK;
  for (const oid_t id : ids) {
    const sts_status status = mir_bag_delete(task, bag, id);
    const bool is_missing = status == sts::mir::NOKEYINSL;
    if (succeeded(status) || (is_missing && options.tolerate)) continue;
    report(options.failed_id, id);
    result = is_missing ? sts::rvs::OBJNOTFOUND : status;
    // The ids before the failing one are already gone and may have been the last, so `emptied` is
    // still worked out below.
    break;
  }
  emptied = !mir_bag_nonempty(task, bag);
  // An emptied bag needs no count, as mob_succs_remove has set the total to 0 at its start.
  if (options.total && !emptied) *options.total = mir_bag_count(task, bag);
  return result;
}

// Each of `ids` takes away the first occurrence that is left.
sts_status remove_inline(ListObject& list, const ListEntry& entry, Ids ids,
                         const RemoveOptions& options, bool& emptied) {
  Scratch<oid_t> kept;
  read_inline_ids(list, entry, *kept);
  Scratch<oid_t> arena;
  std::pmr::unordered_map<oid_t, uint32_t> pending(ids.size(), arena->get_allocator());
  for (const oid_t id : ids) ++pending[id];

  // Must come before erase_if, which moves the ids and uses up `pending`.
  const auto first_hit =
      std::ranges::find_if(*kept, [&](oid_t id) { return pending.contains(id); }) - kept->begin();
  std::erase_if(*kept, [&](oid_t id) {
    const auto found = pending.find(id);
    if (found == pending.end()) return false;
    if (--found->second == 0) pending.erase(found);
    return true;
  });
  // Only the copy in `kept` has changed so far, so a refusal leaves the list as it was and
  // `emptied` unset.
  if (!pending.empty() && !options.tolerate) {
    report(options.failed_id,
           *std::ranges::find_if(ids, [&](oid_t id) { return pending.contains(id); }));
    return sts::rvs::OBJNOTFOUND;
  }

  emptied = kept->empty();
  report(options.total, static_cast<uint32_t>(kept->size()));
  if (!emptied && kept->size() != entry.head.count) {
    const auto index = static_cast<uint32_t>(first_hit);
    // Taking one 8 from 7, 8, 9, 8, 10 has its first hit at 1: the four ids from there make way
    // for 9, 8, 10, and the count becomes 5 - 4 + 3 = 4.
    splice_ids(list, entry, index, entry.head.count - index, Ids(*kept).subspan(index));
  }
  return sts::OK;
}

sts_status remove_ids(rur_task& task, ListObject& list, const ListEntry& entry, Ids ids,
                      const RemoveOptions& options, bool& emptied) {
  if (entry.form() == SuccessorForm::kBag) {
    return remove_from_bag(task, entry.holder, ids, options, emptied);
  }
  if (entry.form() == SuccessorForm::kOverflow) {
    // If nothing is left, the overflow list keeps its old ids, since the caller then deletes the
    // whole object.
    OverflowList overflow(task, entry);
    return remove_inline(overflow, overflow.entry(), ids, options, emptied);
  }
  return remove_inline(list, entry, ids, options, emptied);
}

}  // namespace

sts_status mob_succs_insert(rur_task& task, ListRef ref, oid_t tag, Ids ids,
                            const InsertOptions& options) {
  ListObject list(task, ref);
  if (const sts_status status = list.open_for_update(); failed(status)) return status;
  auto entry = list.find(tag);
  if (options.one_successor && (list.entry_count() > 1 || (entry && entry->head.count != 0))) {
    if (!ids.empty()) report(options.failed_id, ids.front());
    return sts::rvs::KEYEXISTS;
  }
  if (!entry) return insert_new_entry(task, list, tag, ids, options);

  // The whole list counts towards the budget, though only this entry moves out. Duplicates are not
  // screened yet, so an insertion that adds nothing can still convert the entry.
  if (entry->form() == SuccessorForm::kInline && !ids.empty() &&
      list.length() + ids.size_bytes() > rur_page_budget(task)) {
    entry = convert(task, list, *entry, options.ordered);
  }
  if (entry->form() == SuccessorForm::kInline) return insert_inline(list, *entry, ids, options);
  // The marker stays as it is and only the holder changes, so the list is no longer needed.
  list.close();
  if (entry->form() == SuccessorForm::kBag)
    return insert_into_bag(task, entry->holder, ids, options);
  OverflowList overflow(task, *entry);
  return insert_inline(overflow, overflow.entry(), ids, options);
}

sts_status mob_succs_remove(rur_task& task, ListRef ref, oid_t tag, Ids ids,
                            const RemoveOptions& options) {
  report(options.total, 0U);
  ListObject list(task, ref);
  if (const sts_status status = list.open_for_update(); failed(status)) return status;
  auto entry = list.find(tag);
  if (!entry) return options.tolerate || ids.empty() ? sts::OK : sts::rvs::NOSUCHREL;

  sts_status status = sts::OK;
  bool emptied = ids.empty();
  if (!emptied) {
    // Value lists and ordered relationships are not converted here; their inline ids are edited
    // where they are.
    if (entry->form() == SuccessorForm::kInline && ref.is_part && !options.ordered &&
        list.length() > rur_page_budget(task)) {
      entry = convert(task, list, *entry, false);
    }
    status = remove_ids(task, list, *entry, ids, options, emptied);
  }
  if (!emptied) return status;

  // Has to be worked out before replace_entry changes the list.
  const bool was_last = entry->offset == ref.head_size() && entry->end() == list.length();
  replace_entry(list, *entry, {});
  delete_holder(task, *entry);
  return succeeded(status) && was_last && !ref.is_part ? sts::rvs::EMPTYEP : status;
}

sts_status ep_list_make(rur_task& task, oid_t list, oid_t tag, Ids ids) {
  if (kSectionHeadSize + SuccessorHead::inline_size(ids.size()) <= rur_page_budget(task)) {
    const SuccessorHead head{tag, static_cast<uint32_t>(ids.size())};
    return make_list_object(task, list, bytes_of(head), ids);
  }
  const Marker marker = make_marker(tag, SuccessorForm::kBag, make_bag(task, ids));
  return make_list_object(task, list, bytes_of(marker), {});
}

sts_status objval_purge_owned(rur_task& task, ListRef ref) {
  ListObject list(task, ref);
  if (const sts_status status = list.open_for_update(); failed(status)) return status;
  for (auto entry = list.first(); entry; entry = list.entry_at(entry->end())) {
    if (entry->form() != SuccessorForm::kBag && entry->form() != SuccessorForm::kOverflow) continue;
    // The new marker is as long as the old one, so entry->end() still leads to the next entry.
    replace_entry(list, *entry,
                  bytes_of(make_marker(entry->tag(), SuccessorForm::kPurged, entry->holder)));
    delete_holder(task, *entry);
    raise_on_failure(list.open());
  }
  return sts::OK;
}

}  // namespace rv
