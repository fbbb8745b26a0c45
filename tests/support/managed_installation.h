// An installation whose servers are started as an administrator starts them: through rv_dozi.

#pragma once

#include <gmock/gmock.h>
#include <signal.h>

#include <iterator>
#include <sstream>

#include "runtime/files.h"
#include "support/server.h"

namespace rv::test {

class ManagedInstallation : public Installation {
 public:
  // The service, and so each server that it starts, finds `variables` in its environment.
  explicit ManagedInstallation(const Variables& variables = {}) : dozi_(start_service(variables)) {
    EXPECT_TRUE(eventually([&] { return dozi_log().find("INITED") != std::string::npos; }));
  }

  // The servers outlive the service, so those that a test leaves are ended here.
  ~ManagedInstallation() {
    for (const pid_t server : servers()) ::kill(server, SIGKILL);
    EXPECT_TRUE(eventually([&] { return servers().empty(); }));
    dozi_->signal(SIGTERM);
    EXPECT_EQ(dozi_->wait(), 0) << file_text(path("dozi.out"));
  }

  // The words of `command` are separated by blanks.
  ProgramResult shell(const std::string& command, const std::string& input = "") {
    std::istringstream words(command);
    return run({std::istream_iterator<std::string>(words), {}}, input);
  }

  // The output of a command that has to succeed.
  std::string ok(const std::string& command, const std::string& input = "") {
    const ProgramResult result = shell(command, input);
    EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
    return result.output;
  }

  // The output of a command that has to exit with 1.
  std::string refused(const std::string& command, const std::string& input = "") {
    const ProgramResult result = shell(command, input);
    EXPECT_EQ(result.status, 1) << command << "\n" << result.output;
    return result.output;
  }

  // Restarts the database with the consistency check, which has to find nothing wrong.
  void expect_consistent(const std::string& database) {
    ok("rv_server -d " + database + " -s stop -f");
    ok("rv_server -d " + database + " -s check");
    EXPECT_THAT(file_text(path("log/" + database + ".log")),
                testing::HasSubstr("Check: No inconsistency found"));
  }

  std::string dozi_log() const {
    std::vector<std::string> logs;
    ft_search_pattern(path("log"), "^DOZI_.*\\.log$", logs);
    return logs.empty() ? "" : file_text(logs[0]);
  }

  // The children of the service.
  std::vector<pid_t> servers() const {
    std::vector<std::string> processes;
    ft_search_pattern("/proc", "^[0-9]+$", processes);
    std::vector<pid_t> children;
    for (const std::string& process : processes) {
      if (file_text(process + "/status").find(sts_format("\nPPid:\t%d\n", dozi_->pid())) !=
          std::string::npos) {
        children.push_back(std::stoi(std::string(ft_getfilename(process))));
      }
    }
    return children;
  }

 private:
  std::unique_ptr<Process> start_service(const Variables& variables) {
    for (const auto& [name, value] : variables) set_variable(name, value);
    return spawn({"rv_dozi", "-console"}, path("dozi.out"));
  }

  std::unique_ptr<Process> dozi_;
};

}  // namespace rv::test
