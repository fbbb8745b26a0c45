/*
 * Works out where the parts of a stored tree node lie, and reads or edits them in place. A few
 * offset methods choose between the fixed and the variable layout; the readers, the fullness tests
 * and the editor build on them. The fullness tests tell a caller whether to split, lend or merge.
 * An edit moves bytes while the stored count is still the old one and stores the new count last,
 * since the offsets are computed from the old state.
 */
#include "server/store/trees/node_format.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace rv {
namespace {

constexpr size_t kPreviousOffset = 0;
constexpr size_t kNextOffset = 4;
constexpr size_t kCountOffset = 8;
constexpr size_t kWord = sizeof(uint32_t);
constexpr size_t kNarrowSlot = sizeof(uint16_t);
constexpr size_t kWideSlot = sizeof(uint16_t) + kWord;

}  // namespace

oid_t NodeView::previous() const { return load<oid_t>(bytes_, kPreviousOffset); }
oid_t NodeView::next() const { return load<oid_t>(bytes_, kNextOffset); }
uint32_t NodeView::count() const { return load<uint32_t>(bytes_, kCountOffset); }

size_t NodeView::slot_width() const { return format_->has_links ? kWideSlot : kNarrowSlot; }

// Slots are counted down from the region's end, so a higher slot has a lower address. With a
// region of 100 and slots of 2 bytes, slot 0 is at 12 + 100 - 2 = 110 and slot 1 at 108.
size_t NodeView::slot_offset(uint32_t slot) const {
  return kNodeHeadSize + format_->region - slot_width() * (size_t{slot} + 1);
}

// `index` may be count() in both layouts: the extra slot of a variable node holds the end of its
// entries, so the last entry too can be measured against a next one.
size_t NodeView::entry_offset(uint32_t index) const {
  if (format_->is_variable()) return kNodeHeadSize + load<uint16_t>(bytes_, slot_offset(index));
  return kNodeHeadSize + size_t{index} * format_->stride;
}

size_t NodeView::link_offset(uint32_t link) const {
  if (format_->is_variable()) return slot_offset(link) + kNarrowSlot;
  // After the link count; a leaf stores no link 0.
  return format_->link_offset + kWord * (size_t{link} + (is_leaf() ? 0 : 1));
}

size_t NodeView::free_space() const { return slot_offset(count()) - entry_offset(count()); }

Bytes NodeView::key(uint32_t index) const {
  const size_t begin = entry_offset(index);
  return slice(
      bytes_, begin,
      format_->is_variable() ? entry_offset(index + 1) - begin - kWord : format_->key_length);
}

uint32_t NodeView::value(uint32_t index) const {
  // The value is the last word before the next entry, however long the key is. In a bag that word
  // is the whole entry.
  return load<uint32_t>(bytes_, entry_offset(index + 1) - kWord);
}

void NodeView::copy_values(uint32_t first, std::span<uint32_t> out) const {
  if (out.empty()) return;
  // Entries of one word, as a bag's, lie side by side: the values are one run of words.
  if (format_->stride == kWord) {
    const Bytes run = slice(bytes_, entry_offset(first), out.size() * kWord);
    std::memcpy(out.data(), run.data(), run.size());
    return;
  }
  for (size_t i = 0; i < out.size(); ++i) out[i] = value(first + static_cast<uint32_t>(i));
}

oid_t NodeView::child(uint32_t index) const { return load<oid_t>(bytes_, link_offset(index)); }

std::vector<oid_t> NodeView::children() const {
  std::vector<oid_t> ids;
  for (uint32_t i = 0; !is_leaf() && i <= count(); ++i) ids.push_back(child(i));
  return ids;
}

NodeEntry NodeView::entry(uint32_t index) const {
  return {key(index), value(index), format_->has_links ? child(index + 1) : 0};
}

uint32_t NodeView::population() const {
  return count() + (is_leaf() || format_->is_variable() ? 0 : 1);
}

bool NodeView::is_full() const {
  if (format_->is_variable()) return free_space() < kLargestEntrySpace;
  return population() >= format_->capacity;
}

bool NodeView::is_sparse() const {
  if (format_->is_variable()) return free_space() > 2 * format_->region / 3;
  return population() < format_->capacity / 3;
}

bool NodeView::can_lend() const {
  if (format_->is_variable()) return free_space() <= format_->merge_threshold && count() > 1;
  return population() > format_->capacity / 2;
}

bool NodeView::can_absorb(const NodeView& right, Bytes separator) const {
  // Counting links already makes room for the separator: inner nodes of 4 and 3 links merge into
  // one of 7, whose 6 entries are the 3 and 2 they had and the separator.
  if (!format_->is_variable()) return population() + right.population() <= format_->capacity;
  const size_t separator_space = is_leaf() ? 0 : separator.size() + kWord + slot_width();
  const size_t entries_space =
      right.entry_offset(right.count()) - kNodeHeadSize + right.count() * slot_width();
  return entries_space + separator_space <= free_space();
}

uint32_t NodeView::split_point() const {
  // A leaf of 10 entries splits at 5. An inner node of 10 links has 9 entries and splits at 4:
  // entry 4 moves up and leaves 5 links on either side.
  if (!format_->is_variable()) return population() / 2 - (is_leaf() ? 0 : 1);
  // The entry that lies across the middle of the bytes in use.
  const auto space_before = [this](uint32_t index) {
    return entry_offset(index) - kNodeHeadSize + index * slot_width();
  };
  const size_t half = space_before(count()) / 2;
  // Starting at 1 and stopping at the last entry leaves something on both sides of a node of two
  // entries or more. Entries of 10, 50, 10 and 10 bytes with 2-byte slots take 88 bytes, so half
  // is 44; entry 1 covers 12 to 64, and the split is there.
  uint32_t point = 1;
  while (point + 1 < count() && space_before(point + 1) <= half) ++point;
  return point;
}

void NodeEditor::clear() {
  std::ranges::fill(writable_, 0);
  set_count(0);
}

void NodeEditor::set_previous(oid_t leaf) { store(writable_, kPreviousOffset, leaf); }
void NodeEditor::set_next(oid_t leaf) { store(writable_, kNextOffset, leaf); }
void NodeEditor::set_first_child(oid_t child) { store(writable_, link_offset(0), child); }

void NodeEditor::set_count(uint32_t new_count) {
  // Stored before the link count, because population() reads it back from the node.
  store(writable_, kCountOffset, new_count);
  if (format().has_links && !format().is_variable()) {
    store(writable_, format().link_offset, population());
  }
}

void NodeEditor::shift(size_t begin, size_t end, ptrdiff_t distance) {
  store_bytes(writable_, begin + static_cast<size_t>(distance),
              slice(writable_, begin, end - begin));
}

void NodeEditor::grow_offsets(uint32_t first_slot, uint32_t last_slot, ptrdiff_t distance) {
  for (uint32_t slot = first_slot; slot <= last_slot; ++slot) {
    const size_t at = slot_offset(slot);
    store(writable_, at, static_cast<uint16_t>(load<uint16_t>(writable_, at) + distance));
  }
}

void NodeEditor::insert(uint32_t index, const NodeEntry& entry) {
  const bool variable = format().is_variable();
  const uint32_t old_count = count();
  const size_t size = variable ? entry.key.size() + kWord : format().stride;
  assert(variable ? size + slot_width() <= free_space() : !is_full());

  const size_t at = entry_offset(index);
  shift(at, entry_offset(old_count), static_cast<ptrdiff_t>(size));
  store_bytes(writable_, at, entry.key);
  // In a bag this writes over the key just stored, with the same id.
  store(writable_, at + size - kWord, entry.value);

  if (variable) {
    // Slots `index` to `old_count` are copied one place down. Slot `index` keeps its bytes, which
    // are right for the new entry's start and the link before it. Offsets 0, 10, 20 with 8 bytes
    // inserted at entry 1 become 0, 10, 10, 20 and then, with slots 2 and 3 grown by 8, 0, 10, 18,
    // 28.
    shift(slot_offset(old_count), slot_offset(index) + slot_width(),
          -static_cast<ptrdiff_t>(slot_width()));
    grow_offsets(index + 1, old_count + 1, static_cast<ptrdiff_t>(size));
  } else if (format().has_links) {
    shift(link_offset(index + 1), link_offset(old_count + 1), kWord);
  }
  if (format().has_links) store(writable_, link_offset(index + 1), entry.link);
  set_count(old_count + 1);
}

void NodeEditor::append_from(const NodeView& source, uint32_t first) {
  for (uint32_t i = first; i < source.count(); ++i) append(source.entry(i));
}

void NodeEditor::erase(uint32_t index) {
  const uint32_t old_count = count();
  const size_t end = entry_offset(index + 1);
  const auto size = static_cast<ptrdiff_t>(end - entry_offset(index));
  shift(end, entry_offset(old_count), -size);

  if (format().is_variable()) {
    // Slot `index + 1` is overwritten, and with it the erased entry's link. Slot `index` stays:
    // its offset is now where the following entry starts.
    shift(slot_offset(old_count), slot_offset(index + 1), static_cast<ptrdiff_t>(slot_width()));
    grow_offsets(index + 1, old_count - 1, -size);
  } else if (format().has_links) {
    shift(link_offset(index + 2), link_offset(old_count + 1), -static_cast<ptrdiff_t>(kWord));
  }
  set_count(old_count - 1);
}

}  // namespace rv
