// A datafile on a file system that fills up: the commit that finds no room fails with a status,
// the server stays up, and what was committed before is all there, after a restart too.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/files.h"
#include "server/storage/before_images.h"
#include "support/client.h"
#include "support/managed_installation.h"
#include "support/server.h"

namespace rv::test {
namespace {

// A file system of `size` bytes mounted on `directory` while it lives; nothing when this process
// may not mount one.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& directory, const std::string& size) : directory_(directory) {
    std::filesystem::create_directories(directory);
    const std::string command =
        "mount -t tmpfs -o size=" + size + " rv-hostile '" + directory + "' 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) std::system(("umount '" + directory_ + "'").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string directory_;
  bool mounted_ = false;
};

TEST(Hostile, AFullDiskFailsTheCommitAndLosesNothing) {
  constexpr int kMostBlobs = 2000;
  constexpr uintmax_t kLeftRoom = 6 << 20;
  Installation installation;
  SmallFileSystem disk(installation.path("datafiles/full"), "100m");
  if (!disk.mounted()) GTEST_SKIP() << "this process may not mount a file system";
  // The datafile must have room for its capacity when it is made; the filler takes most of it
  // away afterwards.
  TestServer server(installation, {.name = "full", .datafile_size = "90M"});
  {
    const std::string filler = installation.path("datafiles/full/filler");
    const auto room = std::filesystem::space(filler.substr(0, filler.rfind('/'))).available;
    ASSERT_GT(room, kLeftRoom);
    std::ofstream(filler, std::ios::binary) << std::string(room - kLeftRoom, '\0');
  }
  {
    Client designer(server.name(), DATA_DEFINITION);
    designer.Begin();
    const RvOid blob = designer.DefineClass("Blob");
    designer.DefineAttribute(blob, "n", RV_INTEGER);
    designer.DefineAttribute(blob, "body", RV_STRING);
    designer.Commit();
  }

  Client client(server.name());
  const std::string body(100'000, 'x');
  int committed = 0;
  sts_status failure = sts::OK;
  for (int i = 0; i < kMostBlobs && succeeded(failure); ++i) {
    client.Begin();
    const RvOid blob = client.Create("Blob");
    client.Set(blob, "n", i);
    client.Set(blob, "body", body + std::to_string(i));
    failure = client.TryCommit();
    if (succeeded(failure)) ++committed;
  }
  ASSERT_TRUE(failed(failure)) << "the disk did not fill";
  std::printf("hostile: full disk: %d commits, then %s\n", committed, client.error().c_str());
  RvCtxAbortTransaction(client);

  const auto expect_all_there = [&](Client& reader) {
    reader.BeginVersion();
    EXPECT_EQ(reader.Count("Blob"), static_cast<uint32_t>(committed));
    reader.EndVersion();
  };
  expect_all_there(client);
  // The operator reads that it is the disk that is full, and a backup onto it says so too, and
  // can be cancelled.
  EXPECT_THAT(server.log(), testing::HasSubstr("The disk is full"));
  const auto backup = [&](std::vector<std::string> words) {
    words.insert(words.begin(), {"rv_backup", "-d", server.name()});
    return installation.run(words);
  };
  EXPECT_EQ(backup({"start", "-f"}).status, 0);
  const ProgramResult write =
      backup({"write", "-s", "1G", "-f", installation.path("datafiles/full/all.bkp")});
  EXPECT_THAT(write.output, testing::HasSubstr("Insufficient space on device"));
  EXPECT_EQ(backup({"end", "-c"}).status, 0);
  // A small transaction may still find room, or fail as clearly.
  client.Begin();
  client.Set(client.Create("Blob"), "n", -1);
  if (succeeded(client.TryCommit())) ++committed;
  expect_all_there(client);

  server.restart();
  Client again(server.name());
  expect_all_there(again);
}

// A mirror on a device of its own that fills up stops the growth of its datafile, whatever room the
// primary's device has: the operator reads which device is full.
TEST(Hostile, AFullDeviceOfAMirrorIsTheOneNamed) {
  ManagedInstallation home;
  SmallFileSystem disk(home.path("datafiles/mirror"), "26m");
  if (!disk.mounted()) GTEST_SKIP() << "this process may not mount a file system";
  home.ok("rv_server -d demo create -c 16M -r");
  home.ok("rv_server -d demo -s init");
  std::string statements = "CREATE CLASS Note (body VARCHAR(4000));\nCOMMIT;\n";
  for (int commit = 0; commit < 16; ++commit) {
    for (int i = 0; i < 600; ++i) {
      statements += "INSERT INTO Note (body) VALUES ('" + std::string(3000, 'x') + "');\n";
    }
    statements += "COMMIT;\n";
  }
  const std::string output = home.shell("rv_sql -d demo", statements).output;
  EXPECT_NE(output.find("Not enough space in the remaining datafiles"), std::string::npos);
  const std::string log = file_text(home.path("log/demo.log"));
  EXPECT_THAT(log, testing::HasSubstr("and the device of its mirror " +
                                      home.path("datafiles/mirror/demo.dat") + " is full"));
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("and its device is full")));
  home.ok("rv_server -d demo -s stop -k");
}

// Extending a datafile, or adding one, whose mirror's device lacks the room is refused, and the log
// names that device, what the datafile needs and what is left there; nothing changes.
TEST(Hostile, ADatafileWhoseMirrorsDeviceLacksRoomIsRefusedNamingIt) {
  ManagedInstallation home;
  SmallFileSystem disk(home.path("small"), "26m");
  if (!disk.mounted()) GTEST_SKIP() << "this process may not mount a file system";
  home.ok("rv_server -d demo create -c 16M");
  home.ok("rv_server -d demo -s init");
  const std::string primary = home.path("second");
  const std::string mirror = home.path("small/second");
  EXPECT_THAT(home.refused("rv_file -d demo -s add -s 64M -f " + primary + " -m " + mirror),
              testing::HasSubstr("INVMIRRORCAPACITY, Mirror capacity differs from that of its "
                                 "datafile\nError: The device of the mirror of datafile " +
                                 primary + " has no room for 64M"));
  EXPECT_THAT(file_text(home.path("log/demo.log")),
              testing::ContainsRegex("The datafile at " + primary +
                                     "/demo.dat cannot hold 65536 KB: the device of its mirror " +
                                     mirror + "/demo.dat has room for [0-9]+ KB"));
  EXPECT_FALSE(std::filesystem::exists(primary));

  home.ok("rv_file -d demo -s add -s 8M -f " + primary + " -m " + mirror);
  EXPECT_THAT(home.refused("rv_file -d demo -s extend -s 64M -f " + primary),
              testing::HasSubstr("Error: The device of the mirror of datafile " + primary +
                                 " has no room for 64M"));
  const std::string log = file_text(home.path("log/demo.log"));
  const size_t first = log.find("the device of its mirror " + mirror);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("the device of its mirror " + mirror, first + 1), std::string::npos) << log;
  EXPECT_THAT(home.ok("rv_file -d demo list -k"), testing::HasSubstr("8192"));
  home.ok("rv_server -d demo -s stop");
}

// A repair keeps what it writes over in a file beside the datafile. On a full disk that file cannot
// be written: the repair names it, and the room it needs, rather than the datafile, changes
// nothing, leaves nothing behind for the next start to put back, and runs once there is room.
TEST(Hostile, ARepairWithNoRoomForWhatItKeepsSaysSoAndChangesNothing) {
  constexpr size_t kPageSize = 8192;
  ManagedInstallation home;
  SmallFileSystem disk(home.path("datafiles/primary"), "40m");
  if (!disk.mounted()) GTEST_SKIP() << "this process may not mount a file system";
  home.ok("rv_server -d demo create -f 20");
  home.ok("rv_server -d demo -s init");
  std::string statements = "CREATE CLASS Person (name VARCHAR(32), notes STRING);\nCOMMIT;\n";
  for (int i = 0; i < 300; ++i) {
    statements += sts_format("INSERT INTO Person (name, notes) VALUES ('p%d', '%s');\n", i,
                             std::string(1500, 'x'));
  }
  home.ok("rv_sql -d demo", statements + "COMMIT;\n");
  home.ok("rv_server -d demo -s stop");

  const std::string datafile = home.path("datafiles/primary/demo.dat");
  const size_t notes = file_text(datafile).find(std::string(1000, 'x'));
  ASSERT_NE(notes, std::string::npos);
  {
    std::fstream file(datafile, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(notes / kPageSize * kPageSize + 3100));
    file << std::string(16, '\x5a');
  }
  const std::string damaged = file_text(datafile);
  const std::string filler = home.path("datafiles/primary/filler");
  std::ofstream(filler, std::ios::binary)
      << std::string(std::filesystem::space(filler.substr(0, filler.rfind('/'))).available, '\0');

  const std::string journal = datafile + kBeforeImageSuffix;
  const std::string output = home.refused("rv_server -d demo -s fix");
  EXPECT_THAT(output, testing::HasSubstr("Failed to write file at " + journal));
  EXPECT_THAT(output, testing::HasSubstr("No space left on device"));
  EXPECT_THAT(output, testing::HasSubstr("needs room for up to"));
  EXPECT_THAT(output, testing::HasSubstr("make room for what it keeps, and run it again"));
  const std::string log = file_text(home.path("log/demo.log"));
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("Failed to write file at " + datafile + "\n")));
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("No copy of the datafile is left")));
  EXPECT_TRUE(file_text(datafile) == damaged);
  EXPECT_FALSE(std::filesystem::exists(journal));

  std::filesystem::remove(filler);
  home.refused("rv_server -d demo -s start");
  EXPECT_THAT(file_text(home.path("log/demo.log")), testing::Not(testing::HasSubstr("put back")));
  home.ok("rv_server -d demo -s fix");
  EXPECT_FALSE(std::filesystem::exists(journal));
  home.ok("rv_server -d demo -s stop");
}

}  // namespace
}  // namespace rv::test
