/*
 * Turns a server's time stamps into text for display, as a local date or as the time passed since
 * its start.
 */
#include "tools/common/server_texts.h"

#include "runtime/status.h"

namespace rv {

std::string server_date_text(rvs_timestamp utc) {
  return utc == rvs_timestamp() ? "not available"
                                : rvs_time_ascii(rvs_utc_to_local(utc), kLogTimeFormat);
}

std::string server_uptime_text(rvs_timestamp start) {
  const rvs_interval_fields up = rvs_interval_split(rvs_time_diff(rvs_time_get(), start));
  // Each part brings its own trailing space, so exactly one hour gives "1 h " and no time at all
  // gives an empty text.
  const auto part = [](const char* format, uint32_t count) {
    return count == 0 ? "" : sts_format(format, count);
  };
  return part("%d day(s) ", up.days) + part("%d h ", up.hours) + part("%d min ", up.minutes) +
         part("%d sec", up.seconds);
}

}  // namespace rv
