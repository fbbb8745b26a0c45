#include "server/storage/page_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <string>

#include "support/raised.h"

namespace rv {
namespace {

using test::raised;

constexpr uint32_t kSize = 4096;

class Page : public testing::Test {
 protected:
  Page() { page_init(page, 0, kSize); }

  uint8_t* append(uint32_t length) { return page_obj_append(page, 1, 2, 3, 4, length); }
  sts_status walk() {
    return raised([&] {
      for ([[maybe_unused]] const uint8_t* object : PageObjects(page)) {
      }
    });
  }

  ByteVector bytes = ByteVector(kSize, 0x5A);
  uint8_t* const page = bytes.data();
};

TEST_F(Page, SlotsArePackedOnMultiplesOfEight) {
  EXPECT_EQ(page_obj_next(page, nullptr), nullptr);
  EXPECT_EQ(append(kSize - 47), nullptr);
  EXPECT_EQ(append(0xFFFFFFF0), nullptr);
  for (const uint32_t length : {0, 1, 8, 9, 3920}) append(length);
  EXPECT_EQ(page_header(page).used, kSize);
  EXPECT_EQ(append(0), nullptr);

  std::vector<ptrdiff_t> offsets;
  for (const uint8_t* object : PageObjects(page)) offsets.push_back(object - page);
  EXPECT_EQ(offsets, (std::vector<ptrdiff_t>{48, 72, 104, 136, 176}));
}

// A frame keeps what its last page left there; what is written must not show it.
TEST_F(Page, WhatIsWrittenDependsOnlyOnTheSlots) {
  ByteVector clean(kSize, 0);
  std::ranges::fill(bytes, 0xA5);
  const auto fill_in = [](uint8_t* page) {
    page_init(page, 0, kSize);
    std::memset(page_obj_append(page, 1, 2, 3, 4, 13), 0x11, 5);  // the rest stays zero
    std::memset(page_obj_append(page, 1, 2, 3, 4, 21, SlotFill::kByCaller), 0x22, 21);
    page_obj_copy(page, page_obj_next(page, nullptr));
  };
  fill_in(page);
  fill_in(clean.data());
  ByteVector written(kSize, 0xEE);
  page_copy_used(written.data(), page, kSize);
  EXPECT_EQ(written, clean);
  EXPECT_EQ(std::ranges::count(std::span(written).subspan(page_header(page).used), 0),
            kSize - page_header(page).used);
}

// The pieces are what copying the image and sealing the copy writes, and the image stays as it is.
TEST_F(Page, APageSealedInPiecesIsThePageSealedWhole) {
  std::ranges::fill(bytes, 0xA5);
  page_init(page, 0, kSize);
  // The last slot fills the page to its last word.
  for (const uint32_t wanted : {0U, 40U, 100U, 0xFFFFU}) {
    const uint32_t length = std::min<uint32_t>(
        wanted, kSize - kPageOverhead - (page_header(page).used - sizeof(PAGE_HEADER)));
    std::memset(page_obj_append(page, 1, 2, 3, 4, length), 0x3C, length);
    const ByteVector image = bytes;
    for (const ltime time : {1U, 0xDEADBEEFU}) {
      ByteVector whole(kSize, 0xEE);
      page_copy_used(whole.data(), page, kSize);
      page_seal(whole.data(), page_id_make(3, 9), time);

      SealedPage sealed;
      sealed.seal(page, kSize, page_id_make(3, 9), time);
      ByteVector pieces;
      for (const Bytes piece : sealed.pieces())
        pieces.insert(pieces.end(), piece.begin(), piece.end());
      EXPECT_EQ(pieces, whole) << "used " << page_header(page).used << ", time " << time;
      EXPECT_TRUE(page_is_sound(pieces, page_id_make(3, 9)));
      EXPECT_EQ(bytes, image);
    }
  }
  EXPECT_EQ(page_header(page).used, kSize);
}

// The same at every page size that a database may have, after each slot up to one that ends at the
// page's very end, whatever the frame held before and whatever flags the header carries.
TEST(SealedPages, AreThePagesSealedWholeAtEverySizeAndFill) {
  const char* seed = std::getenv("RAVONEL_TEST_SEED");
  std::mt19937 random(seed ? std::stoul(seed) : 1);
  for (uint32_t kb = 1; kb <= 60; kb += kb < 8 ? 1 : 13) {
    const uint32_t size = kb * 1024;
    SCOPED_TRACE("page size " + std::to_string(size));
    ByteVector frame(size);
    std::ranges::generate(frame, [&] { return static_cast<uint8_t>(random()); });
    uint8_t* const page = page_init(frame.data(), 0, size);
    page_header(page).flags = PAGE_HEADER::kMoved | PAGE_HEADER::kVc;
    page_header(page).reserved = 0x5C;
    for (;;) {
      const SM_PAGE_ID id = page_id_make(random() % kMaxSilos + 1, random() % kMaxSiloPages);
      const auto time = static_cast<ltime>(random());
      ByteVector whole(size, 0xEE);
      page_copy_used(whole.data(), page, size);
      page_seal(whole.data(), id, time);
      const ByteVector image = frame;
      SealedPage sealed;
      sealed.seal(page, size, id, time);
      ByteVector pieces;
      for (const Bytes piece : sealed.pieces()) {
        EXPECT_FALSE(piece.empty());
        pieces.insert(pieces.end(), piece.begin(), piece.end());
      }
      ASSERT_TRUE(pieces == whole) << "used " << page_header(page).used;
      ASSERT_TRUE(frame == image);

      const uint32_t room = size - page_header(page).used;
      if (room == 0) break;
      // What a slot leaves has to take another, down to none.
      uint32_t length = random() % 3 == 0 ? random() % 64 : random() % (room / 2);
      if (page_slot_size(length) + sizeof(OBJ_HEADER) > room) {
        length = room - static_cast<uint32_t>(sizeof(OBJ_HEADER));
      }
      uint8_t* object = page_obj_append(page, 1, 2, 3, 4, length, SlotFill::kByCaller);
      ASSERT_NE(object, nullptr);
      std::generate_n(object, length, [&] { return static_cast<uint8_t>(random()); });
    }
  }
}

TEST_F(Page, AWalkNeverLeavesTheUsedBytes) {
  uint8_t* first = append(8);
  uint8_t* second = append(8);
  EXPECT_EQ(raised([&] { page_obj_next(page, page + 1000); }), sts::rur::OBJNOTINPG);
  for (uint8_t* object : {first, second}) {
    obj_header(object).size = OBJ_HEADER::kLengthMask;
    EXPECT_EQ(walk(), sts::rur::BADPAGE);
    obj_header(object).size = 8 | OBJ_HEADER::kDeletionBit;
    EXPECT_EQ(walk(), sts::OK);
  }
  page_header(page).used = kSize + 8;
  EXPECT_EQ(walk(), sts::rur::BADPAGE);
}

TEST_F(Page, AStampBorrowsTheLastWord) {
  page_header(page).time = 7;
  const ByteVector original = bytes;
  for (const bool torn : {false, true}) {
    page_stamp(page, 7);
    EXPECT_EQ(load<uint32_t>(bytes, kSize - 4), 7u);
    bytes.back() ^= torn;
    EXPECT_EQ(page_unstamp(page), !torn);
    EXPECT_EQ(bytes, original);
  }
}

TEST_F(Page, ASealShowsAnyChangeAndAnyOtherPlace) {
  const SM_PAGE_ID id = page_id_make(31, 5);
  page_seal(page, id, 7);
  EXPECT_TRUE(page_is_sound(bytes, id));
  EXPECT_FALSE(page_is_sound(bytes, page_id_make(1, 5)));
  for (uint8_t& byte : bytes) {
    byte ^= 0x10;
    ASSERT_FALSE(page_is_sound(bytes, id)) << &byte - page;
    byte ^= 0x10;
  }
  EXPECT_FALSE(page_is_sound(ByteVector(kSize), id));
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

constexpr uint32_t kTornPageSize = 4 * kAtomicSector;
constexpr SM_PAGE_ID kTornId = 0x4000007;

// A page as a writer makes it, sealed at `time`: slots of user objects, of 200 bytes but the last,
// that end at `end`; the last is empty where only its header fits.
ByteVector written_page(uint32_t end, ltime time) {
  ByteVector bytes(kTornPageSize);
  uint8_t* page = page_init(bytes.data(), kTornId, kTornPageSize);
  for (oid_t oid = 0x1001; page_header(page).used < end; ++oid) {
    const uint32_t room = end - page_header(page).used;
    const uint32_t length = (room < 200 + sizeof(OBJ_HEADER) ? room : 200) - sizeof(OBJ_HEADER);
    std::memset(page_obj_append(page, oid, 0x1085, 3, 4, length), 0x61, length);
  }
  EXPECT_EQ(page_header(page).used, end);
  page_seal(page, kTornId, time);
  return bytes;
}

// Every mixture of sectors from an empty page and a written one, in either direction and also when
// both writes had the same time, is taken for a torn write; a byte gone bad in the written one,
// where the page is in use, is not.
TEST(TornPages, AreWhatAWriteOfSomeSectorsLeaves) {
  constexpr uint32_t kPageSize = kTornPageSize;
  constexpr SM_PAGE_ID kId = kTornId;
  for (const auto& [end, empty_time] : {std::pair{128u, 5u},
                                        {728u, 5u},
                                        {1024u, 5u},
                                        {1528u, 5u},
                                        {kPageSize - 8, 5u},
                                        {kPageSize, 5u},
                                        {728u, 9u},
                                        {kPageSize, 9u}}) {
    SCOPED_TRACE(testing::Message() << "slots to " << end << ", times " << empty_time << " and 9");
    ByteVector empty(kPageSize);
    page_seal(page_init(empty.data(), kId, kPageSize), kId, empty_time);
    const ByteVector full = written_page(end, 9);

    for (uint32_t mask = 1; mask + 1 < 1u << 4; ++mask) {
      ByteVector torn = empty;
      for (uint32_t sector = 0; sector < 4; ++sector) {
        if ((mask >> sector & 1) == 0) continue;
        std::memcpy(&torn[sector * kAtomicSector], &full[sector * kAtomicSector], kAtomicSector);
      }
      if (page_is_sound(torn, kId)) continue;  // the sectors that differ all arrived, or none
      EXPECT_TRUE(page_may_be_torn(torn, kId)) << "sectors " << mask;
    }
    for (const size_t offset : {size_t{100}, size_t{24} + end / 2}) {
      ByteVector damaged = full;
      damaged[offset] ^= 0x10;
      EXPECT_FALSE(page_may_be_torn(damaged, kId)) << offset;
    }
    EXPECT_FALSE(page_may_be_torn(full, kId + 1));
    // No write leaves a header whose used bytes end inside it.
    ByteVector no_used = full;
    std::memset(&no_used[offsetof(PAGE_HEADER, used)], 0, sizeof(uint16_t));
    EXPECT_FALSE(page_may_be_torn(no_used, kId));
  }
}

// A torn write changes whole sectors and leaves the header as one of the two writes made it. A
// page that has its slots and a header that counts more bytes than they take (wherever they end),
// another time than its last word, or a last sector that holds data beside another write's time,
// was damaged otherwise: however much of it is zeros, it is no torn write.
TEST(TornPages, AreNeverAPageWhoseHeaderWasDamaged) {
  constexpr size_t kUsed = offsetof(PAGE_HEADER, used);
  constexpr size_t kTime = offsetof(PAGE_HEADER, time);
  struct Case {
    const char* what;
    uint32_t end;  // of the slots
    void (*damage)(ByteVector&);
  };
  const Case cases[] = {
      {"used bytes raised within a sector", 152, [](ByteVector& page) { page[kUsed] += 64; }},
      {"used bytes raised past sectors of zeros", 152,
       [](ByteVector& page) { page[kUsed + 1] = 5; }},
      {"used bytes raised from the end of a sector", 2 * kAtomicSector,
       [](ByteVector& page) { page[kUsed + 1] = 6; }},
      {"used bytes raised to the page's end", 2 * kAtomicSector,
       [](ByteVector& page) { page[kUsed + 1] = 8; }},
      {"used bytes past the page", 704, [](ByteVector& page) { page[kUsed + 1] = 9; }},
      {"used bytes below the header", 704,
       [](ByteVector& page) {
         page[kUsed] = 8;
         page[kUsed + 1] = 0;
       }},
      {"used bytes of an empty page", 704,
       [](ByteVector& page) {
         page[kUsed] = sizeof(PAGE_HEADER);
         page[kUsed + 1] = 0;
       }},
      {"another time in the header", 704, [](ByteVector& page) { page[kTime] ^= 0x10; }},
      {"another time in the header of a full page", kTornPageSize,
       [](ByteVector& page) { page[kTime] ^= 0x10; }},
      {"another last word of a full page", kTornPageSize,
       [](ByteVector& page) { page[kTornPageSize - 2] ^= 0x10; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteVector page = written_page(c.end, 9);
    ASSERT_TRUE(page_is_sound(page, kTornId));
    c.damage(page);
    ASSERT_FALSE(page_is_sound(page, kTornId));
    EXPECT_FALSE(page_may_be_torn(page, kTornId));
  }
}

// What a writer makes, and what damage to a header may leave instead.
TEST(SlotHeaders, ArePlausibleOnlyAsAWriterMakesThem) {
  constexpr uint32_t kStamped = OBJ_HEADER::kStampedBit | 7;
  struct Case {
    OBJ_HEADER header;
    bool plausible;
  };
  const Case cases[] = {
      {{0x1090, slot_class::kManagedObject, 12, kStamped, 40, 0}, true},
      {{0x1090, 0x1085, 12, 3, 40 | OBJ_HEADER::kLargeValueBit, 0}, true},
      {{5, slot_class::kTransaction, 5, 1, 80, 0}, true},
      {{0, slot_class::kAllocationMap, 0, 0, 100, 0}, true},
      {{20, 0, 1, kStamped, 4, 0}, true},        // a class object
      {{125, 0, 1, kStamped, 4, 0}, true},       // of a surface
      {{0x1092, 125, 9, kStamped, 8, 0}, true},  // a bag
      {{0x1093, 113, 9, 2, 4, 0}, true},         // a dictionary's arity
      {{0x1094, 12, 9, 2, 0, 0}, true},          // a deletion
      {{0, slot_class::kManagedObject, 12, 1, 40, 0}, false},
      {{0x1090, 0, 12, 1, 40, 0}, false},
      {{126, 0, 1, 1, 4, 0}, false},
      {{0x1090, 162, 12, 1, 40, 0}, false},
      {{0x1090, 127, 12, 1, 40, 0}, false},  // a stream's class, never stored
      {{0x1090, 2, 12, 1, 40, 0}, false},
      {{0x1090, 96, 12, 1, 40, 0}, false},
      {{0x1090, 200, 12, 1, 40, 0}, false},
      {{0x1090, slot_class::kManagedObject, 12, 1, 40, 0x5A5A5A5A}, false},
      {{0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 40, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(obj_header_is_plausible(c.header), c.plausible)
        << std::hex << c.header.oid << " " << c.header.class_id << " " << c.header.sub_version;
  }
}

}  // namespace
}  // namespace rv
