// The message log: text lines that begin with the local date and time.

#pragma once

#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "runtime/status.h"

namespace rv {

// Safe to use from any thread. Each entry is flushed as it is written.
class msglog {
 public:
  // A log on a stream that the caller keeps open.
  explicit msglog(std::FILE* stream = stdout) : stream_(stream) {}
  ~msglog();

  // From now on appends to the file at `path`. A failure leaves the log where it was.
  sts_status open(const std::string& path);
  // Moves the log's file to its numbered older copies (see ft_newversions) and begins a new one,
  // losing no entry. Does nothing to a log on a caller's stream.
  sts_status recycle(int copies);

  void put(std::string_view text);

 private:
  sts_status open_locked(const std::string& path);

  std::mutex mutex_;
  std::FILE* stream_;
  std::string path_;  // empty while the stream is the caller's
};

// A null log is standard output.
void msglog_putmsg(msglog* log, std::string_view text);

template <class... Args>
void msglog_putsts(msglog* log, sts_status status, const Args&... args) {
  msglog_putmsg(log, sts_msg(status, args...));
}

// Several messages, from sts_msg, as one entry with continuation lines.
void msglog_putstss(msglog* log, std::initializer_list<std::string_view> messages);

}  // namespace rv
