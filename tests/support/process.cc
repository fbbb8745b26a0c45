/*
 * Runs programs as child processes and polls for what they bring about. The constructor prepares
 * arguments and environment, forks, and redirects the child's streams before it executes the
 * program. Every later question about the child goes through collect(), which reaps it once and
 * keeps the result in `status_`.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace rv::test {
namespace {

constexpr int kCannotRun = 127;

// The given variables win: an inherited entry is dropped when its name, the part before the first
// '=', is among them.
std::vector<std::string> environment_with(const Variables& variables) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + '=' + value);
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (!variables.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  return entries;
}

// The pointers borrow from `texts`, which must outlive them; execve needs the null at the end.
std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  using namespace std::chrono_literals;
  const auto start = std::chrono::steady_clock::now();
  while (!condition()) {
    const std::chrono::nanoseconds waited = std::chrono::steady_clock::now() - start;
    if (waited > limit) return false;
    // Sleeps a tenth of the time waited so far: 10 ms after 100 ms, and 50 ms from half a second
    // on.
    std::this_thread::sleep_for(std::clamp<std::chrono::nanoseconds>(waited / 10, 500us, 50ms));
  }
  return true;
}

std::string file_text(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

std::string program_path(const std::string& name) {
  // Two levels up from the test's executable: /b/tests/t gives /b/bin/name.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / name;
}

Process::Process(const std::vector<std::string>& command, const Variables& variables,
                 const std::string& output, const std::string& input) {
  // Built before the fork, because a child of a threaded process should not allocate memory before
  // execve.
  const std::vector<std::string> environment = environment_with(variables);
  const std::vector<char*> argv = pointers_to(command);
  const std::vector<char*> envp = pointers_to(environment);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot start " + command.at(0));
  if (pid_ > 0) return;

  // Survives execve but is not inherited by the child's own children.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  dup2(open(input.c_str(), O_RDONLY | O_CLOEXEC), STDIN_FILENO);
  dup2(open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644), STDOUT_FILENO);
  dup2(STDOUT_FILENO, STDERR_FILENO);
  execve(argv[0], argv.data(), envp.data());
  // Unlike exit, this runs no exit handlers and flushes no buffers copied from the test.
  _exit(kCannotRun);
}

Process::~Process() {
  signal(SIGKILL);
  collect(0);
}

bool Process::running() { return !collect(WNOHANG); }

void Process::signal(int number) {
  // The check comes first because a reaped child's number may belong to another process.
  if (running()) kill(pid_, number);
}

int Process::wait() {
  if (!eventually([this] { return !running(); })) signal(SIGKILL);
  collect(0);
  return status_.value();
}

bool Process::collect(int options) {
  if (int raw; !status_ && waitpid(pid_, &raw, options) == pid_) {
    // An exit with 3 gives 3; death by SIGKILL gives -9.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
  }
  return status_.has_value();
}

}  // namespace rv::test
