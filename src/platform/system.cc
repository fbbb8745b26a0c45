/*
 * Asks Linux about the process and its machine through libc calls and the text files under /proc
 * and /sys. Most functions stand alone and keep nothing between calls. The two that access
 * environment variables and the one that works out local time share a mutex, since the time zone
 * comes from the environment too. Failures mostly turn into an empty, zero or fallback result;
 * only missing random bytes throw.
 */
#include "platform/system.h"

#include <malloc.h>
#include <pthread.h>
#include <pwd.h>
#include <regex.h>
#include <sched.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <system_error>

#include "platform/file.h"

namespace rv {
namespace {

// Held around each use of the environment here, because setenv may move or overwrite the text that
// getenv or tzset is reading.
std::mutex environment_mutex;

// Turns off the terminal's echo for as long as it lives.
class EchoSuppressor {
 public:
  EchoSuppressor() : is_terminal_(::tcgetattr(STDIN_FILENO, &saved_) == 0) {
    if (!is_terminal_) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~ECHO;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  ~EchoSuppressor() {
    if (is_terminal_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }

 private:
  // Has to stay declared before is_terminal_: members are initialized in this order, so the
  // zeroing comes first and tcgetattr then fills it in.
  termios saved_{};
  bool is_terminal_;
};

}  // namespace

std::optional<std::string> get_environment_variable(const std::string& name) {
  const std::scoped_lock lock(environment_mutex);
  const char* value = std::getenv(name.c_str());
  // The text is copied while the lock is still held; the pointer from getenv may dangle after a
  // later setenv.
  return value ? std::optional<std::string>(value) : std::nullopt;
}

SystemError set_environment_variable(const std::string& name, const std::string& value) {
  const std::scoped_lock lock(environment_mutex);
  if (::setenv(name.c_str(), value.c_str(), 1) < 0) return SystemError::last(SystemCall::kSetenv);
  return {};
}

MachineInfo machine_info() {
  MachineInfo info;
  if (utsname names; ::uname(&names) == 0) {
    info.host_name = names.nodename;
    info.system_name = names.sysname;
    info.release = names.release;
    info.architecture = names.machine;
  }
  cpu_set_t allowed;
  // Fails when the kernel's processor mask is larger than cpu_set_t; the count of processors
  // online then stands in.
  const bool known = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0;
  info.processors = std::max(1, known ? CPU_COUNT(&allowed) : ::get_nprocs());
  if (struct sysinfo memory; ::sysinfo(&memory) == 0) {
    // The kernel counts in blocks of mem_unit bytes; widening first keeps the product from
    // overflowing where long has 32 bits.
    info.memory_bytes = uint64_t{memory.totalram} * memory.mem_unit;
    info.swap_bytes = uint64_t{memory.totalswap} * memory.mem_unit;
  }
  return info;
}

uint64_t available_memory_bytes() {
  uint64_t available = 0;
  std::ifstream meminfo("/proc/meminfo");
  for (std::string line; std::getline(meminfo, line);) {
    unsigned long long kilobytes = 0;
    // The blank in the format matches any run of spaces, so "MemAvailable:    2048 kB" gives 2048,
    // and 2097152 bytes.
    if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kilobytes) == 1) {
      available = uint64_t{kilobytes} * 1024;
      break;
    }
  }
  // Kernels that don't report MemAvailable leave the zero, and free memory plus buffers serves as
  // a rougher figure.
  if (available == 0) {
    if (struct sysinfo memory; ::sysinfo(&memory) == 0) {
      available = (uint64_t{memory.freeram} + memory.bufferram) * memory.mem_unit;
    }
  }
  if (rlimit limit; ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    available = std::min<uint64_t>(available, limit.rlim_cur);
  }
  return available;
}

std::vector<std::string> adapter_hardware_addresses() {
  const std::string directory = "/sys/class/net/";
  std::vector<std::string> adapters;
  std::vector<std::string> addresses;
  if (list_directory(directory, adapters)) return addresses;
  for (const std::string& adapter : adapters) {
    std::string address;
    std::ifstream(directory + adapter + "/address") >> address;
    // Drops addresses made up of zeros alone, as loopback has, and the empty string left by an
    // adapter whose file can't be read.
    if (address.find_first_not_of("0:") != std::string::npos) addresses.push_back(address);
  }
  return addresses;
}

std::string user_name_of(uint32_t user_id) {
  constexpr size_t kEntrySize = 16 * 1024;
  // Holds the text that the entry's pointers refer to, so it must outlive the copy of pw_name made
  // on return.
  std::vector<char> strings(kEntrySize);
  passwd entry;
  passwd* found = nullptr;
  ::getpwuid_r(user_id, &entry, strings.data(), strings.size(), &found);
  return found ? found->pw_name : std::to_string(user_id);
}

std::string current_user_name() { return user_name_of(::geteuid()); }

std::chrono::microseconds process_cpu_time() {
  using namespace std::chrono;
  timespec used{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return duration_cast<microseconds>(seconds(used.tv_sec) + nanoseconds(used.tv_nsec));
}

std::chrono::microseconds machine_cpu_time() {
  std::string label;
  int64_t user = 0, nice = 0, kernel = 0;
  // The first line holds totals over all processors, in clock ticks: at 100 ticks a second each is
  // 10000 microseconds, so 300 ticks give 3 seconds.
  std::ifstream("/proc/stat") >> label >> user >> nice >> kernel;
  return (user + nice + kernel) * std::chrono::microseconds(1'000'000 / ::sysconf(_SC_CLK_TCK));
}

void set_current_thread_name(const std::string& name) {
  // Linux allows 16 bytes with the terminating zero and rejects a longer name outright rather than
  // cutting it.
  constexpr size_t kMaxLength = 15;
  ::pthread_setname_np(::pthread_self(), name.substr(0, kMaxLength).c_str());
}

uintptr_t lowest_stack_address() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* address = nullptr;
  size_t size = 0;
  pthread_attr_getstack(&attributes, &address, &size);
  // pthread_getattr_np may allocate memory inside the attributes, which this frees.
  pthread_attr_destroy(&attributes);
  return reinterpret_cast<uintptr_t>(address);
}

std::chrono::seconds utc_offset_at(int64_t epoch_seconds) {
  // tzset reads TZ, so it must not overlap with a change of the environment.
  const std::scoped_lock lock(environment_mutex);
  ::tzset();
  const time_t moment = epoch_seconds;
  tm local{};
  return std::chrono::seconds(::localtime_r(&moment, &local) ? local.tm_gmtoff : 0);
}

void fill_random(std::span<uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::getrandom(bytes.data(), bytes.size(), 0);
    if (count >= 0) {
      // getrandom may deliver fewer bytes than asked for; the loop goes on with the rest, and
      // repeats a call that a signal interrupted.
      bytes = bytes.subspan(count);
    } else if (errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
  }
}

std::string read_hidden_line() {
  // Must live until the line is read; its destructor then restores the echo on every way out.
  const EchoSuppressor quiet;
  std::string line;
  for (int c; (c = std::getchar()) != EOF && c != '\n';) line += static_cast<char>(c);
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

void release_free_memory() { malloc_trim(0); }

std::optional<std::vector<bool>> match_names(const std::string& pattern,
                                             const std::vector<std::string>& names) {
  std::vector<bool> matches(names.size());
  regex_t expression;
  if (::regcomp(&expression, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0) return std::nullopt;
  for (size_t i = 0; i < names.size(); ++i) {
    // A match anywhere in the name counts unless the pattern is anchored: "ab" matches "cab",
    // "^ab" does not.
    matches[i] = ::regexec(&expression, names[i].c_str(), 0, nullptr, 0) == 0;
  }
  ::regfree(&expression);
  return matches;
}

std::vector<std::string> process_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  // Each argument ends in a zero byte, so empty arguments are kept and no extra one appears at the
  // end.
  for (std::string argument; std::getline(file, argument, '\0');) arguments.push_back(argument);
  return arguments;
}

// An ignored signal stays ignored across exec, so programs started afterwards inherit this.
void ignore_hangup() { ::signal(SIGHUP, SIG_IGN); }

}  // namespace rv
