/*
 * Drives the administration commands for files, transactions, users, connections, snapshots and
 * partitions against a demo database. Client connections held by the test process sit alongside
 * the commands, so an effect is seen from both sides: a command aborts a client's transaction or
 * cuts its connection, and the client's next call shows it. Each test creates its database with
 * the options it needs. Steps build on one another, and several repeat a refused command after the
 * state that blocked it has changed.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "rpc/calls/base.h"
#include "runtime/bytes.h"
#include "runtime/sysinfo.h"
#include "support/statuses.h"
#include "system/tools/managers.h"

namespace rv::test {
namespace {

using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

// Commits a key while the first datafile is the only one, adds a second, removes the first and
// restarts. The key can then be found only if its data was moved.
TEST_F(Managers, DataMovesToAnotherDatafile) {
  create();
  ltime time;
  {
    const ConnectionPtr client = connect();
    // The argument is evaluated first, so bind() starts the transaction and fills it before the
    // commit is called.
    ASSERT_OK(rvs_tran_commit_ctx(client.get(), bind(client.get(), "kept"), &time));
  }
  const std::string second = home_.path("second");
  EXPECT_THAT(home_.refused("rv_file -d demo add -f " + second), HasSubstr("-s <size>"));
  EXPECT_THAT(home_.refused("rv_file -d demo add -s 4097G -f " + second), HasSubstr("INVCAPACITY"));
  home_.ok("rv_file -d demo -s add -s 30M -f " + second + " -m " + home_.path("mirror"));
  // A path in use, and a file that is there already, are named.
  EXPECT_THAT(home_.refused("rv_file -d demo -s add -s 30M -f " + second),
              HasSubstr(sts_msg(sts::rvs::FILEEXISTS, second)));
  const std::string third = home_.path("third");
  std::filesystem::create_directories(third);
  // Given a directory, the command uses a file in it named after the database. This one exists
  // already and must be refused with its contents untouched. The client is told the directory it
  // passed, the log the full file name.
  std::ofstream(third + "/demo.dat") << "someone else's";
  EXPECT_THAT(home_.refused("rv_file -d demo -s add -s 30M -f " + third),
              HasSubstr(sts_msg(sts::rvs::FILEEXISTS, third)));
  EXPECT_THAT(file_text(home_.path("log/demo.log")),
              HasSubstr(sts_msg(sts::rur::FILEEXISTS, third + "/demo.dat")));
  EXPECT_EQ(file_text(third + "/demo.dat"), "someone else's");
  home_.ok("rv_file -d demo -s extend -s 40M -f " + second);
  // The second datafile, extended from 30M, shows 40, and its mirror has a line of its own under
  // the same number 2.
  EXPECT_THAT(home_.ok("rv_file -d demo list -w"),
              ContainsRegex("Data files: 2\n.*\nP 2:.*online: +40:.*\nM 2:.*\n\n  3:Total.* 65:"));

  home_.ok("rv_file -d demo -s remove -f " + home_.path("datafiles/primary"));
  // With the first datafile gone this is the last one, which cannot be removed.
  EXPECT_THAT(home_.refused("rv_file -d demo -s remove -f " + second), HasSubstr("INVFILESPACE"));
  home_.ok("rv_server -d demo -s stop");
  home_.ok("rv_server -d demo -s start");
  EXPECT_THAT(home_.ok("rv_file -d demo list"), HasSubstr("Data files: 1\n"));
  EXPECT_TRUE(is_bound("kept"));

  home_.ok("rv_file -d demo setextendsize -s 16");
  EXPECT_THAT(home_.ok("rv_server -d demo info"), HasSubstr("auto-extend size: 16 Mbytes"));
  home_.ok("rv_file -d demo autoextend -d");
  EXPECT_THAT(home_.ok("rv_server -d demo info"), HasSubstr("Datafile extension: manual"));
}

// An open transaction is looked at, aborted by a command and then committed by its owner, which
// must fail. Disabling transactions is tried before and after the abort.
TEST_F(Managers, AnAbortedTransactionCannotCommit) {
  create();
  EXPECT_THAT(home_.ok("rv_transaction -d demo list"), HasSubstr("None"));
  const ConnectionPtr client = connect();
  tid_t tid = bind(client.get(), "lost");
  const std::string id = std::to_string(tid);
  EXPECT_THAT(home_.ok("rv_transaction -d demo list -w"), ContainsRegex("\n" + id + " +:"));
  EXPECT_THAT(home_.ok("rv_connection -d demo list"), ContainsRegex(" " + id + ":"));
  // The client connection lives in this test process, so its own pid is expected.
  EXPECT_THAT(home_.ok("rv_transaction -d demo describe -t " + id),
              HasSubstr(sts_format("pid: %d", getpid())));
  // Only the low word of a 64-bit number counts.
  EXPECT_THAT(home_.ok(sts_format("rv_transaction -d demo describe -t 0x1%08x", tid)),
              HasSubstr(sts_format("Transaction Id: %u\n", tid)));
  // Zero, a word and a number too large for 64 bits all count as no tid given.
  for (const char* none : {"0", "none", "99999999999999999999"}) {
    EXPECT_THAT(home_.refused(std::string("rv_transaction -d demo abort -t ") + none),
                HasSubstr("Argument missing: -t <tid>"));
  }
  // Refused while the client's transaction is open; the same command passes once that has been
  // aborted.
  home_.refused("rv_transaction -d demo disable");

  home_.ok("rv_transaction -d demo abort -t " + id);
  ltime time;
  EXPECT_TRUE(failed(rvs_tran_commit_ctx(client.get(), tid, &time)));
  EXPECT_FALSE(is_bound("lost"));

  home_.ok("rv_transaction -d demo disable");
  // Disabling turns away new transactions even on a connection that was made earlier, and enabling
  // lets the same connection start one again.
  EXPECT_STATUS(rvs_tran_start_ctx(client.get(), 0, &tid, 0), sts::rvs::TRANDISABLED);
  home_.ok("rv_transaction -d demo enable");
  EXPECT_OK(rvs_tran_start_ctx(client.get(), 0, &tid, 0));
}

// Security is switched on by the -s given to create(). A read-only user is added, given write
// access and a new password, then disconnected and dropped.
TEST_F(Managers, UsersGetWhatTheyAreGranted) {
  create("-s");
  // The second argument is what the command reads as password and its repetition: here two empty
  // lines, then two that differ, then a matching pair.
  EXPECT_THAT(home_.refused("rv_user -d demo add -u bob", "\n\n"), HasSubstr("without password"));
  EXPECT_THAT(home_.refused("rv_user -d demo add -u bob", "a\nb\n"), HasSubstr("do not match"));
  home_.ok("rv_user -d demo add -u bob -r", "pw\npw\n");
  // Neither the first user nor the last may be lost.
  const std::string users = home_.ok("rv_user -d demo list");
  EXPECT_THAT(users, ContainsRegex("\nbob +:Data Read Only +:Database user +:\n"));
  EXPECT_THAT(users, HasSubstr(sts_format("\n%-32s:%-16s:%-16s:\n", process_username(),
                                          "Administrator", "System user")));
  // A wrong password and a right one without sufficient rights give the same error, so both are
  // tried.
  EXPECT_THAT(home_.refused("rv_server -d bob:demo -p wrong info"), HasSubstr("OPDENIED"));
  EXPECT_THAT(home_.refused("rv_server -d bob:demo -p pw stop"), HasSubstr("OPDENIED"));

  tid_t tid;
  const ConnectionPtr first = connect("bob", "pw");
  // bob was added with -r and cannot start this kind of transaction. After the grant, the same
  // call succeeds on a connection opened with the new password.
  EXPECT_STATUS(rvs_tran_start_ctx(first.get(), 0, &tid, 0), sts::rvs::OPDENIED);
  home_.ok("rv_user -d demo grant -u bob");
  home_.ok("rv_user -d bob:demo -p pw passwd -o pw -p new");
  EXPECT_THAT(home_.ok("rv_user -d demo info -u bob -p new"), HasSubstr("Data Read Write"));
  const ConnectionPtr second = connect("bob", "new");
  EXPECT_OK(rvs_tran_start_ctx(second.get(), 0, &tid, 0));

  // Connected as the default user, to show that killing bob's connections leaves others working.
  const ConnectionPtr bystander = connect();
  home_.refused("rv_connection -d demo kill -c 0");
  home_.refused("rv_connection -d demo kill -c abc");
  EXPECT_EQ(home_.ok("rv_connection -d demo -v kill -u nobody"), "");
  // User names match without regard to case: BOB ends both connections opened as bob, while the
  // message repeats the name as typed.
  EXPECT_EQ(home_.ok("rv_connection -d demo -v kill -u BOB"),
            "Database demo connection [ user=BOB ] killed\n");
  ltime time;
  EXPECT_STATUS(rvs_time_ctx(first.get(), &time), sts::rvs::DISCONNECT);
  EXPECT_STATUS(rvs_time_ctx(second.get(), &time), sts::rvs::DISCONNECT);
  EXPECT_OK(rvs_time_ctx(bystander.get(), &time));
  // Polled, because the count may take a moment to fall after the kill.
  EXPECT_TRUE(eventually([&] { return home_.ok("rv_connection -d demo count") == "2\n"; }));

  home_.ok("rv_user -d demo drop -u bob");
  EXPECT_THAT(home_.ok("rv_user -d demo list"), Not(HasSubstr("bob")));
  EXPECT_EQ(home_.refused("rv_user -d demo drop -u " + process_username()),
            "Error: Cannot drop user " + process_username() +
                ": it is the user that this command runs as\n");
}

// Names are kept in upper case, so ONE collides with one. The pattern wants THREE on the line
// right after ONE and nothing after it, which proves that two is gone.
TEST_F(Managers, SnapshotsComeAndGo) {
  create();
  EXPECT_THAT(home_.refused("rv_user -d demo list"), HasSubstr("Security is not enabled"));
  EXPECT_THAT(home_.ok("rv_version -d demo -v declare -n one"),
              HasSubstr("snapshot one created for time"));
  EXPECT_THAT(home_.refused("rv_version -d demo declare -n ONE"), HasSubstr("STIMEEXISTS"));
  home_.ok("rv_version -d demo tag -n two");
  home_.ok("rv_version -d demo tag -n three");
  home_.ok("rv_version -d demo drop -n two");
  EXPECT_THAT(home_.ok("rv_version -d demo list"),
              ContainsRegex("LTime:\nONE .*\nTHREE [^\n]*\n$"));
  home_.ok("rv_version -d demo drop -a");
  EXPECT_THAT(home_.ok("rv_version -d demo list"), HasSubstr("Snapshots: None"));
}

TEST_F(Managers, APartitionServesOneDatabase) {
  // The drive E: stands for the file dev/E of the installation, created below as an empty file and
  // stretched to 32 MB, enough for the 24 MB datafile.
  const std::string device = R"( -f \\.\E:)";
  ASSERT_OK(rvs_create_directory(home_.path("dev")));
  ASSERT_OK(ft_replacefile(home_.path("dev/E"), ""));
  std::filesystem::resize_file(home_.path("dev/E"), 32 << 20);
  EXPECT_THAT(home_.refused("rv_partition init -f /dev/null"), HasSubstr("NOTADEVICE"));
  home_.ok("rv_partition init" + device);
  EXPECT_THAT(home_.ok("rv_partition info" + device), HasSubstr("is free"));
  home_.ok("rv_partition alloc -d demo" + device);
  // The partition is already set aside for demo, so another database cannot have it.
  EXPECT_THAT(home_.refused("rv_partition alloc -d other" + device), HasSubstr("NOTAFREEPART"));

  create();
  home_.ok("rv_file -d demo -s add -s 24M" + device);
  EXPECT_THAT(home_.refused("rv_partition dealloc" + device), HasSubstr("PARTITIONINUSE"));
  EXPECT_THAT(home_.ok("rv_partition info" + device), HasSubstr("is reserved by demo"));

  // Stopped, the database still needs its datafile there, under either drive name and under a
  // drive that the devices file names by a link to the same device.
  std::filesystem::create_symlink(home_.path("dev/E"), home_.path("dev/alias"));
  // F: leads through the symbolic link to the same file as E:, so comparing names alone would not
  // reveal that the drive is in use.
  ASSERT_OK(ft_replacefile(home_.path("config/devices"), "F: " + home_.path("dev/alias") + "\n"));
  home_.ok("rv_server -d demo -s stop");
  // Both commands that would free the partition are tried under all three spellings. Each refusal
  // must name the database and the configuration file that lists the datafile.
  for (const char* command : {"init", "dealloc"}) {
    for (const char* drive : {R"( -f \\.\E:)", R"( -f \\.\e:)", R"( -f \\.\F:)"}) {
      EXPECT_THAT(home_.refused(std::string("rv_partition ") + command + drive),
                  AllOf(HasSubstr("holds a datafile of database demo"),
                        HasSubstr(home_.path("config/demo.cfg"))));
    }
  }
  // The datafile is removed through the running server, after which the same init that was refused
  // above goes through.
  home_.ok("rv_server -d demo -s start");
  home_.ok("rv_file -d demo -s remove" + device);
  home_.ok("rv_server -d demo -s stop");
  EXPECT_THAT(home_.ok("rv_partition init" + device), HasSubstr("deallocated"));
}

// Maps a drive to an image file through config/devices, then breaks and repairs the mapping. Later
// a drive is pointed at an ordinary datafile.
TEST_F(Managers, TheDevicesFileTellsWhereADriveIs) {
  const std::string device = R"( -f \\.\S:)";
  const std::string image = home_.path("disks/sales.img");
  ASSERT_OK(rvs_create_directory(home_.path("disks")));
  ASSERT_OK(ft_replacefile(image, ""));
  std::filesystem::resize_file(image, 32 << 20);
  // No devices file has been written yet and nothing else provides S:, so the drive cannot be
  // opened.
  EXPECT_THAT(home_.refused("rv_partition init" + device), HasSubstr("OPENPARTFAILED"));
  // A line starting with # is skipped, and the lower-case s: serves the drive S:.
  ASSERT_OK(ft_replacefile(home_.path("config/devices"), "# sales\ns: " + image + "\n"));
  home_.ok("rv_partition init" + device);

  create();
  home_.ok("rv_file -d demo -s add -s 24M" + device);
  // The length 5 takes in the terminating zero, so the name in the image must be exactly demo and
  // not just begin with it.
  EXPECT_EQ(file_text(image).substr(4, 5), std::string("demo", 5));
  home_.ok("rv_server -d demo -s stop");

  // The colon after the drive letter is missing. That makes the file invalid for the partition
  // command and also keeps the server from starting, since its datafile is reached through this
  // mapping.
  ASSERT_OK(ft_replacefile(home_.path("config/devices"), "S " + image + "\n"));
  EXPECT_THAT(home_.refused("rv_partition info" + device), HasSubstr("INVDEVICES"));
  home_.refused("rv_server -d demo -s start");
  EXPECT_THAT(file_text(home_.path("log/demo.log")), HasSubstr("Invalid devices file"));

  ASSERT_OK(ft_replacefile(home_.path("config/devices"), "S: " + image + "\n"));
  home_.ok("rv_server -d demo -s start");
  // With the mapping repaired, the database finds its datafile in the image again, and the
  // partition is still reserved.
  EXPECT_THAT(home_.ok("rv_file -d demo list"), HasSubstr(R"(\\.\S:)"));
  EXPECT_THAT(home_.ok("rv_partition info" + device), HasSubstr("is reserved by demo"));

  // A drive that names a stopped database's datafile, and not a partition, is not formatted over.
  home_.ok("rv_server -d demo -s stop");
  const std::string datafile = home_.path("datafiles/primary/demo.dat");
  ASSERT_OK(
      ft_replacefile(home_.path("config/devices"), "S: " + image + "\nT: " + datafile + "\n"));
  // Read while the server is stopped, so any difference after the loop would come from the refused
  // commands.
  const std::string before = file_text(datafile);
  for (const char* command : {"init", "dealloc"}) {
    EXPECT_THAT(home_.refused(std::string("rv_partition ") + command + R"( -f \\.\T:)"),
                AllOf(HasSubstr("PARTISADATAFILE"), Not(HasSubstr("deallocated"))));
  }
  EXPECT_TRUE(file_text(datafile) == before);
  // A successful start confirms that the database can still use the datafile.
  home_.ok("rv_server -d demo -s start");
}

}  // namespace
}  // namespace rv::test
