// What the handlers of the operator surface have in common.

#pragma once

#include <initializer_list>
#include <optional>
#include <utility>

#include "rpc/calls/operator.h"
#include "server/services/environment/administration.h"
#include "server/services/environment/server.h"

namespace rv {

void register_collection_functions(RPC_SURFACE& surface);
void register_datafile_functions(RPC_SURFACE& surface);
void register_backup_functions(RPC_SURFACE& surface);
void register_server_functions(RPC_SURFACE& surface);
void register_connection_functions(RPC_SURFACE& surface);

using StatusMap = std::initializer_list<std::pair<sts_status, sts_status>>;

// What a client is told of the environment's `status`. A failure that `map` lacks becomes
// `otherwise`, or stays as it is.
inline sts_status map_status(sts_status status, StatusMap map,
                             std::optional<sts_status> otherwise = std::nullopt) {
  if (succeeded(status)) return sts::OK;
  for (const auto& [from, to] : map) {
    if (status == from) return to;
  }
  return otherwise.value_or(status);
}

// The records of all open connections, in the order of their numbers.
std::vector<CONN_RECORD> connection_records(RVS_SERVER& server);

// Kills every connection but the caller's.
void kill_other_connections(RPC_CALL_CONTEXT& call);

// Hands out as many records as fit, or only counts them for a null buffer.
template <class Record>
void deliver_records(const std::vector<Record>& all, OutBuffer<Record>& records, uint32_t& count) {
  for (const Record& record : all) {
    if (!records.full()) records.push_back(record);
  }
  count = static_cast<uint32_t>(records.is_null() ? all.size() : records.size());
}

}  // namespace rv
