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

// Each sector then holds what one of the two pages had there. An empty page has its header and
// then only zeros but for its last word, and each page ends in the time of its own header. So
// either the first sector is an empty page's, or the last word is another write's than the
// header, or a sector that the written page uses holds only an empty page's zeros. Two writes may
// carry the same time, so the last sector counts as an empty page's when its last word is all that
// it has.
bool page_may_be_torn(Bytes page, SM_PAGE_ID id) {
  constexpr size_t kWord = sizeof(uint32_t);
  if (page.size() < 2 * kAtomicSector || page.size() % kAtomicSector != 0) return false;
  const auto header = load<PAGE_HEADER>(page);
  if (header.id != id || header.size != page.size()) return false;
  // Either write leaves a header whole, and each page's used bytes begin after its header.
  if (header.used < sizeof(PAGE_HEADER)) return false;
  if (header.is_empty()) return true;
  if (load<uint32_t>(page, page.size() - kWord) != header.time) return true;
  const size_t used = std::min<size_t>(header.used, page.size());
  for (size_t start = kAtomicSector; start < used; start += kAtomicSector) {
    const bool last = start + kAtomicSector == page.size();
    const Bytes zeros = page.subspan(start, kAtomicSector - (last ? kWord : 0));
    if (std::ranges::all_of(zeros, [](uint8_t byte) { return byte == 0; })) return true;
  }
  return false;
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
