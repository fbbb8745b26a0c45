// The installation helpers, and the programs that then find the installation with no environment.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "support/server.h"

namespace rv::test {
namespace {

using testing::HasSubstr;

// Checks that rv_envsetup records an installation in a settings file, that rv_server then works
// from that file alone, and that rv_envclean takes the record out again. Most steps go through
// bare(), which starts a program with an emptied environment and returns its exit status and
// output. What one run leaves in the settings file is the input of the next, so the order of the
// calls inside a test matters. GoogleTest builds a new fixture for each test, so the tests share
// no installation.
class InstallTest : public testing::Test {
 protected:
  // Runs a program with nothing in its environment but where the settings are.
  ProgramResult bare(std::vector<std::string> command, Variables variables = {}) {
    // env -i drops the inherited variables, so a RAVONEL_HOME or JAVA_HOME of the build machine
    // cannot make a test pass. The assignments must come before the program, because env takes the
    // first word without an equals sign as the command.
    std::vector<std::string> line = {"/usr/bin/env", "-i", "RAVONEL_SETTINGS=" + settings_};
    for (const auto& [name, value] : variables) line.push_back(name + "=" + value);
    line.push_back(program_path(command.front()));
    line.insert(line.end(), command.begin() + 1, command.end());
    const std::string output = installation_.path("bare.out");
    // The output file has the same name for each run, so the old one goes first and its text
    // cannot be taken for that of the new run.
    std::remove(output.c_str());
    const int status = Process(line, {}, output).wait();
    return {status, file_text(output)};
  }

  // Must stay declared before the two paths below, since members are initialised in declaration
  // order and both paths are computed from it.
  Installation installation_;
  const std::string settings_ = installation_.path("settings");
  const std::string home_ = installation_.home();
};

TEST_F(InstallTest, SettingsLetAProgramFindTheInstallationUntilRemoved) {
  const ProgramResult setup = bare({"rv_envsetup", home_}, {{"JAVA_HOME", "/opt/jdk"}});
  EXPECT_EQ(setup.status, 0) << setup.output;
  EXPECT_EQ(file_text(home_ + "/log/jrepath.txt"), "/opt/jdk");
  const std::string settings = file_text(settings_);
  for (const std::string& line :
       {"RAVONEL_HOME=" + home_, "RAVONEL_CFG=" + home_ + "/config",
        "RAVONEL_LOG=" + home_ + "/log", std::string("RAVONEL_PORTMON_ADDR=tcp-7421"),
        std::string("RAVONEL_SMLISTENER_ADDR=7412"),
        "RAVONEL_DLL_PATH=" + home_ + "/bin:/opt/jdk/bin:/opt/jdk/lib/server"}) {
    // The added newline pins the end of the value: without it, RAVONEL_HOME=/x would also be found
    // in a line RAVONEL_HOME=/x/config.
    EXPECT_THAT(settings, HasSubstr(line + "\n"));
  }

  // No variable names the installation here, so a listing with status 0 shows that the settings
  // file was enough.
  const ProgramResult listed = bare({"rv_server", "list", "-s"});
  EXPECT_EQ(listed.status, 0) << listed.output;
  EXPECT_THAT(listed.output, HasSubstr("server(s) offline"));

  // With the argument 1 the settings survive, which the listing after it proves by still
  // succeeding.
  const ProgramResult kept = bare({"rv_envclean", "1"});
  EXPECT_EQ(kept.status, 0) << kept.output;
  EXPECT_EQ(bare({"rv_server", "list", "-s"}).status, 0);
  // Arguments that print the usage, with the expected status: 0 when help was asked for, 1 for a
  // wrong word or one argument too many.
  const std::pair<std::vector<std::string>, int> unknown[] = {{{"rv_envclean", "--help"}, 0},
                                                              {{"rv_envclean", "-h"}, 0},
                                                              {{"rv_envclean", "now"}, 1},
                                                              {{"rv_envclean", "-"}, 1},
                                                              {{"rv_envclean", "0", "1"}, 1}};
  for (const auto& [command, status] : unknown) {
    const ProgramResult usage = bare(command);
    EXPECT_EQ(usage.status, status) << command.back();
    EXPECT_THAT(usage.output, HasSubstr("Usage: rv_envclean [1]\n"));
    // Compared with the text read after the setup, so a usage run that changed any setting would
    // fail here.
    EXPECT_EQ(file_text(settings_), settings) << command.back();
  }

  // Without an argument the settings go, and the same listing that worked before must now be
  // refused.
  const ProgramResult cleaned = bare({"rv_envclean"});
  EXPECT_EQ(cleaned.status, 0) << cleaned.output;
  const ProgramResult refused = bare({"rv_server", "list", "-s"});
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_THAT(refused.output, HasSubstr("RAVONEL_CFG and RAVONEL_HOME are not defined"));
}

TEST_F(InstallTest, ASecondRunReplacesTheFirstAndOtherSettingsStay) {
  // The stream is a temporary that closes at the end of the statement, so the line is on disk
  // before the first program starts.
  std::ofstream(settings_) << "Classes\\CLSID\\{1}\\InprocServer32=/lib/x.so\n";
  ASSERT_EQ(bare({"rv_envsetup", "/first"}, {{"JAVA_HOME", "/opt/a"}}).status, 1)
      << "no log directory to record the Java home in";
  // An installation that lost its log directory gets it again, private.
  std::filesystem::remove_all(home_ + "/log");
  const ProgramResult setup = bare({"rv_envsetup", home_}, {{"JAVA_HOME", "/opt/b"}});
  ASSERT_EQ(setup.status, 0) << setup.output;
  EXPECT_EQ(file_text(home_ + "/log/jrepath.txt"), "/opt/b");
  // Compares the whole mode, so the directory must be exactly 0700; one extra bit for group or
  // others fails.
  EXPECT_EQ(std::filesystem::status(home_ + "/log").permissions(),
            std::filesystem::perms::owner_all);
  const std::string settings = file_text(settings_);
  EXPECT_THAT(settings, HasSubstr("RAVONEL_HOME=" + home_ + "\n"));
  EXPECT_THAT(settings, testing::Not(HasSubstr("/first")));

  ASSERT_EQ(bare({"rv_envclean", "0"}).status, 0);
  // An exact comparison: every line of the setup is gone, and the foreign line is left byte for
  // byte.
  EXPECT_EQ(file_text(settings_), "Classes\\CLSID\\{1}\\InprocServer32=/lib/x.so\n");
}

TEST_F(InstallTest, WithoutJavaTheRecordIsRemovedAndTheStatusIsOne) {
  // A stale record is planted first, as its absence afterwards would otherwise prove nothing.
  std::ofstream(home_ + "/log/jrepath.txt") << "/old";
  const ProgramResult setup = bare({"rv_envsetup", home_});
  EXPECT_EQ(setup.status, 1) << setup.output;
  EXPECT_THAT(setup.output, HasSubstr("JDK not installed\n"));
  EXPECT_FALSE(std::filesystem::exists(home_ + "/log/jrepath.txt"));
  // Status 1 does not mean that nothing was written: the library path is still set, with
  // directories below the installation's own java/jre in place of a JDK's.
  EXPECT_THAT(file_text(settings_), HasSubstr("RAVONEL_DLL_PATH=" + home_ + "/bin:" + home_ +
                                              "/java/jre/bin:" + home_ + "/java/jre/lib/server\n"));
}

TEST_F(InstallTest, AJavaOnThePathGivesItsInstallation) {
  const std::string jdk = home_ + "/jdk";
  std::filesystem::create_directories(jdk + "/bin");
  std::ofstream(jdk + "/bin/java") << "#!/bin/sh\n";
  std::filesystem::create_directories(home_ + "/links");
  std::filesystem::create_symlink(jdk + "/bin/java", home_ + "/links/java");
  // The search has to pass over the missing /nowhere, find links/java and follow the link to
  // jdk/bin/java; dropping bin/java from that gives the recorded directory, where the link's own
  // place would have given a wrong one.
  const ProgramResult setup =
      bare({"rv_envsetup", home_}, {{"PATH", "/nowhere:" + home_ + "/links"}});
  EXPECT_EQ(setup.status, 0) << setup.output;
  EXPECT_EQ(file_text(home_ + "/log/jrepath.txt"), jdk);
}

TEST_F(InstallTest, AnUnwritableSettingsFileIsAFailure) {
  // A settings file below a plain file cannot be written, not even by the superuser.
  std::ofstream(home_ + "/plain") << "";
  // Spelled out by hand because bare() always passes the fixture's own settings path.
  std::vector<std::string> line = {"/usr/bin/env",
                                   "-i",
                                   "RAVONEL_SETTINGS=" + home_ + "/plain/s",
                                   "JAVA_HOME=/opt/jdk",
                                   program_path("rv_envsetup"),
                                   home_};
  const int status = Process(line, {}, home_ + "/locked.out").wait();
  EXPECT_EQ(status, 1);
  EXPECT_THAT(file_text(home_ + "/locked.out"),
              HasSubstr("Warning: cannot set registry key for RAVONEL_HOME"));
}

}  // namespace
}  // namespace rv::test
