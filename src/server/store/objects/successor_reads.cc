#include <algorithm>
#include <limits>

#include "server/store/objects/list_object.h"
#include "server/store/objects/scratch.h"
#include "server/store/objects/successors.h"
#include "server/store/objects/support.h"
#include "server/store/trees/bag.h"

namespace rv {
namespace {

// Delivers from where the cursor stands in `entry` and sets `left`. A bag is not counted for this:
// its `left` is 1 while there is more.
void deliver(rur_task& task, ListObject& list, const ListEntry& entry, SuccessorCursor& cursor,
             OutBuffer<oid_t>& ids) {
  const MutableIds room = ids.unfilled();
  uint32_t count = 0;
  if (entry.form() == SuccessorForm::kBag) {
    count = read_bag(task, entry.holder, cursor.bag_position, room);
    oid_t position = cursor.bag_position;
    oid_t next = 0;
    cursor.left = count < room.size() ? 0 : read_bag(task, entry.holder, position, {&next, 1});
  } else {
    const uint32_t size = list.count(entry);
    const uint32_t left = size - std::min(size, cursor.delivered);
    count = static_cast<uint32_t>(std::min<size_t>(left, room.size()));
    list.copy_ids(entry, cursor.delivered, room.first(count));
    cursor.left = left - count;
  }
  cursor.delivered += count;
  ids.resize(ids.size() + count);
}

// The transaction may have changed the list since the last call, so the interrupted entry is found
// by its tag. When it is gone, the one that took its place is next.
uint32_t resume_place(ListObject& list, const SuccessorCursor& cursor) {
  if (cursor.left == 0) return 0;
  uint32_t place = 0;
  for (auto entry = list.first(); entry; entry = list.entry_at(entry->end()), ++place) {
    if (entry->tag() == cursor.tag) return place;
  }
  return cursor.entry;
}

enum class Batch { kFillBuffer, kOneEntry };

// Returns the tag of the last entry that gave ids.
oid_t read_entries(rur_task& task, ListObject& list, SuccessorCursor& cursor, Ids tags,
                   OutBuffer<oid_t>& ids, Batch batch) {
  const SuccessorCursor resumed = cursor;
  const uint32_t start = resume_place(list, resumed);
  oid_t delivered_tag = 0;
  uint32_t place = 0;
  for (auto entry = list.first(); entry; entry = list.entry_at(entry->end()), ++place) {
    if (place < start) continue;
    if (!tags.empty() && std::ranges::find(tags, entry->tag()) == tags.end()) continue;

    const bool resumes = place == start && resumed.left != 0 && entry->tag() == resumed.tag;
    cursor = resumes ? resumed : SuccessorCursor{.tag = entry->tag()};
    cursor.entry = place;
    OutBuffer<oid_t> no_room;
    const size_t before = ids.size();
    const bool batch_ended = batch == Batch::kOneEntry && delivered_tag != 0;
    deliver(task, list, *entry, cursor, batch_ended ? no_room : ids);
    if (ids.size() > before) delivered_tag = entry->tag();
    if (cursor.left != 0) return delivered_tag;
  }
  cursor = {};
  return delivered_tag;
}

uint32_t count_entries(ListObject& list, Ids tags) {
  uint32_t total = 0;
  for (auto entry = list.first(); entry; entry = list.entry_at(entry->end())) {
    if (tags.empty() || std::ranges::find(tags, entry->tag()) != tags.end()) {
      total += list.count(*entry);
    }
  }
  return total;
}

// Whether the entries from `offset` on are all inline and fill the value exactly. False also for a
// damaged list, which the walk over its entries reports.
bool all_inline(Bytes value, size_t offset) {
  while (offset < value.size()) {
    if (value.size() - offset < SuccessorHead::kSize) return false;
    const SuccessorHead head = SuccessorHead::decode(value.subspan(offset));
    if (head.form() != SuccessorForm::kInline || head.entry_size() > value.size() - offset) {
      return false;
    }
    offset += static_cast<size_t>(head.entry_size());
  }
  return true;
}

// Takes the pieces of an image in order and keeps those bytes that fall into the window.
class ImageWindow {
 public:
  ImageWindow(uint32_t offset, OutBuffer<uint8_t>& out, size_t limit)
      : offset_(offset), out_(out), limit_(std::min(limit, out.capacity())) {}

  uint64_t position() const { return position_; }

  void put(Bytes bytes) {
    const auto [skip, target] = claim(bytes.size());
    store_bytes(target, 0, bytes.subspan(skip, target.size()));
  }

  void put_ids(ListObject& list, const ListEntry& entry, uint32_t count) {
    // The stored ids of an entry in place are the image's own bytes.
    if (const auto whole = list.value().in_place();
        whole && entry.form() == SuccessorForm::kInline) {
      return put(whole->subspan(entry.id_offset(0), size_t{count} * kWordSize));
    }
    const auto [skip, target] = claim(uint64_t{count} * kWordSize);
    if (target.empty()) return;
    // The window may begin and end inside an id.
    const size_t lead = skip % kWordSize;
    Scratch<oid_t> ids((lead + target.size() + kWordSize - 1) / kWordSize);
    list.copy_ids(entry, static_cast<uint32_t>(skip / kWordSize), *ids);
    store_bytes(target, 0, element_bytes(*ids).subspan(lead, target.size()));
  }

 private:
  // Of the next `size` bytes: how many lie before the window, and where the following ones go.
  std::pair<uint64_t, MutableBytes> claim(uint64_t size) {
    const uint64_t skip = std::min(size, offset_ - std::min<uint64_t>(offset_, position_));
    const size_t room = limit_ - std::min(limit_, out_.size());
    const MutableBytes target = out_.unfilled().first(std::min<uint64_t>(room, size - skip));
    out_.resize(out_.size() + target.size());
    position_ += size;
    return {skip, target};
  }

  const uint64_t offset_;
  OutBuffer<uint8_t>& out_;
  const size_t limit_;
  uint64_t position_ = 0;
};

}  // namespace

sts_status mob_rel_count(rur_task& task, ListRef ref, oid_t tag, uint32_t& count) {
  count = 0;
  ListObject list(task, ref);
  if (const sts_status status = list.open(); failed(status)) return status;
  const auto entry = list.find(tag);
  if (!entry) return sts::rvs::NOSUCHREL;
  count = list.count(*entry);
  return sts::OK;
}

sts_status mob_rel_succ_at(rur_task& task, ListRef ref, oid_t tag, uint32_t position, oid_t& id) {
  ListObject list(task, ref);
  if (const sts_status status = list.open(); failed(status)) return status;
  const auto entry = list.find(tag);
  if (!entry) return sts::rvs::NOSUCHREL;
  if (entry->form() == SuccessorForm::kBag) {
    const sts_status status = mir_bag_get_at(task, entry->holder, id, position);
    return status == sts::mir::POSOUTOFRANGE ? sts::rvs::POSOUTOFRANGE : status;
  }
  if (position >= list.count(*entry)) return sts::rvs::POSOUTOFRANGE;
  list.copy_ids(*entry, position, {&id, 1});
  return sts::OK;
}

sts_status mob_read_tagged_succs(rur_task& task, ListRef ref, SuccessorCursor& cursor, Ids tags,
                                 OutBuffer<oid_t>& ids, uint32_t* total) {
  if (total) *total = 0;
  ListObject list(task, ref);
  const sts_status status = list.open();
  if (status == sts::rvs::OBJNOTFOUND) {
    cursor = {};
    return sts::OK;
  }
  if (failed(status)) return status;
  if (total) *total = count_entries(list, tags);
  read_entries(task, list, cursor, tags, ids, Batch::kFillBuffer);
  return sts::OK;
}

oid_t mob_rel_succs_next(rur_task& task, oid_t oid, RelationshipWalk& walk, OutBuffer<oid_t>& ids) {
  ids.resize(0);
  if (walk.done) return 0;
  ListObject list(task, mob_relref_make(oid));
  raise_on_failure(list.open());
  const oid_t relationship = read_entries(task, list, walk.cursor, {}, ids, Batch::kOneEntry);
  walk.done = walk.cursor.left == 0;
  return relationship;
}

sts_status mob_rel_entry_next(rur_task& task, ListRef ref, uint32_t& offset,
                              std::optional<ListEntrySummary>& summary) {
  summary.reset();
  ListObject list(task, ref);
  const sts_status status = list.open();
  if (failed(status)) return status == sts::rvs::OBJNOTFOUND ? sts::OK : status;
  if (const auto entry = list.entry_at(std::max(offset, ref.head_size()))) {
    summary = ListEntrySummary{entry->tag(), list.count(*entry)};
    offset = entry->end();
  }
  return sts::OK;
}

sts_status mob_read_rel_succs(rur_task& task, oid_t oid, uint32_t offset,
                              OutBuffer<uint8_t>& window, size_t limit, uint32_t& total,
                              oid_t* class_id, rur_located_objects* located) {
  ListObject list(task, mob_relref_make(oid));
  const sot_version* found = located ? located->find(oid) : nullptr;
  if (const sts_status status = found ? list.open_located(*located, *found) : list.open();
      failed(status)) {
    return status;
  }
  if (class_id) *class_id = list.value().word(0);

  ImageWindow image(offset, window, limit);
  // A part in place whose entries are all inline is its own image, as most are.
  if (const auto whole = list.value().in_place(); whole && all_inline(*whole, kPartHeadSize)) {
    image.put(whole->subspan(kPartSectionOffset));
    total = static_cast<uint32_t>(image.position());
    return sts::OK;
  }
  image.put(list.value().view(kPartSectionOffset, kSectionHeadSize));
  for (auto entry = list.first(); entry; entry = list.entry_at(entry->end())) {
    const SuccessorHead expanded{entry->tag(), list.count(*entry)};
    image.put(bytes_of(expanded));
    image.put_ids(list, *entry, expanded.count);
  }
  if (image.position() > std::numeric_limits<uint32_t>::max()) return sts::rvs::FRAGOUTOFRANGE;
  total = static_cast<uint32_t>(image.position());
  return sts::OK;
}

}  // namespace rv
