// Connecting, keeping the cached schema current, and starting and ending units of work. The commit
// is in commit.cc.

#include "client/objects/session/appli.h"

#include <algorithm>
#include <array>

#include "client/objects/schema/class.h"
#include "rpc/calls/oos.h"

namespace rv {
namespace {

// The values of the root dictionary by which a database says which formats it holds.
constexpr uint32_t kDumpVersion = 9;
constexpr uint32_t kMetaSchemaVersion = 7;
constexpr oid_t kRootDictionary = 0;

// Namespaces come before what they contain, and classes before their properties.
constexpr std::array kSchemaLoadOrder = {Predefined::kMetaClass, Predefined::kNamespace,
                                         Predefined::kClass,     Predefined::kEntryPointDictionary,
                                         Predefined::kAttribute, Predefined::kRelationship,
                                         Predefined::kType,      Predefined::kIndex,
                                         Predefined::kMethod};

}  // namespace

sts_status RvAppli::Connect(const RvLogin& login) {
  RV_TRY(OpenConnection(login, transport_.message_size(), data_access_mode() != DATA_READONLY));
  sts_status status = CheckMetaSchemaVersion();
  // In the other modes each unit of work loads what it needs.
  if (succeeded(status) && data_access_mode() == DATA_MODIFICATION) status = LoadCurrentSchema();
  if (failed(status)) {
    const auto keep_message = KeepErrorRecord();
    Disconnect();
  }
  return status;
}

sts_status RvAppli::Disconnect() {
  ForgetSchema();
  preallocated_.clear();  // they mean nothing in another database
  in_version_access_ = false;
  // Closing aborts too, but a caller expects the locks to be gone when this returns.
  AbortServerTransaction();
  return CloseConnection();
}

sts_status RvAppli::CheckMetaSchemaVersion() {
  RV_TRY(CheckRootValue("dump-version", kDumpVersion));
  return CheckRootValue("meta-schema-version", kMetaSchemaVersion);
}

sts_status RvAppli::CheckRootValue(std::string_view key, uint32_t expected) {
  uint32_t value = 0;
  const sts_status status = RawRequest(rvs_dict_eval_ctx, tid(), kRootDictionary, version_time(),
                                       text_bytes(key), &value, lock_wait());
  if (status == sts::rvs::KEYNOTFOUND) return Fail(sts::DBNOTINIT, database(), host());
  RV_TRY(MapServerStatus(status));
  return value == expected ? sts::SUCCESS : Fail(sts::INCOMPVERSION);
}

void RvAppli::SwitchDataAccessMode(RvDataAccessMode mode) {
  ForgetSchema();
  RvObjMan::SetDataAccessMode(mode);
}

sts_status RvAppli::SetDataAccessMode(RvDataAccessMode mode) {
  SwitchDataAccessMode(mode);
  if (!is_connected() || data_access_mode() != DATA_MODIFICATION) return sts::SUCCESS;
  return LoadCurrentSchema();
}

// -- The cached schema

void RvAppli::ForgetSchema() {
  ClearAll();
  schema_time_.reset();
}

sts_status RvAppli::LoadMetaClasses() {
  ForgetSchema();
  OutBuffer<oid_t> ids(predefined_ids_);
  RV_TRY(Request(rvs_mob_get_meta_schema_ids_ctx, tid_t{0}, version_time(), ids, 0));
  if (!ids.full()) return Fail(sts::INCOMPVERSION);
  MakeMetaClasses();
  return sts::SUCCESS;
}

// In data-definition mode only the meta-schema is loaded here and the rest on demand, so that a
// transaction locks no more than it uses.
sts_status RvAppli::LoadSchema() {
  const auto no_update_locks = WithoutUpdateLocks();
  const ScopedValue loading(loading_schema_, true);
  RV_TRY(LoadMetaClasses());
  RV_TRY(LoadBatch(predefined_ids_, MobReadMode::kWhole));

  std::vector<oid_t> instances;
  for (const Predefined slot : kSchemaLoadOrder) {
    RvOidArray subclasses;
    RV_TRY(FindClass(predefined(slot))->GetAllSubclasses(*this, subclasses));
    for (const oid_t oid : subclasses) {
      if (RvClass* subclass = FindClass(oid)) subclass->set(ObjectFlag::kMetaSchema);
    }
    if (in_definition_mode()) continue;
    RV_TRY(ListClassInstances(predefined(slot), instances));
    for (const oid_t oid : subclasses) RV_TRY(ListClassInstances(oid, instances));
  }
  std::erase_if(instances, [&](oid_t oid) { return Contains(predefined_ids_, oid); });
  RV_TRY(LoadBatch(instances, MobReadMode::kWhole));
  RV_TRY(BuildNameCatalogs());

  if (!in_definition_mode()) schema_time_ = version_time();
  return sts::SUCCESS;
}

sts_status RvAppli::BuildNameCatalogs() {
  // Building those of one class can load other classes.
  for (bool built = true; std::exchange(built, false);) {
    for (RvClass* cached : CachedClasses()) {
      if (!cached->is_fully_loaded() || cached->has_name_catalogs()) continue;
      RV_TRY(cached->BuildNameCatalogs(*this));
      built = true;
    }
  }
  return sts::SUCCESS;
}

// The version is held while it is read, or a collection could take it away.
sts_status RvAppli::LoadCurrentSchema() {
  RV_TRY(OpenVersion(0));
  if (const sts_status status = LoadSchema(); failed(status)) {
    const auto keep_message = KeepErrorRecord();
    CloseVersion();
    return status;
  }
  return CloseVersion();
}

// -- Transactions

sts_status RvAppli::StartTransaction(uint32_t priority) {
  if (!in_definition_mode()) return StartWithCurrentSchema(priority);

  RV_TRY(StartServerTransaction(priority));
  const sts_status status = LoadSchema();
  if (failed(status)) {
    const auto keep_message = KeepErrorRecord();
    AbortTransaction();
  }
  return status;
}

// The time of the last schema change is asked with the start, and the schema is nearly always still
// current. When it is not, the transaction goes back: the schema is read outside one.
sts_status RvAppli::StartWithCurrentSchema(uint32_t priority) {
  ltime last_change = 0;
  tid_t tid = 0;
  std::array calls = {rvs_oos_schema_time_ctx.queue(nullptr, &last_change),
                      rvs_tran_start_ctx.queue(nullptr, tid_t{0}, &tid, priority)};
  RawRequests(calls);
  const sts_status asked = calls[0].status;
  const sts_status answer = calls[1].status;
  const bool stale = succeeded(asked) && (!schema_time_ || last_change > *schema_time_);
  if (succeeded(asked) && !stale) return TakeStartedTransaction(answer, tid);

  if (succeeded(answer)) RawRequest(rvs_tran_abort_ctx, tid);
  RV_TRY(MapServerStatus(asked));
  RV_TRY(LoadCurrentSchema());
  return StartServerTransaction(priority);
}

sts_status RvAppli::AbortTransaction() {
  PutAbort();
  ClearTransactionState();
  // Without an id the server has ended the transaction itself, perhaps over a schema change.
  if (tid() == 0) ForgetSchema();
  return AbortServerTransaction();
}

void RvAppli::FreeObjects(Ids oids) {
  for (const oid_t oid : oids) {
    const RvUserObject* object = FindByKind(oid, RvObjectKind::kUserClass);
    if (object && !object->has_changes() && !object->is_deleted() && !object->is_created() &&
        !object->has(ObjectFlag::kWritten)) {
      Drop(oid);
    }
  }
}

// -- Version access

sts_status RvAppli::OpenVersion(ltime time) {
  RV_TRY(Request(rvs_qtran_start_ctx, &time));
  in_version_access_ = true;
  version_time_ = time;
  return sts::SUCCESS;
}

sts_status RvAppli::CloseVersion() {
  version_time_ = 0;
  return std::exchange(in_version_access_, false) ? Request(rvs_qtran_end_ctx) : sts::SUCCESS;
}

sts_status RvAppli::StartVersionAccess(const char* name) {
  ltime time = 0;
  if (name) RV_TRY(LookupVersion(name, time));
  RV_TRY(OpenVersion(time));
  const sts_status status = RefreshSchemaForVersion();
  if (failed(status)) {
    const auto keep_message = KeepErrorRecord();
    CloseVersion();
  }
  return status;
}

sts_status RvAppli::RefreshSchemaForVersion() {
  if (!schema_time_) return LoadSchema();
  if (*schema_time_ == version_time()) return sts::SUCCESS;
  ltime last_change = 0;
  RV_TRY(GetServerSchemaTime(last_change));
  return last_change <= std::min(*schema_time_, version_time()) ? sts::SUCCESS : LoadSchema();
}

sts_status RvAppli::EndVersionAccess() {
  ClearTransactionState();
  return CloseVersion();
}

}  // namespace rv
