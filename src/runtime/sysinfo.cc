/*
 * Reports facts about the host, the adapters, the user and the build, and measures the time a
 * process takes. Most functions pick one field from a fresh machine_info() call, and SysInfoAll
 * joins several of them into a line. For timing, a caller keeps the result of pstat_init and later
 * hands it to pstat_time, which takes a second sample and returns the differences.
 */
#include "runtime/sysinfo.h"

#include <fmt/core.h>

#include "platform/system.h"
#include "runtime/names.h"
#include "runtime/text.h"

namespace rv {
namespace {

// A shift by 20 bits divides by 1,048,576 and drops the remainder, so 1.5 MB reads as 1.
constexpr int kBytesToMegabytes = 20;
constexpr int kWordBits = 8 * sizeof(void*);
constexpr std::string_view kBannerSecondLine = "The Ravonel object database management system.";

rvs_interval to_interval(std::chrono::microseconds duration) {
  rvs_interval interval;
  (void)rvs_interval_from_microseconds(duration.count(), interval);
  return interval;
}

}  // namespace

// __DATE__ is the day on which this source was compiled, so the banner changes with a rebuild even
// when the version does not.
std::string rvs_get_banner_message(std::string_view title, const ProductVersion& version) {
  return fmt::format("RAVONEL {} x{} Version {}.{}.{}.{} ({}-bit Edition) - {}.\n{}\n", title,
                     kWordBits, version.major, version.minor, version.patch, version.build,
                     kWordBits, __DATE__, kBannerSecondLine);
}

std::string SysInfoNodeName() {
  constexpr size_t kMaxLength = 63;
  const std::string host = machine_info().host_name;
  // Without a '.', find returns npos, the largest size_t, and the minimum falls back to 63.
  // "db1.lan" gives "db1".
  return host.substr(0, std::min(host.find('.'), kMaxLength));
}

std::string SysInfoUpperNodeName() { return aoctoupper(SysInfoNodeName()); }
std::string SysInfoSysName() { return machine_info().system_name; }
std::string SysInfoRelease() { return machine_info().release; }
std::string SysInfoSystemArch() { return machine_info().architecture; }
int SysInfoCPUCoreCount() { return machine_info().processors; }
uint64_t SysInfoPhysicalMemorySize() { return machine_info().memory_bytes >> kBytesToMegabytes; }
uint64_t SysInfoSwapSize() { return machine_info().swap_bytes >> kBytesToMegabytes; }

std::optional<std::string> SysInfoSystemId(size_t adapter) {
  const std::vector<std::string> addresses = adapter_hardware_addresses();
  if (adapter >= addresses.size()) return std::nullopt;
  return addresses[adapter];
}

std::string SysInfoAll() {
  // Without any adapter the last field is "-", so the line keeps its number of fields.
  return fmt::format("{} {} {} {}-bit {} {} processors {} MB {}", SysInfoNodeName(),
                     SysInfoSysName(), SysInfoRelease(), kWordBits, SysInfoSystemArch(),
                     SysInfoCPUCoreCount(), SysInfoPhysicalMemorySize(),
                     SysInfoSystemId(0).value_or("-"));
}

std::string process_username() { return current_user_name().substr(0, kMaxUserNameLength); }

pstat pstat_init() { return {process_cpu_time(), std::chrono::steady_clock::now()}; }

void pstat_time(const pstat& start, rvs_interval& cpu, rvs_interval& elapsed) {
  // One sample serves both results, so they cover the same span. The steady clock does not jump
  // when the system time is set.
  const pstat now = pstat_init();
  cpu = to_interval(now.cpu - start.cpu);
  elapsed =
      to_interval(std::chrono::duration_cast<std::chrono::microseconds>(now.wall - start.wall));
}

}  // namespace rv
