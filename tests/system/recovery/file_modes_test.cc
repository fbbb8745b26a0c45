#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "runtime/files.h"
#include "support/statuses.h"
#include "system/recovery/demo_database.h"

namespace rv::test {
namespace {

namespace fs = std::filesystem;

// Set before the installation starts its services, which inherit it.
class PermissiveUmask {
 protected:
  PermissiveUmask() : saved_(::umask(022)) {}
  ~PermissiveUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

class FileModes : protected PermissiveUmask, public DemoDatabase {
 protected:
  // The permissions of what lies below the installation's own directories, sockets aside: their
  // services check who connects.
  std::map<std::string, std::string> made_by_programs() const {
    std::map<std::string, std::string> modes;
    for (const char* top : {"config", "log", "datafiles", "backups"}) {
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home.path(top))) {
        if (entry.is_socket()) continue;
        const auto mode = static_cast<unsigned>(entry.status().permissions());
        modes[entry.path().lexically_relative(home.home())] =
            sts_format(entry.is_directory() ? "d%o" : "%o", mode);
      }
    }
    return modes;
  }
};

TEST_F(FileModes, AreTheOwnersAloneWhateverTheUmask) {
  add_people(1, 20);
  home.ok("rv_backup -d demo start -f");
  // A backup goes into a directory that exists, or a new one beside the others.
  fs::create_directory(home.path("backups"));
  home.ok("rv_backup -d demo write -s 1G -f " + home.path("backups/night/full.bkp"));
  home.ok("rv_backup -d demo -s end");
  stop();

  const std::map<std::string, std::string> modes = made_by_programs();
  for (const char* expected :
       {"config/demo.cfg", "datafiles/primary/demo.dat", "log/demo.log", "log/demo.bjl",
        "backups/night/full.bkp", "datafiles/primary", "backups/night"}) {
    EXPECT_TRUE(modes.contains(expected)) << expected;
  }
  for (const auto& [path, mode] : modes) {
    EXPECT_EQ(mode, mode.starts_with('d') ? "d700" : "600") << path;
  }
}

// What a tool writes of the database's contents is as private as the datafile it came from. A file
// that is there already keeps the permissions that its owner gave it.
TEST_F(FileModes, ToolOutputsThatHoldTheContentsAreTheOwnersAlone) {
  add_people(1, 20);
  const std::string kept = home.path("kept.xml");
  ASSERT_OK(ft_replacefile(kept, "", 0644));
  for (const std::string& path : {home.path("direct.xml"), home.path("stream.xml"), kept}) {
    const char* mode = path.ends_with("direct.xml") ? " -d" : " -m";
    home.ok("rv_xml -d demo export -a" + std::string(mode) + " -f " + path);
    EXPECT_GT(fs::file_size(path), 20 * 1500) << path;
    const auto permissions = static_cast<unsigned>(fs::status(path).permissions());
    EXPECT_EQ(sts_format("%o", permissions), path == kept ? "644" : "600") << path;
  }
}

}  // namespace
}  // namespace rv::test
