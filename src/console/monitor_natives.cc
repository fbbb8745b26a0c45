// The natives of the console's monitor screens: a connection that Java holds, the overviews that
// each refresh asks for, the lists that later natives read from the last of them, the changes of
// the server's counters from one refresh to the next, and the server's activity log.

#include <array>
#include <set>
#include <vector>

#include "com_ravonel_dba_cmd_RvDBANative.h"
#include "console/frame.h"
#include "console/server_call.h"
#include "rpc/calls/monitor.h"

namespace rv::console {
namespace {

constexpr size_t kMaxMonitorConnections = 256;
constexpr size_t kMaxMonitorTransactions = 256;
constexpr size_t kMaxMonitorDatafiles = 32;
constexpr size_t kSamplesPerCall = 2500;
constexpr std::string_view kStampFormat = "%Y-%m-%D %H:%M:%S";
constexpr std::string_view kLogStartFormat = "%Y-%m-%D %H:%M";

// The counters of the previous activity refresh; none until a refresh of the same connection.
struct ActivityCounters {
  uint64_t fetches, fetch_reads, calls, pages_read, pages_written;
};

// The input and output counters of one datafile place in the list, as last seen.
struct DatafileCounters {
  uint64_t writes = 0, reads = 0, mirror_writes = 0, mirror_reads = 0;
};

template <class T, size_t N>
struct Records {
  std::array<T, N> room{};
  size_t count = 0;

  OutBuffer<T> buffer() { return OutBuffer<T>(room); }
  std::span<const T> filled() const { return std::span(room).first(count); }
};

// What the last refreshes left, for the list natives; one monitored server at a time.
struct MonitorContext {
  std::set<rvs_connection*> open;  // Java holds its connections as numbers
  rvs_connection* monitored = nullptr;
  std::optional<ActivityCounters> previous;
  std::array<DatafileCounters, kMaxMonitorDatafiles> datafile_counters{};
  Records<MON_CONN, kMaxMonitorConnections> connections;
  Records<MON_TRAN, kMaxMonitorTransactions> transactions;
  Records<MON_SILO, kMaxMonitorDatafiles> datafiles;
  std::optional<MON_ACTIVITY_LOG> log_state;  // of the last activity-log read

  void zero_counters() {
    previous.reset();
    datafile_counters = {};
  }

  // The counters start again for another connection.
  void reset(rvs_connection* connection) {
    if (connection == monitored) return;
    monitored = connection;
    zero_counters();
  }
};

MonitorContext& monitor_context() {
  static MonitorContext context;
  return context;
}

rvs_connection* known_connection(JNIEnv* env, jlong handle) {
  auto* connection = reinterpret_cast<rvs_connection*>(handle);
  if (monitor_context().open.contains(connection)) return connection;
  dba_throw_status(env, sts::ss::BADPARAM);
  return nullptr;
}

uint64_t change(uint64_t now, uint64_t before) { return now >= before ? now - before : 0; }

// The change of a counter since the list was last read; 0 the first time.
jint dba_io_delta(uint64_t& previous, uint64_t current) {
  const jint delta =
      previous > 0 ? static_cast<jint>(static_cast<uint32_t>(current - previous)) : 0;
  previous = current;
  return delta;
}

jboolean flag(uint32_t value) { return static_cast<jboolean>(value != 0); }
jlong wide(uint64_t value) { return static_cast<jlong>(value); }
jint narrow(uint32_t value) { return static_cast<jint>(value); }

// The rates of an activity sample against the previous one, which it then becomes.
jobject activity_rates(JNIEnv* env, const MON_ACTIVITY& sample) {
  MonitorContext& context = monitor_context();
  double hit_ratio = 0, read_volume = 0, write_volume = 0;
  jint calls = 0;
  if (const std::optional<ActivityCounters>& before = context.previous) {
    const uint64_t fetches = change(sample.fetches, before->fetches);
    const uint64_t reads = change(sample.fetch_reads, before->fetch_reads);
    calls = static_cast<jint>(change(sample.calls, before->calls));
    if (fetches)
      hit_ratio = static_cast<double>(fetches - std::min(reads, fetches)) * 100 / fetches;
    constexpr double kKilo = 1024;
    read_volume =
        sample.page_kb * static_cast<double>(change(sample.pages_read, before->pages_read)) / kKilo;
    write_volume = sample.page_kb *
                   static_cast<double>(change(sample.pages_written, before->pages_written)) / kKilo;
  }
  context.previous = ActivityCounters{sample.fetches, sample.fetch_reads, sample.calls,
                                      sample.pages_read, sample.pages_written};
  return make_object(env, Bound::kMonActivityInfo, static_cast<jdouble>(sample.node_cpu),
                     static_cast<jdouble>(sample.process_cpu), narrow(sample.connections), calls,
                     hit_ratio, read_volume, write_volume, flag(sample.collecting));
}

// Runs one overview call of a Java connection; its failure is thrown. Null when there is no
// connection, the call failed or the server gave no record; else what `make` builds.
template <class Call, class Make>
jobject overview(JNIEnv* env, jlong handle, Call call, Make make) {
  rvs_connection* connection = known_connection(env, handle);
  if (!connection) return nullptr;
  monitor_context().reset(connection);
  uint32_t valid = 0;
  const sts_status status = call(connection, valid);
  if (failed(status)) {
    dba_throw_status(env, status);
    return nullptr;
  }
  return valid ? make() : nullptr;
}

// Null, with Java's exception pending, when one of the texts cannot be made.
jobject new_connection_info(JNIEnv* env, const MON_CONN& record) {
  LocalStrings strings(env);
  const jstring host = strings(std::string(record.host.view()));
  const jstring user = strings(std::string(record.user.view()));
  const jstring function = strings(std::string(record.function.view()));
  if (!strings.ok()) return nullptr;
  return make_object(env, Bound::kMonConnectionInfo, narrow(record.number), host, user,
                     narrow(record.process_id), narrow(record.calls), function, wide(record.tid),
                     wide(record.awaited_tid));
}

jobject new_transaction_info(JNIEnv* env, const MON_TRAN& record) {
  LocalStrings strings(env);
  const jstring host = strings(std::string(record.host.view()));
  const jstring user = strings(std::string(record.user.view()));
  if (!strings.ok()) return nullptr;
  return make_object(env, Bound::kMonTransactionInfo, wide(record.tid), wide(record.block_tid),
                     wide(record.wait_tid), wide(record.release_tid), wide(record.block_oid),
                     static_cast<jint>(record.priority), static_cast<jint>(record.wait_time),
                     narrow(record.block_type), flag(record.is_victim), narrow(record.waiters),
                     host, user, narrow(record.process_id), narrow(record.connection),
                     narrow(record.reads), narrow(record.writes), narrow(record.creates),
                     narrow(record.deletes), wide(record.start_time));
}

// One element of the datafile list: the datafile itself, or its mirror.
struct DatafileElement {
  const MON_SILO* record;
  bool mirror;
  jint writes, reads;
};

jobject new_datafile_info(JNIEnv* env, const DatafileElement& element) {
  const MON_SILO& record = *element.record;
  LocalStrings strings(env);
  const jstring path =
      strings(std::string(element.mirror ? record.mirror_path.view() : record.path.view()));
  const jstring state = strings(
      std::string(dba_datafile_state_name(element.mirror ? record.mirror_state : record.state)));
  if (!strings.ok()) return nullptr;
  return make_object(env, Bound::kMonSiloInfo, narrow(record.number), path, state, element.writes,
                     element.reads, wide(record.capacity), wide(record.used), wide(record.position),
                     wide(record.high_water), flag(record.collecting), narrow(record.collect_level),
                     wide(record.collect_position), wide(record.collect_high_water));
}

// The state of the activity log, with the record that the server gave, if it gave one.
jobject new_log_state(JNIEnv* env, jshort state, const std::optional<MON_ACTIVITY_LOG>& log) {
  LocalStrings strings(env);
  const jstring start =
      log ? strings(rvs_time_ascii(rvs_utc_to_local(log->start), kLogStartFormat)) : nullptr;
  if (!strings.ok()) return nullptr;
  const MON_ACTIVITY_LOG record = log.value_or(MON_ACTIVITY_LOG{});
  return make_object(env, Bound::kMonSalState, state, static_cast<jshort>(record.sampling_minutes),
                     static_cast<jshort>(record.expected), static_cast<jshort>(record.available),
                     start);
}

}  // namespace
}  // namespace rv::console

using namespace rv::console;
using rv::rvs_connection;
using rv::sts_status;
namespace sts = rv::sts;

DBA_NATIVE(jlong, openMonitorConnection, jstring database) {
  const JavaString name(env, database);
  MonitorContext& context = monitor_context();
  context.zero_counters();
  rv::ConnectionPtr connection;
  const sts_status status = dba_connect_endpoint(connection, name.get(), kMonitorEndpoint);
  if (rv::failed(status)) {
    dba_throw_status(env, status);
    return 0;
  }
  context.monitored = connection.get();
  context.open.insert(connection.get());
  return reinterpret_cast<jlong>(connection.release());
}

DBA_NATIVE(void, closeMonitorConnection, jlong handle) {
  rvs_connection* connection = known_connection(env, handle);
  if (!connection) return;
  MonitorContext& context = monitor_context();
  context.open.erase(connection);
  if (context.monitored == connection) context.reset(nullptr);
  if (const sts_status status = rv::rvs_disconnect(connection); rv::failed(status)) {
    dba_throw_status(env, status);
  }
}

// The flag is the detail flag of the object-manager overview; the other overviews have none.
DBA_NATIVE(jobject, monitorOverview, jlong handle, jint details) {
  MonitorContext& context = monitor_context();
  rv::MON_SERVER server{};
  return overview(
      env, handle,
      [&](rvs_connection* c, uint32_t& valid) {
        context.connections.count = context.datafiles.count = 0;
        rv::MON_CACHE cache{};
        rv::OutBuffer<rv::MON_CONN> connections = context.connections.buffer();
        rv::OutBuffer<rv::MON_SILO> datafiles = context.datafiles.buffer();
        const sts_status status =
            rv::rvs_monitor_overview_ctx(c, static_cast<uint32_t>(details), &server, &valid, &cache,
                                         nullptr, connections, datafiles);
        context.connections.count = connections.size();
        context.datafiles.count = datafiles.size();
        return status;
      },
      [&] {
        return make_object(env, Bound::kMonRurInfo, wide(server.single_version_objects),
                           narrow(server.multi_version_objects), narrow(server.table_allocated_kb),
                           narrow(server.table_in_use_kb), narrow(server.table_limit_kb),
                           narrow(server.cache_kb), narrow(server.stored_table_kb),
                           narrow(server.sql_pool_kb), narrow(server.sql_pool_free_kb));
      });
}

DBA_NATIVE(jobject, monitorDataFiles, jlong handle, jint) {
  MonitorContext& context = monitor_context();
  rv::MON_SILO_SUMMARY summary{};
  return overview(
      env, handle,
      [&](rvs_connection* c, uint32_t& valid) {
        context.datafiles.count = 0;
        rv::OutBuffer<rv::MON_SILO> datafiles = context.datafiles.buffer();
        const sts_status status = rv::rvs_monitor_silo_overview_ctx(c, &summary, &valid, datafiles);
        context.datafiles.count = datafiles.size();
        return status;
      },
      [&]() -> jobject {
        LocalStrings strings(env);
        const jstring stamp = strings(
            rv::rvs_time_ascii(rv::rvs_utc_to_local(summary.last_collection), kStampFormat));
        if (!strings.ok()) return nullptr;
        return make_object(env, Bound::kMonSmInfo, narrow(summary.page_kb), wide(summary.used),
                           wide(summary.high_water), wide(summary.capacity), flag(summary.mirrored),
                           flag(summary.auto_extend), flag(summary.auto_collect), stamp,
                           narrow(summary.collected_time));
      });
}

DBA_NATIVE(jobject, monitorConnections, jlong handle, jint) {
  MonitorContext& context = monitor_context();
  rv::MON_CONN_SUMMARY summary{};
  return overview(
      env, handle,
      [&](rvs_connection* c, uint32_t& valid) {
        context.connections.count = 0;
        rv::OutBuffer<rv::MON_CONN> connections = context.connections.buffer();
        const sts_status status =
            rv::rvs_monitor_conn_overview_ctx(c, &summary, &valid, connections);
        context.connections.count = connections.size();
        return status;
      },
      [&] {
        return make_object(env, Bound::kMonCmInfo, narrow(summary.logins), narrow(summary.logouts),
                           narrow(summary.open), flag(summary.access_control));
      });
}

DBA_NATIVE(jobject, monitorTransactions, jlong handle, jint) {
  MonitorContext& context = monitor_context();
  rv::MON_TRAN_SUMMARY summary{};
  return overview(
      env, handle,
      [&](rvs_connection* c, uint32_t& valid) {
        context.transactions.count = 0;
        rv::OutBuffer<rv::MON_TRAN> transactions = context.transactions.buffer();
        const sts_status status =
            rv::rvs_monitor_tran_overview_ctx(c, &summary, &valid, transactions);
        context.transactions.count = transactions.size();
        return status;
      },
      [&] {
        return make_object(env, Bound::kMonTmInfo, narrow(summary.committed),
                           narrow(summary.aborted), narrow(summary.deadlocks),
                           narrow(summary.active), narrow(summary.version_accesses),
                           narrow(summary.blocked), narrow(summary.read_locks),
                           wide(summary.last_commit_time), flag(summary.disabled));
      });
}

DBA_NATIVE(jobject, monitorActivity, jlong handle, jint) {
  rv::MON_ACTIVITY sample{};
  return overview(
      env, handle,
      [&](rvs_connection* c, uint32_t& valid) {
        return rv::rvs_monitor_activity_overview_ctx(c, 0, &sample, &valid);
      },
      [&] { return activity_rates(env, sample); });
}

DBA_NATIVE(jobjectArray, getMonitorConnectionList) {
  return object_array(env, Bound::kMonConnectionInfo, monitor_context().connections.filled(),
                      [&](const rv::MON_CONN& record) { return new_connection_info(env, record); });
}

DBA_NATIVE(jobjectArray, getMonitorTransactionList) {
  return object_array(
      env, Bound::kMonTransactionInfo, monitor_context().transactions.filled(),
      [&](const rv::MON_TRAN& record) { return new_transaction_info(env, record); });
}

DBA_NATIVE(jobjectArray, getMonitorDataFileList) {
  MonitorContext& context = monitor_context();
  std::vector<DatafileElement> elements;
  const std::span<const rv::MON_SILO> filled = context.datafiles.filled();
  for (size_t i = 0; i < filled.size(); ++i) {
    const rv::MON_SILO& record = filled[i];
    DatafileCounters& before = context.datafile_counters[i];
    const jint writes = dba_io_delta(before.writes, record.writes);
    const jint reads = dba_io_delta(before.reads, record.reads);
    elements.push_back({&record, false, writes, reads});
    if (!record.mirror_path.view().empty()) {
      const jint mirror_writes = dba_io_delta(before.mirror_writes, record.mirror_writes);
      const jint mirror_reads = dba_io_delta(before.mirror_reads, record.mirror_reads);
      elements.push_back({&record, true, mirror_writes, mirror_reads});
    }
  }
  return object_array(env, Bound::kMonSiloInfo, elements, [&](const DatafileElement& element) {
    return new_datafile_info(env, element);
  });
}

DBA_NATIVE(void, monitorSalRecord, jlong handle, jboolean start) {
  rvs_connection* connection = known_connection(env, handle);
  if (!connection) return;
  const sts_status status = rv::rvs_monitor_activity_record_ctx(
      connection, start ? rv::RecorderMode::kStart : rv::RecorderMode::kStop);
  if (rv::failed(status)) dba_throw_status(env, status);
}

DBA_NATIVE(jobject, monitorSalState, jlong handle) {
  constexpr jshort kNotRecording = 2, kRecording = 3;
  rvs_connection* connection = known_connection(env, handle);
  if (!connection) return nullptr;
  uint32_t running = 0, available = 0;
  rv::MON_ACTIVITY_LOG log{};
  const sts_status status =
      rv::rvs_monitor_activity_state_ctx(connection, &running, &log, &available);
  if (status == sts::rvsmon::NORECACTFILE) return new_log_state(env, kNotRecording, std::nullopt);
  if (rv::failed(status)) {
    dba_throw_status(env, status);
    return nullptr;
  }
  return new_log_state(env, running ? kRecording : kNotRecording,
                       available ? std::optional(log) : std::nullopt);
}

DBA_NATIVE(jobjectArray, monitorSalInfo, jlong handle, jint hours, jint maximum) {
  rvs_connection* connection = known_connection(env, handle);
  if (!connection) return nullptr;
  MonitorContext& context = monitor_context();
  context.log_state.reset();
  uint32_t enumeration = 0, available = 0;
  rv::MON_ACTIVITY_LOG log{};
  const sts_status status = rv::rvs_monitor_activity_enum_start_ctx(
      connection, static_cast<uint32_t>(std::max(hours, 0)), &enumeration, &log, &available);
  if (rv::failed(status)) {
    dba_throw_status(env, status);
    return nullptr;
  }
  if (available) context.log_state = log;
  const size_t wanted = static_cast<size_t>(std::max(maximum, 0));
  std::vector<rv::MON_ACTIVITY> samples(wanted);
  size_t read = 0;
  while (read < wanted) {
    rv::OutBuffer<rv::MON_ACTIVITY> batch(samples.data() + read,
                                          std::min(kSamplesPerCall, wanted - read));
    if (rv::failed(rv::rvs_monitor_activity_enum_ctx(connection, enumeration, batch)) ||
        batch.empty()) {
      break;
    }
    read += batch.size();
  }
  rv::rvs_monitor_activity_enum_end_ctx(connection, enumeration);
  samples.resize(read);
  return object_array(env, Bound::kMonSalInfo, samples, [&](const rv::MON_ACTIVITY& sample) {
    return make_object(env, Bound::kMonSalInfo, narrow(sample.node_cpu), narrow(sample.process_cpu),
                       wide(sample.fetches), wide(sample.fetch_reads), narrow(sample.connections),
                       narrow(sample.calls), narrow(sample.page_kb), narrow(sample.pages_written),
                       narrow(sample.pages_read), flag(sample.collecting));
  });
}

DBA_NATIVE(jobject, getMonitorSalInfoState) {
  const std::optional<rv::MON_ACTIVITY_LOG>& log = monitor_context().log_state;
  return log ? new_log_state(env, 0, log) : nullptr;
}
