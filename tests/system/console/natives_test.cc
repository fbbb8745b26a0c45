// The console's natives from Java, against servers that the server-manager service starts.

#include <gmock/gmock.h>

#include <fstream>

#include "console_java.h"

namespace rv::test {
namespace {

using testing::HasSubstr;

class ConsoleNatives : public testing::Test {
 protected:
  std::string java(const std::string& name, int expected_status = 0) {
    return run_console_case(home_, "com.ravonel.test.ConsoleNatives", {name, "demo"},
                            expected_status);
  }

  ManagedInstallation home_;
};

TEST_F(ConsoleNatives, StartStopAndStatesOfAServer) {
  home_.ok("rv_server -d demo create");
  home_.ok("rv_server -d Beta create");
  std::ofstream(home_.path("config/aaa.cfg")) << "NAME: aaa\n";
  const std::string output = java("lifecycle");
  // By name without regard to case; a configuration without datafiles is not listed.
  EXPECT_THAT(output, HasSubstr("list Beta:2 demo:1\nlist Beta:2 demo:2\n"));
  home_.refused("rv_server -d demo info");
}

TEST_F(ConsoleNatives, BadNamesAndStoppedServers) {
  home_.ok("rv_server -d demo create");
  const std::string output = java("refusals");
  EXPECT_THAT(output, HasSubstr("thrown -SS-F-BADPARAM"));
}

TEST_F(ConsoleNatives, UsersAndSnapshotsAgreeWithTheManagers) {
  home_.ok("rv_server -d demo create -s");
  const std::string output = java("administer");
  const std::string info = home_.ok("rv_server -d demo info");
  const size_t version = info.find("Server version: ");
  ASSERT_NE(version, std::string::npos);
  EXPECT_THAT(output, HasSubstr("server version " +
                                info.substr(version + 16, info.find('\n', version) - version - 16) +
                                " page size 8 backup not available access control true\n"));
  EXPECT_THAT(home_.ok("rv_user -d demo list"),
              testing::ContainsRegex("\nbob +:Data Read Write +:Database user +:\n"));
  const size_t at = output.find("snapshot time ");
  ASSERT_NE(at, std::string::npos);
  const std::string time = output.substr(at + 14, output.find('\n', at) - at - 14);
  EXPECT_THAT(home_.ok("rv_version -d demo list"),
              testing::ContainsRegex("\nBEFORE +: +" + time + ":\n"));
  home_.ok("rv_server -d demo -s stop -f");
}

TEST_F(ConsoleNatives, TwoActivityRefreshesAroundAWorkloadGiveItsChanges) {
  home_.ok("rv_server -d demo create");
  EXPECT_THAT(java("monitor"), testing::ContainsRegex("calls [0-9]+ connections"));
}

}  // namespace
}  // namespace rv::test
