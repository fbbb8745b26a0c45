// The stored form of a page and of the object slots in it, shared by the server, backup and the
// datafile analyzer.
//
// A "page" here is the address of a page image, aligned to 8 bytes. An "object" is the address of
// a slot's data; its header lies just before.

#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "server/storage/object_space.h"

namespace rv {

// The datafile's number in bits 26 to 30, the page's number below. 0 names no page.
using SM_PAGE_ID = uint32_t;

inline constexpr uint32_t kPageNumberBits = 26;
inline constexpr uint32_t kMaxSiloPages = 1u << kPageNumberBits;
inline constexpr uint32_t kMaxSilos = 31;

constexpr SM_PAGE_ID page_id_make(uint32_t file, uint32_t page) {
  return file << kPageNumberBits | page;
}
constexpr uint32_t page_id_file(SM_PAGE_ID id) { return id >> kPageNumberBits & kMaxSilos; }
constexpr uint32_t page_id_number(SM_PAGE_ID id) { return id & (kMaxSiloPages - 1); }

// Starts every page but page 0 of a datafile.
struct PAGE_HEADER {
  static constexpr uint16_t kMoved = 0x01;
  static constexpr uint16_t kVcPriority = 0x02;
  static constexpr uint16_t kCheckpointed = 0x04;  // holds the only version of each of its objects
  static constexpr uint16_t kDiskFormat = 0x08;    // stamped
  static constexpr uint16_t kHighWater = 0x10;
  static constexpr uint16_t kDefer = 0x20;
  static constexpr uint16_t kVc = 0x40;  // held nothing to collect when it was written
  static constexpr uint8_t kKind = 5;

  SM_PAGE_ID id;
  uint16_t size;
  uint16_t used;  // the offset of the next slot
  ltime time;     // the clock when the page was written
  uint16_t flags;
  uint8_t kind;
  uint8_t reserved;
  uint32_t checksum;    // XXH32 of the rest of the stamped page
  uint32_t saved_word;  // while stamped: what belongs in the page's last four bytes

  bool is_empty() const { return used <= sizeof(PAGE_HEADER); }
};
static_assert(sizeof(PAGE_HEADER) == 24);

// Precedes every object in a page.
struct OBJ_HEADER {
  static constexpr uint32_t kSequenceMask = (1u << 28) - 1;
  static constexpr uint32_t kStampedBit = 1u << 29;
  static constexpr uint32_t kLengthMask = (1u << 30) - 1;
  static constexpr uint32_t kLargeValueBit = 1u << 30;
  static constexpr uint32_t kDeletionBit = 1u << 31;

  oid_t oid;
  oid_t class_id;
  uint32_t version;      // the writer's tid, or its commit time once stamped; 0: not a version
  uint32_t sub_version;  // the writer's count of writes, and kStampedBit
  uint32_t size;         // length and flags
  uint32_t reserved;

  uint32_t length() const { return size & kLengthMask; }
  uint32_t sequence() const { return sub_version & kSequenceMask; }
  bool is_stamped() const { return (sub_version & kStampedBit) != 0; }
  bool is_large_value() const { return (size & kLargeValueBit) != 0; }
  bool is_deletion() const { return (size & kDeletionBit) != 0; }
};
static_assert(sizeof(OBJ_HEADER) == 24);

namespace slot_kinds {
// The classes below the first user class that the server writes slots of. The layers above own
// their names; storage only has to know them all.
inline constexpr std::array<oid_t, 28> kWritten = {
    slot_class::kTransaction,
    slot_class::kValueFragment,
    slot_class::kValueNode,
    8,  // an index's header
    slot_class::kBtreeNode,
    slot_class::kBtreeLeaf,
    slot_class::kDeleted,
    13,  // a snapshot time
    14,  // the snapshot times' mutex
    15,  // a user
    slot_class::kBtreeLinkedLeaf,
    17,  // a system dictionary's header
    slot_class::kVsBtreeNode,
    slot_class::kVsBtreeLeaf,
    slot_class::kVsIndexLeaf,
    slot_class::kSortedListNode,
    slot_class::kSortedListLeaf,
    24,  // a dictionary's header
    25,  // the header of an index of strings
    slot_class::kAllocationMap,
    111,  // an object of the base surface's default class
    113,  // a dictionary's arity
    125,  // a bag, which holds the root of its tree
    slot_class::kManagedObject,
    165,  // a successor list kept apart, or a value list of entry points
    slot_class::kRelationshipPart,
    169,  // a stored plan
    slot_class::kAttributeValue,
};
inline constexpr oid_t kClassObject = 0;
inline constexpr oid_t kFirstUserClass = 4097;

// The ids of class objects: the object manager's internal classes, and those of the base, operator
// and object-storage surfaces, which take every second id of their ranges.
constexpr bool is_class_object_id(oid_t oid) {
  constexpr oid_t kLastManagerClass = 25;
  constexpr std::array<std::pair<oid_t, oid_t>, 3> kSurfaceClasses = {
      {{111, 127}, {141, 145}, {161, 181}}};
  if (oid >= 2 && oid <= kLastManagerClass) return true;
  return std::ranges::any_of(kSurfaceClasses, [&](const auto& range) {
    return oid >= range.first && oid <= range.second && (oid - range.first) % 2 == 0;
  });
}
}  // namespace slot_kinds

// Whether a slot's header can be one that a writer made: the reserved word and the unused bits of
// the sub-version are zero, the class is one that the server writes slots of (an object of a user
// class included), only a class object has class 0 and only an allocation map has no id. A page
// that fails its check may have a damaged header among its slots, and nothing from there on is
// known.
constexpr bool obj_header_is_plausible(const OBJ_HEADER& header) {
  const oid_t kind = header.class_id;
  const bool known_class =
      kind == slot_kinds::kClassObject
          ? slot_kinds::is_class_object_id(header.oid)
          : kind >= slot_kinds::kFirstUserClass ||
                std::ranges::find(slot_kinds::kWritten, kind) != slot_kinds::kWritten.end();
  return (header.oid != 0 || kind == slot_class::kAllocationMap) && header.reserved == 0 &&
         known_class &&
         (header.sub_version & ~(OBJ_HEADER::kSequenceMask | OBJ_HEADER::kStampedBit)) == 0;
}

// The data of an allocation map slot, followed by one byte of flags for each page it maps.
struct SM_PSMAP {
  static constexpr uint8_t kFree = 0x01;
  static constexpr uint8_t kFreeing = 0x02;
  static constexpr uint8_t kDefer = 0x04;
  static constexpr uint8_t kVc = 0x08;
  static constexpr uint8_t kCheckpoint1 = 0x10;
  static constexpr uint8_t kCheckpoint2 = 0x20;
  static constexpr uint8_t kInCheckpoint = 0x40;
  static constexpr uint8_t kInTransaction = 0x80;

  SM_PAGE_ID first_page;
  uint32_t entries;
  uint32_t checkpoint;
  uint32_t reserved;
};
static_assert(sizeof(SM_PSMAP) == 16);

// What a page has less than its size for the data of a single object.
inline constexpr uint32_t kPageOverhead = sizeof(PAGE_HEADER) + sizeof(OBJ_HEADER);

constexpr uint32_t page_slot_size(uint32_t length) {
  return align_up(length + static_cast<uint32_t>(sizeof(OBJ_HEADER)), 8);
}

inline PAGE_HEADER& page_header(uint8_t* page) { return *reinterpret_cast<PAGE_HEADER*>(page); }
inline const PAGE_HEADER& page_header(const uint8_t* page) {
  return *reinterpret_cast<const PAGE_HEADER*>(page);
}
inline OBJ_HEADER& obj_header(uint8_t* object) {
  return *reinterpret_cast<OBJ_HEADER*>(object - sizeof(OBJ_HEADER));
}
inline const OBJ_HEADER& obj_header(const uint8_t* object) {
  return *reinterpret_cast<const OBJ_HEADER*>(object - sizeof(OBJ_HEADER));
}
inline MutableBytes obj_data(uint8_t* object) { return {object, obj_header(object).length()}; }
inline Bytes obj_data(const uint8_t* object) { return {object, obj_header(object).length()}; }

inline bool page_has_room(const uint8_t* page, uint32_t length) {
  const PAGE_HEADER& header = page_header(page);
  return length <= header.size && header.used + page_slot_size(length) <= header.size;
}

// Makes the page empty. Only its header is written: what lies beyond the used bytes is left as it
// was, and written as zeros (page_copy_used).
uint8_t* page_init(uint8_t* page, SM_PAGE_ID id, uint32_t size);

// Who gives an appended slot its data.
enum class SlotFill {
  kZeros,     // it starts zeroed
  kByCaller,  // every byte of it, so only the padding after it is zeroed
};

// Appends a slot and returns its data; null when it does not fit.
uint8_t* page_obj_append(uint8_t* page, oid_t oid, oid_t class_id, uint32_t version,
                         uint32_t sub_version, uint32_t length, SlotFill fill = SlotFill::kZeros);

// Appends a copy of the object, header and data; null when it does not fit.
uint8_t* page_obj_copy(uint8_t* page, const uint8_t* object);

// Copies the page's used bytes and zeros the rest, which a page in memory need not hold.
void page_copy_used(uint8_t* copy, const uint8_t* page, uint32_t size);

// The object after `object`, or the first one for null; null at the end. Raises RUR-F-OBJNOTINPG
// for an object outside the page and RUR-F-BADPAGE for a slot that ends past the used bytes.
const uint8_t* page_obj_next(const uint8_t* page, const uint8_t* object);

// The objects of a page, for a range-based loop.
class PageObjects {
 public:
  struct Iterator {
    const uint8_t* page;
    const uint8_t* object;

    const uint8_t* operator*() const { return object; }
    void operator++() { object = page_obj_next(page, object); }
    bool operator==(const Iterator&) const = default;
  };

  explicit PageObjects(const uint8_t* page) : page_(page) {}
  Iterator begin() const { return {page_, page_obj_next(page_, nullptr)}; }
  Iterator end() const { return {page_, nullptr}; }

 private:
  const uint8_t* page_;
};

// Puts the time in the header and in the page's last word, where a torn write may show.
void page_stamp(uint8_t* page, ltime time);

// Undoes page_stamp; false when the two times differ. The header's size must be trustworthy.
bool page_unstamp(uint8_t* page);

// Turns an image into the form in which it is written as page `id`: stamped and checksummed.
void page_seal(uint8_t* page, SM_PAGE_ID id, ltime time);

// Whether these bytes, as read from a file, are all that page_seal made for page `id`.
bool page_is_sound(Bytes page, SM_PAGE_ID id);

// The sectors that a device writes whole, or not at all.
inline constexpr size_t kAtomicSector = 512;

// Whether a page that is not sound can be what a torn write left: a write of page `id` onto an
// empty page, or of an empty page onto it, of which only some sectors arrived. A page that no such
// write explains has been damaged otherwise.
bool page_may_be_torn(Bytes page, SM_PAGE_ID id);

// What page_copy_used and then page_seal would make of an image, without copying it: the sealed
// header, the image's other used bytes, zeros and the stamped last word, in that order. The image
// has to stay as it is while the pieces are in use.
class SealedPage {
 public:
  SealedPage() = default;
  SealedPage(const SealedPage&) = delete;
  SealedPage& operator=(const SealedPage&) = delete;

  void seal(const uint8_t* image, uint32_t size, SM_PAGE_ID id, ltime time);
  std::span<const Bytes> pieces() const { return {pieces_.data(), count_}; }

 private:
  PAGE_HEADER header_{};
  uint32_t last_word_ = 0;
  std::array<Bytes, 4> pieces_;
  size_t count_ = 0;
};

// Memory that direct I/O accepts.
inline constexpr size_t kIoAlignment = 4096;
struct FreePageBuffer {
  void operator()(uint8_t* memory) const { std::free(memory); }
};
using PageBuffer = std::unique_ptr<uint8_t[], FreePageBuffer>;

// Uninitialised; null when memory is short.
PageBuffer page_buf_alloc(size_t bytes);

// `count` zeroed blocks of 4096 bytes; null for 0. Raises SS-F-INSFMEM.
PageBuffer mem_pages_alloc(size_t count);

}  // namespace rv
