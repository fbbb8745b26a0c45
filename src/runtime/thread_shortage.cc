/*
 * Folds repeated thread failures into an opening and a closing log line: failures open and count,
 * and a later success, or destruction, closes.
 */
#include "runtime/thread_shortage.h"

#include "runtime/msglog.h"

namespace rv {

ThreadShortage::ThreadShortage(msglog* log, std::string meanwhile, std::string over)
    : log_(log), meanwhile_(std::move(meanwhile)), over_(std::move(over)) {}

void ThreadShortage::note_failure(std::string_view reason) {
  if (!open_) {
    msglog_putmsg(log_, std::string(reason) + ": " + meanwhile_);
    open_ = true;
    peers_ = 0;
  }
  // The first failure counts as well, so three in a row close with 3.
  ++peers_;
  last_failure_ = std::chrono::steady_clock::now();
}

void ThreadShortage::note_thread() {
  if (open_ && std::chrono::steady_clock::now() - last_failure_ >= kQuietTime) end();
}

void ThreadShortage::end() {
  if (!open_) return;
  msglog_putmsg(log_, sts_format(over_, peers_));
  open_ = false;
}

}  // namespace rv
