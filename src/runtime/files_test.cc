/*
 * Exercises the file helpers and the settings file against real files in scratch directories.
 * Expected states are compared as exact contents, names or modes, so the order of lines and the
 * numbering of copies are part of what is checked. The settings tests point RAVONEL_SETTINGS into
 * the scratch directory, which keeps them off the machine's own file.
 */
#include "runtime/files.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>

#include "runtime/environment.h"
#include "runtime/msglog.h"
#include "support/scratch.h"

namespace rv {
namespace {

std::string contents_of(const std::string& path, ReadMode mode = ReadMode::kBinary) {
  std::string contents;
  EXPECT_EQ(ft_readfile(path, mode, contents), sts::OK) << path;
  return contents;
}

TEST(Files, CopyAndRenameNeverOverwrite) {
  const test::ScratchDirectory dir;
  // 2 MiB and 3 bytes: longer than one piece of either the copy or the read, with a short last
  // piece. The tail has a CR LF pair and a lone CR, which text mode must treat differently.
  const std::string large = std::string(2 << 20, 'a') + "\r\n\r";
  ASSERT_EQ(ft_replacefile(dir / "a", large), sts::OK);
  ASSERT_EQ(ft_replacefile(dir / "b", "precious"), sts::OK);

  EXPECT_EQ(ft_copyfile(dir / "a", dir / "b", 0644), sts::ss::BADPARAM);
  EXPECT_EQ(ft_renamefile(dir / "a", dir / "b"), sts::ss::BADPARAM);
  EXPECT_EQ(contents_of(dir / "b"), "precious");

  // A directory cannot be read as a file. The next copy to the same name succeeds only if this
  // failed one left nothing there, since a copy refuses an existing target.
  EXPECT_TRUE(failed(ft_copyfile(dir.path(), dir / "c", 0644)));
  EXPECT_EQ(ft_copyfile(dir / "a", dir / "c", 0644), sts::OK);
  EXPECT_TRUE(contents_of(dir / "c") == large);
  EXPECT_TRUE(contents_of(dir / "c", ReadMode::kText).ends_with("a\n\r"));
}

TEST(Files, ARecycledLogKeepsItsNewestCopies) {
  const test::ScratchDirectory dir;
  msglog log;
  ASSERT_EQ(log.open(dir / "db.log"), sts::OK);
  // After "two", copy 1 holds "two" and copy 2 "one". After "three", they hold "three" and "two",
  // and "one" is gone, so copies[1] below must end in "two".
  for (const char* entry : {"one", "two", "three"}) {
    log.put(entry);
    ASSERT_EQ(log.recycle(2), sts::OK);
  }
  msglog_putsts(&log, sts::NOSUCHATT, "four");

  std::vector<std::string> copies;
  ASSERT_EQ(ft_search_pattern(dir.path(), "^db\\.log_[0-9]+$", copies), sts::OK);
  ASSERT_THAT(copies, testing::ElementsAre(dir / "db.log_1", dir / "db.log_2"));
  EXPECT_THAT(contents_of(copies[1]),
              testing::MatchesRegex("[0-9]{2} [A-Z][a-z]{2}\\. [0-9]{4} [0-9:]{8} two\n"));
  EXPECT_THAT(contents_of(dir / "db.log"), testing::EndsWith("\"four\" is undefined\n"));
}

TEST(Files, SettingsStandInForUnsetVariables) {
  const test::ScratchDirectory dir;
  const test::ScopedVariable settings("RAVONEL_SETTINGS", dir / "settings");
  const test::ScopedVariable set("RV_A", "variable");
  // An empty variable must give way to the setting, whose value has an '=' of its own.
  const test::ScopedVariable empty("RV_B", "");
  ASSERT_EQ(ft_replacefile(dir / "settings", "RV_A=setting\nRV_B=x=y\n"), sts::OK);
  EXPECT_EQ(rvs_getenv_registry("RV_A"), "variable");
  EXPECT_EQ(rvs_getenv_registry("RV_B"), "x=y");
  // A mere prefix of the stored names must find nothing.
  EXPECT_EQ(rvs_getenv_registry("RV_"), std::nullopt);
}

TEST(Files, SettingsAreSetAndRemovedByKey) {
  const test::ScratchDirectory dir;
  // The directory "etc" does not exist yet, so the first call has to make it.
  const test::ScopedVariable settings("RAVONEL_SETTINGS", dir / "etc/settings");
  const std::vector<SettingValue> first = {{"K", "1"}, {"K\\A", "2"}, {"KA", "3"}};
  ASSERT_EQ(rvs_setsettings(first), sts::OK);
  const std::vector<SettingValue> second = {{"K\\A\\B", "4"}, {"K", "5"}, {"L", "6"}};
  ASSERT_EQ(rvs_setsettings(second), sts::OK);
  // K changes in its place, while the two new names follow in the order given.
  EXPECT_EQ(contents_of(dir / "etc/settings"), "K=5\nK\\A=2\nKA=3\nK\\A\\B=4\nL=6\n");

  // K takes K\A and K\A\B with it but leaves KA. M matches nothing, which is not an error.
  const std::vector<std::string> keys = {"K", "M"};
  ASSERT_EQ(rvs_removesettings(keys), sts::OK);
  EXPECT_EQ(contents_of(dir / "etc/settings"), "KA=3\nL=6\n");
  EXPECT_EQ(rvs_getenv_registry("KA"), "3");
}

std::string mode_of(const std::string& path) {
  return sts_format("%o", static_cast<unsigned>(std::filesystem::status(path).permissions()));
}

// What a directory is for decides its mode, with each missing parent's, and the umask can only
// narrow it: a database's are private under any umask, the machine's settings readable by all and
// written by their owner, and an export's as a plain mkdir makes them.
TEST(Files, ADirectoryGetsTheModeOfItsUseUnderAnyUmask) {
  struct Case {
    mode_t umask;
    const char* database;
    const char* settings;
    const char* settings_file;
    const char* exported;
  };
  // The umask clears bits from the requested mode: 0777 under 022 gives 755, and 0755 under 077
  // gives 700. The database's 0700 has no bits that these masks could clear.
  for (const Case& expected :
       {Case{0, "700", "755", "644", "777"}, Case{022, "700", "755", "644", "755"},
        Case{077, "700", "700", "600", "700"}}) {
    SCOPED_TRACE(sts_format("umask %03o", expected.umask));
    const test::ScratchDirectory dir;
    // The umask belongs to the whole process, so it is put back before the modes are checked. The
    // calls in between use EXPECT, because a failing ASSERT would return and leave it changed.
    const mode_t saved = ::umask(expected.umask);
    const test::ScopedVariable settings("RAVONEL_SETTINGS", dir / "etc/ravonel/settings");
    EXPECT_EQ(rvs_create_directory(dir / "db/log"), sts::OK);
    EXPECT_EQ(rvs_create_directory(dir / "out/media", DirectoryUse::kExport), sts::OK);
    bool made = false;
    EXPECT_EQ(rvs_make_directory(dir / "out/media/m1", DirectoryUse::kExport, made), sts::OK);
    EXPECT_TRUE(made);
    // An existing directory is a success, told apart by `made` alone.
    EXPECT_EQ(rvs_make_directory(dir / "out/media/m1", DirectoryUse::kExport, made), sts::OK);
    EXPECT_FALSE(made);
    const std::vector<SettingValue> values = {{"K", "1"}};
    EXPECT_EQ(rvs_setsettings(values), sts::OK);
    ::umask(saved);

    for (const char* path : {"db", "db/log"}) EXPECT_EQ(mode_of(dir / path), expected.database);
    for (const char* path : {"etc", "etc/ravonel"}) {
      EXPECT_EQ(mode_of(dir / path), expected.settings) << path;
    }
    EXPECT_EQ(mode_of(dir / "etc/ravonel/settings"), expected.settings_file);
    for (const char* path : {"out", "out/media", "out/media/m1"}) {
      EXPECT_EQ(mode_of(dir / path), expected.exported) << path;
    }
  }
  const test::ScratchDirectory dir;
  ASSERT_EQ(ft_replacefile(dir / "file", ""), sts::OK);
  // Starts as true to show that a failing call resets it: a regular file in the way is an error,
  // unlike a directory.
  bool made = true;
  EXPECT_TRUE(failed(rvs_make_directory(dir / "file", DirectoryUse::kExport, made)));
  EXPECT_FALSE(made);
}

}  // namespace
}  // namespace rv
