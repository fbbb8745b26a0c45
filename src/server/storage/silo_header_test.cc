#include "server/storage/silo_header.h"

#include <gtest/gtest.h>

#include <array>

namespace rv {
namespace {

using HeaderBytes = std::array<uint8_t, kSiloHeaderSize>;

// Header writes as a datafile makes them: the copy that is not in use, then the static part with
// the selector moved to it. `restarts` is the restart count that each write records.
class HeaderWrites {
 public:
  HeaderWrites() {
    header_.fixed.page_kb = 8;
    header_.fixed.system_id = 7;
    header_.fixed.file = 1;
    header_.extra.file_pages = 10;
  }

  // Stops before the selector moves when `crash` is set.
  void write(uint16_t restarts, uint32_t high_water, bool crash = false) {
    header_.fixed.restart_count = restarts;
    header_.dynamic.high_water = high_water;
    header_.fixed.selector ^= 1;
    sm_silo_store_dynamic(bytes, header_);
    if (!crash) store(MutableBytes(bytes), 0, header_.fixed);
  }

  void damage_copy(int16_t selector) {
    bytes[header_.fixed.dynamic_offsets[selector] + offsetof(SM_SILO_DYNAMIC, right_device)] ^= 1;
  }

  HeaderBytes bytes{};

 private:
  SM_SILO_HEADER header_;
};

// The copy that a start falls back on was written with the restart count before or after the one
// that the static part holds.
TEST(SiloHeader, TheOtherCopyServesWhenTheRestartCountMovedSince) {
  struct Case {
    const char* story;
    bool crash;           // the last write did not move the selector
    uint32_t high_water;  // of the copy taken
    uint16_t restarts;    // then kept
  };
  for (const Case& c : {Case{"the copy before the last", false, 20, 4},
                        Case{"the copy that the crash did not select", true, 30, 4}}) {
    SCOPED_TRACE(c.story);
    HeaderWrites writes;
    writes.write(2, 10);
    writes.write(3, 20);
    writes.write(4, 30, c.crash);
    const auto fixed = load<SM_SILO_STATIC>(Bytes(writes.bytes));
    writes.damage_copy(fixed.selector);

    SM_SILO_HEADER header;
    ASSERT_EQ(sm_silo_parse_header(writes.bytes, header), sts::OK);
    EXPECT_TRUE(header.other_copy);
    EXPECT_EQ(header.dynamic.high_water, c.high_water);
    EXPECT_EQ(header.fixed.restart_count, c.restarts);
  }
}

// When the copy in use fails its check, the other has to pass its own: one that was never written
// has no check, as in the datafiles of older versions, and is not taken.
TEST(SiloHeader, NoCopyServesWhenBothFailTheirChecks) {
  HeaderWrites writes;
  writes.write(2, 10);
  writes.write(3, 20);
  writes.damage_copy(0);
  writes.damage_copy(1);
  SM_SILO_HEADER header;
  EXPECT_EQ(sm_silo_parse_header(writes.bytes, header), sts::rur::INVFILEHEADER);

  HeaderWrites unsealed;
  unsealed.write(2, 10);
  const auto fixed = load<SM_SILO_STATIC>(Bytes(unsealed.bytes));
  unsealed.damage_copy(fixed.selector);
  EXPECT_EQ(sm_silo_parse_header(unsealed.bytes, header), sts::rur::INVFILEHEADER);
}

}  // namespace
}  // namespace rv
