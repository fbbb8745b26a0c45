// How the administration programs show a server's dates and uptime.

#pragma once

#include <string>

#include "runtime/time.h"

namespace rv {

// Local time; "not available" for the zero time stamp.
std::string server_date_text(rvs_timestamp utc);

// "%d day(s) %d h %d min %d sec" from `start` to now, each part only when it is not zero.
std::string server_uptime_text(rvs_timestamp start);

}  // namespace rv
