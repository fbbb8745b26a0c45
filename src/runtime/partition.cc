/*
 * Resolves raw partition paths to devices and reads or rewrites the ownership header at the start
 * of such a device. A request passes through open_partition, which checks the path and has its
 * drive letter looked up, and then reaches read_owner, claim or write_owner on the open File. The
 * devices file is read anew for each lookup, so no mapping is kept between calls.
 */
#include "runtime/partition.h"

#include <fmt/core.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/file.h"
#include "runtime/bytes.h"
#include "runtime/config.h"
#include "runtime/environment.h"
#include "runtime/files.h"
#include "runtime/names.h"
#include "runtime/text.h"

namespace rv {
namespace {

// Four characters, so in \\.\E: the drive letter has index 4 and the whole path is six long.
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
  // The fresh header already carries kMagic: without the count test an empty file would pass for a
  // free partition.
  if (device.read_at(0, mutable_bytes_of(header), count) || count < sizeof header) {
    return sts::cfg::READPARTFAILED;
  }
  if (header.magic != PartitionHeader::kMagic) return sts::cfg::NOTAVALIDPART;
  owner = terminated_text(element_bytes(header.owner));
  return sts::OK;
}

// A datafile put where a partition was expected, through the devices file, has no ownership
// header but its own.
bool holds_a_datafile(const File& device) {
  PartitionHeader header;
  size_t count;
  // A failed or short read counts as no datafile, so an empty plain file can still be initialized.
  // A partition's own magic decides, whatever stands at kDatafileMagicOffset.
  if (device.read_at(0, mutable_bytes_of(header), count) || count < sizeof header ||
      header.magic == PartitionHeader::kMagic) {
    return false;
  }
  return load<uint32_t>(bytes_of(header), kDatafileMagicOffset) == kDatafileMagic;
}

// Replaces the whole header, zeros included; an empty `owner` marks the partition free. Success
// needs the sync as well as the write.
bool write_owner(const File& device, std::string_view owner) {
  PartitionHeader header;
  aocncpyn_f(header.owner, owner);
  return !device.write_at(0, bytes_of(header)) && !device.sync();
}

sts_status claim(const File& device, std::string_view database) {
  if (const sts_status status = check_database_name(database); failed(status)) return status;
  std::string owner;
  if (const sts_status status = read_owner(device, owner); failed(status)) return status;
  // Claiming "sales" where the header says "SALES" succeeds without a write and keeps the stored
  // spelling.
  if (equal_ignoring_case(owner, database)) return sts::OK;
  if (!owner.empty()) return sts::cfg::NOTAFREEPART;
  return write_owner(device, database) ? sts::OK : sts::cfg::SETOWNERFAILED;
}

// "<letter>: <absolute path>"
std::optional<std::pair<char, std::string>> split_device_line(std::string_view line) {
  if (line.size() < 2 || !is_ascii_letter(line[0]) || line[1] != ':') return std::nullopt;
  const std::string_view device = aoctrim(line.substr(2));
  // "e:/dev/sdb" gives 'E' and "/dev/sdb". As unsigned char, bytes from 0x80 up do not compare as
  // negative and so are not taken for control characters.
  if (!device.starts_with('/') ||
      std::ranges::any_of(device, [](unsigned char c) { return c < ' '; })) {
    return std::nullopt;
  }
  return std::pair{ascii_upper(line[0]), std::string(device)};
}

}  // namespace

// `path` must have passed is_raw_partition: the index is not checked here.
char partition_drive(std::string_view path) { return ascii_upper(path[kPrefix.size()]); }

std::string cfg_devices_filename() {
  const std::string directory = cfg_config_directory();
  return directory.empty() ? "" : directory + "/devices";
}

sts_status cfg_read_devices(std::map<char, std::string>& devices) {
  devices.clear();
  const std::string path = cfg_devices_filename();
  if (path.empty() || !ft_filexists(path)) return sts::OK;
  std::string text;
  if (const sts_status status = ft_readfile(path, ReadMode::kText, text); failed(status)) {
    return status;
  }
  for (const std::string_view whole : split(text, '\n')) {
    const std::string_view line = aoctrim(whole);
    if (line.empty() || line.starts_with('#')) continue;
    const auto device = split_device_line(line);
    // Letters are upper-case by now, so "e:" after "E:" fails the insert. One bad line empties the
    // map: the caller gets the full list or none.
    if (!device || !devices.insert(*device).second) {
      devices.clear();
      return sts::cfg::INVDEVICES;
    }
  }
  return sts::OK;
}

bool is_raw_partition(std::string_view path) {
  return path.size() == kPrefix.size() + 2 && path.starts_with(kPrefix) &&
         is_ascii_letter(path[kPrefix.size()]) && path.ends_with(':');
}

sts_status cfg_partition_device(std::string_view path, std::string& device) {
  device = path;
  if (!is_raw_partition(path)) return sts::OK;
  std::map<char, std::string> devices;
  if (const sts_status status = cfg_read_devices(devices); failed(status)) {
    // `device` held the raw path until now; partition_device_path drops the status and relies on
    // finding it empty.
    device.clear();
    return status;
  }
  const char drive = partition_drive(path);
  const auto listed = devices.find(drive);
  // With RAVONEL_HOME unset, an unlisted drive E becomes "./dev/E".
  device = listed != devices.end()
               ? listed->second
               : fmt::format("{}/dev/{}", rvs_getenv_registry("RAVONEL_HOME").value_or("."), drive);
  return sts::OK;
}

std::string partition_device_path(std::string_view path) {
  std::string device;
  (void)cfg_partition_device(path, device);
  return device;
}

namespace {

sts_status open_partition(std::string_view path, File& device) {
  // cfg_partition_device passes other paths through unchanged; without this test an ordinary file
  // would be opened for writing.
  if (!is_raw_partition(path)) return sts::cfg::NOTADEVICE;
  std::string device_path;
  if (const sts_status status = cfg_partition_device(path, device_path); failed(status)) {
    return status;
  }
  return device.open(device_path, {.write = true}) ? sts::cfg::OPENPARTFAILED : sts::OK;
}

}  // namespace

sts_status cfg_partition_unused(std::string_view path) {
  File device;
  if (const sts_status status = open_partition(path, device); failed(status)) return status;
  return device.try_lock() ? sts::cfg::PARTITIONINUSE : sts::OK;
}

sts_status cfg_silo_ioctl(std::string_view path, PartitionOperation operation, std::string& owner) {
  File device;
  if (const sts_status status = open_partition(path, device); failed(status)) return status;
  switch (operation) {
    case PartitionOperation::kGetOwner:
      return read_owner(device, owner);
    case PartitionOperation::kSetOwner:
      return claim(device, owner);
    case PartitionOperation::kRelease:
      // Comes before the shared steps below, so a partition in use is refused before its header is
      // rewritten.
      if (device.try_lock()) return sts::cfg::PARTITIONINUSE;
      [[fallthrough]];
    case PartitionOperation::kInitialize:
      if (holds_a_datafile(device)) return sts::cfg::PARTISADATAFILE;
      return write_owner(device, "") ? sts::OK : sts::cfg::RESETFAILED;
  }
  return sts::cfg::UNKNOWNIOCTL;
}

}  // namespace rv
