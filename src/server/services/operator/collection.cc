/*
 * Lets the operator run version collection, read the collection horizon and tune the automatic
 * collector. Each handler passes its request to the environment and maps the statuses that come
 * back, and one registration function at the end makes the handlers callable.
 */
#include "server/services/operator/handlers.h"

namespace rv {
namespace {

using namespace sts;

sts_status rvs_collect_versions(RPC_CALL_CONTEXT& call, uint32_t level, uint32_t max_minutes) {
  // Checked before the cast, so that no number beyond the known levels becomes a CollectLevel.
  if (level > kMaxCollectLevel) return rvs::INVLEVEL;
  return map_status(
      somenv_collect_versions(call.env(), static_cast<CollectLevel>(level), max_minutes),
      {{rur::BACKUPACTIVE, rvs::BACKUPACTIVE}, {rur::DESTROYACTIVE, rvs::DESTROYACTIVE}},
      rvs::VCACTIVE);
}

sts_status rvs_max_collect_time(RPC_CALL_CONTEXT& call, Out<ltime> horizon) {
  *horizon = vc_collect_time(call.env().vc);
  return OK;
}

sts_status set_option(ServerEnvironment& env, CollectOption option, int32_t value) {
  switch (option) {
    // On and off share one branch, where the comparison yields the flag; value is ignored. The
    // other options return the status of their setter, for the caller to map.
    case CollectOption::kAutomaticOn:
    case CollectOption::kAutomaticOff:
      adm_set_autocollect(env, option == CollectOption::kAutomaticOn);
      break;
    case CollectOption::kRunFrequency:
      return somenv_set_autovc_freq(env, value);
    case CollectOption::kClearingFrequency:
      return somenv_set_sot_clear_freq(env, value);
    case CollectOption::kClearingLevel:
      return somenv_set_sot_clear_level(env, value);
  }
  return OK;
}

sts_status rvs_set_collect_option(RPC_CALL_CONTEXT& call, CollectOption option, int32_t value) {
  return map_status(set_option(call.server->env, option, value),
                    {{rur::INVRUNFREQ, rvs::INVRUNFREQ}, {rur::INVRUNLEVEL, rvs::INVRUNLEVEL}});
}

}  // namespace

void register_collection_functions(RPC_SURFACE& surface) {
  rpc_register_function(surface, rvs_collect_versions_ctx, rvs_collect_versions);
  rpc_register_function(surface, rvs_max_collect_time_ctx, rvs_max_collect_time);
  rpc_register_function(surface, rvs_set_collect_option_ctx, rvs_set_collect_option);
}

}  // namespace rv
