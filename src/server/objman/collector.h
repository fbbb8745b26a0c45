// The collector of one datafile: it copies what is still needed out of pages, stamped with its
// commit time, and then frees them.

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "runtime/status.h"
#include "server/objman/version_collection.h"

namespace rv {

struct vc_assignment {
  uint32_t silo = 0;
  CollectLevel level = CollectLevel::kNormal;
  vc_needed_times needed;  // every commit up to its horizon has to be durable
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

struct vc_result {
  vc_totals totals;
  bool cancelled = false;
  sts_status failure = sts::OK;  // the first that made it leave a page
};

// Goes over the datafile once. A failure is logged and costs only the page that it is about.
vc_result vc_silo_collector(vc_manager& vc, const vc_assignment& assignment);

}  // namespace rv
