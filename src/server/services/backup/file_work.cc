/*
 * Runs file work on a background thread or in the caller, and turns what it raises into a log
 * message and a status.
 */
#include "server/services/backup/file_work.h"

#include <new>

#include "runtime/msglog.h"
#include "server/objman/environment.h"

namespace rv {
namespace {

constexpr uint32_t kPriority = 0;

sts_status outcome_of(msglog* log, const std::string& failure, const std::function<void()>& work) {
  try {
    work();
    return sts::OK;
  } catch (const sts_error& error) {
    msglog_putstss(log, {failure, error.what()});
    return error.status();
  } catch (const std::bad_alloc&) {
    msglog_putstss(log, {failure, sts_msg(sts::ss::INSFMEM)});
    return sts::ss::INSFMEM;
  }
}

}  // namespace

sts_status FileWork::run(bool synchronous, std::string failure, std::function<void()> work) {
  env_.events[event_].untrigger();
  // Captures copies, since the thread can outlast this call and the fallback below needs both
  // again.
  const auto in_background = [this, failure, work] {
    sm_server_event_finish(env_.events, event_, outcome_of(env_.log, failure, work));
  };
  if (!synchronous && succeeded(rvx_thread_make(thread_, thread_name_, kPriority, in_background))) {
    return sts::OK;
  }
  // Also reached when no thread could be made. The caller gets the failure as the result, so the
  // event finishes with OK.
  const sts_status status = outcome_of(env_.log, failure, work);
  sm_server_event_finish(env_.events, event_, sts::OK);
  return status;
}

}  // namespace rv
