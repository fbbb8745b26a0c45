// The failures that a block can handle.

#pragma once

#include <cstdint>
#include <string>

#include "runtime/status.h"
#include "sql/common/plan_format.h"

namespace rv {

// One that has been caught, for RESIGNAL.
struct Failure {
  sts_status status = 0;
  uint32_t condition = 0;  // of RVS-E-SQLUSREXCEPTION, when the frame has signalled it itself
  ErrorPosition position;
  UserExceptionRecord user_exception;
  std::string user_exception_text;
};

// Any other, such as a deadlock or a cancellation, passes every handler.
bool sqlp_can_be_handled(sts_status status);

}  // namespace rv
