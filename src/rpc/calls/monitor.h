// The calls that the monitor surface, "rvsmon", adds to the operator's. Counters run from the start
// of the server.

#pragma once

#include "rpc/call.h"
#include "rpc/calls/operator.h"
#include "rpc/name_field.h"
#include "rpc/server_state.h"
#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "runtime/time.h"

namespace rv {

// Answers at once, even while the database is being opened.
RV_RPC_CALL(rvs_monitor_get_server_state, kRead, Out<RVS_SERVER_STATE> state);

// Overviews. Each `Out<uint32_t>` counts the records before it; a list is cut to the room offered.

struct MON_SERVER {
  RVS_SERVER_STATE state;
  uint32_t unused;
  uint64_t single_version_objects;
  uint32_t multi_version_objects;
  uint32_t table_allocated_kb;  // of the object table
  uint32_t table_in_use_kb;
  uint32_t table_limit_kb;  // 0 is no limit
  uint32_t page_kb;
  uint32_t cache_kb;
  uint32_t stored_table_kb;  // 0: the object table is rebuilt at each start, not stored
  uint32_t sql_pool_kb;      // these two are 0: plans take their memory from the heap
  uint32_t sql_pool_free_kb;
  uint32_t padding;
};
static_assert(sizeof(MON_SERVER) == 56);

struct MON_CACHE {
  uint32_t pages;
  uint32_t unchanged;
  uint32_t in_use;
  uint32_t most_in_use;
  uint32_t stored_table_pages;  // from here to the counters, only with the detail flag
  uint32_t sorted_list_pages;
  uint32_t tree_pages;
  uint32_t other_pages;
  uint64_t fetches;
  uint64_t fetch_reads;  // the fetches that had to read the page
};
static_assert(sizeof(MON_CACHE) == 48);

// Sizes are in pages, and of the online datafiles.
struct MON_SILO_SUMMARY {
  uint32_t page_kb;
  uint32_t unused;
  uint64_t used;
  uint64_t high_water;
  uint64_t capacity;
  uint32_t mirrored;
  uint32_t auto_extend;
  uint32_t auto_collect;
  rvs_timestamp last_collection;
  ltime collected_time;
};
static_assert(sizeof(MON_SILO_SUMMARY) == 56);

struct MON_SILO {
  uint32_t number;
  PathField path;
  PathField mirror_path;
  uint32_t state;
  uint32_t mirror_state;
  uint32_t unused;
  uint64_t writes;
  uint64_t mirror_writes;
  uint64_t reads;
  uint64_t mirror_reads;
  uint64_t capacity;
  uint64_t used;
  uint64_t position;
  uint64_t high_water;
  uint32_t collecting;  // the rest is 0 unless its versions are being collected
  uint32_t collect_level;
  uint64_t collect_position;
  uint64_t collect_high_water;
};
static_assert(sizeof(MON_SILO) == 616);

struct MON_CONN_SUMMARY {
  uint32_t logins;
  uint32_t logouts;
  uint32_t open;
  uint32_t access_control;
};
static_assert(sizeof(MON_CONN_SUMMARY) == 16);

struct MON_CONN {
  uint32_t number;
  TextField<64> host;
  NameField user;
  uint32_t process_id;
  uint32_t calls;
  NameField function;
  tid_t tid;
  tid_t awaited_tid;
};
static_assert(sizeof(MON_CONN) == 148);

struct MON_TRAN_SUMMARY {
  uint32_t committed;
  uint32_t aborted;
  uint32_t deadlocks;
  uint32_t active;
  uint32_t version_accesses;  // the connections that have no transaction
  uint32_t blocked;
  uint32_t read_locks;
  ltime last_commit_time;
  uint32_t disabled;
};
static_assert(sizeof(MON_TRAN_SUMMARY) == 36);

struct MON_TRAN {
  static constexpr uint32_t kWantsWriteLock = 2;

  tid_t tid;
  tid_t block_tid;    // the holder of the lock that it waits for
  tid_t wait_tid;     // the oldest of those that wait for it
  tid_t release_tid;  // 0: a lock is released to all its waiters, not handed to one
  oid_t block_oid;
  int32_t priority;
  int32_t wait_time;  // its limit for a lock wait, in milliseconds; -1 is none
  uint32_t block_type;
  uint32_t is_victim;  // 0: a deadlock's victim stops waiting as it is chosen
  uint32_t waiters;
  TextField<64> host;
  NameField user;
  uint32_t process_id;
  uint32_t connection;
  uint32_t reads;
  uint32_t writes;
  uint32_t creates;
  uint32_t deletes;
  ltime start_time;
};
static_assert(sizeof(MON_TRAN) == 164);

RV_RPC_CALL(rvs_monitor_overview, kAdminister, uint32_t details, Out<MON_SERVER> server,
            Out<uint32_t>, Out<MON_CACHE> cache, Out<uint32_t>, OutBuffer<MON_CONN>& connections,
            OutBuffer<MON_SILO>& datafiles);
RV_RPC_CALL(rvs_monitor_silo_overview, kAdminister, Out<MON_SILO_SUMMARY> summary, Out<uint32_t>,
            OutBuffer<MON_SILO>& datafiles);
RV_RPC_CALL(rvs_monitor_conn_overview, kAdminister, Out<MON_CONN_SUMMARY> summary, Out<uint32_t>,
            OutBuffer<MON_CONN>& connections);
RV_RPC_CALL(rvs_monitor_tran_overview, kAdminister, Out<MON_TRAN_SUMMARY> summary, Out<uint32_t>,
            OutBuffer<MON_TRAN>& transactions);

// Single fields of those records; server/services/monitor/collect.h has the two formats.
RV_RPC_CALL(rvs_monitor_collect, kAdminister, Bytes request, OutBuffer<uint8_t>& result);

// Activity: the load now, and as the recorder has logged it.

struct MON_ACTIVITY {
  uint32_t node_cpu;  // percent of all processors, since the sample before
  uint32_t process_cpu;
  uint64_t fetches;
  uint64_t fetch_reads;
  uint32_t connections;
  uint32_t calls;
  uint32_t page_kb;
  uint32_t pages_written;
  uint32_t pages_read;
  uint32_t collecting;
};
static_assert(sizeof(MON_ACTIVITY) == 48);

// The two counts stop at 65535.
struct MON_ACTIVITY_LOG {
  rvs_timestamp start;  // of the first sample in the range
  uint16_t sampling_minutes;
  uint16_t expected;   // the samples that the range has room for
  uint16_t available;  // the samples in the whole log
  uint16_t unused;
};
static_assert(sizeof(MON_ACTIVITY_LOG) == 16);

enum class RecorderMode : uint32_t { kStart = 1, kStop = 2 };

RV_RPC_CALL(rvs_monitor_activity_overview, kAdminister, uint32_t ignored, Out<MON_ACTIVITY> sample,
            Out<uint32_t>);
RV_RPC_CALL(rvs_monitor_activity_record, kAdminister, RecorderMode mode);
RV_RPC_CALL(rvs_monitor_activity_state, kAdminister, Out<uint32_t> running,
            Out<MON_ACTIVITY_LOG> log, Out<uint32_t> available);

// The samples of the last `hours` in the log. An enumeration ends with its connection at the
// latest.
RV_RPC_CALL(rvs_monitor_activity_enum_start, kAdminister, uint32_t hours, Out<uint32_t> enumeration,
            Out<MON_ACTIVITY_LOG> log, Out<uint32_t> available);
RV_RPC_CALL(rvs_monitor_activity_enum_end, kAdminister, uint32_t enumeration);
// RVSMON-E-ENDOFSTREAM comes alone.
RV_RPC_CALL(rvs_monitor_activity_enum, kAdminister, uint32_t enumeration,
            OutBuffer<MON_ACTIVITY>& samples);

}  // namespace rv
