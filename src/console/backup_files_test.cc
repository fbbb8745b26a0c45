#include "console/backup_files.h"

#include <gmock/gmock.h>

namespace rv::console {
namespace {

TEST(SliceSize, CutsIntoWholePagesAndNoSmallerThanTheServerTakes) {
  struct Case {
    uint64_t kb;
    uint32_t slices;
    uint64_t expected_kb;
  };
  const Case cases[] = {
      {320, 8, 80},     // 40 pages: 4 slices of 10 pages, not 8 of 5
      {320, 1, 320},    // one file holds it all
      {320, 0, 320},    //
      {324, 3, 112},    // 41 pages: 14 a slice
      {800, 3, 272},    // 100 pages: 34 a slice
      {40, 4, 40},      // 5 pages: one slice of all
      {8000, 2, 4000},  //
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dba_slice_kb(c.kb, c.slices, 8), c.expected_kb) << c.kb << " in " << c.slices;
  }
}

TEST(JournalLine, TakesQuotedPathsAndOneWordClosings) {
  JournalEntry entry;
  ASSERT_EQ(
      dba_parse_journal_line(
          "2024-01-31:12:00:00.250\t0000000000 0000000042 1024 \"/backups/full 1.bkp\"", entry),
      sts::OK);
  EXPECT_EQ(entry.message, "/backups/full 1.bkp");
  EXPECT_EQ(entry.size_kb, 1024u);
  EXPECT_EQ(entry.first, 0u);
  EXPECT_EQ(entry.last, 42u);
  const rvs_time_fields stamp = rvs_time_split(entry.stamp);
  EXPECT_EQ(stamp, (rvs_time_fields{2024, 1, 31, 12, 0, 0, 250}));

  ASSERT_EQ(
      dba_parse_journal_line(
          "2024-01-31:12:00:01.7\t0000000000 0000000042 6000000000 Full Backup Completed", entry),
      sts::OK);
  EXPECT_EQ(entry.message, "Full");
  // The journal writes the size as 64 bits.
  EXPECT_EQ(entry.size_kb, 6000000000u);
  EXPECT_EQ(rvs_time_split(entry.stamp).microsecond, 7u);
}

TEST(JournalLine, RefusesWhatTheJournalDoesNotWrite) {
  for (const char* line : {
           "2024-01-31:12:00:00\t0000000000 0000000042 1024 Full",  // no fraction
           "2024-01-31 12:00:00.1\t0000000000 0000000042 1024 Full",
           "2024-02-30:12:00:00.1\t0000000000 0000000042 1024 Full",  // no such day
           "2024-01-31:12:00:00.1\t0000000000 0000000042 Full",
           "",
       }) {
    JournalEntry entry;
    EXPECT_EQ(dba_parse_journal_line(line, entry), sts::adm::READFAIL) << line;
  }
}

}  // namespace
}  // namespace rv::console
