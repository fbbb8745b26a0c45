/*
 * Checks the table's partition sizing, its rule that the first value stays, its memory count and
 * its use by several threads, then how parse contexts create, share and release such tables. The
 * expected sizes are worked out from the formula in the constructor, so a change there must be
 * carried over here.
 */
#include "xml/oids/oid_table.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "xml/parse/parse_context.h"

namespace rv {
namespace {

TEST(XmlOidTable, SizesItsPartitions) {
  struct Case {
    uint32_t capacity;
    uint32_t locks;
    uint32_t lock_count;
    uint32_t hash_size;
  };
  // 10240 is already a multiple of 128 and still gains 128. The last case shows the cap falling on
  // hashSize alone, while capacity keeps the number asked for.
  const Case cases[] = {
      {10240, 128, 128, 10368}, {10240, 1, 1, 10240},
      {10240, 0, 0, 10240},     {100, 2, 4, 104},
      {100, 3, 4, 104},         {100, 4, 4, 104},
      {100, 5, 8, 104},         {0xFFFFFFFF, 1, 1, 0x8000000},
  };
  for (const Case& c : cases) {
    const XMLOidTable table(c.capacity, c.locks);
    EXPECT_EQ(table.lockCount, c.lock_count) << c.capacity << "/" << c.locks;
    EXPECT_EQ(table.hashSize, c.hash_size) << c.capacity << "/" << c.locks;
    EXPECT_EQ(table.capacity, c.capacity);
  }
}

TEST(XmlOidTable, KeepsTheFirstValueOfAKey) {
  XMLOidTable table(16, 1);
  EXPECT_EQ(table.Find(5), 0u);
  // A Replace that finds no key must not insert one, which the next Find proves.
  EXPECT_EQ(table.Replace(5, 50), 0);
  EXPECT_EQ(table.Find(5), 0u);
  EXPECT_EQ(table.Add(5, 50), 1);
  EXPECT_EQ(table.Add(5, 51), 0);
  EXPECT_EQ(table.Find(5), 50u);
  EXPECT_EQ(table.Replace(5, 52), 1);
  EXPECT_EQ(table.Find(5), 52u);
}

TEST(XmlOidTable, CountsItsMemoryAndGrowsPastItsHint) {
  XMLOidTable empty(10240, 1);
  EXPECT_EQ(empty.SizeKB(), 129u);  // 8 x 16,383 + 48 bytes
  XMLOidTable small(4, 1);
  for (uint32_t key = 1; key <= 10000; ++key) small.Add(key, key + 1);
  EXPECT_EQ(small.Find(9999), 10000u);
  // A hint of 4 gives 8 as the power of two above it, so 7 buckets; with the entries that makes
  // 240,104 bytes, or 235 KB rounded up.
  EXPECT_EQ(small.SizeKB(), (8 * 7 + 48 + 24 * 10000 + 1023) / 1024);
}

TEST(XmlOidTable, ThreadsShareALockedTable) {
  XMLOidTable table(1000, 128);
  std::vector<std::thread> tasks;
  for (uint32_t task = 0; task < 4; ++task) {
    tasks.emplace_back([&, task] {
      // Keys differ modulo 4 between tasks, so no Add is refused and exactly 20,000 entries are
      // counted.
      for (uint32_t i = 1; i <= 5000; ++i) table.Add(i * 4 + task, i);
    });
  }
  for (std::thread& task : tasks) task.join();
  for (uint32_t task = 0; task < 4; ++task) EXPECT_EQ(table.Find(5000 * 4 + task), 5000u);
  // 1000 is raised to a hashSize of 1024, and the power of two above that is 2048, less one.
  EXPECT_EQ(table.SizeKB(), (8 * 2047 + 48 + 24 * 20000 + 1023) / 1024);
}

TEST(XmlParseContext, SharesTablesWithoutOwningThem) {
  XmlParseContext owner;
  owner.oidTableSize = 100;
  Xml_CreateOidTables(owner, 2, true);
  ASSERT_TRUE(owner.oidTable && owner.dictionaryTable);
  EXPECT_EQ(owner.oidTable->lockCount, 128u);
  EXPECT_EQ(owner.dictionaryTable->capacity, 512u);
  {
    XmlParseContext task;
    Xml_ShareOidTables(task, owner);
    EXPECT_EQ(task.tablesShared, 1u);
    task.oidTable->Add(1, 2);
    Xml_FreeParseContext(task);
  }
  // The entry added through the task is still here after the task's context was freed.
  EXPECT_EQ(owner.oidTable->Find(1), 2u);
  EXPECT_EQ(Xml_OidTablesKB(owner), owner.oidTable->SizeKB() + owner.dictionaryTable->SizeKB());

  XmlParseContext without;
  Xml_CreateOidTables(without, 1, false);
  EXPECT_FALSE(without.oidTable);
  without.oidTableAllowed = 1;
  without.oidMode = XmlOidMode::kXsrOid;
  Xml_SetOidTableSize(without, kDefaultObjectCount);
  ASSERT_TRUE(without.oidTable && without.dictionaryTable);
  EXPECT_EQ(without.oidTable->lockCount, 1u);
}

}  // namespace
}  // namespace rv
