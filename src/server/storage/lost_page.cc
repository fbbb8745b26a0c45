#include "server/storage/lost_page.h"

#include <algorithm>

namespace rv {

namespace {

// Undoes the stamp where the page's header shows that it is there: its time in the last word.
bool unstamp(MutableBytes image, SM_PAGE_ID id) {
  const auto header = load<PAGE_HEADER>(image);
  const size_t last_word = image.size() - sizeof(uint32_t);
  if (header.id != id || header.size != image.size() ||
      (header.flags & PAGE_HEADER::kDiskFormat) == 0 ||
      load<uint32_t>(image, last_word) != header.time) {
    return false;
  }
  store(image, last_word, header.saved_word);
  return true;
}

}  // namespace

LostPageSlots read_lost_page(Bytes page, SM_PAGE_ID id) {
  LostPageSlots found;
  if (page.size() < sizeof(PAGE_HEADER)) {
    found.end = LostPageSlots::End::kDamagedHeader;
    return found;
  }
  found.image.assign(page.begin(), page.end());
  const bool unstamped = unstamp(found.image, id);
  page = found.image;
  size_t offset = sizeof(PAGE_HEADER);
  while (offset + sizeof(OBJ_HEADER) <= page.size()) {
    auto slot = load<OBJ_HEADER>(page, offset);
    // A writer may end the page with a slot of no data, whose last word the stamp then holds.
    if (!unstamped && offset + sizeof(OBJ_HEADER) == page.size()) slot.reserved = 0;
    if (!obj_header_is_plausible(slot)) {
      found.end = LostPageSlots::End::kDamagedSlot;
      break;
    }
    if (slot.length() > page.size() - offset - sizeof(OBJ_HEADER)) {
      found.end = LostPageSlots::End::kCutSlot;
      break;
    }
    found.offsets.push_back(static_cast<uint32_t>(offset));
    offset += page_slot_size(slot.length());
  }
  found.stop = static_cast<uint32_t>(std::min(offset, page.size()));
  const auto header = load<PAGE_HEADER>(page);
  found.used = header.used;
  // A page read to its end has no room left for anything more, whatever its header says.
  if (found.whole()) return found;
  if (header.id != id || header.size != page.size()) {
    found.end = LostPageSlots::End::kDamagedHeader;
  } else if (header.used == found.stop) {
    // What stopped the reading is the page's unused rest.
    found.end = LostPageSlots::End::kWhole;
  } else if (header.used < found.stop) {
    // Slots past the used bytes, where a page holds only zeros: the used bytes are damaged.
    found.end = LostPageSlots::End::kUsedElsewhere;
  }
  return found;
}

}  // namespace rv
