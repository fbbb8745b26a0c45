// Real servers for tests.
//
//   TestServer server;                         // a new database, online
//   ConnectionPtr link = server.connect();     // or the client API, with server.name()
//   server.crash_and_restart();
//
// What cannot be set up throws, with the server's log in the message.

#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "rpc/connection.h"
#include "support/process.h"
#include "support/scratch.h"

namespace rv::test {

struct ProgramResult {
  int status;          // as Process::wait gives it
  std::string output;  // standard output and error together
};

// A throwaway RAVONEL_HOME with a running port monitor on a port of its own. The test's own
// environment points at the newest installation, so the client library finds its databases.
class Installation {
 public:
  Installation();
  ~Installation();

  const std::string& home() const { return home_.path(); }
  std::string path(std::string_view relative) const { return home_ / relative; }
  uint16_t portmon_port() const { return portmon_port_; }

  // What programs started from now on find in their environment.
  void set_variable(const std::string& name, const std::string& value) { variables_[name] = value; }

  // `command` begins with the name of a program of this build.
  ProgramResult run(std::vector<std::string> command, const std::string& input = "");
  std::unique_ptr<Process> spawn(std::vector<std::string> command, const std::string& output,
                                 const std::string& input = "/dev/null") const;

  void start_portmon();
  void stop_portmon();
  Process& portmon() { return *portmon_; }

 private:
  ScratchDirectory home_;
  Descriptor port_reservation_;
  uint16_t portmon_port_;
  Variables variables_;
  std::list<ScopedVariable> test_variables_;
  std::unique_ptr<Process> portmon_;
  int runs_ = 0;
};

struct ServerOptions {
  std::string name = "testdb";
  Variables config;                   // configuration keys, such as {{"SECURITY", "1"}}
  std::string datafile_size = "2G";   // the capacity; the file grows as needed
  std::string action = "initialize";  // empty: the server is not started
};

// One database and its server. The test fails if the server ends unasked or does not stop cleanly,
// and a failed test prints the log.
class TestServer {
 public:
  explicit TestServer(ServerOptions options = {});  // in an installation of its own
  TestServer(Installation& installation, ServerOptions options = {});
  ~TestServer();

  Installation& installation() const { return installation_; }
  const std::string& name() const { return name_; }
  std::string config_path() const;
  std::string datafile_path() const;
  pid_t pid() const { return process_->pid(); }

  // Starts the server and returns when it is online.
  void start(const std::string& action = "start", const std::vector<std::string>& arguments = {});
  // Runs an action that ends by itself, or that is expected to fail.
  ProgramResult run(const std::string& action);

  void stop();  // cleanly
  void kill();  // kill -9
  // For a server that the test has made stop; the result is as Process::wait gives it.
  int wait_for_exit();

  void restart();
  void crash_and_restart();

  // Restarts the server with the consistency check, which has to find nothing. Clients lose their
  // connections.
  void check();

  // Takes effect at the next start.
  void set_config(const std::string& key, const std::string& value);

  // The log of the present or last run, and whatever the server has printed.
  std::string log() const;

  // How to reach this server, whichever installation is the newest.
  ConnectRequest request(const std::string& surface = kObjectStorageSurface,
                         const std::string& user = "", const std::string& password = "") const;
  ConnectionPtr connect(const std::string& surface = kObjectStorageSurface,
                        const std::string& user = "", const std::string& password = "") const;

 private:
  void set_up(const ServerOptions& options);
  std::string output_path() const;

  std::unique_ptr<Installation> own_installation_;
  Installation& installation_;
  const std::string name_;
  std::unique_ptr<Process> process_;
};

}  // namespace rv::test
