// The activity log, "<database>.sal" in the log directory: a header, then one sample for every
// two minutes. Each start of the recorder begins a new file.

#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/file.h"
#include "rpc/calls/monitor.h"
#include "server/runtime/event.h"
#include "server/runtime/executive.h"

namespace rv {

struct SAL_HEADER {
  uint8_t format = 3;
  uint8_t page_kb = 0;
  uint8_t unused[6] = {};
  rvs_timestamp start;
};
static_assert(sizeof(SAL_HEADER) == 16);

// MON_ACTIVITY explains the fields.
struct SAL_RECORD {
  uint8_t node_cpu;
  uint8_t process_cpu;
  uint8_t collecting;
  uint8_t unused1;
  uint16_t connections;
  uint16_t unused2;
  uint64_t fetches;
  uint64_t fetch_reads;
  uint32_t pages_written;
  uint32_t pages_read;
  uint32_t calls;
  uint32_t unused3;
};
static_assert(sizeof(SAL_RECORD) == 40);

inline constexpr std::chrono::minutes kSamplingPeriod{2};

std::string activity_log_path(const std::string& database);

// Appends samples to a log from its start until it is destroyed.
class ActivityRecorder {
 public:
  // The first sample is taken when the clock next shows a whole half of `period`.
  ActivityRecorder(std::string database, msglog* log, std::function<MON_ACTIVITY()> sample,
                   std::chrono::milliseconds period = kSamplingPeriod);
  ~ActivityRecorder();

  sts_status start();

 private:
  void record();
  SystemError append(const MON_ACTIVITY& sample) const;

  const std::string database_;
  const std::string path_;
  msglog* const log_;
  const std::function<MON_ACTIVITY()> sample_;
  const std::chrono::milliseconds period_;
  const RVX_EVENT stop_{"somenv_activity_stop", 1};
  RvxThread thread_;
};

// Reads the most recent samples of a log as it was when opened, whatever the recorder does later.
// A failure is logged and is RUR-E-NOSARFILE.
class ActivityLogReader {
 public:
  explicit ActivityLogReader(msglog* log) : log_(log) {}

  sts_status open(const std::string& path, uint32_t hours);

  rvs_timestamp recording_start() const { return header_.start; }
  const MON_ACTIVITY_LOG& range() const { return range_; }
  bool at_end() const { return next_ == end_; }

  sts_status read(OutBuffer<MON_ACTIVITY>& samples);

 private:
  sts_status read_at(uint64_t offset, MutableBytes bytes) const;
  sts_status fail(std::string_view reason) const;

  msglog* const log_;
  File file_;
  SAL_HEADER header_;
  MON_ACTIVITY_LOG range_{};
  uint64_t next_ = 0;  // numbers of samples
  uint64_t end_ = 0;
};

}  // namespace rv
