/*
 * Runs the programs of this build in a throwaway home and talks to them as a client would. An
 * Installation reserves a port, prepares the environment and starts the port monitor; a TestServer
 * writes a configuration file there and spawns rvs as a child process. Both poll for proof that a
 * program is up, an answered lookup or a line in the log, and give up early when the process has
 * ended. A null process pointer means that nothing is left to stop, which the destructors rely on.
 */
#include "support/server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

#include "rpc/transport/portmon_protocol.h"

namespace rv::test {
namespace {

// Bound but not listening, the socket keeps the port from other tests while it lets the monitor,
// which asks for it by number, come and go.
uint16_t reserve_port(Descriptor& reservation) {
  reservation = Descriptor(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  // On Linux two sockets may bind the same port if both have set this option and neither is
  // listening, so it has to be set before the bind.
  setsockopt(reservation.number(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The port stays 0, so the kernel picks a free one, and getsockname reads back which.
  sockaddr_in address{.sin_family = AF_INET};
  socklen_t size = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  if (bind(reservation.number(), generic, size) != 0 ||
      getsockname(reservation.number(), generic, &size) != 0) {
    throw std::runtime_error("no free port");
  }
  return ntohs(address.sin_port);
}

}  // namespace

// Members are initialized in the order of their declarations, and this depends on it: the
// descriptor exists before reserve_port fills it, and the port is known before the monitor's
// address is made from it.
Installation::Installation()
    : portmon_port_(reserve_port(port_reservation_)),
      variables_{{"RAVONEL_HOME", home()},
                 {"RAVONEL_CFG", path("config")},
                 {"RAVONEL_LOG", path("log")},
                 {"RAVONEL_SETTINGS", path("settings")},
                 {"RAVONEL_PORTMON_ADDR", pm_address(portmon_port_)}} {
  for (const char* directory : {"config", "log", "datafiles"}) {
    std::filesystem::create_directory(path(directory));
  }
  for (const auto& [name, value] : variables_) test_variables_.emplace_back(name, value);
  start_portmon();
}

Installation::~Installation() {
  if (portmon_) stop_portmon();
}

std::unique_ptr<Process> Installation::spawn(std::vector<std::string> command,
                                             const std::string& output,
                                             const std::string& input) const {
  command.at(0) = program_path(command[0]);
  return std::make_unique<Process>(command, variables_, output, input);
}

ProgramResult Installation::run(std::vector<std::string> command, const std::string& input) {
  // Each run gets files of its own, such as run1.in and run1.out. The temporary stream below is
  // closed at the end of its statement, so the input is complete before the program starts.
  const std::string stem = path("run" + std::to_string(++runs_));
  std::ofstream(stem + ".in") << input;
  const int status = spawn(std::move(command), stem + ".out", stem + ".in")->wait();
  return {status, file_text(stem + ".out")};
}

void Installation::start_portmon() {
  portmon_ = spawn({"rv_portmon"}, path("portmon.out"));
  // Any status but PMCONFAILED will do, even a refusal of the name "any", since it shows that the
  // monitor has replied.
  const auto answers = [this] {
    ServerLocation unused;
    return pm_lookup("127.0.0.1", portmon_port_, "any", unused) != sts::rvs::PMCONFAILED;
  };
  // The wait also ends when the process does, so running() is asked once more to tell a monitor
  // that answers from one that has died.
  if (!eventually([&] { return !portmon_->running() || answers(); }) || !portmon_->running()) {
    throw std::runtime_error("rv_portmon did not start:\n" + file_text(path("portmon.out")));
  }
}

void Installation::stop_portmon() {
  portmon_->signal(SIGTERM);
  EXPECT_EQ(portmon_->wait(), 0) << "rv_portmon:\n" << file_text(path("portmon.out"));
  portmon_.reset();
}

TestServer::TestServer(ServerOptions options)
    : own_installation_(std::make_unique<Installation>()),
      installation_(*own_installation_),
      name_(options.name) {
  set_up(options);
}

TestServer::TestServer(Installation& installation, ServerOptions options)
    : installation_(installation), name_(options.name) {
  set_up(options);
}

TestServer::~TestServer() {
  if (process_) stop();
  // An expectation that failed in stop() counts here too. The log can still be read because the
  // installation is destroyed only after this body.
  if (testing::Test::HasFailure())
    std::fprintf(stderr, "--- server %s\n%s", name_.c_str(), log().c_str());
}

void TestServer::set_up(const ServerOptions& options) {
  const std::string directory = installation_.path("datafiles/" + name_);
  std::filesystem::create_directory(directory);
  std::ofstream(config_path()) << "NAME: " << name_ << "\nPATH: " << directory << ' '
                               << options.datafile_size << '\n';
  for (const auto& [key, value] : options.config) set_config(key, value);
  if (!options.action.empty()) start(options.action);
}

std::string TestServer::config_path() const {
  return installation_.path("config/" + name_ + ".cfg");
}

std::string TestServer::datafile_path() const {
  return installation_.path("datafiles/" + name_ + '/' + name_ + ".dat");
}

std::string TestServer::output_path() const { return installation_.path(name_ + ".out"); }

void TestServer::start(const std::string& action, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"rvs", name_, action};
  command.insert(command.end(), arguments.begin(), arguments.end());
  process_ = installation_.spawn(command, output_path());
  // The mark names this process, as in "process 4711,", and the search for ONLINE begins there.
  // While the mark is missing, the inner find gives npos and the outer one finds nothing, so the
  // line of an earlier run does not count.
  const auto is_online = [this, mark = "process " + std::to_string(pid()) + ','] {
    const std::string text = log();
    return text.find("server ONLINE", text.find(mark)) != std::string::npos;
  };
  if (!eventually([&] { return !process_->running() || is_online(); }) || !process_->running()) {
    process_.reset();
    throw std::runtime_error("rvs " + action + " did not come online:\n" + log());
  }
}

ProgramResult TestServer::run(const std::string& action) {
  return installation_.run({"rvs", name_, action});
}

void TestServer::stop() {
  EXPECT_TRUE(process_->running()) << "the server has ended unasked";
  process_->signal(SIGTERM);
  EXPECT_EQ(wait_for_exit(), 0) << "the server did not stop cleanly";
}

void TestServer::kill() {
  process_->signal(SIGKILL);
  EXPECT_EQ(wait_for_exit(), -SIGKILL) << "the server has ended unasked";
}

// The pointer is emptied before the wait, so the destructor leaves the server alone whatever the
// status turns out to be.
int TestServer::wait_for_exit() { return std::exchange(process_, nullptr)->wait(); }

void TestServer::restart() {
  stop();
  start();
}

void TestServer::crash_and_restart() {
  kill();
  start();
}

void TestServer::check() {
  stop();
  start("check");
  EXPECT_NE(log().find("Check: No inconsistency found"), std::string::npos);
}

void TestServer::set_config(const std::string& key, const std::string& value) {
  // The old text has to be read in full first, because opening the file for writing empties it.
  std::istringstream before(file_text(config_path()));
  std::ofstream after(config_path());
  for (std::string line; std::getline(before, line);) {
    // The colon protects longer keys that begin alike: setting PATH drops "PATH: x" but keeps
    // "PATHS: x". All old lines of the key go, and the new one comes last.
    if (!line.starts_with(key + ':')) after << line << '\n';
  }
  after << key << ": " << value << '\n';
}

std::string TestServer::log() const {
  return file_text(installation_.path("log/" + name_ + ".log")) + file_text(output_path());
}

ConnectRequest TestServer::request(const std::string& surface, const std::string& user,
                                   const std::string& password) const {
  return {.database = name_,
          .user = user,
          .password = password,
          .surface = surface,
          .portmon_port = installation_.portmon_port()};
}

ConnectionPtr TestServer::connect(const std::string& surface, const std::string& user,
                                  const std::string& password) const {
  ConnectionPtr connection;
  const sts_status status = rvs_connect(request(surface, user, password), connection);
  if (failed(status)) throw std::runtime_error("cannot connect: " + sts_msg(status) + '\n' + log());
  return connection;
}

}  // namespace rv::test
