#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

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

// A file that a tool exports is private while it is written, and then gets the mode that a plain
// create gives under the umask of the tool's user; a file that is there already keeps the
// permissions that its owner gave it.
TEST_F(FileModes, ToolOutputsGetTheModeOfAPlainCreate) {
  add_people(1, 20);
  const std::string kept = home.path("kept.xml");
  ASSERT_OK(ft_replacefile(kept, "", 0640));
  for (const char* mask : {"022", "027"}) {
    SCOPED_TRACE(mask);
    const std::string made = std::string("made") + mask;
    const std::string expected = std::string_view(mask) == "022" ? "644" : "640";
    // The tool under the umask, through a shell.
    const auto run_under_mask = [&](const std::string& command) {
      std::vector<std::string> words = {"/bin/sh", "-c",
                                        std::string("umask ") + mask + "; exec \"$0\" \"$@\""};
      std::istringstream split(command);
      words.insert(words.end(), std::istream_iterator<std::string>(split), {});
      words[3] = program_path(words[3]);
      const ProgramResult result = home.run(words);
      EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
    };
    const std::vector<std::pair<std::string, std::string>> exports = {
        {home.path(made + "-direct.xml"), "rv_xml -d demo export -a -d -f "},
        {home.path(made + "-stream.xml"), "rv_xml -d demo export -a -m -f "},
        {kept, "rv_xml -d demo export -a -m -f "},
        {home.path(made + ".csv"), "rv_dts -d demo export -c Person -f "},
        {home.path(made + ".odl"), "rv_sdl -d demo export -o -f "},
        {home.path(made + ".sql"), "rv_sdl -d demo export -d -f "},
    };
    for (const auto& [path, command] : exports) {
      run_under_mask(command + path);
      EXPECT_GT(fs::file_size(path), 0u) << path;
      const auto permissions = static_cast<unsigned>(fs::status(path).permissions());
      EXPECT_EQ(sts_format("%o", permissions), path == kept ? "640" : expected) << path;
    }
  }
}

}  // namespace
}  // namespace rv::test
