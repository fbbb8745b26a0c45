/*
 * Serves the operator's calls for backing up, restoring and listing backups, by checking the
 * arguments, calling the storage environment and turning its statuses into those of the client
 * interface. A backup goes through start, one or more writes and an end that completes or cancels
 * it. Starting one is refused on a preinitialized server, whereas a restore requires such a
 * server. The journal is listed through a stream that keeps the place between calls.
 */
#include "runtime/config.h"
#include "runtime/files.h"
#include "runtime/partition.h"
#include "server/objman/task_streams.h"
#include "server/services/backup/journal.h"
#include "server/services/base/base_services.h"
#include "server/services/operator/handlers.h"
#include "server/services/operator/operator_surface.h"

namespace rv {
namespace {

using namespace sts;

// Holds the place in the journal from one enumeration call to the next. Its class constant is what
// rur_stream_get checks the client's stream id against.
struct JournalStream : rur_stream {
  JournalStream() : rur_stream(kOperBackupStreamClass) {}

  bjl_enumeration journal;
};

// A backup is an ordinary file, and its name has to fit on a line of the journal.
bool is_unfit_for_backup(const std::string& path) {
  // Line ends and null characters are refused because the name is written into a journal line,
  // which they would break or cut short.
  if (is_raw_partition(path) || path.find_first_of({'\n', '\r', '\0'}) != std::string::npos) {
    return true;
  }
  FileInfo info;
  // A name whose file information can't be read passes, since a new backup file doesn't exist yet.
  // A directory passes too, and rvs_backup gives it a status of its own.
  return succeeded(ft_getfileinfo(path, info)) && info.kind != FileInfo::Kind::kRegular &&
         info.kind != FileInfo::Kind::kDirectory;
}

sts_status rvs_backup_start(RPC_CALL_CONTEXT& call, BackupKind kind, Out<uint64_t> size_kb) {
  uint64_t& kb = *size_kb;
  // The opposite of the condition in rvs_restore: one server state never admits both.
  if (call.server->preinitialized) return rvs::SERVERPREINITED;
  return map_status(adm_backup_start(call.server->env, kind == BackupKind::kIncremental, kb),
                    {{rur::BACKUPACTIVE, rvs::BACKUPACTIVE},
                     {rur::INVINCBACKUP, rvs::INVINCBACKUP},
                     {rur::NOINCBACKUP, rvs::NOINCBACKUP}},
                    rvs::BACKUPFAILED);
}

sts_status rvs_backup(RPC_CALL_CONTEXT& call, std::string_view name, uint64_t max_kb,
                      Out<uint64_t> left_kb, uint32_t synchronous) {
  if (name.empty()) return rvs::NULLDEVICE;
  // A backup's $NAME references mean what they mean in a datafile's path.
  const std::optional<std::string> expanded = cfg_expand_siloname(name);
  if (!expanded) return rvs::DEVNOTFOUND;
  const std::string& path = *expanded;
  if (is_unfit_for_backup(path)) return rvs::INVBACKUPFILE;
  // DUPBACKUP covers two cases that the operator has to tell apart: the path is a directory,
  // reported as INVBACKUPDIR, or a backup is already there.
  return map_status(adm_backup(call.server->env, path, max_kb, *left_kb, synchronous != 0),
                    {{rur::INVBACKUPMINSIZE, rvs::INVBACKUPMINSIZE},
                     {rur::INVBACKUPSIZE, rvs::INVBACKUPSIZE},
                     {rur::NOBACKUPACTIVE, rvs::NOBACKUPACTIVE},
                     {rur::FILECREATERR, rvs::FILECREATERR},
                     {rur::DEVNOTFOUND, rvs::DEVNOTFOUND},
                     {rur::DUPBACKUP, ft_isadirectory(path) ? rvs::INVBACKUPDIR : rvs::DUPBACKUP},
                     // What the operator has to mend before writing again.
                     {rur::INSUFDEVSPACE, rvs::INSUFDEVSPACE},
                     {rur::INVPAGE, rvs::DAMAGEDPAGE}},
                    rvs::BACKUPFAILED);
}

sts_status rvs_backup_end(RPC_CALL_CONTEXT& call, uint32_t cancel) {
  return map_status(
      somenv_backup_end(call.server->env, cancel != 0 ? BackupEnd::kCancel : BackupEnd::kComplete),
      {{rur::BACKUPACTIVE, rvs::BACKUPACTIVE}, {rur::NOBACKUPACTIVE, rvs::NOBACKUPACTIVE}},
      rvs::BACKUPFAILED);
}

sts_status rvs_restore(RPC_CALL_CONTEXT& call, std::string_view name, uint32_t synchronous,
                       uint32_t shut_down) {
  const std::optional<std::string> expanded = cfg_expand_siloname(name);
  if (!expanded) return rvs::DEVNOTFOUND;
  const std::string& path = *expanded;
  if (is_unfit_for_backup(path)) return rvs::INVBACKUPFILE;
  // Tested after the name, so an unfit name is reported first whatever state the server is in.
  if (!call.server->preinitialized) return rvs::ENVMODIFIED;
  const sts_status status =
      map_status(somenv_restore(call.server->env, path, synchronous != 0, shut_down != 0),
                 {{rur::INCOMPBACKUP, rvs::INCOMPBACKUP},
                  {rur::NOSUCHFILE, rvs::NOSUCHBACKUP},
                  {rur::RESTOREACTIVE, rvs::RESTOREACTIVE},
                  {rur::FILEOPENERR, rvs::FILEOPENERR},
                  {rur::INVALIDBACKUP, rvs::INVALIDBACKUP},
                  {rur::INVALIDRESTORE, rvs::INVALIDRESTORE},
                  {rur::NOTLASTBACKUP, rvs::NOTLASTBACKUP},
                  // What the operator mends before giving the file again.
                  {rur::OUTOFFILESPACE, rvs::INVFILESPACE},
                  {rur::INSUFDEVSPACE, rvs::INSUFDEVSPACE}},
                 rvs::RESTOREFAILED);
  // A failed restore leaves the server running, even if a shutdown was asked for. The restore
  // status is returned either way.
  if (succeeded(status) && shut_down != 0) {
    rvs_server_request_shutdown(call, ShutdownMode::kGraceful, synchronous != 0);
  }
  return status;
}

sts_status rvs_backup_silo_enum_start(RPC_CALL_CONTEXT& call, Out<uint32_t> stream) {
  rur_stream_alloc<JournalStream>(call.task(), *stream);
  return OK;
}

sts_status rvs_backup_silo_enum(RPC_CALL_CONTEXT& call, uint32_t stream_id, uint32_t version,
                                OutBuffer<char>& text, Out<uint32_t> size_kb, Out<ltime> first,
                                Out<ltime> last, Out<rvs_timestamp> date) {
  // A null buffer means that the text isn't wanted. A capacity of 0 is refused because the
  // capacity - 1 below would wrap to a huge length.
  if (!text.is_null() && text.capacity() == 0) return rvs::INVKEYLEN;
  JournalStream* stream = nullptr;
  if (const sts_status status =
          rur_stream_get(call.task(), stream_id, kOperBackupStreamClass, stream);
      failed(status)) {
    return status;
  }
  const BJL_LINE* line = bjl_enum_next(stream->journal, call.env().name, version);
  // At the end of the journal the outputs are left untouched.
  if (!line) return rvs::ENDOFSTREAM;

  // Cuts the message to leave one character of the buffer free: with a capacity of 80, a message
  // of 100 characters gives 79.
  if (!text.is_null()) text.resize(line->message.copy(text.room().data(), text.capacity() - 1));
  size_kb.set(static_cast<uint32_t>(line->kilobytes));
  first.set(line->first);
  last.set(line->last);
  date.set(line->date);
  return OK;
}

// The same enumeration with version 0 and no size. The null passed for the size is why the shared
// function stores its results with set instead of dereferencing.
sts_status rvs_backup_file_enum(RPC_CALL_CONTEXT& call, uint32_t stream, OutBuffer<char>& text,
                                Out<ltime> first, Out<ltime> last, Out<rvs_timestamp> date) {
  return rvs_backup_silo_enum(call, stream, 0, text, nullptr, first, last, date);
}

}  // namespace

void register_backup_functions(RPC_SURFACE& surface) {
  rpc_register_function(surface, rvs_backup_start_ctx, rvs_backup_start);
  rpc_register_function(surface, rvs_backup_ctx, rvs_backup);
  rpc_register_function(surface, rvs_backup_end_ctx, rvs_backup_end);
  rpc_register_function(surface, rvs_restore_ctx, rvs_restore);
  rpc_register_function(surface, rvs_backup_silo_enum_start_ctx, rvs_backup_silo_enum_start);
  // Ending needs nothing particular to the journal, so the general stream function serves.
  rpc_register_function(surface, rvs_backup_silo_enum_end_ctx, base_stream_end);
  rpc_register_function(surface, rvs_backup_silo_enum_ctx, rvs_backup_silo_enum);
  rpc_register_function(surface, rvs_backup_file_enum_ctx, rvs_backup_file_enum);
}

}  // namespace rv
