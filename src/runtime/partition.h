// Raw partitions. The path \\.\X: names the device that the devices file gives for drive X, or
// without such a line $RAVONEL_HOME/dev/X; either is a block device or a plain file, or a link to
// one. It starts with an ownership header; the datafile follows.
//
// The devices file, "devices" in the configuration directory, lists the datafile devices of this
// node, one a line: a drive letter, a colon and the device's absolute path, as in
// "E: /dev/disk/by-partlabel/sales". Blank lines and lines that begin with '#' are skipped.

#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "runtime/status.h"

namespace rv {

inline constexpr uint64_t kPartitionHeaderSize = 4096;
// A datafile's own header has its magic word here (its layout is the storage manager's). A device
// that begins so is a datafile, and is not formatted over.
inline constexpr size_t kDatafileMagicOffset = 36;
inline constexpr uint32_t kDatafileMagic = 0x77FC9033;

bool is_raw_partition(std::string_view path);
// The upper-case drive letter of a raw partition path.
char partition_drive(std::string_view path);

std::string cfg_devices_filename();

// The devices of the devices file by upper-case drive letter; none when there is no such file.
// CFG-F-INVDEVICES for a line that is not a drive and an absolute path, or that names a drive
// again.
sts_status cfg_read_devices(std::map<char, std::string>& devices);

// The file or device behind a raw partition path; any other path as it is.
sts_status cfg_partition_device(std::string_view path, std::string& device);
// The same; empty when the devices file cannot be read.
std::string partition_device_path(std::string_view path);

enum class PartitionOperation {
  kGetOwner = 0,  // `owner` receives the database's name; empty when the partition is free
  kSetOwner = 1,  // to `owner`, unless another database has it
  kInitialize = 2,
  kRelease = 3,  // as kInitialize, unless a running server holds the partition
};

// CFG-E-PARTITIONINUSE when a running server holds the partition, or the failure to open it.
sts_status cfg_partition_unused(std::string_view path);

// Reads or changes the ownership header; sts::OK or a CFG status. Writing a fresh header is
// refused with CFG-F-PARTISADATAFILE where the device begins with a datafile's header.
sts_status cfg_silo_ioctl(std::string_view path, PartitionOperation operation, std::string& owner);

}  // namespace rv
