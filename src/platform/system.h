// This process and the machine that it runs on.

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"

namespace rv {

// These two are safe to use from several threads.
std::optional<std::string> get_environment_variable(const std::string& name);
SystemError set_environment_variable(const std::string& name, const std::string& value);

// Where this machine keeps the configuration of its programs.
inline constexpr std::string_view kSystemConfigDirectory = "/etc";

struct MachineInfo {
  std::string host_name;
  std::string system_name;
  std::string release;
  std::string architecture;
  int processors = 1;  // that this process may use
  uint64_t memory_bytes = 0;
  uint64_t swap_bytes = 0;
};

MachineInfo machine_info();

// The memory that this process could still take without pushing other processes out: what the
// system reckons available, and no more than its own address-space limit leaves.
uint64_t available_memory_bytes();

// Of the network adapters other than loopback, in the order of their names.
std::vector<std::string> adapter_hardware_addresses();

// The name of the user with this id; the number when the user has no name.
std::string user_name_of(uint32_t user_id);
std::string current_user_name();

// In user and kernel mode, over all threads.
std::chrono::microseconds process_cpu_time();

// The same for all the processes of the machine, since it started; 0 when that is not known.
std::chrono::microseconds machine_cpu_time();

// Gives the system back the memory that the heap holds free. The allocator keeps freed memory for
// reuse, and returns little of it by itself when long-lived allocations lie between the freed ones.
void release_free_memory();

// What the system's tools show; cut to 15 characters.
void set_current_thread_name(const std::string& name);

// Where the calling thread's stack, which grows downward, has to end; 0 when that is not known.
uintptr_t lowest_stack_address();

// How far local time is ahead of UTC at a moment, given in seconds since 1970.
std::chrono::seconds utc_offset_at(int64_t epoch_seconds);

// Unpredictable bytes.
void fill_random(std::span<uint8_t> bytes);

// A line of standard input without its end, not echoed when the input is a terminal.
std::string read_hidden_line();

// The arguments with which the process was started, its program name first.
std::vector<std::string> process_arguments();

// From now on the process is not ended by the hang-up that comes when its user logs off.
void ignore_hangup();

// Whether each of `names` has a match for an extended regular expression; nothing when the
// expression is malformed.
std::optional<std::vector<bool>> match_names(const std::string& pattern,
                                             const std::vector<std::string>& names);

}  // namespace rv
