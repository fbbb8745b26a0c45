/*
 * Writes activity samples to a log at a fixed period and reads the latest ones back. The
 * recorder's thread runs record(), which passes each sample to append(); the reader fixes its
 * range in open() and then hands it out piece by piece through read(). Both sides find a record by
 * its number alone, through samples_in() and offset_of(), so the 16-byte header and the 40-byte
 * records must keep their sizes. The only time in the file is the start in the header.
 */
#include "server/services/monitor/activity_log.h"

#include <algorithm>

#include "runtime/config.h"
#include "runtime/files.h"
#include "runtime/msglog.h"

namespace rv {
namespace {

using std::chrono::milliseconds;

constexpr int kOlderLogsKept = 7;
// 131072 / 40 gives 3276 records, which bounds the temporary vector of one read().
constexpr uint64_t kMaxSamplesPerRead = 128 * 1024 / sizeof(SAL_RECORD);

// 70000 becomes 65535 instead of wrapping to 4464.
uint16_t saturated(uint64_t count) { return std::min<uint64_t>(count, UINT16_MAX); }

// Counts whole records only: 100 bytes hold (100 - 16) / 40 = 2, and the 4 left over are ignored.
// The first test keeps the subtraction from wrapping for a file shorter than a header.
uint64_t samples_in(uint64_t file_size) {
  return file_size < sizeof(SAL_HEADER) ? 0 : (file_size - sizeof(SAL_HEADER)) / sizeof(SAL_RECORD);
}

uint64_t offset_of(uint64_t sample) { return sizeof(SAL_HEADER) + sample * sizeof(SAL_RECORD); }

SAL_RECORD stored_form(const MON_ACTIVITY& sample) {
  return {.node_cpu = static_cast<uint8_t>(sample.node_cpu),
          .process_cpu = static_cast<uint8_t>(sample.process_cpu),
          .collecting = static_cast<uint8_t>(sample.collecting),
          .connections = saturated(sample.connections),
          .fetches = sample.fetches,
          .fetch_reads = sample.fetch_reads,
          .pages_written = sample.pages_written,
          .pages_read = sample.pages_read,
          .calls = sample.calls};
}

// The page size is kept once, in the header, so the caller supplies it for each record.
MON_ACTIVITY monitor_form(const SAL_RECORD& record, uint32_t page_kb) {
  return {.node_cpu = record.node_cpu,
          .process_cpu = record.process_cpu,
          .fetches = record.fetches,
          .fetch_reads = record.fetch_reads,
          .connections = record.connections,
          .calls = record.calls,
          .page_kb = page_kb,
          .pages_written = record.pages_written,
          .pages_read = record.pages_read,
          .collecting = record.collecting};
}

}  // namespace

std::string activity_log_path(const std::string& database) {
  return cfg_log_directory() + "/" + database + ".sal";
}

ActivityRecorder::ActivityRecorder(std::string database, msglog* log,
                                   std::function<MON_ACTIVITY()> sample, milliseconds period)
    : database_(std::move(database)),
      path_(activity_log_path(database_)),
      log_(log),
      sample_(std::move(sample)),
      period_(period) {}

// thread_ is the last member and so the first to be destroyed, while the event, the path and the
// callback that record() uses still exist. The trigger has to come before that.
ActivityRecorder::~ActivityRecorder() { stop_.trigger(); }

sts_status ActivityRecorder::start() {
  msglog_putsts(log_, sts::rur::SARSTARTING);
  // Failing to set the old log aside does not stop the start; the status returned is that of
  // making the thread.
  if (ft_filexists(path_) && failed(ft_newversions(path_, kOlderLogsKept))) {
    msglog_putmsg(log_, sts_format("Unable to create new server activity log file for database %s",
                                   database_));
    // Samples appended to it would be taken for the continuation of the earlier recording.
    ft_deletefile(path_);
  }
  return rvx_thread_make(thread_, "activity_recorder", 0, [this] {
    record();
    msglog_putsts(log_, sts::rur::SARSTOPPED);
  });
}

void ActivityRecorder::record() {
  using Clock = std::chrono::steady_clock;
  // The period must be at least 2 ms, or the unit becomes 0 and the remainder below has no value.
  const milliseconds unit = period_ / 2;
  const auto now = std::chrono::floor<milliseconds>(std::chrono::system_clock::now());
  // With a period of two minutes the unit is one: at 12:00:20 this waits 40 seconds. Exactly on
  // the minute it waits a whole one. A stop during the wait ends the recording without a sample.
  if (stop_.wait_for(unit - now.time_since_epoch() % unit)) return;
  msglog_putsts(log_, sts::rur::SARSTARTED);

  // Readers tell a sample's time from its place, so the time that sampling takes must not add up.
  Clock::time_point due = Clock::now();
  do {
    if (const SystemError error = append(sample_()))
      msglog_putsts(log_, sts::rur::SARFILERR, error.text());
    // Counted from the last due time, not from now: if a sample took 5 seconds, the next wait is
    // 115. Rounding up avoids waking before the time is due.
    due += period_;
  } while (!stop_.wait_for(std::chrono::ceil<milliseconds>(due - Clock::now())));
}

// Writes over what a failed append has left, and gives a file without a header one.
SystemError ActivityRecorder::append(const MON_ACTIVITY& sample) const {
  File file;
  uint64_t size = 0;
  if (auto error = file.open(path_, {.write = true,
                                     .creation = OpenOptions::Creation::kIfMissing,
                                     .permissions = kPrivateFile})) {
    return error;
  }
  if (auto error = file.size(size)) return error;

  ByteVector bytes;
  ByteWriter out(bytes);
  // A file too short for a header is started again at offset 0, with header and first sample in
  // one write.
  const bool is_new = size < sizeof(SAL_HEADER);
  if (is_new)
    out.write(SAL_HEADER{.page_kb = static_cast<uint8_t>(sample.page_kb), .start = rvs_time_get()});
  out.write(stored_form(sample));
  // With 100 bytes in the file, two records are whole, so the new one goes to 16 + 2 * 40 = 96,
  // over the 4 stray bytes.
  return file.write_at(is_new ? 0 : offset_of(samples_in(size)), bytes);
}

sts_status ActivityLogReader::open(const std::string& path, uint32_t hours) {
  uint64_t size = 0;
  if (const SystemError error = file_.open(path)) return fail(error.text());
  if (const SystemError error = file_.size(size)) return fail(error.text());
  if (const sts_status status = read_at(0, mutable_bytes_of(header_)); failed(status))
    return status;

  // Six hours ask for 360 / 2 = 180 samples. If the log holds 500, reading starts at number 320;
  // if it holds 50, at 0.
  const uint64_t expected = std::chrono::hours(hours) / kSamplingPeriod;
  end_ = samples_in(size);
  next_ = end_ - std::min(end_, expected);
  range_ = {header_.start, kSamplingPeriod.count(), saturated(expected), saturated(end_)};
  // Moves the start of the range to its first sample, 640 minutes on for number 320. header_.start
  // stays as it was for recording_start().
  range_.start.minutes += next_ * kSamplingPeriod.count();
  return sts::OK;
}

sts_status ActivityLogReader::read(OutBuffer<MON_ACTIVITY>& samples) {
  // Taken from the capacity, not from the free room, so the buffer should come in empty. At the
  // end the count is 0 and nothing is added.
  const uint64_t count = std::min({samples.capacity(), end_ - next_, kMaxSamplesPerRead});
  std::vector<SAL_RECORD> records(count);
  const sts_status status = read_at(offset_of(next_), mutable_element_bytes(records));
  if (failed(status)) return status;
  for (const SAL_RECORD& record : records) samples.push_back(monitor_form(record, header_.page_kb));
  // Moves on only after a complete read, so a failed call leaves the place unchanged.
  next_ += count;
  return sts::OK;
}

sts_status ActivityLogReader::read_at(uint64_t offset, MutableBytes bytes) const {
  size_t count = 0;
  if (const SystemError error = file_.read_at(offset, bytes, count)) return fail(error.text());
  // A short read is an error, because callers use the whole of the bytes they asked for.
  return count == bytes.size() ? sts::OK : fail("Unexpected end of file");
}

sts_status ActivityLogReader::fail(std::string_view reason) const {
  msglog_putsts(log_, sts::rur::SARFILERR, reason);
  return sts::rur::NOSARFILE;
}

}  // namespace rv
