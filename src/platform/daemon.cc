#include "platform/daemon.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace rv {
namespace {

constexpr size_t kThreadStackSize = 8 << 20;
constexpr mode_t kLockFileMode = 0600;

// Somebody who only tests the lock holds it for a moment.
constexpr int kLockAttempts = 20;
constexpr std::chrono::milliseconds kLockPause(5);

// Fields of /proc/<pid>/stat, counted from 1.
constexpr int kStateField = 3;
constexpr int kStartTimeField = 22;

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

void raise_process_limits() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kThreadStackSize);
  pthread_setattr_default_np(&attributes);
  pthread_attr_destroy(&attributes);

  if (rlimit files; getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
}

void exit_at_once(int exit_status) {
  std::fflush(stdout);
  _exit(exit_status);
}

StopSignalThread::StopSignalThread(std::function<void(StopSignal)> handler) {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  thread_ = std::jthread([signals, handler = std::move(handler)](std::stop_token stop) {
    for (int number; sigwait(&signals, &number) == 0 && !stop.stop_requested();) {
      handler(number == SIGINT ? StopSignal::kInterrupt : StopSignal::kTerminate);
    }
  });
}

StopSignalThread::~StopSignalThread() {
  thread_.request_stop();
  pthread_kill(thread_.native_handle(), SIGINT);
}

std::error_code LockFile::acquire(const std::string& path, std::span<const uint8_t> contents) {
  Descriptor file(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kLockFileMode));
  if (!file) return last_error();
  for (int attempt = 1; flock(file.number(), LOCK_EX | LOCK_NB) != 0; ++attempt) {
    if (errno != EWOULDBLOCK || attempt == kLockAttempts) return last_error();
    std::this_thread::sleep_for(kLockPause);
  }
  if (pwrite(file.number(), contents.data(), contents.size(), 0) < 0 ||
      ftruncate(file.number(), static_cast<off_t>(contents.size())) != 0) {
    return last_error();
  }
  file_ = std::move(file);
  return {};
}

bool LockFile::is_held(const std::string& path) {
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return file && flock(file.number(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

uint32_t process_id() { return static_cast<uint32_t>(getpid()); }

std::optional<uint64_t> process_incarnation(uint32_t pid) {
  if (pid == 0 || pid > INT_MAX) return std::nullopt;
  std::string line;
  if (!std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), line)) {
    // The system may hide other users' processes.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == EPERM) return 0;
    return std::nullopt;
  }
  // The program's name, in parentheses, may hold anything.
  std::istringstream fields(line.substr(line.rfind(')') + 1));
  std::string field;
  fields >> field;
  if (field == "Z" || field == "X") return std::nullopt;
  for (int number = kStateField + 1; number < kStartTimeField; ++number) fields >> field;
  uint64_t start_time = 0;
  fields >> start_time;
  return start_time;
}

std::optional<bool> process_holds_socket(uint32_t pid, uint64_t inode) {
  if (pid == 0 || pid > INT_MAX) return false;
  DIR* const entries = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!entries) {
    if (errno == EACCES || errno == EPERM) return std::nullopt;
    return false;
  }
  const std::string target = "socket:[" + std::to_string(inode) + "]";
  bool holds = false;
  std::array<char, PATH_MAX> link;
  while (const dirent* entry = readdir(entries)) {
    const ssize_t size = readlinkat(dirfd(entries), entry->d_name, link.data(), link.size());
    if (std::string_view(link.data(), std::max<ssize_t>(size, 0)) == target) {
      holds = true;
      break;
    }
  }
  closedir(entries);
  return holds;
}

}  // namespace rv
