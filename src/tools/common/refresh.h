// What the "monitor" commands share: a display that is printed again and again.

#pragma once

#include "tools/common/front_end.h"

namespace rv {

struct RefreshOptions {
  GivenOptions given;
  uint32_t count;  // 0 is no limit
  uint32_t seconds;

  // Calls `display` with the numbers from 1, and ends each refresh with an empty line.
  void repeat(const std::function<void(uint32_t number)>& display) const;
};

// Reads -r, -i, -w and the options in `more`.
RefreshOptions parse_refresh_options(const CommandLine& command, std::vector<OptionSpec> more = {});

}  // namespace rv
