// Programs that a test starts.

#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rv::test {

// Long enough for a sanitizer build on a busy machine; only a failing test waits this long.
inline constexpr std::chrono::seconds kPatience(120);

// Polls until `condition` holds; false when it still does not after `limit`.
[[nodiscard]] bool eventually(const std::function<bool()>& condition,
                              std::chrono::milliseconds limit = kPatience);

// The whole file; empty when there is none.
std::string file_text(const std::string& path);

// Where a program of this build is.
std::string program_path(const std::string& name);

using Variables = std::map<std::string, std::string>;

// A child process. It is killed when this object goes, or the thread that started it.
class Process {
 public:
  // `variables` are added to the test's environment. Standard output and error are appended to the
  // file `output`; standard input is the file `input`.
  Process(const std::vector<std::string>& command, const Variables& variables,
          const std::string& output, const std::string& input = "/dev/null");
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }
  bool running();
  void signal(int number);

  // The exit status, or the negated number of the signal that ended it. A process that outlasts the
  // test's patience is killed.
  int wait();

 private:
  bool collect(int options);

  pid_t pid_;
  std::optional<int> status_;
};

}  // namespace rv::test
