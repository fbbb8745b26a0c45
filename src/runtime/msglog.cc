/*
 * Writes timestamped entries to a stdio stream, one at a time under a mutex that the public
 * methods take before they touch any state. An empty path_ means that the stream belongs to the
 * caller, and then neither the destructor nor a reopening closes it. The free functions put an
 * entry together and hand it to put, through a temporary log on standard output when the log is
 * null.
 */
#include "runtime/msglog.h"

#include <fmt/core.h>

#include "runtime/files.h"
#include "runtime/text.h"
#include "runtime/time.h"

namespace rv {

msglog::~msglog() {
  if (!path_.empty()) std::fclose(stream_);
}

sts_status msglog::open(const std::string& path) {
  const std::scoped_lock lock(mutex_);
  return open_locked(path);
}

sts_status msglog::recycle(int copies) {
  const std::scoped_lock lock(mutex_);
  if (path_.empty()) return sts::OK;
  const sts_status status = ft_newversions(path_, copies);
  return failed(status) ? status : open_locked(path_);
}

// The caller holds mutex_, and locking it again here would deadlock. The new file is opened before
// the old one is closed, so a failure leaves a usable stream_.
sts_status msglog::open_locked(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "ae");
  if (!file) return sts_from_system(SystemError::last(SystemCall::kOpen));
  if (!path_.empty()) std::fclose(stream_);
  stream_ = file;
  path_ = path;
  return sts::OK;
}

void msglog::put(std::string_view text) {
  const std::scoped_lock lock(mutex_);
  const std::string line = fmt::format(
      "{} {}\n", rvs_time_ascii(rvs_localtime_get(), kLogTimeFormat), aoctrimright(text, "\n"));
  // There is nowhere to report a log that cannot be written.
  (void)std::fwrite(line.data(), 1, line.size(), stream_);
  std::fflush(stream_);
}

void msglog_putmsg(msglog* log, std::string_view text) {
  if (log) {
    log->put(text);
  } else {
    msglog().put(text);
  }
}

void msglog_putstss(msglog* log, std::initializer_list<std::string_view> messages) {
  // Lines up the continuation lines with the text behind the time.
  constexpr std::string_view kContinuation = "\n                      ";
  std::string entry;
  for (const std::string_view message : messages) {
    if (!entry.empty()) entry += kContinuation;
    for (const char c : message) {
      if (c == '\n') {
        entry += kContinuation;
      } else {
        entry += c;
      }
    }
  }
  msglog_putmsg(log, entry);
}

}  // namespace rv
