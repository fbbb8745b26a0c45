/*
 * Answers the monitor's calls on an administration surface that also takes the operator's
 * functions. The overview handlers take fresh figures from the server through the monitor_
 * functions and copy them into the places the caller gave. The activity handlers share a sampler,
 * a recorder and a table of log readers, which live in MonitorSurface and are touched under its
 * mutex. A log is read by starting an enumeration, passing its id to each read, and ending it; a
 * connection that goes away has its enumerations ended for it.
 */
#include "server/services/monitor/monitor_surface.h"

#include <optional>

#include "rpc/calls/monitor.h"
#include "rpc/connection.h"
#include "runtime/sysinfo.h"
#include "server/services/environment/server.h"
#include "server/services/monitor/activity_log.h"
#include "server/services/monitor/collect.h"
#include "server/services/monitor/figures.h"
#include "server/services/operator/operator_surface.h"

namespace rv {
namespace {

using namespace sts;

struct Enumeration {
  uint32_t connection;
  ActivityLogReader reader;
};

class MonitorSurface : public DatabaseSurface {
 public:
  explicit MonitorSurface(RVS_SERVER& server);

  void disconnect(RPC_CALL_CONTEXT& call) override;

  // Null for an id out of range.
  std::optional<Enumeration>* slot(uint32_t id) {
    // Ids count from 1, so 0 is refused, 16 is the last element and 17 gives null. The place
    // returned may itself be empty, so a reader tests both.
    return id >= 1 && id <= enumerations.size() ? &enumerations[id - 1] : nullptr;
  }

  std::mutex mutex;  // guards the rest
  // One series for the whole surface: a sample taken for one client is where the interval of the
  // next client's sample begins.
  ActivitySampler sampler;
  std::optional<ActivityRecorder> recorder;
  // Shared by all connections, so at most 16 enumerations are open at once; an empty element is a
  // free one.
  std::array<std::optional<Enumeration>, 16> enumerations;

 private:
  bool runs_before_open(const RPC_FUNCTION& function) const override {
    return function.signature.name == rvs_monitor_get_server_state_ctx.signature().name;
  }
};

MonitorSurface& monitor_of(RPC_CALL_CONTEXT& call) {
  return static_cast<MonitorSurface&>(call.surface);
}

template <class Record>
void deliver(const Record& record, Out<Record> result, Out<uint32_t> count) {
  result.set(record);
  count.set(result ? 1 : 0);
}

template <class Entry>
void deliver(const std::vector<Entry>& entries, OutBuffer<Entry>& result) {
  for (const Entry& entry : entries) {
    // What does not fit is dropped without an error: 12 entries into room for 10 leave the first
    // 10, and the handler still returns OK.
    if (!result.full()) result.push_back(entry);
  }
}

template <class Record>
ByteVector copy_of(const Record& record) {
  const Bytes bytes = bytes_of(record);
  return {bytes.begin(), bytes.end()};
}

template <class Entry>
std::vector<ByteVector> copies_of(const std::vector<Entry>& entries) {
  std::vector<ByteVector> copies;
  for (const Entry& entry : entries) copies.push_back(copy_of(entry));
  return copies;
}

// Each component is known by the overview record that has its figures.
StructureTable copy_structures(RVS_SERVER& server) {
  using Members = MonitoredStructure::Members;
  // Each overview record is taken once and reused, so components that share one, such as RVS,
  // SOMENV and SOT, show the same figures.
  const ByteVector general = copy_of(monitor_server(server));
  const ByteVector cache = copy_of(monitor_cache(server, false));
  const ByteVector datafiles = copy_of(monitor_silo_summary(server));
  const ByteVector connections = copy_of(monitor_conn_summary(server));
  const ByteVector transactions = copy_of(monitor_tran_summary(server));
  const auto system = TextField<128>::of(
      sts_format("%s/%s %s %s", SysInfoSystemArch(), SysInfoSysName(), SysInfoRelease(), "64"));
  // The member lists are read here, after the summaries above, so a connection that comes or goes
  // in between can make the two differ.
  return {
      {"RVS", {general}},
      {"SOMENV", {general}},
      {"RVX", {connections}},
      {"RPC_SURFACE_MANAGER", {connections}},
      {"RPC_TASK_SERVER", {connections, Members::kList, copies_of(monitor_connections(server))}},
      {"SM", {datafiles, Members::kArray, copies_of(monitor_silos(server))}},
      {"BM", {cache}},
      {"SOT", {general}},
      {"SOM", {transactions}},
      {"TM", {transactions, Members::kList, copies_of(monitor_transactions(server))}},
      {"VC", {datafiles}},
      {"VOM", {cache}},
      {"SYS", {copy_of(system)}}};
}

sts_status rvs_monitor_collect(RPC_CALL_CONTEXT& call, Bytes request, OutBuffer<uint8_t>& result) {
  // The whole table is built before the request is looked at, so even a request for one component
  // pays for copying every list.
  return monitor_collect(copy_structures(*call.server), request, result);
}

sts_status rvs_monitor_get_server_state(RPC_CALL_CONTEXT& call, Out<RVS_SERVER_STATE> state) {
  *state = call.server->state;
  return OK;
}

sts_status rvs_monitor_overview(RPC_CALL_CONTEXT& call, uint32_t details, Out<MON_SERVER> server,
                                Out<uint32_t> server_count, Out<MON_CACHE> cache,
                                Out<uint32_t> cache_count, OutBuffer<MON_CONN>& connections,
                                OutBuffer<MON_SILO>& datafiles) {
  deliver(monitor_server(*call.server), server, server_count);
  deliver(monitor_cache(*call.server, details != 0), cache, cache_count);
  deliver(monitor_connections(*call.server), connections);
  deliver(monitor_silos(*call.server), datafiles);
  return OK;
}

// The handler of an overview that is a summary and a list.
template <auto summarise, auto list, class Summary, class Entry>
sts_status overview(RPC_CALL_CONTEXT& call, Out<Summary> summary, Out<uint32_t> count,
                    OutBuffer<Entry>& entries) {
  deliver(summarise(*call.server), summary, count);
  deliver(list(*call.server), entries);
  return OK;
}

sts_status rvs_monitor_activity_overview(RPC_CALL_CONTEXT& call, uint32_t, Out<MON_ACTIVITY> sample,
                                         Out<uint32_t> count) {
  MonitorSurface& monitor = monitor_of(call);
  const std::scoped_lock lock(monitor.mutex);
  deliver(monitor.sampler.sample(), sample, count);
  return OK;
}

sts_status rvs_monitor_activity_record(RPC_CALL_CONTEXT& call, RecorderMode mode) {
  MonitorSurface& monitor = monitor_of(call);
  const std::scoped_lock lock(monitor.mutex);
  // Stopping when nothing is recorded is no error, and a mode that is neither stop nor start
  // changes nothing. A second start leaves the running recorder alone.
  if (mode == RecorderMode::kStop) monitor.recorder.reset();
  if (mode != RecorderMode::kStart) return OK;
  if (monitor.recorder) return rvsmon::RECACTACTIVE;

  // The recorder gets a sampler of its own, so that clients who ask for samples do not cut its
  // intervals short. The lambda is mutable because sampling changes the sampler it holds.
  monitor.recorder.emplace(
      call.env().name, call.env().log,
      [sampler = ActivitySampler(*call.server)]() mutable { return sampler.sample(); });
  const sts_status status = monitor.recorder->start();
  // Left in place, a recorder that did not start would be reported as running and would turn away
  // the next start.
  if (failed(status)) monitor.recorder.reset();
  return status;
}

sts_status rvs_monitor_activity_state(RPC_CALL_CONTEXT& call, Out<uint32_t> running,
                                      Out<MON_ACTIVITY_LOG> log, Out<uint32_t> available) {
  constexpr uint32_t kHours = 3;
  MonitorSurface& monitor = monitor_of(call);
  const std::scoped_lock lock(monitor.mutex);
  running.set(monitor.recorder.has_value());

  ActivityLogReader reader(call.env().log);
  // A log that cannot be opened is not an error here: the caller still learns whether a recorder
  // runs, and log and available are not set.
  if (failed(reader.open(activity_log_path(call.env().name), kHours))) return OK;
  MON_ACTIVITY_LOG whole = reader.range();
  whole.start = reader.recording_start();
  deliver(whole, log, available);
  return OK;
}

sts_status rvs_monitor_activity_enum_start(RPC_CALL_CONTEXT& call, uint32_t hours, Out<uint32_t> id,
                                           Out<MON_ACTIVITY_LOG> log, Out<uint32_t> available) {
  if (!id || !log || !available) return rvsmon::NULLPTR;
  MonitorSurface& monitor = monitor_of(call);
  const std::scoped_lock lock(monitor.mutex);
  // An empty optional is false, so logical_not finds the first free place; with all 16 taken the
  // call gives INVSTREAM.
  const auto slot = std::ranges::find_if(monitor.enumerations, std::logical_not<>());
  if (slot == monitor.enumerations.end()) return rvsmon::INVSTREAM;

  ActivityLogReader reader(call.env().log);
  if (failed(reader.open(activity_log_path(call.env().name), hours))) return rvsmon::NORECACTFILE;
  deliver(reader.range(), log, available);
  // Filled only after the log has opened, so a failure leaves the place free. The id is the
  // position plus one: the first place gives 1, as slot() expects.
  slot->emplace(call.connection.number, std::move(reader));
  *id = slot - monitor.enumerations.begin() + 1;
  return OK;
}

sts_status rvs_monitor_activity_enum_end(RPC_CALL_CONTEXT& call, uint32_t id) {
  MonitorSurface& monitor = monitor_of(call);
  const std::scoped_lock lock(monitor.mutex);
  if (!monitor.slot(id)) return rvsmon::INVSTREAM;
  monitor.slot(id)->reset();
  return OK;
}

sts_status rvs_monitor_activity_enum(RPC_CALL_CONTEXT& call, uint32_t id,
                                     OutBuffer<MON_ACTIVITY>& samples) {
  if (samples.is_null()) return rvsmon::NULLPTR;
  MonitorSurface& monitor = monitor_of(call);
  const std::scoped_lock lock(monitor.mutex);
  std::optional<Enumeration>* slot = monitor.slot(id);
  if (!slot || !*slot) return rvsmon::INVSTREAM;
  ActivityLogReader& reader = (*slot)->reader;
  // Tested before reading, so the call that hands over the last samples returns OK and the next
  // one ENDOFSTREAM. The place stays taken until it is ended or its connection goes.
  if (reader.at_end()) return rvsmon::ENDOFSTREAM;
  return failed(reader.read(samples)) ? rvsmon::NORECACTAVAIL : OK;
}

MonitorSurface::MonitorSurface(RVS_SERVER& server)
    : DatabaseSurface(server, kMonitorSurface, SurfaceKind::kAdministration), sampler(server) {
  oper_register_functions(*this);
  rpc_register_function(*this, rvs_monitor_collect_ctx, rvs_monitor_collect);
  rpc_register_function(*this, rvs_monitor_get_server_state_ctx, rvs_monitor_get_server_state);
  rpc_register_function(*this, rvs_monitor_overview_ctx, rvs_monitor_overview);
  rpc_register_function(*this, rvs_monitor_silo_overview_ctx,
                        overview<monitor_silo_summary, monitor_silos>);
  rpc_register_function(*this, rvs_monitor_conn_overview_ctx,
                        overview<monitor_conn_summary, monitor_connections>);
  rpc_register_function(*this, rvs_monitor_tran_overview_ctx,
                        overview<monitor_tran_summary, monitor_transactions>);
  rpc_register_function(*this, rvs_monitor_activity_overview_ctx, rvs_monitor_activity_overview);
  rpc_register_function(*this, rvs_monitor_activity_record_ctx, rvs_monitor_activity_record);
  rpc_register_function(*this, rvs_monitor_activity_state_ctx, rvs_monitor_activity_state);
  rpc_register_function(*this, rvs_monitor_activity_enum_start_ctx,
                        rvs_monitor_activity_enum_start);
  rpc_register_function(*this, rvs_monitor_activity_enum_end_ctx, rvs_monitor_activity_enum_end);
  rpc_register_function(*this, rvs_monitor_activity_enum_ctx, rvs_monitor_activity_enum);
}

void MonitorSurface::disconnect(RPC_CALL_CONTEXT& call) {
  {
    // Held for the sweep alone: the block releases the mutex before the base class does its own
    // part. The recorder is left running, as it belongs to the surface and not to the connection
    // that started it.
    const std::scoped_lock lock(mutex);
    for (std::optional<Enumeration>& enumeration : enumerations) {
      if (enumeration && enumeration->connection == call.connection.number) enumeration.reset();
    }
  }
  DatabaseSurface::disconnect(call);
}

}  // namespace

std::unique_ptr<DatabaseSurface> monitor_surface_make(RVS_SERVER& server) {
  return std::make_unique<MonitorSurface>(server);
}

}  // namespace rv
