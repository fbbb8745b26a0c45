// The natives of the console's monitor screens: a connection that Java holds, and the changes of
// the server's counters from one refresh to the next.

#include <set>

#include "com_ravonel_dba_cmd_RvDBANative.h"
#include "console/frame.h"
#include "rpc/calls/monitor.h"

namespace rv::console {
namespace {

// The counters of the previous activity refresh; none until a refresh of the same connection.
struct ActivityCounters {
  uint64_t fetches, fetch_reads, calls, pages_read, pages_written;
};

// Java holds its monitor connections as numbers; only those opened here are taken back.
struct MonitorContext {
  std::set<rvs_connection*> open;
  rvs_connection* monitored = nullptr;
  std::optional<ActivityCounters> previous;

  // The counters start again for another connection.
  void reset(rvs_connection* connection) {
    if (connection == monitored) return;
    monitored = connection;
    previous.reset();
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
  const BoundClass& info = bound(Bound::kMonActivityInfo);
  return env->NewObject(info.cls, info.constructor, static_cast<jdouble>(sample.node_cpu),
                        static_cast<jdouble>(sample.process_cpu),
                        static_cast<jint>(sample.connections), calls, hit_ratio, read_volume,
                        write_volume, static_cast<jboolean>(sample.collecting != 0));
}

}  // namespace
}  // namespace rv::console

using namespace rv::console;

DBA_NATIVE(jlong, openMonitorConnection, jstring database) {
  const JavaString name(env, database);
  rv::ConnectionPtr connection;
  const rv::sts_status status = dba_connect_endpoint(connection, name.get(), kMonitorEndpoint);
  if (rv::failed(status)) {
    dba_throw_status(env, status);
    return 0;
  }
  MonitorContext& context = monitor_context();
  context.previous.reset();
  context.open.insert(connection.get());
  return reinterpret_cast<jlong>(connection.release());
}

DBA_NATIVE(void, closeMonitorConnection, jlong handle) {
  rv::rvs_connection* connection = known_connection(env, handle);
  if (!connection) return;
  MonitorContext& context = monitor_context();
  context.open.erase(connection);
  if (context.monitored == connection) context.reset(nullptr);
  if (const rv::sts_status status = rv::rvs_disconnect(connection); rv::failed(status)) {
    dba_throw_status(env, status);
  }
}

// The flag is the detail flag of the object-manager overview only; the activity ignores it.
DBA_NATIVE(jobject, monitorActivity, jlong handle, jint) {
  rv::rvs_connection* connection = known_connection(env, handle);
  if (!connection) return nullptr;
  monitor_context().reset(connection);
  rv::MON_ACTIVITY sample{};
  uint32_t valid = 0;
  const rv::sts_status status =
      rv::rvs_monitor_activity_overview_ctx(connection, 0, &sample, &valid);
  if (rv::failed(status)) {
    dba_throw_status(env, status);
    return nullptr;
  }
  return valid ? activity_rates(env, sample) : nullptr;
}
