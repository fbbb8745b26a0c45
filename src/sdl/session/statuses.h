// The statuses of the schema tool: facility RVODL, version "9.1".

#pragma once

#include <string>

#include "runtime/status.h"

namespace rv {

namespace sts::rvodl {
#define RV_STATUS(number, severity, name, text) \
  inline constexpr sts_status name = make_status(kFacility, number, Severity::severity);
#define RV_FACILITY(number) inline constexpr uint32_t kFacility = number;
#include "sdl/session/rvodl.def"
#undef RV_FACILITY
#undef RV_STATUS
}  // namespace sts::rvodl

extern const sts_msgtable kRvodlMessages;

// Puts the status's message line ("-RVODL-F-INVALARGS, Invalid arguments") in the SDL message
// buffer and returns the status.
sts_status sdl_signal(sts_status status);

// 0 for NORMAL and for a status of no row; 2 for bad arguments, 3 for a parse, 4 for a load and 5
// for a generation that failed.
int sdl_exit_code(sts_status status);

}  // namespace rv
