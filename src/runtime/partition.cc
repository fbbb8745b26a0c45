#include "runtime/partition.h"

#include <fmt/core.h>

#include "platform/file.h"
#include "runtime/bytes.h"
#include "runtime/environment.h"
#include "runtime/names.h"
#include "runtime/text.h"

namespace rv {
namespace {

constexpr std::string_view kPrefix = R"(\\.\)";

// The first bytes of a raw partition.
struct PartitionHeader {
  static constexpr uint32_t kMagic = 0x306910F7;

  uint32_t magic = kMagic;
  char owner[kMaxDatabaseNameLength + 1] = {};  // empty while the partition is free
  uint8_t zeros[kPartitionHeaderSize - sizeof magic - sizeof owner] = {};
};
static_assert(sizeof(PartitionHeader) == kPartitionHeaderSize);

sts_status read_owner(const File& device, std::string& owner) {
  PartitionHeader header;
  size_t count;
  if (device.read_at(0, mutable_bytes_of(header), count) || count < sizeof header) {
    return sts::cfg::READPARTFAILED;
  }
  if (header.magic != PartitionHeader::kMagic) return sts::cfg::NOTAVALIDPART;
  owner = terminated_text(element_bytes(header.owner));
  return sts::OK;
}

bool write_owner(const File& device, std::string_view owner) {
  PartitionHeader header;
  aocncpyn_f(header.owner, owner);
  return !device.write_at(0, bytes_of(header)) && !device.sync();
}

sts_status claim(const File& device, std::string_view database) {
  if (const sts_status status = check_database_name(database); failed(status)) return status;
  std::string owner;
  if (const sts_status status = read_owner(device, owner); failed(status)) return status;
  if (equal_ignoring_case(owner, database)) return sts::OK;
  if (!owner.empty()) return sts::cfg::NOTAFREEPART;
  return write_owner(device, database) ? sts::OK : sts::cfg::SETOWNERFAILED;
}

}  // namespace

bool is_raw_partition(std::string_view path) {
  return path.size() == kPrefix.size() + 2 && path.starts_with(kPrefix) &&
         is_ascii_letter(path[kPrefix.size()]) && path.ends_with(':');
}

std::string partition_device_path(std::string_view path) {
  if (!is_raw_partition(path)) return std::string(path);
  return fmt::format("{}/dev/{}", rvs_getenv_registry("RAVONEL_HOME").value_or("."),
                     ascii_upper(path[kPrefix.size()]));
}

sts_status cfg_silo_ioctl(std::string_view path, PartitionOperation operation, std::string& owner) {
  if (!is_raw_partition(path)) return sts::cfg::NOTADEVICE;
  File device;
  if (device.open(partition_device_path(path), {.write = true})) return sts::cfg::OPENPARTFAILED;
  switch (operation) {
    case PartitionOperation::kGetOwner:
      return read_owner(device, owner);
    case PartitionOperation::kSetOwner:
      return claim(device, owner);
    case PartitionOperation::kRelease:
      if (device.try_lock()) return sts::cfg::PARTITIONINUSE;
      [[fallthrough]];
    case PartitionOperation::kInitialize:
      return write_owner(device, "") ? sts::OK : sts::cfg::RESETFAILED;
  }
  return sts::cfg::UNKNOWNIOCTL;
}

}  // namespace rv
