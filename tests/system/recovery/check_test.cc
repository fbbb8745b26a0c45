/*
 * Damages a stopped database by deleting single parts of objects through the storage layer, in the
 * test's own process, then reads from the server's log what a check reports and a repair mends. A
 * second test compares an index built over existing rows with a scan of them. lose() needs the
 * server stopped; run() starts one, waits for it and stops it again, so the two can follow each
 * other.
 */
#include "runtime/msglog.h"
#include "server/objman/environment.h"
#include "server/objman/task.h"
#include "server/store/values/object_value.h"
#include "support/statuses.h"
#include "system/recovery/demo_database.h"

namespace rv::test {
namespace {

class Check : public DemoDatabase {
 protected:
  oid_t id_of(const std::string& name) {
    return static_cast<oid_t>(number("SELECT OID FROM Person WHERE name = '" + name + "'"));
  }

  // Deletes stored objects of the stopped database, past all that would keep it consistent.
  void lose(std::initializer_list<ObjectKey> objects) {
    msglog log;
    ASSERT_OK(log.open(home.path("damage.log")));
    SOMENV env({.storage = {.database = "demo"}, .cache_pages = 256}, &log);
    const sm_silo_spec datafile{home.path("datafiles/primary")};
    ASSERT_OK(somenv_recover(env, {&datafile, 1}));
    {
      // The inner block ends the task before somenv_close() closes the environment that it uses.
      // Deleting by space and id takes away one part and leaves the object's other part, its index
      // entry and the links from other objects in place.
      const rur_internal_task task(env);
      rur_tran_start(*task, kInternalPriority);
      for (const auto [space, oid] : objects) EXPECT_OK(objval_delete(*task, space, oid));
      rur_tran_commit(*task);
    }
    somenv_close(env);
  }

  std::string run(const std::string& action, const std::string& workers) {
    home.set_variable("FIXCHKDOP", workers);
    const auto process = home.spawn({"rvs", "demo", action}, home.path("rvs.out"));
    std::string log;
    EXPECT_TRUE(eventually([&] {
      log = file_text(home.path("log/demo.log"));
      // Looks for ONLINE behind the entry of this very process, so that one from another process
      // before it does not count. While the pid is not logged, the inner find gives npos, hence
      // the outer one too, and the wait goes on.
      return !process->running() ||
             log.find("ONLINE", log.find(sts_format("process %d,", process->pid()))) != log.npos;
    }));
    stop();
    EXPECT_EQ(process->wait(), 0);
    return log;
  }
};

TEST_F(Check, NamesLostPartsAndRepairsThem) {
  add_people(1, 4);
  sql(R"(SELECT REF(p) FROM Person p WHERE name <> 'p1' INTO others;
         UPDATE Person SET knows = others WHERE name = 'p1';
         COMMIT;)");
  const oid_t friendly = id_of("p1");
  const oid_t gone = id_of("p2");
  const oid_t halved = id_of("p3");
  stop();
  lose({{ObjectSpace::kAttributes, gone}, {ObjectSpace::kRelationships, halved}});

  // A check mends nothing, so the second round must find the same damage with four workers as the
  // first did with one.
  for (const char* workers : {"1", "4"}) {
    const std::string log = run("check", workers);
    EXPECT_THAT(log, HasSubstr(sts_format("object attributes part for id '0x%x'", gone)));
    EXPECT_THAT(log, HasSubstr(sts_format("object relationships part for id '0x%x'", halved)));
    EXPECT_THAT(log, ContainsRegex(sts_format("Error, missing successor '0x%x' in [^\n]* id '0x%x'",
                                              gone, friendly)));
    // The index of the class still names the lost object.
    EXPECT_THAT(log, HasSubstr("Check: Error, 1 entries of missing ids in index"));
    // The part that was lost held p1 in the inverse of `knows`.
    EXPECT_THAT(log, ContainsRegex(sts_format("Error, successor '0x%x' in relationship [^\n]* id "
                                              "'0x%x' [^\n]* does not hold it in the inverse",
                                              halved, friendly)));
    EXPECT_THAT(log, HasSubstr("Check: 6 error(s) reported - 3 instance(s)"));
  }

  // One repair mends the relationships of the others too.
  const std::string fixed = run("fix", "4");
  EXPECT_THAT(fixed, HasSubstr("Fix: Completed relationship repair on 1 object"));
  EXPECT_THAT(fixed,
              HasSubstr(sts_format("Fix: Adding id '0x%x' to the inverse relationship", friendly)));
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  // p2 is gone for good, while p3 is kept and linked again, so p1 still knows p3 and p4.
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person"), 3);
  EXPECT_EQ(number("SELECT COUNT(knows) FROM Person WHERE name = 'p1'"), 2);
}

// An index made over the objects that are there, with keys that many share and objects without a
// value, answers as a scan does and passes the check; one given up leaves nothing behind.
TEST_F(Check, AnIndexMadeOverManyObjectsAnswersAndPassesTheCheck) {
  std::string statements;
  for (int i = 0; i < 4000; ++i) {
    // Multiples of 7 from 0 to 3997, 572 rows, get no money. The others get -150 to 150: i = 1
    // gives 7919 % 301 - 150 = 93 - 150 = -57. Values repeat when i grows by 301, so 0 comes first
    // at i = 89 and 13 times below 4000.
    statements += i % 7 == 0 ? sts_format("INSERT INTO Person (name) VALUES ('q%d');\n", i)
                             : sts_format("INSERT INTO Person (name, money) VALUES ('q%d', %d);\n",
                                          i, (i * 7919) % 301 - 150);
  }
  sql(statements + "COMMIT;");
  const auto counts = [&] {
    return sql(
        "SELECT money, COUNT(*) FROM Person WHERE money BETWEEN -20 AND 20 GROUP BY money "
        "ORDER BY money;");
  };
  // Taken before there is an index on money, so this is the scan's answer.
  const std::string scanned = counts();
  sql("CREATE INDEX by_money ON Person (money);\nROLLBACK;");
  stop();
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));

  sql("CREATE INDEX by_money ON Person (money);\nCOMMIT;");
  EXPECT_EQ(counts(), scanned);
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person WHERE money >= -150"), 4000 - 572);
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person WHERE money = 0"), 13);
  stop();
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
}

}  // namespace
}  // namespace rv::test
