#include "servers.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/child_process.h"
#include "platform/interrupt.h"
#include "platform/socket.h"
#include "platform/system.h"

namespace rv::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for a first start on a busy machine.
constexpr auto kPatience = 300s;

std::string file_text(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A program whose standard output and error go to the end of `output`.
uint32_t spawn_logged(const std::vector<std::string>& command, const std::string& output) {
  std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >>\"$OUTPUT\" 2>&1"};
  shell.insert(shell.end(), command.begin(), command.end());
  if (set_environment_variable("OUTPUT", output)) throw std::runtime_error("cannot set OUTPUT");
  uint32_t pid = 0;
  if (const SystemError error = spawn_detached(shell, pid)) {
    throw std::runtime_error("cannot start " + command[0] + ": " + error.text());
  }
  return pid;
}

// Whether the process has ended; a child that has is a zombie until it is waited for.
bool has_ended(uint32_t pid) {
  const std::string stat = file_text("/proc/" + std::to_string(pid) + "/stat");
  const size_t end_of_name = stat.rfind(')');
  return end_of_name == std::string::npos || stat.compare(end_of_name, 3, ") Z") == 0;
}

void set_variable(const std::string& name, const std::string& value) {
  if (set_environment_variable(name, value)) throw std::runtime_error("cannot set " + name);
}

bool accepts(uint16_t port) {
  std::error_code error;
  const std::vector<IpAddress> loopback = resolve_host("127.0.0.1");
  return !loopback.empty() && Socket::connect(loopback[0], port, deadline_in(1s), error);
}

void stop_and_wait(uint32_t& pid, const std::string& what) {
  if (pid == 0) return;
  if (const SystemError error = stop_process(pid)) {
    throw std::runtime_error("cannot stop " + what + ": " + error.text());
  }
  const int status = wait_for_child(std::exchange(pid, 0));
  if (status != 0) throw std::runtime_error(what + " ended with status " + std::to_string(status));
}

// Stops a process that was started but did not come up, so that a failed start leaves nothing
// running in the directory that is about to be removed.
void abandon(uint32_t& pid) {
  if (pid == 0) return;
  // One that has ended already needs only the wait.
  static_cast<void>(stop_process(pid));
  wait_for_child(std::exchange(pid, 0));
}

// Waits until `ready` holds. When the process ends first, patience runs out or Ctrl-C comes, stops
// the process and throws, with the text that `failure` gives unless it was Ctrl-C.
template <class Condition, class Failure>
void wait_for(uint32_t& pid, Condition ready, Failure failure) {
  const auto limit = std::chrono::steady_clock::now() + kPatience;
  while (!ready()) {
    const bool interrupted = take_interrupt();
    if (interrupted || has_ended(pid) || std::chrono::steady_clock::now() > limit) {
      abandon(pid);
      throw std::runtime_error(interrupted ? std::string("interrupted") : failure());
    }
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  std::random_device device;
  for (;;) {
    path_ = fs::temp_directory_path() / ("rv_bench-" + std::to_string(device()));
    if (fs::create_directory(path_)) break;
  }
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

uint16_t free_port() {
  Listener listener;
  if (listener.open(0)) throw std::runtime_error("no free port");
  return listener.port();
}

Memory process_memory(uint32_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  Memory memory;
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string key;
    uint64_t kilobytes = 0;
    fields >> key >> kilobytes;
    if (key == "VmRSS:") memory.resident = kilobytes * 1024;
    if (key == "VmHWM:") memory.peak = kilobytes * 1024;
  }
  return memory;
}

RavonelInstallation::RavonelInstallation(const std::string& programs, const std::string& home)
    : programs_(programs), home_(home) {
  for (const char* directory : {"config", "log", "datafiles"}) {
    fs::create_directories(home_ + '/' + directory);
  }
  set_variable("RAVONEL_HOME", home_);
  set_variable("RAVONEL_CFG", home_ + "/config");
  set_variable("RAVONEL_LOG", home_ + "/log");
  set_variable("RAVONEL_SETTINGS", home_ + "/settings");
  const uint16_t portmon_port = free_port();
  set_variable("RAVONEL_PORTMON_ADDR", "tcp-" + std::to_string(portmon_port));
  portmon_pid_ = spawn_logged({programs_ + "/rv_portmon"}, home_ + "/portmon.out");
  wait_for(
      portmon_pid_, [&] { return accepts(portmon_port); },
      [&] { return "rv_portmon did not start:\n" + file_text(home_ + "/portmon.out"); });
}

RavonelInstallation::~RavonelInstallation() {
  try {
    stop_and_wait(portmon_pid_, "rv_portmon");
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "rv_bench: %s\n", failure.what());
  }
}

RavonelServer::RavonelServer(const RavonelInstallation& installation, const std::string& database,
                             const std::vector<std::string>& config)
    : installation_(installation), database_(database) {
  const std::string directory = installation_.home() + "/datafiles/" + database_;
  fs::create_directories(directory);
  std::ofstream file(installation_.home() + "/config/" + database_ + ".cfg");
  file << "NAME: " << database_ << "\nPATH: " << directory << " 16G\n";
  for (const std::string& line : config) file << line << '\n';
  file.close();
  start_server("initialize");
}

RavonelServer::~RavonelServer() {
  try {
    stop();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "rv_bench: %s\n", failure.what());
  }
}

void RavonelServer::start() { start_server("start"); }

void RavonelServer::stop() { stop_and_wait(server_pid_, "rvs"); }

std::string RavonelServer::log() const {
  const std::string& home = installation_.home();
  return file_text(home + "/log/" + database_ + ".log") +
         file_text(home + "/" + database_ + ".out");
}

void RavonelServer::start_server(const std::string& action) {
  std::vector<std::string> command;
  if (const auto prefix = get_environment_variable("RV_BENCH_SERVER_PREFIX")) {
    std::istringstream words(*prefix);
    for (std::string word; words >> word;) command.push_back(word);
  }
  command.insert(command.end(), {installation_.programs() + "/rvs", database_, action});
  server_pid_ = spawn_logged(command, installation_.home() + "/" + database_ + ".out");
  const std::string mark = "process " + std::to_string(server_pid_) + ',';
  const auto online = [&] {
    const std::string text = log();
    const size_t start = text.find(mark);
    return start != std::string::npos && text.find("server ONLINE", start) != std::string::npos;
  };
  wait_for(server_pid_, online,
           [&] { return "rvs " + action + " did not come online:\n" + log(); });
}

std::string postgres_programs() {
  if (const auto given = get_environment_variable("PG_BIN")) return *given;
  // The directories are named for the versions, as 9.6 and 15, which compare as numbers.
  std::string newest;
  double newest_version = -1;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", missing)) {
    const std::string bin = entry.path() / "bin";
    const double version = std::strtod(entry.path().filename().c_str(), nullptr);
    if (fs::exists(bin + "/postgres") && version > newest_version) {
      newest = bin;
      newest_version = version;
    }
  }
  if (newest.empty()) throw std::runtime_error("PostgreSQL is not installed");
  return newest;
}

namespace {

// PostgreSQL refuses to run as root; then it runs as the account that its package made.
std::vector<std::string> as_postgres_user(std::vector<std::string> command) {
  if (current_user_name() != "root") return command;
  const std::vector<std::string> prefix = {"setpriv", "--reuid=postgres", "--regid=postgres",
                                           "--clear-groups", "--"};
  command.insert(command.begin(), prefix.begin(), prefix.end());
  return command;
}

// As root, gives the directory and what it holds to the account that the cluster then runs as.
void give_to_postgres_user(const std::string& directory, const std::string& output) {
  if (current_user_name() != "root") return;
  const int status =
      run_shell_script("exec chown -R postgres:postgres \"$1\"", {directory}, output, output);
  if (status != 0) {
    throw std::runtime_error("cannot give " + directory + " to postgres:\n" + file_text(output));
  }
}

// Letters and digits only, so that it needs no quoting in a connection string.
std::string random_password() {
  static constexpr std::string_view kAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string password(32, ' ');
  for (char& letter : password) letter = kAlphabet[pick(device)];
  return password;
}

}  // namespace

PostgresCluster::PostgresCluster(const std::string& programs, const std::string& directory)
    : directory_(directory + "/postgres"), port_(free_port()) {
  fs::create_directories(directory_);
  // Only the account that the cluster runs as reaches its files, the password's among them.
  fs::permissions(directory_, fs::perms::owner_all);
  const std::string data = directory_ + "/data";
  // The cluster listens on a port that any local account can reach, so its one login has a
  // password of its own, which initdb reads from a file that lives only as long as initdb runs.
  password_ = random_password();
  const std::string password_file = directory_ + "/password";
  std::ofstream(password_file) << password_ << '\n';
  fs::permissions(password_file, fs::perms::owner_read | fs::perms::owner_write);
  give_to_postgres_user(directory_, directory + "/chown.out");
  const int status = run_shell_script(
      "exec \"$@\"",
      as_postgres_user({programs + "/initdb", "-D", data, "-U", "bench", "-A", "scram-sha-256",
                        "--pwfile=" + password_file, "--no-sync", "-E", "UTF8", "--locale=C"}),
      directory_ + "/initdb.out", directory_ + "/initdb.out");
  fs::remove(password_file);
  if (status != 0) {
    throw std::runtime_error("initdb failed:\n" + file_text(directory_ + "/initdb.out"));
  }
  // Durable as it comes: fsync and synchronous commits on, which are the defaults, said aloud.
  pid_ = spawn_logged(
      as_postgres_user({programs + "/postgres", "-D", data, "-p", std::to_string(port_), "-k",
                        directory_, "-c", "listen_addresses=127.0.0.1", "-c", "fsync=on", "-c",
                        "synchronous_commit=on", "-c", "full_page_writes=on"}),
      directory_ + "/postgres.out");
  // The postmaster writes "ready" into its pid file once it takes connections.
  const auto ready = [&] {
    return file_text(data + "/postmaster.pid").find("ready") != std::string::npos && accepts(port_);
  };
  wait_for(pid_, ready,
           [&] { return "postgres did not start:\n" + file_text(directory_ + "/postgres.out"); });
}

PostgresCluster::~PostgresCluster() {
  try {
    stop_and_wait(pid_, "postgres");
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "rv_bench: %s\n", failure.what());
  }
}

std::string PostgresCluster::connection_info() const {
  return "host=127.0.0.1 port=" + std::to_string(port_) + " user=bench password=" + password_ +
         " dbname=postgres";
}

}  // namespace rv::bench
