// rv_emgr and rv_smlistener with stand-in main classes, and the natives that those call.

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>

#include "support/server.h"

namespace rv::test {
namespace {

using testing::HasSubstr;
namespace fs = std::filesystem;

// Starts the launchers as separate processes in an installation made of links, and checks their
// exit status and what they and the Java side print. The constructor fills the lib directory, and
// run gives a program only the environment that the test names, so each test decides which ways to
// a virtual machine are open.
class ConsoleTest : public testing::Test {
 protected:
  ConsoleTest() {
    // An installation whose ravonel.jar holds the stand-ins.
    fs::create_directories(lib_);
    fs::create_symlink(RAVONEL_STANDINS_JAR, lib_ + "/ravonel.jar");
    fs::create_symlink(RAVONEL_CONSOLE_JAR, lib_ + "/ravonelEMGR.jar");
    fs::create_symlink(RAVONEL_CONSOLE_LIBRARY, lib_ + "/libravonelEMGR.so");
  }

  ProgramResult run(const std::vector<std::string>& command, const Variables& variables) {
    // With -i nothing of the environment of the test itself gets through. A JAVA_HOME or PATH of
    // the machine would otherwise find a virtual machine where a test expects none.
    std::vector<std::string> line = {"/usr/bin/env", "-i",
                                     "RAVONEL_SETTINGS=" + installation_.path("settings")};
    // A sanitized build keeps its options, which let the launcher host a virtual machine.
    if (const char* options = std::getenv("ASAN_OPTIONS")) {
      line.push_back(std::string("ASAN_OPTIONS=") + options);
    }
    // env takes its assignments before the program, so the variables have to be added ahead of the
    // command.
    for (const auto& [name, value] : variables) line.push_back(name + "=" + value);
    line.push_back(program_path(command.front()));
    line.insert(line.end(), command.begin() + 1, command.end());
    // Each run has its own file, launch1.out and so on, so a second run in a test does not
    // overwrite the output of the first.
    const std::string output = installation_.path("launch" + std::to_string(++runs_) + ".out");
    const int status = Process(line, {}, output).wait();
    return {status, file_text(output)};
  }

  Installation installation_;
  // The members from here to java_ are each built from earlier ones, and the constructor's body
  // needs lib_, so their order matters.
  const std::string home_ = installation_.home();
  const std::string lib_ = home_ + "/lib";
  const Variables java_ = {{"JAVA_HOME", RAVONEL_JAVA_HOME}, {"RAVONEL_HOME", home_}};
  int runs_ = 0;
};

TEST_F(ConsoleTest, TheConsoleRunsItsMainClassWhichBindsTheNatives) {
  const ProgramResult result = run({"rv_emgr"}, java_);
  EXPECT_EQ(result.status, 0) << result.output;
  // java_ does not set RAVONEL_DLL_PATH. The launcher says so, but goes on with JAVA_HOME and
  // still ends with 0.
  EXPECT_THAT(result.output, HasSubstr("RAVONEL_DLL_PATH is undefined or incorrect\n"));
  EXPECT_THAT(result.output, HasSubstr("bound\nhome " + home_ + "\n"));
  EXPECT_THAT(result.output, HasSubstr("refused 8d280b4 -ADM-F-LOGNAMTOOLONG, The login name "
                                       "should not exceed 31 characters\n"));
  EXPECT_THAT(result.output, HasSubstr("done\n"));
}

TEST_F(ConsoleTest, TheHomeArgumentAndTheLibraryPathSettingAreUsed) {
  const std::string jvm_directory = std::string(RAVONEL_JAVA_HOME) + "/lib/server";
  const ProgramResult result =
      run({"rv_emgr", "-RAVONEL_HOME", home_},
          {{"RAVONEL_DLL_PATH", home_ + "/bin:" + jvm_directory}, {"RAVONEL_HOME", "/nowhere"}});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, testing::Not(HasSubstr("undefined")));
  EXPECT_THAT(result.output, HasSubstr("home /nowhere\n"));

  // A last element without the virtual machine falls back to the Java home.
  const ProgramResult fallback = run({"rv_emgr"}, {{"RAVONEL_DLL_PATH", home_ + "/bin:" + home_},
                                                   {"RAVONEL_HOME", home_},
                                                   {"JAVA_HOME", RAVONEL_JAVA_HOME}});
  EXPECT_EQ(fallback.status, 0) << fallback.output;
  // Both messages appear although the run succeeds, as they only tell why JAVA_HOME was used.
  EXPECT_THAT(fallback.output, HasSubstr("JVM PATH is undefined\n"));
  EXPECT_THAT(fallback.output, HasSubstr("RAVONEL_DLL_PATH is undefined or incorrect\n"));
}

TEST_F(ConsoleTest, AJavaOnThePathIsFoundAsTheInstallationHelperFindsIt) {
  fs::create_directories(home_ + "/links");
  // The directory of the link holds no virtual machine, so the launcher has to follow the link to
  // its target. The missing directory ahead of it on the path has to be passed over.
  fs::create_symlink(std::string(RAVONEL_JAVA_HOME) + "/bin/java", home_ + "/links/java");
  const ProgramResult result =
      run({"rv_emgr"}, {{"RAVONEL_HOME", home_}, {"PATH", "/nowhere:" + home_ + "/links"}});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, testing::Not(HasSubstr("JRE JVM not found")));
  EXPECT_THAT(result.output, HasSubstr("bound\n"));
}

TEST_F(ConsoleTest, WithoutItsJarTheConsolePrintsTheOptionsAndFails) {
  // Removes only the link; the jar it points to stays for the other tests.
  fs::remove(lib_ + "/ravonel.jar");
  const ProgramResult result = run({"rv_emgr"}, java_);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_THAT(result.output,
              HasSubstr("Unable to find the Application class: "
                        "com/ravonel/dba/gui/EnterpriseManagerFrame\n"
                        "option #1: -Djava.compiler=NONE\n"
                        "option #2: -Djava.class.path=" +
                        lib_ + "/ravonel.jar:" + lib_ + "/ravonelEMGR.jar\n" +
                        "option #3: -Djava.library.path=" + home_ + "/bin:" + lib_ + "\n"));
}

TEST_F(ConsoleTest, AnExceptionThatMainLeavesIsShownAndFails) {
  Variables variables = java_;
  variables["STANDIN_THROW"] = "1";
  const ProgramResult result = run({"rv_emgr"}, variables);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_THAT(result.output, HasSubstr("IllegalStateException: left pending"));
}

TEST_F(ConsoleTest, NoVirtualMachineIsAFailureWithTheLoadersText) {
  // No Java home, library path or PATH is given, so each of the ways that the tests above use is
  // closed.
  const ProgramResult result = run({"rv_emgr"}, {{"RAVONEL_HOME", home_}});
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_THAT(result.output, HasSubstr("JRE JVM not found\n"));
  EXPECT_THAT(result.output, HasSubstr("libjvm.so"));
}

TEST_F(ConsoleTest, TheListenerRunsWithThreeJars) {
  const ProgramResult result = run({"rv_smlistener", "-console"}, java_);
  EXPECT_EQ(result.status, 0) << result.output;
  // The constructor puts no ravonelSML.jar into lib, so the class path is made from the names
  // without regard to which files exist.
  EXPECT_THAT(result.output, HasSubstr("listener " + lib_ + "/ravonel.jar:" + lib_ +
                                       "/ravonelEMGR.jar:" + lib_ + "/ravonelSML.jar\n"));
}

}  // namespace
}  // namespace rv::test
