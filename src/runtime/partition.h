// Raw partitions. The path \\.\X: names $RAVONEL_HOME/dev/X, a plain file or a link to a block
// device. It starts with an ownership header; the datafile follows.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/status.h"

namespace rv {

inline constexpr uint64_t kPartitionHeaderSize = 4096;

bool is_raw_partition(std::string_view path);

// The file or device behind a raw partition path; any other path as it is.
std::string partition_device_path(std::string_view path);

enum class PartitionOperation {
  kGetOwner = 0,  // `owner` receives the database's name; empty when the partition is free
  kSetOwner = 1,  // to `owner`, unless another database has it
  kInitialize = 2,
  kRelease = 3,  // as kInitialize, unless a running server holds the partition
};

// Reads or changes the ownership header; sts::OK or a CFG status.
sts_status cfg_silo_ioctl(std::string_view path, PartitionOperation operation, std::string& owner);

}  // namespace rv
