#include "server/storage/lost_page.h"

#include <gtest/gtest.h>

#include <cstring>

namespace rv {
namespace {

constexpr uint32_t kSize = 4096;
constexpr SM_PAGE_ID kId = 0x01000007;
constexpr oid_t kUserClass = 4097;

using End = LostPageSlots::End;

// A page as it is written: slots, then zeros. `slots` of `length` bytes each.
ByteVector written_page(uint32_t slots, uint32_t length) {
  ByteVector bytes(kSize, 0);
  page_init(bytes.data(), kId, kSize);
  for (uint32_t i = 0; i < slots; ++i) {
    EXPECT_NE(page_obj_append(bytes.data(), 100 + i, kUserClass, 5, 1, length), nullptr);
  }
  return bytes;
}

void zero(ByteVector& page, size_t offset, size_t count) {
  std::memset(page.data() + offset, 0, count);
}

TEST(LostPage, IsWholeOnlyWhereTheSlotsAndAnUndamagedHeaderAgree) {
  const uint32_t slot = page_slot_size(100);
  const uint32_t used = sizeof(PAGE_HEADER) + 3 * slot;
  struct Case {
    const char* what;
    void (*damage)(ByteVector&);
    End end;
    size_t slots;
  };
  const Case cases[] = {
      {"data of a slot", [](ByteVector& page) { std::memset(page.data() + 60, 0x5a, 16); },
       End::kWhole, 3},
      {"the unused rest", [](ByteVector& page) { std::memset(page.data() + 4000, 0x5a, 16); },
       End::kWhole, 3},
      {"the whole page", [](ByteVector& page) { zero(page, 0, kSize); }, End::kDamagedHeader, 0},
      {"the page's header", [](ByteVector& page) { zero(page, 0, 16); }, End::kDamagedHeader, 3},
      {"the used bytes alone", [](ByteVector& page) { zero(page, offsetof(PAGE_HEADER, used), 2); },
       End::kUsedElsewhere, 3},
      {"the second slot's header",
       [](ByteVector& page) {
         std::memset(page.data() + sizeof(PAGE_HEADER) + page_slot_size(100), 0x5a, 16);
       },
       End::kDamagedSlot, 1},
      {"the header and the last slot",
       [](ByteVector& page) {
         zero(page, 0, 16);
         zero(page, sizeof(PAGE_HEADER) + 2 * page_slot_size(100), page_slot_size(100));
       },
       End::kDamagedHeader, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteVector page = written_page(3, 100);
    c.damage(page);
    const LostPageSlots found = read_lost_page(page, kId);
    EXPECT_EQ(found.end, c.end);
    EXPECT_EQ(found.offsets.size(), c.slots);
    if (c.end == End::kWhole) {
      EXPECT_EQ(found.stop, used);
    }
  }
}

// Nothing can follow the last slot of a page that they fill, whatever became of its header.
TEST(LostPage, AFullPageIsWholeWithoutItsHeader) {
  const uint32_t length = (kSize - sizeof(PAGE_HEADER)) / 4 / 8 * 8 - sizeof(OBJ_HEADER);
  ByteVector page = written_page(4, length);
  ASSERT_GT(page_header(page.data()).used + sizeof(OBJ_HEADER), kSize);
  zero(page, 0, sizeof(PAGE_HEADER));
  const LostPageSlots found = read_lost_page(page, kId);
  EXPECT_TRUE(found.whole());
  EXPECT_EQ(found.offsets.size(), 4U);
}

// A page is stamped as it is written: its last word holds its time, and its header what belonged
// there. A slot that ends the page, such as an empty one there, is read as its writer made it,
// also where the stamp cannot be undone because the damage hit the page's header.
TEST(LostPage, ReadsTheSlotThatEndsThePageAsItWasWritten) {
  constexpr uint32_t kLastWord = 0x5a5a5a5a;
  for (const uint32_t last : {0U, 8U}) {
    ByteVector page = written_page(0, 0);
    uint8_t* image = page.data();
    const uint32_t length = kSize - kPageOverhead - page_slot_size(last);
    std::memset(page_obj_append(image, 0x1001, kUserClass, 5, 1, length), 0x61, length);
    uint8_t* end = page_obj_append(image, 0x1002, slot_class::kManagedObject, 5, 1, last);
    if (last != 0) {
      std::memcpy(end, &kUserClass, sizeof kUserClass);
      std::memcpy(end + last - sizeof kLastWord, &kLastWord, sizeof kLastWord);
    }
    ASSERT_EQ(page_header(image).used, kSize);
    page_seal(image, kId, 0x77);
    for (const bool header_damaged : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << last << " bytes at the end, header damaged " << header_damaged);
      ByteVector lost = page;
      if (header_damaged) {
        zero(lost, 0, 16);
      } else {
        lost[100] ^= 0x10;
      }
      const LostPageSlots found = read_lost_page(lost, kId);
      EXPECT_TRUE(found.whole());
      ASSERT_EQ(found.offsets.size(), 2U);
      EXPECT_EQ(found.offsets[1], kSize - page_slot_size(last));
      if (last != 0 && !header_damaged) {
        EXPECT_EQ(load<uint32_t>(found.image, kSize - sizeof kLastWord), kLastWord);
      }
    }
  }
}

}  // namespace
}  // namespace rv
