/*
 * Backs up a database on a simulated disk, restores the files into a newly created one, and reads
 * the objects back after a crash. The first test has objects that are still uncommitted during the
 * full backup, so the increment has to bring them. The second has a file that runs out of room in
 * the middle of a backup. Both point RAVONEL_LOG at a scratch directory for the journal.
 */
#include "server/services/backup/backup.h"

#include <gtest/gtest.h>

#include <thread>

#include "server/services/backup/journal.h"
#include "server/services/backup/restore.h"
#include "support/bare_database.h"
#include "support/scratch.h"
#include "support/statuses.h"

namespace rv::test {
namespace {

TEST(Backup, AnIncrementHoldsPagesWrittenBeforeTheFullBackupAndCommittedAfter) {
  const ScratchDirectory logs;
  const ScopedVariable journal("RAVONEL_LOG", logs.path());
  somenv_options options = BareDatabase::default_options();
  options.cache_pages = 64;
  BareDatabase db(std::make_unique<SimulatedDisk>(), options);
  db.create();
  const auto back_up = [&](bool incremental, const std::string& path) {
    bkp_backup backup(*db.env);
    uint32_t pages = 0;
    EXPECT_OK(bkp_start(backup, incremental, pages));
    // `max_pages` is passed by value, so `pages` can be both the limit and the count that comes
    // back.
    EXPECT_OK(bkp_write(backup, path, pages, pages, true));
    EXPECT_OK(bkp_end(backup, BackupEnd::kComplete));
  };

  const std::string value(900, 'v');
  std::vector<oid_t> oids;
  db.commit([&](rur_task& task) {
    while (oids.size() < 3 * options.cache_pages) {
      oids.push_back(rur_obj_create(task, kGeneral, kPlainClass, text_bytes(value)));
    }
    // Joined inside the callback, so the full backup is over before the 192 objects (3 * 64) are
    // committed.
    std::thread([&] {
      db.put("moves the clock on");
      back_up(false, "/full");
    }).join();
  });
  db.restart();
  back_up(true, "/increment");

  db.close();
  db.create({{"/b", "", 1 << 20}});
  {
    bkp_restoration restoration(*db.env);
    EXPECT_OK(bkp_restore(restoration, "/full", true));
    EXPECT_OK(bkp_restore(restoration, "/increment", true));
  }
  db.crash();
  for (const oid_t oid : oids) ASSERT_EQ(db.get(oid), value);
}

TEST(Backup, AFileThatFindsTheDiskFullIsDeletedAndItsPagesGoIntoTheNext) {
  const ScratchDirectory logs;
  const ScopedVariable journal("RAVONEL_LOG", logs.path());
  BareDatabase db(std::make_unique<SimulatedDisk>());
  db.create();
  const std::string value(900, 'v');
  std::vector<oid_t> oids;
  db.commit([&](rur_task& task) {
    while (oids.size() < 200) {
      oids.push_back(rur_obj_create(task, kGeneral, kPlainClass, text_bytes(value)));
    }
  });

  SimulatedDisk& disk = *db.disk;
  const uint64_t page_size = db.env->sm.page_size;
  // Limits the file only once it exists, so making it still succeeds and the room ends later, at
  // 40 pages where more than 100 are to be written.
  disk.before_change = [&] {
    if (disk.exists("/cramped", {})) disk.file("/cramped").room = 40 * page_size;
  };
  {
    bkp_backup backup(*db.env);
    uint32_t pages = 0;
    ASSERT_OK(bkp_start(backup, false, pages));
    ASSERT_GT(pages, 100u);
    uint32_t left = 0;
    EXPECT_STATUS(bkp_write(backup, "/cramped", pages, left, true), sts::rur::INSUFDEVSPACE);
    EXPECT_FALSE(disk.exists("/cramped", {}));
    // Refused because pages are left, and the backup stays open for another file.
    EXPECT_STATUS(bkp_end(backup, BackupEnd::kComplete), sts::rur::BACKUPACTIVE);
    EXPECT_OK(bkp_write(backup, "/roomy", pages, left, true));
    EXPECT_EQ(left, 0u);
    EXPECT_OK(bkp_end(backup, BackupEnd::kComplete));
  }
  bjl_enumeration lines;
  std::vector<std::string> messages;
  while (const BJL_LINE* line = bjl_enum_next(lines, db.env->name, 0)) {
    messages.push_back(line->message);
  }
  // The file that failed has left no line.
  EXPECT_EQ(messages, (std::vector<std::string>{"/roomy", "Full"}));

  db.close();
  db.create({{"/b", "", 1 << 20}});
  {
    bkp_restoration restoration(*db.env);
    EXPECT_OK(bkp_restore(restoration, "/roomy", true));
  }
  db.crash();
  for (const oid_t oid : oids) ASSERT_EQ(db.get(oid), value);
}

}  // namespace
}  // namespace rv::test
