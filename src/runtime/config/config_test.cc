/*
 * Checks the configuration code through its public functions: files are created, edited and parsed
 * in a scratch home directory, and the table read back or the exact text on disk is compared with
 * what is expected. The fixture points the environment at that directory, so a test starts without
 * a configuration file and makes what it needs. The last tests turn to partitions, whose drive
 * names lead to ordinary files under dev or to the paths listed in the devices file.
 */
#include "runtime/config.h"

#include <gmock/gmock.h>

#include "runtime/files.h"
#include "runtime/partition.h"
#include "support/scratch.h"

namespace rv {
namespace {

using testing::HasSubstr;

class Config : public testing::Test {
 protected:
  cfg_table read() {
    cfg_table table;
    // A complaint from the parser fails the test with its own text, so a refused line shows up by
    // name and not just as a status.
    EXPECT_EQ(cfg_read_config_file(table, "db", [](const auto& text) { ADD_FAILURE() << text; }),
              sts::OK);
    return table;
  }
  std::string text() {
    std::string contents;
    ft_readfile(cfg_get_config_filename("db"), ReadMode::kBinary, contents);
    return contents;
  }

  // The two variables take their values from the directory, so it is declared first: it is built
  // before them and destroyed after them.
  test::ScratchDirectory home_;
  test::ScopedVariable home_variable_{"RAVONEL_HOME", home_.path()};
  test::ScopedVariable config_variable_{"RAVONEL_CFG", home_ / "config"};
};

TEST_F(Config, TemplateReadsBack) {
  ASSERT_EQ(cfg_create_config_file("db", 2, 'G', true), sts::OK);
  const cfg_table table = read();
  EXPECT_EQ(cfg_get_config_svalue(table, "NAME"), "db");
  // The template says 64M, which is 65536 KB and makes 8192 pages of 8 KB. PINLISTSIZ and
  // MINPAGEFILL are not in the template, so their values come from the defaults in the key table.
  EXPECT_EQ(cfg_get_config_ivalue(table, "CACHESIZ"), 8192);
  EXPECT_EQ(cfg_get_config_ivalue(table, "PINLISTSIZ"), 64);
  EXPECT_EQ(cfg_get_config_rvalue(table, "MINPAGEFILL"), 0.5);
  ASSERT_EQ(table.silos.size(), 1);
  EXPECT_EQ(table.silos[0].path, home_ / "datafiles/primary");
  EXPECT_EQ(table.silos[0].mirror_path, home_ / "datafiles/mirror");
  EXPECT_EQ(table.silos[0].size_kb, 2 << 20);

  ASSERT_EQ(cfg_setconfig_ivalue("db", "PAGESIZ", 60), sts::OK);
  // 64M is only 1092 pages of 60 KB. That is below the minimum of 1250, and the reader raises it
  // instead of refusing the file.
  EXPECT_EQ(cfg_get_config_ivalue(read(), "CACHESIZ"), 1250);
  EXPECT_EQ(cfg_create_config_file("a/../../x", 1, 'G', false), sts::cfg::INVDATABASENAME);
}

TEST_F(Config, SettersKeepTheRestOfTheFile) {
  ASSERT_EQ(rvs_create_directory(cfg_config_directory()), sts::OK);
  ASSERT_EQ(ft_replacefile(cfg_get_config_filename("db"),
                           "# mine\n  security : 0  # later\n PATH: $RAVONEL_HOME/a 100P\n"),
            sts::OK);
  // The key is found whatever its case, and only the value is overwritten, so the line keeps its
  // spelling, spacing and comment.
  EXPECT_EQ(cfg_setconfig_ivalue("db", "SECURITY", 1), sts::OK);
  EXPECT_EQ(cfg_setconfig_rgvalues("db", "PORTS", 7000, 7010), sts::OK);
  // b/../a is the same place as $RAVONEL_HOME/a, so the existing line is changed and keeps its
  // variable.
  EXPECT_EQ(cfg_setconfig_silo("db", home_ / "b/../a", "", 30, 'M'), sts::OK);
  const std::string edited =
      "# mine\n  security : 1  # later\n PATH: $RAVONEL_HOME/a 30M\n"
      "\n# Razaverave Vedivor addition\n PORTS: 7000-7010\n";
  EXPECT_EQ(text(), edited);

  // These three calls must leave the file as it was: 61 is above the maximum, the second path
  // holds line breaks that would turn into further settings, and the third names no datafile of
  // this database.
  EXPECT_EQ(cfg_setconfig_ivalue("db", "PAGESIZ", 61), sts::cfg::INVCONFIGFILE);
  EXPECT_EQ(cfg_setconfig_silo("db", "/x 1M\nSECURITY: 0\nPATH: /y", "", 1, 'M'),
            sts::cfg::INVCONFIGFILE);
  EXPECT_EQ(cfg_unsetconfig_silo("db", "/elsewhere"), sts::cfg::NOSUCHPATH);
  EXPECT_EQ(text(), edited);

  EXPECT_EQ(cfg_setconfig_silo("db", "/two words", "/m", 5, 'k'), sts::OK);
  EXPECT_EQ(cfg_unsetconfig_silo("db", home_ / "a"), sts::OK);
  const cfg_table table = read();
  ASSERT_EQ(table.silos.size(), 1);
  EXPECT_EQ(table.silos[0].path, "/two words");
  EXPECT_EQ(cfg_get_config_rgvalue(table, "PORTS").last, 7010);
}

// A datafile that is being added or removed keeps its line, marked, until its files are made or
// gone; a line without the mark reads as it always did.
TEST_F(Config, ALineMarksTheDatafileThatIsBeingAddedOrRemoved) {
  ASSERT_EQ(cfg_create_config_file("db", 2, 'G', false), sts::OK);
  EXPECT_EQ(cfg_setconfig_silo("db", "/two words", "/m", 5, 'M', cfg_silo_step::kAdding), sts::OK);
  EXPECT_THAT(text(), HasSubstr(" PATH: /two words | /m 5M adding\n"));
  // The full path finds the line that the template wrote with $RAVONEL_HOME. The line changes
  // where it stands, so this datafile is still the first silo.
  EXPECT_EQ(
      cfg_setconfig_silo("db", home_ / "datafiles/primary", "", 2, 'G', cfg_silo_step::kRemoving),
      sts::OK);
  cfg_table table = read();
  ASSERT_EQ(table.silos.size(), 2);
  EXPECT_EQ(table.silos[0].step, cfg_silo_step::kRemoving);
  EXPECT_EQ(table.silos[0].size_kb, 2 << 20);
  EXPECT_EQ(table.silos[1].step, cfg_silo_step::kAdding);
  EXPECT_EQ(table.silos[1].path, "/two words");
  EXPECT_EQ(table.silos[1].mirror_path, "/m");
  EXPECT_EQ(table.silos[1].size_kb, 5 << 10);

  // Setting the same datafile again without a step takes the mark off its line.
  EXPECT_EQ(cfg_setconfig_silo("db", "/two words", "/m", 5, 'M'), sts::OK);
  EXPECT_THAT(text(), HasSubstr(" PATH: /two words | /m 5M\n"));
  table = read();
  EXPECT_EQ(table.silos[1].step, cfg_silo_step::kNone);
  EXPECT_EQ(cfg_unsetconfig_silo("db", home_ / "datafiles/primary"), sts::OK);
  EXPECT_EQ(read().silos.size(), 1);
}

TEST_F(Config, BadLinesAreRefusedByName) {
  // Pairs a text with a part of the message it must cause. PAGESIZ: 0 is refused and never stored,
  // so the CACHESIZ after it is converted with the default page of 8 KB. 99999999999T overflows 64
  // bits when turned into KB, and nan fails the comparison with the limits. With two marks only
  // the last is taken off, which leaves "adding" where the capacity should be.
  const std::pair<const char*, const char*> cases[] = {
      {"\nPAGESIZE: 8", "Line 2: unknown key PAGESIZE"},
      {"PAGESIZ 8", "Line 1: expected"},
      {"PAGESIZ: 0\nCACHESIZ: 64M", "for key PAGESIZ: expected an integer from 2 to 60"},
      {"MAXWQLEN: 49", "MAXWQLEN"},
      {"CACHESIZ: 99999999999T", "CACHESIZ"},
      {"MINPAGEFILL: nan", "MINPAGEFILL"},
      {"PORTS: 9-1", "PORTS"},
      {"SECURITY: 1\nSECURITY: 0", "SECURITY is given twice"},
      {"PATH: /data", "for key PATH"},
      {"PATH: /data | 1G", "for key PATH"},
      {"PATH: /data adding", "for key PATH"},
      {"PATH: /data 1G adding removing", "for key PATH"},
      {"PATH: $RAVONEL_NO_SUCH_VARIABLE/data 1G", "not set"},
  };
  for (const auto& [contents, complaint] : cases) {
    cfg_table table;
    std::string messages;
    EXPECT_EQ(cfg_parse_config(table, contents, [&](const auto& text) { messages += text; }),
              sts::cfg::INVCONFIGFILE);
    EXPECT_THAT(messages, HasSubstr(complaint));
  }
}

TEST_F(Config, APartitionHasOneOwner) {
  const auto ioctl = [](PartitionOperation operation, std::string owner) {
    return cfg_silo_ioctl(R"(\\.\x:)", operation, owner);
  };
  using enum PartitionOperation;
  EXPECT_EQ(ioctl(kInitialize, ""), sts::cfg::OPENPARTFAILED);
  ASSERT_EQ(rvs_create_directory(home_ / "dev"), sts::OK);
  ASSERT_EQ(ft_replacefile(home_ / "dev/X", std::string(8192, 'x')), sts::OK);
  // The device can be opened now, but it takes an owner only after it has been initialized.
  EXPECT_EQ(ioctl(kSetOwner, "db"), sts::cfg::NOTAVALIDPART);
  EXPECT_EQ(ioctl(kInitialize, ""), sts::OK);
  EXPECT_EQ(ioctl(kSetOwner, "db"), sts::OK);
  EXPECT_EQ(ioctl(kSetOwner, "DB"), sts::OK);
  EXPECT_EQ(ioctl(kSetOwner, "other"), sts::cfg::NOTAFREEPART);
  {
    // The lock plays the part of a running server. The block ends it before the next release,
    // which then succeeds.
    File server;
    ASSERT_FALSE(server.open(home_ / "dev/X") || server.try_lock());
    EXPECT_EQ(ioctl(kRelease, ""), sts::cfg::PARTITIONINUSE);
  }
  EXPECT_EQ(ioctl(kRelease, ""), sts::OK);
  EXPECT_EQ(ioctl(kSetOwner, "other"), sts::OK);
}

TEST_F(Config, TheDevicesFileNamesTheDrivesOfThisNode) {
  const std::string devices = home_ / "config/devices";
  ASSERT_EQ(rvs_create_directory(home_ / "config"), sts::OK);
  EXPECT_EQ(cfg_devices_filename(), devices);
  // Without a devices file a drive leads to the file under dev that is named by its capital
  // letter.
  EXPECT_EQ(partition_device_path(R"(\\.\e:)"), home_ / "dev/E");

  ASSERT_EQ(ft_replacefile(devices, "# this node\n\n e: /disks/sales \nF:/dev/sdb1\n"), sts::OK);
  EXPECT_EQ(partition_device_path(R"(\\.\E:)"), "/disks/sales");
  EXPECT_EQ(partition_device_path(R"(\\.\f:)"), "/dev/sdb1");
  EXPECT_EQ(partition_device_path(R"(\\.\G:)"), home_ / "dev/G");
  EXPECT_EQ(partition_device_path("/disks/plain"), "/disks/plain");

  // A partition named by the file holds its owner there, and nowhere else.
  ASSERT_EQ(ft_replacefile(devices, "X: " + (home_ / "sales.img") + "\n"), sts::OK);
  ASSERT_EQ(ft_replacefile(home_ / "sales.img", std::string(8192, 'x')), sts::OK);
  std::string owner = "db";
  EXPECT_EQ(cfg_silo_ioctl(R"(\\.\x:)", PartitionOperation::kInitialize, owner), sts::OK);
  EXPECT_EQ(cfg_silo_ioctl(R"(\\.\x:)", PartitionOperation::kSetOwner, owner), sts::OK);
  EXPECT_TRUE(ft_filexists(R"(\\.\x:)"));
  EXPECT_FALSE(ft_filexists(R"(\\.\y:)"));

  // In turn: no colon, a relative path, no path, a digit for a drive, two letters, one drive given
  // twice in different case, and a tab inside a path.
  for (const char* wrong : {"E /dev/sdb1", "E: dev/sdb1", "E:", "1: /dev/sdb1", "EF: /dev/sdb1",
                            "E: /dev/sdb1\ne: /dev/sdb2", "E: /dev/\tsdb1"}) {
    ASSERT_EQ(ft_replacefile(devices, wrong), sts::OK);
    std::map<char, std::string> read;
    EXPECT_EQ(cfg_read_devices(read), sts::cfg::INVDEVICES) << wrong;
    EXPECT_EQ(cfg_silo_ioctl(R"(\\.\x:)", PartitionOperation::kGetOwner, owner),
              sts::cfg::INVDEVICES)
        << wrong;
    EXPECT_FALSE(ft_filexists(R"(\\.\x:)")) << wrong;
    // While the devices file cannot be read, partitions are compared by drive letter alone, so x
    // and y differ and x and X are the same.
    EXPECT_FALSE(cfg_same_silo_path(R"(\\.\x:)", R"(\\.\y:)")) << wrong;
    EXPECT_TRUE(cfg_same_silo_path(R"(\\.\x:)", R"(\\.\X:)")) << wrong;
  }
}

}  // namespace
}  // namespace rv
