// The natives that describe the host and the version of this layer, and the partition natives that
// the console keeps for raw partitions, which it does not manage.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "com_ravonel_dba_cmd_RvDBANative.h"
#include "console/frame.h"
#include "console/server_call.h"
#include "platform/system.h"
#include "runtime/sysinfo.h"

namespace rv::console {
namespace {

constexpr std::string_view kProductName = "Razaverave Vedivor";
constexpr size_t kMaxVersionText = 255;
constexpr std::string_view kNoSystemId = "000000000000";
constexpr int kMegabyteShift = 20;
constexpr int kKilobyteShift = 10;

struct dba_system_record {
  std::optional<std::string> architecture;  // none for the dynamic values only
  std::optional<std::string> system_id;
  uint64_t cpu_cores = 0;
  uint64_t physical_mb = 0;
  uint64_t swap_mb = 0;
  uint64_t memory_in_use_mb = 0;
  uint64_t processes = 0;
  uint32_t cpu_use = 0;  // percent of all processors
};

// The share of all processors that the machine's processes took since the previous call; the
// first call covers the time since the machine started.
class CpuUsage {
 public:
  uint32_t act_cpu_usage() {
    using namespace std::chrono;
    const steady_clock::duration wall = steady_clock::now().time_since_epoch();
    const microseconds used = machine_cpu_time();
    const duration<double> elapsed = wall - wall_;
    const duration<double> busy = used - used_;
    wall_ = wall;
    used_ = used;
    if (elapsed.count() <= 0) return 0;
    return static_cast<uint32_t>(
        std::clamp(100 * busy / (elapsed * SysInfoCPUCoreCount()), 0.0, 100.0));
  }

 private:
  std::chrono::steady_clock::duration wall_{};
  std::chrono::microseconds used_{};
};

// A value of /proc/meminfo, in bytes; 0 when it has none.
uint64_t meminfo_bytes(std::string_view key) {
  std::ifstream file("/proc/meminfo");
  for (std::string name; file >> name;) {
    uint64_t kilobytes = 0;
    file >> kilobytes;
    if (name.size() == key.size() + 1 && name.starts_with(key) && name.back() == ':') {
      return kilobytes << kKilobyteShift;
    }
    file.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return 0;
}

// The memory in use as a whole part of its share of the physical memory, in MB.
uint64_t memory_in_use_mb() {
  const uint64_t total = meminfo_bytes("MemTotal");
  if (total == 0) return 0;
  const uint64_t available = std::min(meminfo_bytes("MemAvailable"), total);
  const auto load_percent = static_cast<float>(100 * (total - available) / total);
  return static_cast<uint64_t>(load_percent / 100 * static_cast<float>(total >> kMegabyteShift));
}

// The processes of the machine: the numeric entries of /proc.
uint64_t dba_process_count() {
  std::error_code error;
  uint64_t count = 0;
  for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
          return std::isdigit(static_cast<uint8_t>(c));
        })) {
      ++count;
    }
  }
  return count;
}

dba_system_record dba_system_info(bool dynamic_only) {
  static CpuUsage cpu_usage;
  dba_system_record record;
  if (!dynamic_only) {
    record.architecture = SysInfoSystemArch();
    record.system_id = SysInfoSystemId(0).value_or(std::string(kNoSystemId));
    record.cpu_cores = static_cast<uint64_t>(SysInfoCPUCoreCount());
    record.swap_mb = SysInfoSwapSize();
  }
  record.physical_mb = SysInfoPhysicalMemorySize();
  record.memory_in_use_mb = memory_in_use_mb();
  record.processes = dba_process_count();
  record.cpu_use = cpu_usage.act_cpu_usage();
  return record;
}

jint java_int(uint64_t value) {
  return static_cast<jint>(std::min<uint64_t>(value, std::numeric_limits<jint>::max()));
}

}  // namespace
}  // namespace rv::console

using namespace rv::console;

DBA_NATIVE(jobject, getAdmSystemInfo, jboolean dynamic_only) {
  const dba_system_record record = dba_system_info(dynamic_only);
  LocalStrings strings(env);
  const jstring system_id = strings(record.system_id);
  const jstring architecture = strings(record.architecture);
  if (!strings.ok()) return nullptr;
  return make_object(env, Bound::kSystemInfo, system_id, java_int(record.physical_mb),
                     java_int(record.cpu_cores), architecture, java_int(record.swap_mb),
                     java_int(record.processes), java_int(record.memory_in_use_mb), 0, 0,
                     static_cast<jint>(record.cpu_use));
}

DBA_NATIVE(jstring, getAppVersionInfo) {
  std::string text = rv::rvs_get_banner_message(kProductName);
  if (!text.ends_with('\n')) text += '\n';
  text += rv::SysInfoAll();
  text.resize(std::min(text.size(), kMaxVersionText));
  return new_string(env, text);
}

DBA_NATIVE(jint, getMajorVersion) { return rv::kProductVersion.major; }
DBA_NATIVE(jint, getMinorVersion) { return rv::kProductVersion.minor; }
DBA_NATIVE(jint, getReleaseVersion) { return rv::kProductVersion.patch; }
DBA_NATIVE(jint, getPatchVersion) { return rv::kProductVersion.build; }

// Raw partitions are prepared with rv_partition; the console does nothing with them and says so.
DBA_NATIVE(jboolean, allocateDatabasePartition, jstring, jstring) { return JNI_FALSE; }
DBA_NATIVE(jboolean, deallocateDatabasePartition, jstring) { return JNI_FALSE; }
DBA_NATIVE(jboolean, initializeDatabasePartition, jstring) { return JNI_FALSE; }
DBA_NATIVE(jobjectArray, getDatabasePartitionList) { return nullptr; }
