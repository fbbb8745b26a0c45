/*
 * Keeps an object's attribute values in one flat vector, which lookups scan from the front, and
 * converts that vector from and to an attribute section. Decode reads the section entry by entry,
 * either straight into an empty table or into a second vector that replaces the old one at the
 * end. Encode and RecordSize walk the entries and skip absent values, so the two agree on what
 * gets written.
 */
#include "client/objects/values/attribute_table.h"

#include <algorithm>

#include "client/objects/session/record_stream.h"
#include "rpc/records/mob_image.h"

namespace rv {
namespace {

const RvAttributeEntry kEmptyEntry;

}  // namespace

RvAttributeTable::RvAttributeTable(Ids attributes, std::pmr::memory_resource* memory)
    : entries_(memory) {
  entries_.reserve(attributes.size());
  for (const oid_t attribute : attributes) entries_.push_back({.attribute = attribute});
}

const RvAttributeEntry& RvAttributeTable::empty_entry() { return kEmptyEntry; }

const RvAttributeEntry& RvAttributeTable::FindEntry(oid_t attribute) const {
  for (const RvAttributeEntry& entry : entries_) {
    if (entry.attribute == attribute) return entry;
  }
  return kEmptyEntry;
}

RvAttributeEntry& RvAttributeTable::FindOrAddEntry(oid_t attribute) {
  for (RvAttributeEntry& entry : entries_) {
    if (entry.attribute == attribute) return entry;
  }
  return entries_.emplace_back(RvAttributeEntry{.attribute = attribute});
}

sts_status RvAttributeTable::Decode(RvsStream& server, Bytes section) {
  // A load decodes into an empty table, which a failure leaves empty; any other table keeps its
  // entries until the section has been read whole.
  std::pmr::vector<RvAttributeEntry> replacement(entries_.get_allocator());
  const bool in_place = entries_.empty();
  std::pmr::vector<RvAttributeEntry>& entries = in_place ? entries_ : replacement;
  const auto fail = [&](sts_status status) {
    if (in_place) entries_.clear();
    return status;
  };
  // Without a whole head there is no count to load. The quotient is an upper bound, since each
  // entry takes at least its own head.
  if (section.size() >= kSectionHeadSize) {
    // The count is only believed as far as there are bytes for it.
    entries.reserve(std::min<size_t>(load<uint32_t>(section, kSectionCountOffset),
                                     section.size() / AttributeHead::kSize));
  }
  AttributeSectionReader reader(section);
  while (const std::optional<AttributeEntry> stored = reader.next()) {
    RvAttributeEntry& entry = entries.emplace_back();
    entry.attribute = stored->head.attribute;
    if (const sts_status status = entry.value.Get(server, *stored); failed(status)) {
      return fail(status);
    }
  }
  // The loop above ends after the last entry and also at damage; complete() tells the two apart.
  // An empty section skips the test and leaves the table without entries.
  if (!section.empty() && !reader.complete()) {
    return fail(server.Fail(sts::INTERNALERROR, "Damaged attribute section"));
  }
  // Both vectors use the same memory resource, so this takes over the buffer instead of moving the
  // entries one by one.
  if (!in_place) entries_ = std::move(replacement);
  return sts::SUCCESS;
}

void RvAttributeTable::Encode(ByteVector& section) const {
  const auto is_written = [](const RvAttributeEntry& entry) { return !entry.value.is_absent(); };
  // The count stands in front of the entries, so it is taken first, with the same test as the loop
  // below. An entry's state plays no part in it.
  const auto count = static_cast<uint32_t>(std::ranges::count_if(entries_, is_written));
  append_words(section, {kAttributeTag, count});
  for (const RvAttributeEntry& entry : entries_) {
    if (is_written(entry)) entry.value.Put(entry.attribute, section);
  }
}

uint64_t RvAttributeTable::RecordSize() const {
  uint64_t size = 0;
  for (const RvAttributeEntry& entry : entries_) {
    if (!entry.value.is_absent()) size += AttributeHead::kSize + entry.value.GetStoredSize();
  }
  return size;
}

}  // namespace rv
