// Named snapshot times.

#include "server/objman/snapshots.h"

#include "server/services/base/handlers.h"

namespace rv {
namespace {

// Keeps the place in the list between calls of rvs_stime_enum.
struct SnapshotStream : ReadingStream {
  SnapshotStream() : ReadingStream(kBaseStimeStreamClass) {}

  MIR_CURSOR cursor;
  bool ended = false;
};

// A client may count the name's terminator.
std::string_view checked_name(std::string_view name) {
  // The length is tested before the terminator is cut, so a counted terminator uses up one of the
  // kMaxLength characters. A name of nothing but a terminator is empty after the cut and gets
  // INVKEYLEN.
  if (!name.data()) sts_raise(sts::rvs::NULLPTR);
  if (name.size() > NameField::kMaxLength) sts_raise(sts::rvs::INVKEYLEN);
  name = terminated_text(text_bytes(name));
  if (name.empty()) sts_raise(sts::rvs::INVKEYLEN);
  return name;
}

sts_status rvs_stime_declare(RPC_CALL_CONTEXT& call, std::string_view name, Out<ltime> time,
                             int32_t, InOut<uint32_t> replication) {
  name = checked_name(name);
  // Opened before the name is declared, so that the declaration falls within it. On STIMEEXISTS
  // the function returns without committing it.
  ReplicatedChange change(call, replication);
  if (!rur_stime_declare(call.task(), name)) return sts::rvs::STIMEEXISTS;
  // The client's time is the one that the commit returns.
  time.set(change.commit(ReplOperation::kStimeDeclare, text_bytes(name), /*lock_version=*/true));
  return sts::OK;
}

sts_status rvs_stime_undeclare(RPC_CALL_CONTEXT& call, std::string_view name, int32_t,
                               InOut<uint32_t> replication) {
  name = checked_name(name);
  ReplicatedChange change(call, replication);
  // The time of the removed snapshot is of no use here; it only fills the parameter.
  if (ltime time; failed(rur_stime_undeclare(call.task(), name, time)))
    return sts::rvs::NOSUCHSTIME;
  change.commit(ReplOperation::kStimeUndeclare, text_bytes(name));
  return sts::OK;
}

sts_status rvs_stime_lookup(RPC_CALL_CONTEXT& call, std::string_view name, Out<ltime> time) {
  const std::optional<stime> snapshot = rur_stime_lookup(call.task(), checked_name(name));
  if (!snapshot) return sts::rvs::NOSUCHSTIME;
  *time = snapshot->time;
  return sts::OK;
}

sts_status rvs_stime_enum_start(RPC_CALL_CONTEXT& call, ltime time, Out<uint32_t> stream) {
  uint32_t& id = *stream;
  // Selects the version first, because add ties the stream to whatever the task is reading at that
  // moment. With no transaction involved, the wait is 0.
  base_version_use(call, time);
  return ReadingStream::add(call, std::make_unique<SnapshotStream>(), 0, id);
}

sts_status rvs_stime_enum(RPC_CALL_CONTEXT& call, uint32_t id, OutBuffer<char>& name,
                          Out<ltime> time) {
  SnapshotStream& stream = resume_stream<SnapshotStream>(call, id, kBaseStimeStreamClass);
  // Once the end is reached the cursor is not used again, and each further call gives ENDOFSTREAM.
  const auto snapshot = stream.ended ? std::nullopt : rur_stime_enum(call.task(), stream.cursor);
  stream.ended = !snapshot;
  if (stream.ended) return sts::rvs::ENDOFSTREAM;
  time.set(snapshot->time);
  // A long name is cut to the buffer: for 10 characters and room for 4, 4 are copied and KEYTOOBIG
  // is returned. The time is set all the same.
  name.resize(snapshot->name.copy(name.room().data(), name.capacity()));
  return name.size() < snapshot->name.size() ? sts::rvs::KEYTOOBIG : sts::OK;
}

}  // namespace

void register_snapshot_functions(RPC_SURFACE& surface) {
  rpc_register_function(surface, rvs_stime_declare_ctx, rvs_stime_declare);
  rpc_register_function(surface, rvs_stime_undeclare_ctx, rvs_stime_undeclare);
  rpc_register_function(surface, rvs_stime_lookup_ctx, rvs_stime_lookup);
  rpc_register_function(surface, rvs_stime_enum_start_ctx, rvs_stime_enum_start);
  rpc_register_function(surface, rvs_stime_enum_end_ctx, base_stream_end);
  rpc_register_function(surface, rvs_stime_enum_ctx, rvs_stime_enum);
}

}  // namespace rv
