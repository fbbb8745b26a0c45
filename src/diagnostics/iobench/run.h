// One run of the I/O benchmark.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rv {

// Each does the passes of the one before it, and one more.
inline constexpr std::string_view kIoOperations[] = {"Write", "WriteRead", "WriteReadUpdate"};

struct IoBenchOptions {
  std::string path;
  bool in_memory = false;
  uint64_t buffer_kb = 0;
  uint32_t iterations = 0;
  size_t operation = 0;  // in kIoOperations
  bool random = false;
  bool synchronous = false;
  bool direct = false;
  bool misaligned = false;
  bool checkpoint = false;
  bool trace = false;
};

// Prints the results. Refuses to overwrite a file, or a partition that belongs to a database.
void run_io_benchmark(const IoBenchOptions& options);

}  // namespace rv
