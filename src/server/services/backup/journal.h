// The backup journal of a database, a text file in the log directory.

#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/status.h"

namespace rv {

// Moves the journal to its numbered older copies, of which `copies` are kept.
sts_status bjl_recycle(std::string_view database, uint32_t copies);

}  // namespace rv
