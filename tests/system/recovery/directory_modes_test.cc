// What a new directory is for decides its mode, under any umask: a database's own directories are
// its server's account's alone, and the directories that an export makes where a user asked it to
// write are made as a plain mkdir makes them.

#include <sys/stat.h>

#include <filesystem>

#include "system/recovery/demo_database.h"

namespace rv::test {
namespace {

namespace fs = std::filesystem;

// Set before the installation starts its services, which inherit it.
class TestUmask {
 protected:
  explicit TestUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~TestUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

class DirectoryModes : protected TestUmask,
                       public DemoDatabase,
                       public testing::WithParamInterface<mode_t> {
 public:
  DirectoryModes() : TestUmask(GetParam()) {}

 protected:
  // "d" and the mode of each directory below `top`, and of `top`, which a program made.
  std::map<std::string, std::string> directories_made(const std::string& top) const {
    std::map<std::string, std::string> modes;
    const auto note = [&](const fs::path& path) {
      modes[path.lexically_relative(home.home())] =
          sts_format("d%o", static_cast<unsigned>(fs::status(path).permissions()));
    };
    note(top);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
      if (entry.is_directory()) note(entry.path());
    }
    return modes;
  }
};

TEST_P(DirectoryModes, OfADatabaseAreItsOwnersAloneAndOfAnExportFollowTheUmask) {
  sql("CREATE CLASS Pic (k INTEGER, photo IMAGE);\nCOMMIT;");
  sql("INSERT INTO Pic (k, photo) VALUES (1, X'" + std::string(400, 'A') + "');\nCOMMIT;");
  // A backup goes into a new directory beside the others, which the server makes.
  fs::create_directory(home.path("backups"));
  home.ok("rv_backup -d demo start -f");
  home.ok("rv_backup -d demo write -s 1G -f " + home.path("backups/night/full.bkp"));
  home.ok("rv_backup -d demo -s end");
  fs::create_directory(home.path("out"));
  home.ok("rv_xml -d demo export -a -f " + home.path("out/pics.xml"));
  stop();

  // The installation's own directories hold those that the programs made.
  std::map<std::string, std::string> database = directories_made(home.path("backups/night"));
  for (const char* top : {"config", "log", "datafiles"}) {
    database.merge(directories_made(home.path(top)));
    database.erase(top);
  }
  EXPECT_TRUE(database.contains("datafiles/primary"));
  for (const auto& [path, mode] : database) EXPECT_EQ(mode, "d700") << path;
  const auto media = directories_made(home.path("out/MediaFiles"));
  EXPECT_GT(media.size(), 1u);
  for (const auto& [path, mode] : media) {
    EXPECT_EQ(mode, sts_format("d%o", 0777 & ~GetParam())) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Umask, DirectoryModes, testing::Values(mode_t{0}, mode_t{077}),
                         [](const testing::TestParamInfo<mode_t>& info) {
                           return sts_format("u%03o", info.param);
                         });

}  // namespace
}  // namespace rv::test
