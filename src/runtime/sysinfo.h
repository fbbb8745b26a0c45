// Facts about this machine, this process and this build.

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/time.h"

namespace rv {

struct ProductVersion {
  int major, minor, patch, build;
};
inline constexpr ProductVersion kProductVersion = {9, 1, 11, 0};

// The two lines with which a program introduces itself.
std::string rvs_get_banner_message(std::string_view title,
                                   const ProductVersion& version = kProductVersion);

// The host name up to its first '.', at most 63 characters; empty when there is none.
std::string SysInfoNodeName();
std::string SysInfoUpperNodeName();
std::string SysInfoSysName();
std::string SysInfoRelease();
std::string SysInfoSystemArch();
int SysInfoCPUCoreCount();             // at least 1
uint64_t SysInfoPhysicalMemorySize();  // in MB
uint64_t SysInfoSwapSize();            // in MB
// The hardware address of a network adapter, counted from 0; nothing past the last adapter.
std::optional<std::string> SysInfoSystemId(size_t adapter);
// All of the above in one line.
std::string SysInfoAll();

// The operating-system user of this process, at most 31 characters.
std::string process_username();

// A starting point for measuring the time that this process takes.
struct pstat {
  std::chrono::microseconds cpu;
  std::chrono::steady_clock::time_point wall;
};

pstat pstat_init();
void pstat_time(const pstat& start, rvs_interval& cpu, rvs_interval& elapsed);

}  // namespace rv
