/*
 * Tests the journal on real files in a scratch directory: that lines survive the way to disk and
 * back, that recycling numbers the copies by age, and that a backup without a closing line is
 * found.
 */
#include "server/services/backup/journal.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch.h"
#include "support/statuses.h"

namespace rv::test {
namespace {

class Journal : public testing::Test {
 protected:
  std::vector<BJL_LINE> read(uint32_t version = 0) {
    bjl_enumeration enumeration;
    std::vector<BJL_LINE> lines;
    while (const BJL_LINE* line = bjl_enum_next(enumeration, "db", version)) lines.push_back(*line);
    return lines;
  }

  static BJL_LINE line(std::string message, uint64_t kilobytes = 1024) {
    return {rvs_time_get(), 7, 42, kilobytes, std::move(message)};
  }

  // Has to be declared before variable_, which is initialised from its path. Destruction goes the
  // other way round, so the directory outlives the variable.
  const ScratchDirectory logs_;
  const ScopedVariable variable_{"RAVONEL_LOG", logs_.path()};
};

TEST_F(Journal, ReadsBackEveryPathAndPassesOverDamagedLines) {
  const std::string longest = "/" + std::string(254, 'p');
  const BJL_LINE written[] = {line(longest), line("/it's \"quoted\" here"), line("/plain", 0)};
  for (const BJL_LINE& file : written) ASSERT_OK(bjl_append(JournalForm::kFile, "db", file));
  // Three lines to pass over: one without fields, one whose fields all match but whose month 13
  // makes no date, and an empty one. The closing line after them must still be read, which makes 3
  // + 1 = 4.
  std::ofstream(logs_.path() + "/db.bjl", std::ios::app)
      << "damaged\n2024-13-45:99:00:00.1\t0000000007 0000000042 1 \"/bad date\"\n\n";
  ASSERT_OK(bjl_append(JournalForm::kClosing, "db", line("Full Backup Completed", 2048)));

  const std::vector<BJL_LINE> lines = read();
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 0; i < std::size(written); ++i) EXPECT_EQ(lines[i], written[i]) << i;
  EXPECT_EQ(lines[3].message, "Full");
  EXPECT_EQ(lines[3].kilobytes, 2048u);
}

TEST_F(Journal, RecyclingKeepsTheNewestCopies) {
  EXPECT_OK(bjl_recycle("db", 2));
  EXPECT_TRUE(read().empty());
  // Each round moves a journal of one line away. After three rounds copy 1 has /third, copy 2 has
  // /second, and /first has dropped out.
  for (const char* path : {"/first", "/second", "/third"}) {
    ASSERT_OK(bjl_append(JournalForm::kFile, "db", line(path)));
    ASSERT_OK(bjl_recycle("db", 2));
  }
  EXPECT_TRUE(read().empty());
  EXPECT_EQ(read(1).at(0).message, "/third");
  EXPECT_EQ(read(2).at(0).message, "/second");
  EXPECT_TRUE(read(3).empty());
}

// A backup whose server ended before it did leaves its files in the journal with nothing after
// them; a closing line of any kind ends a backup.
TEST_F(Journal, TellsABackupThatNoLineCloses) {
  EXPECT_FALSE(bjl_unfinished_backup("db"));
  ASSERT_OK(bjl_append(JournalForm::kFile, "db", line("/full_1.bkp")));
  ASSERT_OK(bjl_append(JournalForm::kClosing, "db", line("Full Backup Completed")));
  EXPECT_FALSE(bjl_unfinished_backup("db"));

  const BJL_LINE first = {rvs_time_get(), 42, 50, 300, "/inc_1.bkp"};
  // Only the quotes tell this line from a closing one. Taken for one, it would end the backup and
  // nothing would be reported.
  const BJL_LINE second = {rvs_time_get(), 42, 50, 200, "Full"};  // a file of that name
  ASSERT_OK(bjl_append(JournalForm::kFile, "db", first));
  ASSERT_OK(bjl_append(JournalForm::kFile, "db", second));
  // Only the two open files count, 300 + 200 = 500; the 1024 of the closed backup stay out.
  const std::optional<UnfinishedBackup> unfinished = bjl_unfinished_backup("db");
  ASSERT_TRUE(unfinished);
  EXPECT_EQ(unfinished->first, 42u);
  EXPECT_EQ(unfinished->last, 50u);
  EXPECT_EQ(unfinished->kilobytes, 500u);
  EXPECT_EQ(unfinished->files, 2u);
  EXPECT_EQ(unfinished->last_file, "Full");

  // This line carries 7 and 42, not 42 and 50, and closes the backup all the same.
  ASSERT_OK(bjl_append(JournalForm::kClosing, "db", line("Cancelled Backup")));
  EXPECT_FALSE(bjl_unfinished_backup("db"));
}

}  // namespace
}  // namespace rv::test
