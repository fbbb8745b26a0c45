/*
 * Handles the operator's work on datafiles: creating, removing, resizing and listing them, setting
 * how they extend, and taking checkpoints. The handlers reject empty paths and zero sizes
 * themselves and leave the other checks to the storage environment, whose statuses they map to
 * client ones. Storage counts in pages while clients see kilobytes, so sizes are converted on
 * their way out.
 */
#include "server/services/operator/handlers.h"

namespace rv {
namespace {

using namespace sts;

// Widened before multiplying, as the product can exceed 32 bits: 600,000,000 pages of 8 KB are
// 4,800,000,000 KB, above the 32-bit limit of 4,294,967,295.
uint64_t kilobytes(const SOMENV& env, uint32_t pages) {
  return uint64_t{pages} * env.sm.options.page_kb;
}

// Only the primary path is required; the mirror path is passed on even when empty.
sts_status rvs_silo_make(RPC_CALL_CONTEXT& call, std::string_view path,
                         std::string_view mirror_path, uint64_t size_kb) {
  if (path.empty()) return rvs::NULLDEVICE;
  if (size_kb == 0) return rvs::INVCAPACITY;
  return map_status(adm_silo_make(call.env(), std::string(path), std::string(mirror_path), size_kb),
                    {{rur::INVCAPACITY, rvs::INVCAPACITY},
                     {rur::INVMIRRORCAPACITY, rvs::INVMIRRORCAPACITY},
                     {rur::MISSINGDEV, rvs::DEVNOTFOUND},
                     {rur::DEVNOTFOUND, rvs::DEVNOTFOUND},
                     {rur::FILEEXISTS, rvs::FILEEXISTS},
                     {rur::INSUFDEVSPACE, rvs::INSUFDEVSPACE},
                     {rur::BACKUPACTIVE, rvs::BACKUPACTIVE}},
                    rvs::FILECREATERR);
}

sts_status rvs_silo_unmake(RPC_CALL_CONTEXT& call, std::string_view path) {
  if (path.empty()) return rvs::NULLDEVICE;
  // DEVNOTFOUND becomes NOSUCHFILE here and when resizing, because the path should name an
  // existing datafile. In rvs_silo_make it stays a device error, as the file is yet to be made.
  return map_status(somenv_silo_unmake(call.env(), std::string(path)),
                    {{rur::OUTOFFILESPACE, rvs::INVFILESPACE},
                     {rur::NOFILESAVAIL, rvs::INVFILESPACE},
                     {rur::VCACTIVE, rvs::VCACTIVE},
                     {rur::DEVNOTFOUND, rvs::NOSUCHFILE},
                     {rur::NOSUCHFILE, rvs::NOSUCHFILE},
                     {rur::BACKUPACTIVE, rvs::BACKUPACTIVE},
                     {rur::DESTROYACTIVE, rvs::DESTROYACTIVE},
                     {rur::INVFILESTATE, rvs::INVFILESTATE},
                     {rur::MODIFYACTIVE, rvs::MODIFYACTIVE}});
}

sts_status rvs_silo_modify_size(RPC_CALL_CONTEXT& call, std::string_view path, uint64_t size_kb) {
  if (path.empty()) return rvs::NULLDEVICE;
  // Size 0 is turned away here, as in rvs_silo_make, so neither handler passes it to the storage
  // environment.
  if (size_kb == 0) return rvs::INVCAPACITY;
  return map_status(adm_silo_modify_size(call.env(), std::string(path), size_kb),
                    {{rur::INVCAPACITY, rvs::INVCAPACITY},
                     {rur::INVMIRRORCAPACITY, rvs::INVMIRRORCAPACITY},
                     {rur::NOSUCHFILE, rvs::NOSUCHFILE},
                     {rur::DEVNOTFOUND, rvs::NOSUCHFILE},
                     {rur::INSUFDEVSPACE, rvs::INSUFDEVSPACE},
                     {rur::INVFILSIZMODIF, rvs::INVFILSIZMODIF},
                     {rur::INVFILESTATE, rvs::INVFILESTATE},
                     {rur::MODIFYACTIVE, rvs::MODIFYACTIVE}},
                    rvs::FILEEXTENDERR);
}

// The number and the mirror flag are both input and output: they carry the caller's place, and no
// stream is kept on the server. A caller may leave out the flag, in which case the enumeration
// gets a null pointer for it.
sts_status rvs_silo_enum(RPC_CALL_CONTEXT& call, InOut<uint32_t> number, InOut<uint32_t> is_mirror,
                         Out<PathField> path, Out<uint64_t> size_kb, Out<uint64_t> used_kb) {
  bool mirror = is_mirror && *is_mirror != 0;
  // The initial values matter: whatever the enumeration leaves unfilled goes back as an empty path
  // and zero sizes, and the status is OK regardless.
  std::string location;
  uint32_t pages = 0;
  uint32_t used_pages = 0;
  sm_silo_enum_next(call.env().sm, *number, is_mirror ? &mirror : nullptr, location, pages,
                    used_pages);
  is_mirror.set(mirror);
  path.set(PathField::of(location));
  size_kb.set(kilobytes(call.env(), pages));
  used_kb.set(kilobytes(call.env(), used_pages));
  return OK;
}

// An empty mirror location means that there is no mirror, and its state is then given as 0 without
// looking at the stored one.
SILO_INFO_RECORD record_of(const SOMENV& env, const sm_silo_info& silo) {
  SILO_INFO_RECORD record = {
      .number = silo.number,
      .path = PathField::of(silo.primary.location),
      .mirror_path = PathField::of(silo.mirror.location),
      .state = static_cast<uint32_t>(silo.primary.state),
      .mirror_state = silo.mirror.location.empty() ? 0 : static_cast<uint32_t>(silo.mirror.state),
      .size_kb = kilobytes(env, silo.capacity),
      .used_kb = kilobytes(env, silo.used),
      .high_water_kb = kilobytes(env, silo.high_water)};
  // Collectors are indexed by datafile number. The progress fields are filled only while one is
  // running, and keep their defaults otherwise. No lock is taken here, so the figures may belong
  // to slightly different moments.
  if (const vc_progress& collector = env.vc.collectors[silo.number]; collector.running) {
    record.collecting = true;
    record.collect_level = static_cast<uint32_t>(collector.level.load());
    record.pages_scanned = collector.position;
    record.pages_to_scan = collector.high_water;
  }
  return record;
}

sts_status rvs_silo_info_enum(RPC_CALL_CONTEXT& call, OutBuffer<SILO_INFO_RECORD>& records,
                              Out<uint32_t> count) {
  std::vector<SILO_INFO_RECORD> all;
  for (const sm_silo_info& silo : sm_silo_infos(call.env().sm)) {
    all.push_back(record_of(call.env(), silo));
  }
  deliver_records(all, records, *count);
  return OK;
}

// Just one option uses value, the extension size in megabytes. The on and off options ignore it,
// and everything but the size returns OK without going through the status table.
sts_status rvs_set_silo_option(RPC_CALL_CONTEXT& call, SiloOption option, uint32_t value) {
  if (option == SiloOption::kAutoExtendOn || option == SiloOption::kAutoExtendOff) {
    adm_set_autoextend(call.env(), option == SiloOption::kAutoExtendOn);
  }
  if (option != SiloOption::kExtendMegabytes) return OK;
  return map_status(somenv_set_extend_size(call.env(), value),
                    {{rur::BACKUPACTIVE, rvs::BACKUPACTIVE},
                     {rur::DESTROYACTIVE, rvs::DESTROYACTIVE},
                     {rur::INVEXTENDSIZ, rvs::INVEXTENDSIZ},
                     {rur::MODIFYACTIVE, rvs::MODIFYACTIVE}});
}

sts_status rvs_silo_checkpoint(RPC_CALL_CONTEXT& call) {
  return map_status(somenv_silo_checkpoint(call.env()),
                    {{rur::MEMCHKPTACTIVE, rvs::MEMCHKPTACTIVE}});
}

}  // namespace

// The handlers are local to their source file, so a new one can't be called by clients until it is
// registered here against its own context.
void register_datafile_functions(RPC_SURFACE& surface) {
  rpc_register_function(surface, rvs_silo_make_ctx, rvs_silo_make);
  rpc_register_function(surface, rvs_silo_unmake_ctx, rvs_silo_unmake);
  rpc_register_function(surface, rvs_silo_modify_size_ctx, rvs_silo_modify_size);
  rpc_register_function(surface, rvs_silo_enum_ctx, rvs_silo_enum);
  rpc_register_function(surface, rvs_silo_info_enum_ctx, rvs_silo_info_enum);
  rpc_register_function(surface, rvs_set_silo_option_ctx, rvs_set_silo_option);
  rpc_register_function(surface, rvs_silo_checkpoint_ctx, rvs_silo_checkpoint);
}

}  // namespace rv
