/*
 * Turns internal statuses of the rur and mir facilities into rvs ones by a linear search through a
 * constant table.
 */
#include "server/runtime/status_map.h"

#include <utility>

namespace rv {

sts_status rvs_map_rur_status(sts_status status) {
  using namespace sts;
  // The mapping loses detail: OBJNOTFOUND and OBJDELETED both become rvs::OBJNOTFOUND, and INVPAGE
  // and TREEDAMAGED both become rvs::DAMAGEDPAGE. The first match wins, so a second row for the
  // same internal status would have no effect.
  static constexpr std::pair<sts_status, sts_status> kClientStatuses[] = {
      {rur::OBJNOTFOUND, rvs::OBJNOTFOUND},       {rur::OBJDELETED, rvs::OBJNOTFOUND},
      {rur::WAITTIMEOUT, rvs::LOCKTIMEOUT},       {rur::DEADLOCK, rvs::DEADLOCK},
      {rur::TRANABORTED, rvs::TRANABORTED},       {rur::NONESTTRAN, rvs::NONESTTRAN},
      {rur::TMTRANDISABLE, rvs::TRANDISABLED},    {rur::NULLTRAN, rvs::NOTRAN},
      {rur::INVQTRAN, rvs::INACCLTIME},           {rur::EXCSURROGATE, rvs::OIDEXHAUSTED},
      {rur::OBJTOOBIGFORBUF, rvs::OBJTOOBIG},     {rur::OBJEXISTS, rvs::OBJALREADYEXIST},
      {rur::FRAGOUTOFRANGE, rvs::FRAGOUTOFRANGE}, {mir::INVKEYSIZE, rvs::INVKEYSIZE},
      {mir::INVDUPLICATE, rvs::INVDUPLICATE},     {mir::POSOUTOFRANGE, rvs::POSOUTOFRANGE},
      {rur::OUTOFFILESPACE, rvs::INVFILESPACE},   {rur::INVPAGE, rvs::DAMAGEDPAGE},
      {mir::TREEDAMAGED, rvs::DAMAGEDPAGE},
  };
  for (const auto& [internal, client] : kClientStatuses) {
    if (status == internal) return client;
  }
  // Success and statuses that are already the client's have no row and pass through here.
  return status;
}

}  // namespace rv
