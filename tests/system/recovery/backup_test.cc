/*
 * Drives the command-line tools against a running demo database to test the whole cycle of backup,
 * loss and restore. The fixture's helpers carry that cycle: back_up() starts a backup, writes
 * files until the server says it is done, and ends it; restore() deletes the datafiles, feeds the
 * backup files back and runs a check. The tests then compare counts and sums with what was
 * committed before the backup. Other tests look at refusals, a server killed in mid-backup,
 * mirrors, users and in-memory databases.
 */
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "system/recovery/demo_database.h"

namespace rv::test {
namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using Files = std::vector<std::string>;

class Backup : public DemoDatabase {
 protected:
  using DemoDatabase::DemoDatabase;

  static std::string tool(const std::string& command) { return "rv_backup -d demo " + command; }

  Files write_all(const std::string& name, const std::string& size) {
    Files files;
    std::string answer;
    // An answer that begins with "continue " means that the backup did not fit in `size`, so
    // another file takes the rest. Numbers come from the vector's size before the push: "first"
    // gives first_1.bkp, then first_2.bkp. The body runs before the condition is tested, so the
    // result has at least one element and callers may take [0].
    do {
      files.push_back(home.path(sts_format("%s_%d.bkp", name, files.size() + 1)));
      answer = home.ok(tool("write -s " + size + " -f " + files.back()));
    } while (answer.starts_with("continue "));
    EXPECT_EQ(answer, "done\n");
    return files;
  }

  Files back_up(const std::string& kind, const std::string& name, const std::string& size = "1G") {
    home.ok(tool("start " + kind));
    const Files files = write_all(name, size);
    home.ok(tool("-s end"));
    return files;
  }

  // Stops the server before its files are deleted, then starts it in the mode that accepts
  // restores. A listed path that does not exist fails the test, so a wrong list cannot pass
  // unnoticed.
  void lose_datafiles() {
    stop();
    for (const std::string& file : datafiles) EXPECT_TRUE(fs::remove(file)) << file;
    start("prerestore");
  }

  void restore(std::initializer_list<Files> backups) {
    lose_datafiles();
    // Backups are given oldest first. The last file of the last one gets -s, which ends the server
    // once the restore is complete; start("check") relies on that, as nothing here calls stop()
    // after it. The match is by path, so file names must differ, and neither the list nor its last
    // element may be empty.
    const std::string& last = std::rbegin(backups)->back();
    for (const Files& files : backups) {
      for (const std::string& file : files) {
        home.ok(tool("restore -f " + file + (file == last ? " -s" : "")));
      }
    }
    EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  }

  int64_t people() { return number("SELECT COUNT(*) FROM Person"); }

  // Initialised after the base class, whose `home` it needs. A test that adds datafiles has to
  // append their paths, or lose_datafiles() would leave them in place.
  Files datafiles{home.path("datafiles/primary/demo.dat")};
};

TEST_F(Backup, IncrementsBringBackLaterChanges) {
  add_people(1, 600);
  EXPECT_THAT(home.refused(tool("start -i")), HasSubstr("INVINCBACKUP"));
  const Files full = back_up("-f", "full");
  EXPECT_THAT(home.refused(tool("start -i")), HasSubstr("NOINCBACKUP"));
  EXPECT_THAT(home.ok("rv_datafile analyze -f " + full[0]), HasSubstr("backup file from time"));

  stop();
  start("start");
  add_people(601, 610);
  // A cancelled backup must not count as a base for the next: the ten people added since the full
  // one still have to be in `first`, as the restore below shows.
  home.ok(tool("start -i"));
  write_all("cancelled", "1G");
  home.ok(tool("end -c"));
  const Files first = back_up("-i", "first");
  EXPECT_LT(fs::file_size(first[0]) * 5, fs::file_size(full[0]));
  EXPECT_THAT(home.ok(tool("list")),
              ContainsRegex("Path\nS 1:.*\nF 1:.*\nS 1:.*\nC 1:.*\nS 1:.*first_1.bkp\nI 1:"));
  EXPECT_EQ(home.ok("rv_server -d demo info -b"), home.ok("rv_server -d demo info -l"));

  // Once deletions are collected, only the list of pages in use tells of them.
  sql("DELETE FROM Person WHERE name LIKE 'p1%';\nCOMMIT;");
  for (int i = 0; i < 4; ++i) {
    sql("UPDATE Person SET money = money + 1 WHERE name = 'p605';\nCOMMIT;");
    home.ok("rv_server -d demo -s collect");
  }
  const Files second = back_up("-i", "second", "80K");

  restore({full, first, second});
  // The pattern p1% matches p1, p10 to p19 and p100 to p199: 1 + 10 + 100 = 111 of the 610 names.
  // Below, p605 began with 1000 and gained 1 in each of the four rounds.
  EXPECT_EQ(people(), 610 - 111);
  EXPECT_EQ(number("SELECT money FROM Person WHERE name = 'p605'"), 1004);
  add_people(611, 611);
  // After a restore, an increment is refused until there is a new full backup.
  EXPECT_THAT(home.refused(tool("start -i")), HasSubstr("INVINCBACKUP"));
  restore({full});
  EXPECT_EQ(people(), 600);
}

TEST_F(Backup, IsConsistentWhileTransfersCommit) {
  add_people(1, 200);
  std::ofstream script(home.path("transfers.sql"));
  for (int i = 0; i < 50'000; ++i) {
    // Each transaction moves i + 1 from one of p1 to p97 to one of p100 to p188, so payer and
    // payee differ. For i = 100 that is 101 from p4 to p111. A backup holding half a transfer
    // would change the total of 200 * 1000; a minimum below 1000 shows that transfers did get in.
    script << sts_format("UPDATE Person SET money = money - %d WHERE name = 'p%d';\n", i + 1,
                         i % 97 + 1)
           << sts_format("UPDATE Person SET money = money + %d WHERE name = 'p%d';\n", i + 1,
                         i % 89 + 100)
           << "COMMIT;\n";
  }
  script.close();
  auto teller =
      home.spawn({"rv_sql", "-d", "demo"}, home.path("transfers.out"), home.path("transfers.sql"));
  const auto await_commits = [&] {
    const auto now = [&] { return std::stoi(home.ok("rv_server -d demo info -l")); };
    // `before` is read once, when the predicate is made, and now() again at each call, so this
    // waits until the number has grown by more than 5. Run before both backups, it gives the
    // increment something to hold.
    EXPECT_TRUE(eventually([&, before = now()] { return now() > before + 5; }));
  };

  await_commits();
  const Files full = back_up("-f", "full", "200K");
  EXPECT_GT(full.size(), 2u);
  await_commits();
  const Files increment = back_up("-i", "increment", "200K");
  EXPECT_TRUE(teller->running());
  teller.reset();

  restore({full, increment});
  EXPECT_EQ(number("SELECT SUM(money) FROM Person"), 200 * 1000);
  EXPECT_LT(number("SELECT MIN(money) FROM Person"), 1000);
}

TEST_F(Backup, MistakesAreRefusedAndSpoilNothing) {
  add_people(1, 100);
  const auto refuses = [&](const std::string& command, const char* status) {
    EXPECT_THAT(home.refused(tool(command)), HasSubstr(status)) << command;
  };
  refuses("write -s 1G -f " + home.path("x"), "NOBACKUPACTIVE");
  EXPECT_THAT(home.ok(tool("-v start -f")), ContainsRegex("full backup started [0-9]+ Kbytes"));
  refuses("start -f", "BACKUPACTIVE");
  refuses("end", "BACKUPACTIVE");
  refuses("write -s 8K -f " + home.path("x"), "INVBACKUPMINSIZE");
  EXPECT_THAT(home.refused("rv_file -d demo add -s 30M -f " + home.path("more")),
              HasSubstr("BACKUPACTIVE"));
  refuses("write -s 1G -f " + home.path("log"), "INVBACKUPDIR");
  refuses("write -s 1G -f " + home.path("config/demo.cfg"), "DUPBACKUP");
  refuses(R"(write -s 1G -f \\.\E:)", "INVBACKUPFILE");
  // A directory is made only in one that exists; the refusal names the place.
  EXPECT_THAT(home.refused(tool("write -s 1G -f " + home.path("nowhere/sub/x.bkp"))),
              AllOf(HasSubstr("DEVNOTFOUND"),
                    HasSubstr("Error: No directory " + home.path("nowhere/sub") + " (for " +
                              home.path("nowhere/sub/x.bkp") + ") on the database server's host")));
  const std::string head = home.path("it's_head.bkp");
  // The small size leaves the rest of the backup to `tail`, so that the order of two files can be
  // tested. The apostrophe has to come back unchanged in the list.
  home.ok(tool("-a write -s 80K -f " + head));
  const std::string tail = write_all("tail", "1G")[0];
  home.ok(tool("-s end"));
  std::ofstream(home.path("log/demo.bjl"), std::ios::app) << "a damaged line\n";
  add_people(101, 101);
  const std::string increment = back_up("-i", "increment")[0];
  EXPECT_THAT(home.ok(tool("list")), ContainsRegex("it's_head.bkp\nS 2:.*\nF 2:.*\nI 1:"));
  refuses("restore -f " + head, "ENVMODIFIED");

  const std::string damaged = home.path("damaged.bkp");
  fs::copy_file(tail, damaged);
  std::fstream(damaged).seekp(-100, std::ios::end) << "damage";

  lose_datafiles();
  refuses("restore -f " + home.path("x"), "NOSUCHBACKUP");
  refuses("restore -f " + home.path("config/demo.cfg"), "INVALIDBACKUP");
  refuses("restore -f " + increment, "INVALIDRESTORE");
  refuses("restore -f " + tail, "INVALIDRESTORE");
  // Shutting down after the first of two files would leave datafiles that cannot start.
  refuses("restore -s -f " + head, "NOTLASTBACKUP");
  // Half a backup leaves datafiles that an ordinary start refuses. The way on is another
  // prerestore start, which takes `head` again from the beginning.
  home.ok(tool("restore -f " + head));
  stop();
  EXPECT_THAT(home.refused("rv_server -d demo -s start"),
              HasSubstr("holds a restore that did not finish"));

  start("prerestore");
  home.ok(tool("restore -f " + head));
  refuses("restore -f " + increment, "INVALIDRESTORE");
  refuses("restore -f " + damaged, "INVALIDBACKUP");
  home.ok(tool("restore -f " + tail));
  // With -a the command returns once the restore has started, so the test polls until the server
  // that -s ends is gone. The 101 people are 100 from the full backup and p101 from the increment.
  EXPECT_THAT(home.ok(tool("-a restore -s -f " + increment)), HasSubstr("Restore started"));
  EXPECT_TRUE(eventually([&] { return home.servers().empty(); }));
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  EXPECT_EQ(people(), 101);
}

// A restore that the datafiles cannot hold says so, and the same file restores once they have room.
TEST_F(Backup, ARestoreThatTheDatafilesCannotHoldSaysWhyAndGoesOnOnceTheyHaveRoom) {
  add_people(1, 1000);
  const Files full = back_up("-f", "full");
  stop();
  const std::string config = home.path("config/demo.cfg");
  std::string text = file_text(config);
  text = std::regex_replace(text, std::regex("\n AUTOEXTEND: 1\n"), "\n AUTOEXTEND: 0\n");
  text = std::regex_replace(text, std::regex("(\n PATH: [^\n]*) [0-9]+M\n"), "$1 1M\n");
  // regex_replace returns the text unchanged when nothing matches. Without this assertion a
  // setting written differently would leave the datafile room enough, and the refusal below would
  // not come.
  ASSERT_THAT(text, AllOf(HasSubstr(" AUTOEXTEND: 0\n"), ContainsRegex(" PATH: [^\n]* 1M\n")));
  std::ofstream(config, std::ios::trunc) << text;
  for (const std::string& file : datafiles) EXPECT_TRUE(fs::remove(file)) << file;
  start("prerestore");

  EXPECT_THAT(home.refused(tool("restore -s -f " + full[0])),
              HasSubstr("INVFILESPACE, Not enough space in the remaining datafiles"));
  // The refused restore leaves the server up in prerestore, where a datafile can be added and the
  // same backup file given again.
  home.ok("rv_file -d demo add -s 16M -f " + home.path("more"));
  home.ok(tool("restore -s -f " + full[0]));
  EXPECT_THAT(start("check"), HasSubstr(kConsistent));
  EXPECT_EQ(people(), 1000);
}

// A backup that the server's end cut short can never be completed. The next start says so, and
// closes it in the journal as cancelled (a check changes no file, that one included); its files
// are no backup that a restore can end with.
TEST_F(Backup, ABackupCutShortIsReportedAndCannotEndARestore) {
  add_people(1, 300);
  home.ok(tool("start -f"));
  const std::string first = home.path("cut_1.bkp");
  EXPECT_THAT(home.ok(tool("write -s 200K -f " + first)), HasSubstr("continue "));
  // SIGKILL gives the server no chance to close the backup in its journal, whose text is kept
  // below to show that a check leaves it alone.
  for (const pid_t server : home.servers()) ::kill(server, SIGKILL);
  ASSERT_TRUE(eventually([&] { return home.servers().empty(); }));
  const std::string journal = file_text(home.path("log/demo.bjl"));

  const std::string warning = "Warning: Database demo did not finish its backup of time ";
  EXPECT_THAT(home.ok("rv_server -d demo -s check"), HasSubstr(warning));
  EXPECT_THAT(file_text(home.path("log/demo.log")),
              HasSubstr("did not finish before the server ended: the 1 file(s) that it wrote, the "
                        "last at " +
                        first + ", cannot be restored"));
  EXPECT_EQ(file_text(home.path("log/demo.bjl")), journal);
  stop();
  EXPECT_THAT(home.ok("rv_server -d demo -s start"), HasSubstr(warning));
  EXPECT_THAT(file_text(home.path("log/demo.log")),
              HasSubstr("did not finish before the server ended, and is cancelled"));
  EXPECT_THAT(home.ok(tool("list")), ContainsRegex("S 1:[^\n]*cut_1.bkp\nC "));
  stop();
  EXPECT_EQ(home.ok("rv_server -d demo -s start"), "");

  lose_datafiles();
  EXPECT_THAT(home.refused(tool("restore -s -f " + first)), HasSubstr("NOTLASTBACKUP"));
  home.ok(tool("restore -f " + first));
  stop();
  EXPECT_THAT(home.refused("rv_server -d demo -s start"),
              HasSubstr("Begin the restore again with rv_server -s prerestore"));
}

class BackupWithSecurity : public Backup {
 protected:
  BackupWithSecurity() : Backup("-s") {}

  std::string as_bob(const std::string& password, const std::string& statement) {
    // The output is returned without a look at the exit status, as some callers expect a refusal.
    return home.shell("rv_sql -d bob:demo -p " + password, statement + "\n").output;
  }
};

TEST_F(BackupWithSecurity, SpansDatafilesAndMirrorsAndKeepsTheUsers) {
  // Bob's rights are part of what must be restored: with his password he may read, but neither
  // delete rows nor start a backup, and a wrong password is turned away.
  home.ok("rv_user -d demo add -u bob -p pw -r");
  home.ok("rv_file -d demo -s add -s 30M -f " + home.path("second") + " -m " + home.path("mirror"));
  datafiles.push_back(home.path("second/demo.dat"));
  datafiles.push_back(home.path("mirror/demo.dat"));
  add_people(1, 600);
  // Both datafiles hold part of the data.
  EXPECT_THAT(home.ok("rv_file -d demo list -k"),
              ContainsRegex("\n  1:[^:]*: +[0-9]+: +[1-9][0-9]*:.*\nP 2:[^:]*: +[0-9]+: +[1-9]"));
  EXPECT_THAT(home.refused("rv_backup -d bob:demo -p pw start -f"), HasSubstr("OPDENIED"));
  const Files full = back_up("-f", "full", "400K");
  EXPECT_GT(full.size(), 2u);

  sql("UPDATE Person SET money = 7 WHERE name = 'p77';\nCOMMIT;");
  add_people(601, 610);
  const Files increment = back_up("-i", "increment", "400K");
  restore({full, increment});
  EXPECT_EQ(people(), 610);
  EXPECT_EQ(number("SELECT money FROM Person WHERE name = 'p77'"), 7);
  EXPECT_EQ(number("SELECT COUNT(*) FROM Person WHERE name = 'p605'"), 1);
  EXPECT_THAT(home.ok("rv_file -d demo list"), ContainsRegex("\nP 2:.*\nM 2:"));

  EXPECT_THAT(as_bob("pw", "SELECT money FROM Person WHERE name = 'p610';"), HasSubstr(" 1000 "));
  EXPECT_THAT(as_bob("wrong", "SELECT COUNT(*) FROM Person;"), HasSubstr("OPDENIED"));
  EXPECT_THAT(as_bob("pw", "DELETE FROM Person;"), HasSubstr("TRANSNOTALLOWED"));
  EXPECT_EQ(people(), 610);
}

class InMemoryBackup : public Backup {
 protected:
  InMemoryBackup() : Backup("-m") {}
};

TEST_F(InMemoryBackup, IsBackedUpWholeAndRestoredDurably) {
  add_people(1, 300);
  const Files full = back_up("-f", "full");
  sql("UPDATE Person SET money = 7 WHERE name = 'p77';\nCOMMIT;");
  const Files increment = back_up("-i", "increment");
  restore({full, increment});
  // restore() leaves the server of its check running. Stopping it and starting anew shows that the
  // rows come from the datafiles and not from that server's memory.
  home.ok("rv_server -d demo -s stop -f");
  home.ok("rv_server -d demo -s start");
  EXPECT_EQ(people(), 300);
  EXPECT_EQ(number("SELECT money FROM Person WHERE name = 'p77'"), 7);
}

}  // namespace
}  // namespace rv::test
