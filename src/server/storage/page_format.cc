#include "server/storage/page_format.h"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/status.h"

namespace rv {
namespace {

// A page with this many used bytes is exempt from the stamp check.
constexpr uint16_t kUnstampedUse = 8;

uint32_t& last_word(uint8_t* page) {
  return *reinterpret_cast<uint32_t*>(page + page_header(page).size - sizeof(uint32_t));
}

uint32_t checksum_of(Bytes page) {
  constexpr size_t kBefore = offsetof(PAGE_HEADER, checksum);
  constexpr size_t kAfter = kBefore + sizeof(PAGE_HEADER::checksum);
  return XXH32(page.data() + kAfter, page.size() - kAfter, XXH32(page.data(), kBefore, 0));
}

}  // namespace

uint8_t* page_init(uint8_t* page, SM_PAGE_ID id, uint32_t size) {
  page_header(page) = {.id = id,
                       .size = static_cast<uint16_t>(size),
                       .used = sizeof(PAGE_HEADER),
                       .kind = PAGE_HEADER::kKind};
  return page;
}

uint8_t* page_obj_append(uint8_t* page, oid_t oid, oid_t class_id, uint32_t version,
                         uint32_t sub_version, uint32_t length, SlotFill fill) {
  if (!page_has_room(page, length)) return nullptr;
  PAGE_HEADER& header = page_header(page);
  uint8_t* object = page + header.used + sizeof(OBJ_HEADER);
  obj_header(object) = {oid, class_id, version, sub_version, length, 0};
  const uint32_t data = page_slot_size(length) - sizeof(OBJ_HEADER);
  const uint32_t filled = fill == SlotFill::kByCaller ? length : 0;
  std::memset(object + filled, 0, data - filled);
  header.used += page_slot_size(length);
  return object;
}

uint8_t* page_obj_copy(uint8_t* page, const uint8_t* object) {
  const OBJ_HEADER& source = obj_header(object);
  uint8_t* copy = page_obj_append(page, 0, 0, 0, 0, source.length(), SlotFill::kByCaller);
  if (!copy) return nullptr;
  obj_header(copy) = source;
  std::memcpy(copy, object, source.length());
  return copy;
}

void page_copy_used(uint8_t* copy, const uint8_t* page, uint32_t size) {
  const uint32_t used = std::min<uint32_t>(page_header(page).used, size);
  std::memcpy(copy, page, used);
  std::memset(copy + used, 0, size - used);
}

const uint8_t* page_obj_next(const uint8_t* page, const uint8_t* object) {
  const PAGE_HEADER& header = page_header(page);
  if (header.used > header.size) sts_raise(sts::rur::BADPAGE);

  size_t next = sizeof(PAGE_HEADER);
  if (object) {
    if (object < page + kPageOverhead || object > page + header.used) {
      sts_raise(sts::rur::OBJNOTINPG);
    }
    next = object - page - sizeof(OBJ_HEADER) + page_slot_size(obj_header(object).length());
    if (next == header.used) return nullptr;
  } else if (header.is_empty()) {
    return nullptr;
  }

  const size_t data = next + sizeof(OBJ_HEADER);
  if (data > header.used || data + obj_header(page + data).length() > header.used) {
    sts_raise(sts::rur::BADPAGE);
  }
  return page + data;
}

void page_stamp(uint8_t* page, ltime time) {
  PAGE_HEADER& header = page_header(page);
  header.flags |= PAGE_HEADER::kDiskFormat;
  header.kind = PAGE_HEADER::kKind;
  header.time = time;
  header.saved_word = std::exchange(last_word(page), time);
}

bool page_unstamp(uint8_t* page) {
  PAGE_HEADER& header = page_header(page);
  if ((header.flags & PAGE_HEADER::kDiskFormat) == 0) return true;
  header.flags &= ~PAGE_HEADER::kDiskFormat;
  if (header.used == kUnstampedUse) return true;
  return std::exchange(last_word(page), std::exchange(header.saved_word, 0)) == header.time;
}

void page_seal(uint8_t* page, SM_PAGE_ID id, ltime time) {
  PAGE_HEADER& header = page_header(page);
  header.id = id;
  page_stamp(page, time);
  header.checksum = checksum_of({page, header.size});
}

void SealedPage::seal(const uint8_t* image, uint32_t size, SM_PAGE_ID id, ltime time) {
  constexpr size_t kBefore = offsetof(PAGE_HEADER, checksum);
  constexpr size_t kAfter = kBefore + sizeof(PAGE_HEADER::checksum);
  constexpr uint32_t kWord = sizeof(uint32_t);
  static constexpr std::array<uint8_t, 64 * 1024> kZeros{};

  // As page_copy_used: what lies beyond the used bytes is written as zeros.
  const uint32_t used = std::clamp<uint32_t>(page_header(image).used, sizeof(PAGE_HEADER), size);
  header_ = page_header(image);
  header_.id = id;
  // As page_stamp.
  header_.flags |= PAGE_HEADER::kDiskFormat;
  header_.kind = PAGE_HEADER::kKind;
  header_.time = time;
  // The used part of the last word, the rest of it zero.
  header_.saved_word = 0;
  if (used > size - kWord)
    std::memcpy(&header_.saved_word, image + size - kWord, used - (size - kWord));
  last_word_ = time;

  const uint32_t body_end = std::min(used, size - kWord);
  const Bytes head(reinterpret_cast<const uint8_t*>(&header_), sizeof header_);
  const Bytes body(image + sizeof(PAGE_HEADER), body_end - sizeof(PAGE_HEADER));
  const Bytes zeros(kZeros.data(), size - kWord - body_end);
  const Bytes last(reinterpret_cast<const uint8_t*>(&last_word_), kWord);

  // As checksum_of, over the pieces.
  XXH32_state_t state;
  XXH32_reset(&state, XXH32(head.data(), kBefore, 0));
  XXH32_update(&state, head.data() + kAfter, head.size() - kAfter);
  XXH32_update(&state, body.data(), body.size());
  XXH32_update(&state, zeros.data(), zeros.size());
  XXH32_update(&state, last.data(), last.size());
  header_.checksum = XXH32_digest(&state);

  count_ = 0;
  for (const Bytes piece : {head, body, zeros, last}) {
    if (!piece.empty()) pieces_[count_++] = piece;
  }
}

bool page_is_sound(Bytes page, SM_PAGE_ID id) {
  if (page.size() < sizeof(PAGE_HEADER)) return false;
  const auto header = load<PAGE_HEADER>(page);
  return header.id == id && header.size == page.size() && header.checksum == checksum_of(page);
}

namespace {

bool all_zero(Bytes bytes) {
  return std::ranges::all_of(bytes, [](uint8_t byte) { return byte == 0; });
}

// A sector of zeros, as every sector of an empty page is but for its last word.
bool sector_is_zero(Bytes page, size_t sector) {
  const size_t start = sector * kAtomicSector;
  const bool last = start + kAtomicSector == page.size();
  return all_zero(page.subspan(start, kAtomicSector - (last ? sizeof(uint32_t) : 0)));
}

// Whether the header of the page, with the used bytes or the time that it has in its header
// changed, seals the page: then that field is what went bad.
bool sound_with(Bytes page, SM_PAGE_ID id, size_t field, uint32_t value, size_t width) {
  ByteVector copy(page.begin(), page.end());
  std::memcpy(&copy[field], &value, width);
  return page_is_sound(copy, id);
}

}  // namespace

// A write that did not finish leaves each sector as one of two pages had it: an empty page, which
// has its header and then only zeros but for its time in its last word, and a written page, whose
// slots follow its header up to its used bytes, then zeros, and its own time in its last word. The
// page's first sector holds its header, so the header is whole as one of them made it.
//
// With an empty page's header, that sector is the empty page's. With a written one's, every sector
// that is not all zeros is the written page's too: the slot headers there are what its writer
// made and end within its used bytes, and past those bytes only zeros lie. A sector of zeros may be
// the empty page's, and the slots from there on are not known; some sector must be, since the page
// is not sound, or the last word be the empty page's time with zeros before it. A written page's
// header that seals the page once its used bytes are where its slots end, or its time is the last
// word's, was damaged there, since no write changes a header but whole.
bool page_may_be_torn(Bytes page, SM_PAGE_ID id) {
  constexpr size_t kWord = sizeof(uint32_t);
  if (page.size() < 2 * kAtomicSector || page.size() % kAtomicSector != 0) return false;
  const auto header = load<PAGE_HEADER>(page);
  if (header.id != id || header.size != page.size() ||
      (header.flags & PAGE_HEADER::kDiskFormat) == 0 || header.kind != PAGE_HEADER::kKind) {
    return false;
  }
  if (header.used < sizeof(PAGE_HEADER) || header.used > page.size()) return false;
  if (header.is_empty()) {
    ByteVector empty(page.size(), 0);
    std::memcpy(empty.data(), page.data(), sizeof(PAGE_HEADER));
    std::memcpy(&empty[page.size() - kWord], &header.time, kWord);
    return header.saved_word == 0 &&
           all_zero(page.subspan(sizeof(PAGE_HEADER), kAtomicSector - sizeof(PAGE_HEADER))) &&
           page_is_sound(empty, id);
  }

  const size_t used = header.used;
  const size_t end = page.size() - kWord;
  if (used < end && !all_zero(page.subspan(used, end - used))) return false;
  const uint32_t last_word = load<uint32_t>(page, end);
  const bool last_arrived = last_word == header.time;
  if (!last_arrived && !sector_is_zero(page, page.size() / kAtomicSector - 1)) return false;

  size_t offset = sizeof(PAGE_HEADER);
  while (offset < used) {
    if (offset + sizeof(OBJ_HEADER) > used) return false;
    const size_t first = offset / kAtomicSector;
    const size_t last = (offset + sizeof(OBJ_HEADER) - 1) / kAtomicSector;
    bool known = true;
    for (size_t sector = first; sector <= last; ++sector) known &= !sector_is_zero(page, sector);
    if (!known) break;
    auto slot = load<OBJ_HEADER>(page, offset);
    // The stamp holds the last word of a slot header that ends the page.
    if (offset + sizeof(OBJ_HEADER) == page.size()) slot.reserved = header.saved_word;
    if (!obj_header_is_plausible(slot)) return false;
    offset += page_slot_size(slot.length());
    if (offset > used) return false;
  }
  if (offset < used && sound_with(page, id, offsetof(PAGE_HEADER, used),
                                  static_cast<uint32_t>(offset), sizeof header.used)) {
    return false;
  }
  if (!last_arrived && sound_with(page, id, offsetof(PAGE_HEADER, time), last_word, kWord)) {
    return false;
  }

  bool missing = !last_arrived;
  for (size_t sector = 1; sector * kAtomicSector < used; ++sector) {
    missing |= sector_is_zero(page, sector);
  }
  return missing;
}

PageBuffer page_buf_alloc(size_t bytes) {
  return PageBuffer(
      static_cast<uint8_t*>(std::aligned_alloc(kIoAlignment, align_up(bytes, kIoAlignment))));
}

PageBuffer mem_pages_alloc(size_t count) {
  if (count == 0) return nullptr;
  PageBuffer blocks = page_buf_alloc(count * kIoAlignment);
  if (!blocks) sts_raise(sts::ss::INSFMEM);
  std::memset(blocks.get(), 0, count * kIoAlignment);
  return blocks;
}

}  // namespace rv
