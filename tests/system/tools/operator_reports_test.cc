// What the administration tools tell the operator when a database is not in the state that the
// command expects.

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <tuple>

#include <unistd.h>

#include "server/storage/page_format.h"
#include "system/tools/managers.h"

namespace rv::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

class OperatorReports : public Managers {
 protected:
  // Overwrites a few bytes in the middle of a page of a stopped database's datafile.
  static void spoil(const std::string& path, int page) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(page * 8192 + 100);
    file.write("sixteen garbage!", 16);
  }

  void commit(int objects) {
    const ConnectionPtr client = connect();
    tid_t tid = 0;
    ltime time = 0;
    ASSERT_OK(rvs_tran_start_ctx(client.get(), 0, &tid, 0));
    for (int i = 0; i < objects; ++i) {
      oid_t oid = 0;
      ASSERT_OK(rvs_obj_make_ctx(client.get(), tid, 0, ByteVector(100, 'x'), &oid, -1));
    }
    ASSERT_OK(rvs_tran_commit_ctx(client.get(), tid, &time));
  }

  oid_t make(std::string_view value) {
    const ConnectionPtr client = connect();
    tid_t tid = 0;
    oid_t oid = 0;
    ltime time = 0;
    EXPECT_OK(rvs_tran_start_ctx(client.get(), 0, &tid, 0));
    EXPECT_OK(rvs_obj_make_ctx(client.get(), tid, 0, text_bytes(value), &oid, -1));
    EXPECT_OK(rvs_tran_commit_ctx(client.get(), tid, &time));
    return oid;
  }

  std::string read(oid_t oid) {
    const ConnectionPtr client = connect();
    ByteVector room(1 << 16);
    OutBuffer<uint8_t> value(room);
    const sts_status status = rvs_obj_read_ctx(client.get(), 0, oid, 0, nullptr, value, nullptr,
                                               nullptr, 0, 0, -1, false);
    return succeeded(status) ? std::string(as_text(value.filled())) : sts_msg(status);
  }

  // The start's warning that the copy in this directory was rewritten from the other one.
  std::string levelled(const std::string& directory) {
    return "page(s) of the copy at " + home_.path("datafiles/" + directory) +
           " missing, damaged or out of date, and rewrote them from the other copy";
  }

  // The mirror of a stopped database is copied, `later` commits on both copies, and the copy taken
  // is put in the mirror's place while the primary is away, to run `alone`, which puts the mirror
  // ahead by its header. The start that puts the primary back is refused, naming a page of
  // `holder` that shows the two parted (of the primary, written later than the mirror's; of the
  // mirror, written earlier than the primary was last written), and changes neither copy; the
  // operator then keeps the primary by removing the mirror.
  void expect_an_earlier_copy_run_alone_refused(const std::function<void()>& later,
                                                const std::function<void()>& alone,
                                                const std::string& holder) {
    const std::string primary = home_.path("datafiles/primary/demo.dat");
    const std::string mirror = home_.path("datafiles/mirror/demo.dat");
    home_.ok("rv_server -d demo -s stop");
    const std::string taken = file_text(mirror);
    home_.ok("rv_server -d demo -s start");
    later();
    home_.ok("rv_server -d demo -s stop");
    const std::string primary_later = file_text(primary);

    std::filesystem::rename(primary, primary + ".away");
    std::ofstream(mirror, std::ios::binary) << taken;
    alone();
    std::filesystem::rename(primary + ".away", primary);
    const std::string mirror_alone = file_text(mirror);
    const std::string other = holder == "primary" ? "mirror" : "primary";
    EXPECT_THAT(
        home_.refused("rv_server -d demo -s start"),
        AllOf(HasSubstr(sts_msg(sts::rur::COPIESDIVERGED)),
              HasSubstr("The copy of datafile 1 at " + home_.path("datafiles/" + holder) +
                        (holder == "primary" ? " is behind" : " is ahead of") + " the copy at " +
                        home_.path("datafiles/" + other) + " by its header, but holds page")));
    EXPECT_TRUE(file_text(primary) == primary_later);
    EXPECT_TRUE(file_text(mirror) == mirror_alone);

    std::filesystem::remove(mirror);
    home_.ok("rv_server -d demo -s start");
  }

  std::string sql(const std::string& statements) { return home_.ok("rv_sql -d demo", statements); }

  // Rewrites every label of the class Item in eight commits, each followed by a collection, so
  // that the copy in use writes every page that the objects are on.
  void rewrite_alone() {
    for (int round = 0; round < 8; ++round) {
      sql("UPDATE Item SET label = 'the copy alone " + std::to_string(round) + "'; COMMIT;\n");
      home_.ok("rv_server -d demo -s collect");
    }
  }

  void restart_alone(int times) {
    for (int start = 0; start < times; ++start) {
      home_.ok("rv_server -d demo -s start");
      home_.ok("rv_server -d demo -s stop");
    }
  }

  // The copy `taken` of a stopped database's datafile is put in the mirror's place while the
  // primary is away, to run `alone` there. The start that puts the primary back is refused with
  // COPIESDIVERGED and `refusal`, and changes neither copy; once the operator removes the mirror,
  // the primary's objects are served, `kept` among them and nothing that the copy wrote alone.
  void expect_the_taken_copy_refused(const std::string& taken, const std::function<void()>& alone,
                                     const std::string& refusal, const std::string& kept) {
    const std::string primary = home_.path("datafiles/primary/demo.dat");
    const std::string mirror = home_.path("datafiles/mirror/demo.dat");
    const std::string primary_later = file_text(primary);
    std::filesystem::rename(primary, primary + ".away");
    std::ofstream(mirror, std::ios::binary) << taken;
    alone();
    std::filesystem::rename(primary + ".away", primary);
    const std::string mirror_alone = file_text(mirror);
    EXPECT_THAT(home_.refused("rv_server -d demo -s start"),
                AllOf(HasSubstr(sts_msg(sts::rur::COPIESDIVERGED)), HasSubstr(refusal),
                      HasSubstr("move away the copy whose commits are to be dropped")));
    EXPECT_TRUE(file_text(primary) == primary_later);
    EXPECT_TRUE(file_text(mirror) == mirror_alone);

    std::filesystem::remove(mirror);
    home_.ok("rv_server -d demo -s start");
    EXPECT_THAT(sql("SELECT num, label FROM Item ORDER BY num;\n"),
                AllOf(HasSubstr(kept), Not(HasSubstr("the copy alone"))));
    home_.ok("rv_server -d demo -s stop");
  }

  // Commits objects, large ones first, until the datafiles take no more.
  void fill() {
    const ConnectionPtr client = connect();
    for (const size_t size : {100'000, 2'000}) {
      for (int attempt = 0; attempt < 1'000; ++attempt) {
        tid_t tid = 0;
        oid_t oid = 0;
        ltime time = 0;
        ASSERT_OK(rvs_tran_start_ctx(client.get(), 0, &tid, 0));
        if (failed(rvs_obj_make_ctx(client.get(), tid, 0, ByteVector(size, 'x'), &oid, -1)) ||
            failed(rvs_tran_commit_ctx(client.get(), tid, &time))) {
          (void)rvs_tran_abort_ctx(client.get(), tid);
          break;
        }
      }
    }
  }
};

TEST_F(OperatorReports, AFullDatabaseSaysWhyItDoesNotStop) {
  create("-f 1M");
  home_.ok("rv_file -d demo autoextend -d");
  fill();

  for (const char* mode : {"", " -f"}) {
    EXPECT_THAT(home_.refused(std::string("rv_server -d demo -s stop") + mode),
                AllOf(HasSubstr("SHUTDOWNFULL"), Not(HasSubstr("shutting down")),
                      HasSubstr("Database demo was not stopped: every datafile is full"),
                      HasSubstr("or stop it with -k")));
  }
  home_.ok("rv_server -d demo info");
  home_.ok("rv_file -d demo -s extend -s 4M -f " + home_.path("datafiles/primary/demo.dat"));
  home_.ok("rv_server -d demo -s stop");
}

TEST_F(OperatorReports, AStartSaysWhatItMendedAndWhichCopyItRunsWithout) {
  create("-r");
  home_.ok("rv_server -d demo -s stop");
  const std::string primary = home_.path("datafiles/primary/demo.dat");
  const std::string mirror = home_.path("datafiles/mirror/demo.dat");
  spoil(primary, 6);
  const ProgramResult mended = home_.shell("rv_server -d demo -s start");
  EXPECT_EQ(mended.status, 0) << mended.output;
  EXPECT_THAT(mended.output,
              HasSubstr("Warning: Database demo found 1 damaged page(s) in the copy at " + primary +
                        ", and took them from the other copy"));
  home_.ok("rv_server -d demo -s stop");
  EXPECT_EQ(home_.ok("rv_server -d demo -s start"), "");
  home_.ok("rv_server -d demo -s stop");

  for (const auto& [lost, complaint] :
       {std::pair(mirror, "runs datafile 1 at " + home_.path("datafiles/primary") +
                              " without its mirror: the copy at " + home_.path("datafiles/mirror")),
        std::pair(primary, "runs datafile 1 on its mirror " + home_.path("datafiles/mirror") +
                               " alone: the copy at " + home_.path("datafiles/primary"))}) {
    std::filesystem::rename(lost, lost + ".away");
    const std::string in_use = lost == mirror ? primary : mirror;
    EXPECT_THAT(home_.ok("rv_server -d demo -s start"),
                HasSubstr("Warning: Database demo " + complaint +
                          " is not in use; to have both "
                          "again, stop the server, copy " +
                          in_use + " to " + lost + ", and start"));
    home_.ok("rv_server -d demo -s stop -k");
    // The way back that the warning gives.
    std::filesystem::remove(lost + ".away");
    std::filesystem::copy_file(in_use, lost);
    EXPECT_EQ(home_.ok("rv_server -d demo -s start"), "");
    home_.ok("rv_server -d demo -s stop");
  }

  // The primary misses the commits made on the mirror alone.
  std::filesystem::rename(primary, primary + ".away");
  home_.ok("rv_server -d demo -s start");
  commit(20);
  home_.ok("rv_server -d demo -s stop");
  std::filesystem::rename(primary + ".away", primary);
  EXPECT_THAT(home_.ok("rv_server -d demo -s start"), HasSubstr(levelled("primary")));
  home_.ok("rv_server -d demo -s stop");

  // Damage to the mirror is mended as well, and said as loudly.
  const auto full_size = std::filesystem::file_size(mirror);
  std::filesystem::resize_file(mirror, 100 * 1024);
  EXPECT_THAT(home_.ok("rv_server -d demo -s start"), HasSubstr(levelled("mirror")));
  EXPECT_EQ(std::filesystem::file_size(mirror), full_size);
  home_.ok("rv_server -d demo -s stop");
  spoil(mirror, 20);
  EXPECT_THAT(home_.ok("rv_server -d demo -s start"),
              HasSubstr("Warning: Database demo found 1 " + levelled("mirror")));
  home_.ok("rv_server -d demo -s stop");
  EXPECT_EQ(home_.ok("rv_server -d demo -s start"), "");
  home_.ok("rv_server -d demo -s stop");
}

// The primary runs alone and is killed, then the mirror alone: each copy has commits that the other
// lacks, so the start takes neither and says what the operator is to do, which brings the database
// back on both copies.
TEST_F(OperatorReports, CopiesThatEachRanAloneWaitForTheOperatorsChoice) {
  create("-r");
  home_.ok("rv_server -d demo -s stop");
  const std::string primary = home_.path("datafiles/primary/demo.dat");
  const std::string mirror = home_.path("datafiles/mirror/demo.dat");
  // Each commits something else: runs that write the same bytes leave copies that are alike.
  for (const std::string& away : {mirror, primary}) {
    std::filesystem::rename(away, away + ".away");
    home_.ok("rv_server -d demo -s start");
    commit(away == mirror ? 5 : 6);
    home_.ok("rv_server -d demo stop -k");
    EXPECT_TRUE(eventually([&] { return home_.servers().empty(); }));
    std::filesystem::rename(away + ".away", away);
  }
  const std::string primary_bytes = file_text(primary);
  EXPECT_THAT(home_.refused("rv_server -d demo -s start"),
              AllOf(HasSubstr("Each copy of a datafile ran without the other"),
                    HasSubstr("The copies of datafile 1 at " + home_.path("datafiles/primary") +
                              " and at " + home_.path("datafiles/mirror") + " each wrote pages"),
                    HasSubstr("move away the copy whose commits are to be dropped"),
                    HasSubstr("copy that datafile to the place of the one moved away")));
  EXPECT_EQ(file_text(primary), primary_bytes);

  std::filesystem::rename(primary, primary + ".kept");
  EXPECT_THAT(home_.ok("rv_server -d demo -s start"), HasSubstr("on its mirror"));
  commit(5);
  home_.ok("rv_server -d demo -s stop");
  // Copies alike byte for byte are alike, though each ran alone.
  std::filesystem::copy_file(mirror, primary);
  EXPECT_EQ(home_.ok("rv_server -d demo -s start"), "");
  commit(5);
  home_.ok("rv_server -d demo -s stop");
  EXPECT_TRUE(file_text(primary) == file_text(mirror));
  EXPECT_EQ(home_.ok("rv_server -d demo -s start"), "");
  home_.ok("rv_server -d demo -s stop");
}

// The mirror is lost, and the primary runs alone. A copy of the primary taken while it runs is put
// in the mirror's place after a stop: no run has written the copy since, so the start brings it up
// to date and says so.
TEST_F(OperatorReports, ACopyOfTheCopyInUseIsBroughtUpToDate) {
  create("-r");
  const std::string primary = home_.path("datafiles/primary/demo.dat");
  const std::string mirror = home_.path("datafiles/mirror/demo.dat");
  home_.ok("rv_server -d demo -s stop");
  std::filesystem::remove(mirror);
  home_.ok("rv_server -d demo -s start");
  commit(5);
  std::filesystem::copy_file(primary, mirror + ".taken");
  commit(6);
  home_.ok("rv_server -d demo -s stop");
  std::filesystem::rename(mirror + ".taken", mirror);
  EXPECT_THAT(
      home_.ok("rv_server -d demo -s start"),
      AllOf(HasSubstr("Warning: Database demo found the copy at " + home_.path("datafiles/mirror") +
                      " to be an older state of the other copy"),
            HasSubstr(levelled("mirror"))));
  commit(1);
  home_.ok("rv_server -d demo -s stop");
  EXPECT_TRUE(file_text(primary) == file_text(mirror));
  EXPECT_EQ(home_.ok("rv_server -d demo -s start"), "");
  home_.ok("rv_server -d demo -s stop");
}

// A copy taken earlier, put in the other's place while that one was away and started alone, counts
// more starts than the copy that holds the later commits: the start changes neither, and says why.
TEST_F(OperatorReports, ACopyTakenEarlierAndStartedAloneIsNeverTakenOverLaterCommits) {
  create("-r");
  commit(5);
  expect_an_earlier_copy_run_alone_refused([this] { commit(50); },
                                           [this] {
                                             for (int start = 0; start < 3; ++start) {
                                               home_.ok("rv_server -d demo -s start");
                                               home_.ok("rv_server -d demo -s stop");
                                             }
                                           },
                                           "primary");
  home_.ok("rv_server -d demo -s stop");
}

// The same copy committed on alone, in one run that ends cleanly, writes over the pages that the
// later commits wrote, and its header passes for the newer: the start still changes neither.
TEST_F(OperatorReports, ACopyTakenEarlierAndCommittedOnAloneIsNeverTakenOverLaterCommits) {
  create("-r");
  commit(5);
  expect_an_earlier_copy_run_alone_refused([this] { commit(50); },
                                           [this] {
                                             home_.ok("rv_server -d demo -s start");
                                             commit(3);
                                             home_.ok("rv_server -d demo -s stop");
                                           },
                                           "mirror");
  home_.ok("rv_server -d demo -s stop");
}

// The copy that the warning asks for does not finish: the start says so, and how to make it again.
TEST_F(OperatorReports, ACopyOfTheDatafileInUseThatDidNotFinishIsNamed) {
  create("-r");
  const std::string primary = home_.path("datafiles/primary/demo.dat");
  const std::string mirror = home_.path("datafiles/mirror/demo.dat");
  home_.ok("rv_server -d demo -s stop");
  std::filesystem::remove(mirror);
  home_.ok("rv_server -d demo -s start");
  commit(20);
  home_.ok("rv_server -d demo -s stop");
  const std::string whole = file_text(primary);
  std::ofstream(mirror, std::ios::binary) << whole.substr(0, whole.size() / 2);
  EXPECT_THAT(home_.refused("rv_server -d demo -s start"),
              HasSubstr(sts_msg(sts::rur::COPYUNFINISHED, mirror + " ends before page") + " " +
                        std::to_string(whole.size() / 2 / 8192)));
  EXPECT_EQ(file_text(mirror).size(), whole.size() / 2);
  std::ofstream(mirror, std::ios::binary) << whole;
  home_.ok("rv_server -d demo -s start");
  home_.ok("rv_server -d demo -s stop");
}

// A copy taken earlier that commits alone as much as the other copy did since writes its pages at
// the clock at which the other wrote its own, and counts as many starts: the start that puts the
// two back together changes neither, and names the page.
TEST_F(OperatorReports, ACopyTakenEarlierThatCommittedAsMuchAloneIsNeverTakenOverTheOther) {
  create("-r");
  oid_t acknowledged = 0;
  expect_an_earlier_copy_run_alone_refused([&] { acknowledged = make("row A"); },
                                           [&] {
                                             home_.ok("rv_server -d demo -s start");
                                             EXPECT_EQ(make("row B"), acknowledged);
                                             home_.ok("rv_server -d demo -s stop");
                                           },
                                           "mirror");
  // The operator kept the primary's commit.
  EXPECT_EQ(read(acknowledged), "row A");
  home_.ok("rv_server -d demo -s stop");
}

// A copy of the mirror taken at a stop is put in the mirror's place while the primary is away, and
// commits there more than the primary did since: with the collection, its later commits rewrite
// every page in which the two differ, so no page shows that the primary holds what it lacks. The
// headers name the last write that went to both copies, and the start that puts the primary back
// changes neither, and names the choice, however often the copy was started alone.
TEST_F(OperatorReports,
       ACopyTakenEarlierThatRewroteEveryPageWhereTheyDifferIsNeverTakenOverTheOther) {
  create("-r");
  sql("CREATE CLASS Item (num INTEGER, label VARCHAR(20)); COMMIT;\n"
      "INSERT INTO Item (num, label) VALUES (1, 'before the copy'); COMMIT;\n");
  home_.ok("rv_server -d demo -s stop");
  const std::string taken = file_text(home_.path("datafiles/mirror/demo.dat"));
  home_.ok("rv_server -d demo -s start");
  sql("INSERT INTO Item (num, label) VALUES (2, 'later on both'); COMMIT;\n");
  home_.ok("rv_server -d demo -s stop");
  expect_the_taken_copy_refused(
      taken,
      [this] {
        home_.ok("rv_server -d demo -s start");
        sql("INSERT INTO Item (num, label) VALUES (3, 'the copy alone'); COMMIT;\n");
        rewrite_alone();
        home_.ok("rv_server -d demo -s stop");
        restart_alone(5);
      },
      "The copy of datafile 1 at " + home_.path("datafiles/mirror") + " is ahead of the copy at " +
          home_.path("datafiles/primary") +
          " by its header, but was last written alike with its mirror",
      "later on both");
}

// The primary runs while the mirror is away, and is copied as it runs; it commits more after that.
// The copy is put in the mirror's place while the primary is away and committed on alone, with the
// collection, so that every page in which the two differ is one that it wrote later: the run that
// wrote the primary last also wrote the copy, but went on with the primary after the copy was
// taken, so the start that puts the primary back changes neither, and says so.
TEST_F(OperatorReports, ACopyTakenOfACopyRunningAloneIsNeverTakenOverWhatItWentOnToCommit) {
  const std::string primary = home_.path("datafiles/primary/demo.dat");
  create("-r");
  sql("CREATE CLASS Item (num INTEGER, label VARCHAR(20)); COMMIT;\n"
      "INSERT INTO Item (num, label) VALUES (1, 'on both'); COMMIT;\n");
  home_.ok("rv_server -d demo -s stop");
  std::filesystem::remove(home_.path("datafiles/mirror/demo.dat"));
  home_.ok("rv_server -d demo -s start");
  sql("INSERT INTO Item (num, label) VALUES (2, 'before the copy'); COMMIT;\n");
  const std::string taken = file_text(primary);
  sql("INSERT INTO Item (num, label) VALUES (3, 'after the copy'); COMMIT;\n");
  home_.ok("rv_server -d demo -s stop");
  expect_the_taken_copy_refused(
      taken,
      [this] {
        home_.ok("rv_server -d demo -s start");
        rewrite_alone();
        home_.ok("rv_server -d demo -s stop");
      },
      "The copies of datafile 1 at " + home_.path("datafiles/primary") + " and at " +
          home_.path("datafiles/mirror") + " each wrote pages",
      "after the copy");
}

// The mirror is copied while the server runs, between two commits: the second goes to both copies
// within the write window that the first opened, and no header names it before the stop. The copy,
// put in the mirror's place while the primary is away and started alone more often than a header
// names runs, commits there and rewrites every page in which the two differ: the start that puts
// the primary back changes neither.
TEST_F(OperatorReports, ACopyTakenBetweenCommitsIsNeverTakenOverTheLaterOne) {
  create("-r");
  sql("CREATE CLASS Item (num INTEGER, label VARCHAR(20)); COMMIT;\n"
      "INSERT INTO Item (num, label) VALUES (1, 'before the copy'); COMMIT;\n");
  const std::string taken = file_text(home_.path("datafiles/mirror/demo.dat"));
  sql("INSERT INTO Item (num, label) VALUES (2, 'after the copy'); COMMIT;\n");
  home_.ok("rv_server -d demo -s stop");
  expect_the_taken_copy_refused(
      taken,
      [this] {
        restart_alone(5);
        home_.ok("rv_server -d demo -s start");
        rewrite_alone();
        home_.ok("rv_server -d demo -s stop");
      },
      "", "after the copy");
}

// A page that the copy in use has damaged is taken from the other copy only where that copy has
// missed no write: the start says, for the page, why the other copy did not stand in.
TEST_F(OperatorReports, ALostPageSaysWhyTheOtherCopyDidNotStandIn) {
  create("-r");
  commit(20);
  home_.ok("rv_server -d demo -s stop");
  const std::string primary = home_.path("datafiles/primary/demo.dat");
  const std::string mirror = home_.path("datafiles/mirror/demo.dat");
  const std::string older_mirror = file_text(mirror);
  home_.ok("rv_server -d demo -s start");
  commit(5);
  home_.ok("rv_server -d demo -s stop");
  const std::string whole = file_text(primary);
  const std::string current_mirror = file_text(mirror);
  constexpr int kPage = 5;

  const struct {
    std::string mirror;
    bool damaged_there_too;
    std::string says;
  } cases[] = {
      {older_mirror, false,
       "The copy at " + mirror +
           " has the page whole, but is not taken: that copy is an older state of the datafile"},
      {current_mirror, true, "The copy at " + mirror + " has the page damaged too"},
  };
  for (const auto& [copy, damaged_there_too, says] : cases) {
    SCOPED_TRACE(says);
    std::ofstream(primary, std::ios::binary) << whole;
    std::ofstream(mirror, std::ios::binary) << copy;
    spoil(primary, kPage);
    if (damaged_there_too) spoil(mirror, kPage);
    const std::string before = file_text(primary) + file_text(mirror);
    EXPECT_THAT(home_.refused("rv_server -d demo -s start"),
                AllOf(HasSubstr(sts_msg(sts::rur::INVPAGE, page_id_make(1, kPage)) + "\n  " + says),
                      HasSubstr("The page is lost")));
    EXPECT_TRUE(file_text(primary) + file_text(mirror) == before);
  }
}

// A file in a copy's place that is no copy of the datafile: another database's stops the start,
// which names both files and changes neither; one whose header is damaged is left out, and the
// warning and the log say which and why.
TEST_F(OperatorReports, AFileThatIsNoCopyOfTheDatafileIsNeverTaken) {
  create("-r");
  home_.ok("rv_server -d demo -s stop");
  home_.ok("rv_server -d other create -r");
  home_.ok("rv_server -d other -s init");
  home_.ok("rv_server -d other -s stop");
  const std::string primary = home_.path("datafiles/primary/demo.dat");
  const std::string mirror = home_.path("datafiles/mirror/demo.dat");
  std::filesystem::rename(mirror, mirror + ".kept");
  std::filesystem::copy_file(home_.path("datafiles/primary/other.dat"), mirror);
  const std::string before = file_text(primary) + file_text(mirror);
  EXPECT_THAT(home_.refused("rv_server -d demo -s start"),
              HasSubstr("Error: The files at " + primary + " and at " + mirror +
                        " are no copies of one datafile: they belong to different databases"));
  EXPECT_EQ(file_text(primary) + file_text(mirror), before);

  std::filesystem::remove(mirror);
  std::filesystem::copy_file(mirror + ".kept", mirror);
  {
    std::fstream file(mirror, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(36);
    file.write("XXXX", 4);
  }
  EXPECT_THAT(home_.ok("rv_server -d demo -s start"),
              HasSubstr("without its mirror: the copy at " + home_.path("datafiles/mirror") +
                        " is not in use"));
  EXPECT_THAT(file_text(home_.path("log/demo.log")),
              HasSubstr("Failed to open file at " + mirror + "\n"));
  home_.ok("rv_server -d demo -s stop");
}

// A start refused for a datafile that it cannot open names the file and says why, on the command
// line as in the log: a damaged header, or a devices file that hides the partition of a datafile. A
// devices file names only partitions, so a database with none of its datafiles on one starts.
TEST_F(OperatorReports, AStartRefusedForADatafileThatItCannotOpenSaysWhy) {
  create();
  home_.ok("rv_server -d demo -s stop");
  const std::string primary = home_.path("datafiles/primary/demo.dat");
  const std::string whole = file_text(primary);
  {
    std::fstream file(primary, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(40);
    file.write("sixteen garbage!", 16);
  }
  EXPECT_THAT(home_.refused("rv_server -d demo -s start"),
              HasSubstr("Error: Failed to open file at " + primary + "\n  " +
                        sts_msg(sts::rur::INVFILEID)));
  // The only datafile is missing: the database has none to start with, and the file is named.
  std::filesystem::remove(primary);
  EXPECT_THAT(home_.refused("rv_server -d demo -s start"),
              AllOf(HasSubstr("Error: Failed to open file at " + primary + "\n  " +
                              sts_msg(sts::rur::MISSINGDEV, primary)),
                    HasSubstr(sts_msg(sts::rur::NOFILES))));
  std::ofstream(primary, std::ios::binary) << whole;

  const std::string devices = home_.path("config/devices");
  std::ofstream(devices) << "no drive here\n";
  home_.ok("rv_server -d demo -s start");
  EXPECT_THAT(home_.refused(R"(rv_partition init -f \\.\S:)"),
              HasSubstr(sts_msg(sts::cfg::INVDEVICES)));
  std::filesystem::remove(devices);
  ASSERT_OK(rvs_create_directory(home_.path("dev")));
  std::ofstream(home_.path("dev/S")).close();
  std::filesystem::resize_file(home_.path("dev/S"), 64 << 20);
  home_.ok(R"(rv_partition init -f \\.\S:)");
  home_.ok(R"(rv_file -d demo -s add -s 48M -f \\.\S:)");
  home_.ok("rv_server -d demo -s stop");
  std::ofstream(devices) << "no drive here\n";
  EXPECT_THAT(home_.refused("rv_server -d demo -s start"),
              HasSubstr(R"(Error: Failed to open file at \\.\S:)" + std::string("\n  ") +
                        sts_msg(sts::cfg::INVDEVICES)));
  // A devices file that names a device that is not there.
  std::ofstream(devices) << "S: " << home_.path("nowhere") << '\n';
  EXPECT_THAT(
      home_.refused("rv_server -d demo -s start"),
      HasSubstr("The drive is the device " + home_.path("nowhere") + ", which is not there"));
}

// The tools run in another directory than the services that start the servers.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path) : before_(std::filesystem::current_path()) {
    std::filesystem::create_directories(path);
    std::filesystem::current_path(path);
  }
  ~InDirectory() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

TEST_F(OperatorReports, ARelativePathIsTheCallersOwn) {
  create();
  const std::string work = home_.path("work");
  const InDirectory in_work(work);
  home_.ok("rv_backup -d demo start -f");
  EXPECT_EQ(home_.ok("rv_backup -d demo write -f relative.bkp -s 100M"), "done\n");
  EXPECT_TRUE(ft_filexists(work + "/relative.bkp"));
  EXPECT_THAT(home_.refused("rv_backup -d demo@192.0.2.1 write -f relative.bkp -s 100M"),
              HasSubstr("The path relative.bkp is relative, and the server on host 192.0.2.1"));
  home_.ok("rv_backup -d demo end");

  home_.ok("rv_file -d demo -s add -s 10M -f second");
  EXPECT_THAT(home_.ok("rv_file -d demo list -w"), HasSubstr(work + "/second "));
  EXPECT_THAT(home_.refused("rv_file -d demo@192.0.2.1 extend -s 20M -f second"),
              HasSubstr("is relative"));

  home_.ok("rv_server -d demo -s stop");
  home_.ok("rv_server -d demo -s preinit");
  EXPECT_THAT(home_.ok("rv_backup -d demo restore -f relative.bkp"),
              HasSubstr("Restore completed from device '" + work + "/relative.bkp'"));
  home_.ok("rv_server -d demo -s stop");
}

TEST_F(OperatorReports, ABackupNamedWithAVariableGoesWhereADatafileWould) {
  create();
  // A variable that is not set names no place, not a directory spelled like it.
  const std::string work = home_.path("work");
  const InDirectory in_work(work);
  for (const std::string& literal : {work, home_.path("")}) {
    std::filesystem::create_directories(literal + "/$RAVONEL_NO_SUCH_VARIABLE");
  }
  home_.ok("rv_backup -d demo start -f");
  EXPECT_THAT(
      home_.refused("rv_backup -d demo write -f $RAVONEL_NO_SUCH_VARIABLE/full.bkp -s 100M"),
      HasSubstr("DEVNOTFOUND"));
  for (const std::string& literal : {work, home_.path("")}) {
    EXPECT_FALSE(ft_filexists(literal + "/$RAVONEL_NO_SUCH_VARIABLE/full.bkp"));
  }
  EXPECT_EQ(home_.ok("rv_backup -d demo write -f $RAVONEL_HOME/full.bkp -s 100M"), "done\n");
  EXPECT_TRUE(ft_filexists(home_.path("full.bkp")));
  home_.ok("rv_backup -d demo end");

  home_.ok("rv_server -d demo -s stop");
  home_.ok("rv_server -d demo -s preinit");
  EXPECT_THAT(home_.refused("rv_backup -d demo restore -f $RAVONEL_NO_SUCH_VARIABLE/full.bkp"),
              HasSubstr("DEVNOTFOUND"));
  EXPECT_THAT(home_.ok("rv_backup -d demo restore -f $RAVONEL_HOME/full.bkp"),
              HasSubstr("Restore completed from device '$RAVONEL_HOME/full.bkp'"));
  home_.ok("rv_server -d demo -s stop");
}

TEST_F(OperatorReports, AFileGoesOnlyIntoADirectoryThatExists) {
  create();
  const std::string missing = home_.path("no/such");
  EXPECT_THAT(home_.refused("rv_file -d demo -s add -s 10M -f " + missing + "/second"),
              AllOf(HasSubstr("DEVNOTFOUND"),
                    HasSubstr("Error: No directory " + missing + " (for " + missing +
                              "/second) on the database server's host: create it first")));
  home_.ok("rv_backup -d demo start -f");
  EXPECT_THAT(home_.refused("rv_backup -d demo write -s 100M -f " + missing + "/full.bkp"),
              HasSubstr("DEVNOTFOUND"));
  home_.ok("rv_backup -d demo end -c");
  EXPECT_FALSE(ft_filexists(home_.path("no")));
  EXPECT_THAT(home_.ok("rv_file -d demo list"), HasSubstr("Data files: 1\n"));

  // Either copy's place refused makes nothing, not even the other copy's directory.
  for (const auto& [primary, mirror] : {std::pair(home_.path("made"), missing + "/mirror"),
                                        std::pair(missing + "/primary", home_.path("made"))}) {
    EXPECT_THAT(home_.refused("rv_file -d demo -s add -s 10M -f " + primary + " -m " + mirror),
                HasSubstr("DEVNOTFOUND"));
    EXPECT_FALSE(ft_filexists(home_.path("made")));
  }

  // The location of a datafile is its own directory, which goes with it when the server made it
  // and it holds nothing else.
  home_.ok("rv_file -d demo -s add -s 10M -f " + home_.path("second") + " -m " +
           home_.path("second_mirror"));
  EXPECT_TRUE(ft_filexists(home_.path("second/demo.dat")));
  std::filesystem::create_directory(home_.path("own"));
  home_.ok("rv_file -d demo -s add -s 10M -f " + home_.path("own"));
  home_.ok("rv_file -d demo -s add -s 10M -f " + home_.path("shared"));
  std::ofstream(home_.path("shared/notes.txt")) << "kept\n";
  for (const char* location : {"second", "own", "shared"}) {
    home_.ok("rv_file -d demo -s remove -f " + home_.path(location));
  }
  EXPECT_FALSE(ft_filexists(home_.path("second")));
  EXPECT_FALSE(ft_filexists(home_.path("second_mirror")));
  EXPECT_TRUE(ft_isadirectory(home_.path("own")));
  EXPECT_TRUE(ft_filexists(home_.path("shared/notes.txt")));
  EXPECT_FALSE(ft_filexists(home_.path("shared/demo.dat")));
  EXPECT_THAT(home_.ok("rv_file -d demo list"), HasSubstr("Data files: 1\n"));
}

TEST_F(OperatorReports, AnAccountThatMayNotUseTheServiceIsToldSo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs another account to run as";
  home_.ok("rv_server -d demo create");
  // In the service's group the account reaches the socket, and the service itself refuses it.
  for (const std::string& directory : {home_.path(""), home_.path("config")}) {
    std::filesystem::permissions(directory, std::filesystem::perms::group_exec,
                                 std::filesystem::perm_options::add);
  }
  for (const auto& [group, told] :
       {std::pair("--regid=65534", "ADM-F-MSMSNOACCESS, This account may not use"),
        std::pair("--regid=0", "DOZI-E-NOTALLOWED, This account may not start servers")}) {
    const std::string output = home_.path("nobody.out");
    const int status = Process({"/usr/bin/setpriv", "--reuid=65534", group, "--clear-groups",
                                program_path("rv_server"), "-d", "demo", "start"},
                               {}, output)
                           .wait();
    EXPECT_EQ(status, 1) << group;
    EXPECT_THAT(file_text(output),
                AllOf(HasSubstr(told), Not(HasSubstr("Check that DOZI service is started")),
                      Not(HasSubstr("FORKFAILED"))))
        << group;
  }
  EXPECT_THAT(home_.dozi_log(), HasSubstr("User nobody may not start servers"));
  EXPECT_TRUE(home_.servers().empty());
}

TEST_F(OperatorReports, AnAccountThatThePortMonitorRefusesIsToldSo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs another account to run as";
  home_.ok("rv_server -d demo create");
  // The account sees the files, but the monitor's lock file, its socket and the database's
  // settings are the owner's.
  for (const std::string& directory : {home_.path(""), home_.path("config")}) {
    std::filesystem::permissions(
        directory, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add);
  }
  const auto as_nobody = [&](std::vector<std::string> command) {
    const std::string output = home_.path("nobody.out");
    std::filesystem::remove(output);
    command.front() = program_path(command.front());
    command.insert(command.begin(),
                   {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    const int status = Process(command, {}, output).wait();
    return ProgramResult{status, file_text(output)};
  };
  const std::string refusal =
      "PMADM-F-PMNOACCESS, This account may not use the port monitor: "
      "its socket " +
      home_.path("config/rvtcp.vm.sock");
  for (const char* option : {"-l", "-L"}) {
    const ProgramResult told = as_nobody({"rv_pmadm", option});
    EXPECT_EQ(told.status, 1) << option;
    EXPECT_THAT(told.output, AllOf(HasSubstr(refusal), Not(HasSubstr("PMNORUNNING")))) << option;
  }
  const ProgramResult running = as_nobody({"rv_server", "list"});
  EXPECT_EQ(running.status, 0) << running.output;
  EXPECT_THAT(running.output, AllOf(HasSubstr(refusal), HasSubstr("No transport available")));

  const ProgramResult stopped = as_nobody({"rv_server", "list", "-s"});
  EXPECT_EQ(stopped.status, 0) << stopped.output;
  EXPECT_THAT(stopped.output,
              AllOf(HasSubstr("0 server(s) offline"),
                    HasSubstr("Warning: The settings of 1 database(s) in " + home_.path("config") +
                              " could not be read by user nobody")));
  // The owner is told nothing of the kind.
  EXPECT_THAT(home_.ok("rv_server list -s"), Not(HasSubstr("could not be read")));

  // Nor can the account list anything from a configuration directory that it may not read.
  std::filesystem::permissions(home_.path("config"), std::filesystem::perms::others_all,
                               std::filesystem::perm_options::remove);
  for (const char* option : {"-r", "-s"}) {
    const ProgramResult refused = as_nobody({"rv_server", "list", option});
    EXPECT_EQ(refused.status, 1) << option;
    EXPECT_THAT(refused.output,
                AllOf(HasSubstr("Error: The configuration directory " + home_.path("config") +
                                " cannot be read by user nobody"),
                      Not(HasSubstr("SYSCALL"))))
        << option;
  }
}

TEST_F(OperatorReports, ADatafileNamedWithAVariableIsListedWhereItIs) {
  create("-r");
  home_.ok("rv_file -d demo -s add -s 10M -f $RAVONEL_HOME/d3");
  const auto listed = [&] { return home_.ok("rv_file -d demo list -w"); };
  EXPECT_THAT(listed(), HasSubstr(" 2:" + home_.path("d3") + " "));
  // A mirror adds lines, but no room.
  EXPECT_THAT(listed(), testing::ContainsRegex("\n  3:Total +: +: +35:"));
  home_.ok("rv_file -d demo -s extend -s 20M -f " + home_.path("d3"));
  EXPECT_THAT(file_text(home_.path("config/demo.cfg")), HasSubstr("$RAVONEL_HOME/d3"));

  home_.ok("rv_server -d demo -s stop");
  home_.ok("rv_server -d demo -s start");
  EXPECT_THAT(listed(), HasSubstr(" 2:" + home_.path("d3") + " "));
  EXPECT_THAT(listed(), testing::ContainsRegex("\n  3:Total +: +: +45:"));
}

TEST_F(OperatorReports, AnIndexCountsItsEntriesOnly) {
  // Small pages, so that every tree has leaves below inner nodes; trees of fixed-size keys and of
  // strings (variable-size) hold in their inner nodes links and separators respectively.
  create("-p 2");
  std::string script =
      "CREATE CLASS Item (k INTEGER NOT NULL, name VARCHAR(40) NOT NULL, tag VARCHAR(16) NOT "
      "NULL);\nCREATE INDEX by_k ON Item (k);\nCREATE UNIQUE INDEX by_name ON Item (name DESC);\n"
      "CREATE INDEX by_tag_k ON Item (tag, k);\nCREATE ENTRY_POINT DICTIONARY ep_name ON Item "
      "(name);\nCOMMIT;\n";
  for (int k = 0; k < 3000; ++k) {
    script += "INSERT INTO Item (k, name, tag) VALUES (" + std::to_string(k) + ", 'name-" +
              std::to_string(k) + "-of-item', 'tag" + std::to_string(k % 10) + "');\n";
  }
  home_.ok("rv_sql -d demo", script + "COMMIT;\n");
  const std::string schema = home_.ok("rv_ois -d demo schema");
  // Schema type, name, command, and the option that enumerates it.
  for (const auto& [type, name, command, enumerate] :
       {std::tuple("Index", "by_k", "index", "-i"), std::tuple("Index", "by_name", "index", "-i"),
        std::tuple("Index", "by_tag_k", "index", "-i"),
        std::tuple("Dictionary", "ep_name", "dictionary", "-d")}) {
    const std::string row_pattern = "\n" + std::string(type) + " *:" + name +
                                    " *:[^:]*:[^:]*:(\\d+) *:[^:]*:(\\d+) *:[^:]*:(\\d+) *:";
    for (const std::string& shown :
         {schema, home_.ok("rv_ois -d demo " + std::string(command) + " -n " + name)}) {
      std::smatch row;
      ASSERT_TRUE(std::regex_search(shown, row, std::regex(row_pattern))) << name << "\n" << shown;
      EXPECT_EQ(row[2].str(), "3000") << row[0];
      EXPECT_NE(row[3].str(), "0") << row[0];
      EXPECT_THAT(home_.ok("rv_ois -d demo enum " + std::string(enumerate) + " " + row[1].str()),
                  HasSubstr("with 3000 entries"));
    }
  }
}

TEST_F(OperatorReports, AClassBagCountsItsObjectsOnly) {
  // Small pages, so that 2000 objects need leaves below a root.
  create("-p 2");
  std::string script = "CREATE CLASS Emp (code INTEGER NOT NULL);\nCOMMIT;\n";
  for (int code = 0; code < 2000; ++code) {
    script += "INSERT INTO Emp (code) VALUES (" + std::to_string(code) + ");\n";
  }
  home_.ok("rv_sql -d demo", script + "COMMIT;\n");
  for (const char* command : {"rv_ois -d demo schema", "rv_ois -d demo class -n Emp"}) {
    const std::string shown = home_.ok(command);
    std::smatch row;
    ASSERT_TRUE(std::regex_search(
        shown, row,
        std::regex("[^:\n]*:[^:\n]*Emp[^:]*:[^:]*:Bag *:[^:]*:[^:]*:(\\d+) *:[^:]*:"
                   "[^:]*:(\\d+) *:")))
        << command << "\n"
        << shown;
    EXPECT_EQ(row[1].str(), "2000") << row[0];
    EXPECT_NE(row[2].str(), "1") << row[0];
  }
}

}  // namespace
}  // namespace rv::test
