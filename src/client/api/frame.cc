#include "client/api/frame.h"

#include <fmt/core.h>

#include <new>

namespace rv {
namespace {

// Writing a message needs memory too, so the one about its lack is ready-made.
sts_status report_no_memory(RvErrorRecord* record) noexcept {
  RvGetErrorRecord(record).SetText(
      "-RAVONEL-F-MEMORYFAULT, No more memory available for operation");
  return sts::MEMORYFAULT;
}

sts_status record_current_exception(RvErrorRecord* record) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return report_no_memory(record);
  } catch (const sts_error& error) {
    if (!is_client_status(error.status())) {
      return RvMakeSystemError(record, error.status());
    }
    RvGetErrorRecord(record).SetText(error.what());
    return error.status();
  } catch (const std::exception& error) {
    return RvMakeErrorArgs(record, sts::INTERNALERROR, error.what());
  } catch (...) {
    return RvMakeErrorArgs(record, sts::INTERNALERROR, "Unknown exception");
  }
}

}  // namespace

sts_status status_of_current_exception(RvUserAppli* app) noexcept {
  RvErrorRecord* const record = app ? &app->error_record() : nullptr;
  try {
    if (app) app->AbandonInterruptedWrite();
    return record_current_exception(record);
  } catch (...) {
    return report_no_memory(record);
  }
}

std::string handle_label(std::string_view kind, RvCtxHandle handle) {
  return fmt::format("<{} {:#x}>", kind, handle);
}

}  // namespace rv
