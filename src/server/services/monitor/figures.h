// The server's figures, copied into the monitor's records. Lists are read under their locks;
// counters may move while they are read.

#pragma once

#include <chrono>
#include <vector>

#include "rpc/calls/monitor.h"

namespace rv {

struct RVS_SERVER;

MON_SERVER monitor_server(RVS_SERVER& server);
MON_CACHE monitor_cache(RVS_SERVER& server, bool details);
MON_SILO_SUMMARY monitor_silo_summary(RVS_SERVER& server);
MON_CONN_SUMMARY monitor_conn_summary(RVS_SERVER& server);
MON_TRAN_SUMMARY monitor_tran_summary(RVS_SERVER& server);

std::vector<MON_SILO> monitor_silos(RVS_SERVER& server);
std::vector<MON_CONN> monitor_connections(RVS_SERVER& server);
std::vector<MON_TRAN> monitor_transactions(RVS_SERVER& server);

// Takes one series of samples: the CPU figures of each cover the time since the one before, or
// since the sampler was made.
class ActivitySampler {
 public:
  explicit ActivitySampler(RVS_SERVER& server) : server_(server) {}

  MON_ACTIVITY sample();

 private:
  struct CpuTimes {
    static CpuTimes now();

    std::chrono::steady_clock::time_point wall;
    std::chrono::microseconds node;
    std::chrono::microseconds process;
  };

  RVS_SERVER& server_;
  CpuTimes previous_ = CpuTimes::now();
};

}  // namespace rv
