// Making the meta-schema of a new database. It is one ordinary transaction, so a client that dies
// halfway leaves nothing behind, and of two clients that try at once only one gets to do it.

#include <algorithm>
#include <array>

#include "client/objects/indexes/pending_entry_points.h"
#include "client/objects/schema/bootstrap/bootstrap_table.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/meta_values.h"
#include "client/objects/session/appli.h"
#include "rpc/calls/oos.h"
#include "rpc/calls/replication.h"

namespace rv {
namespace {

// Gives one predefined object its values, behind the back of the daemons and of the inverse
// relationships.
class Filler {
 public:
  Filler(RvObjMan& man, Predefined slot)
      : man_(man), object_(*man.FindSchema(man.predefined(slot))) {}

  void Set(Predefined property, BootstrapValue::Null) { Set(property, RvValue::Null()); }
  void Set(Predefined property, bool value) { Set(property, RvValue::Boolean(value)); }
  void Set(Predefined property, int32_t value) { Set(property, RvValue::Integer(value)); }
  void Set(Predefined property, std::string_view value) { Set(property, RvValue::String(value)); }
  void Set(Predefined property, const BootstrapValue::Pair& value) {
    Set(property, RvValue::IntegerList(value));
  }
  void Set(Predefined property, const BootstrapValue::Links& links) {
    RvOidArray successors;
    for (const Predefined slot : links) successors.Append(man_.predefined(slot));
    object_.relationships().Take({man_.predefined(property), std::move(successors)});
  }

 private:
  void Set(Predefined property, RvValue value) {
    object_.attributes().FindOrAddEntry(man_.predefined(property)).value = std::move(value);
  }

  RvObjMan& man_;
  RvUserObject& object_;
};

void fill_predefined_values(RvObjMan& man) {
  for (const auto& [name, kind, slot] : RvPredefinedObjectTable) {
    Filler filler(man, slot);
    if (!name.empty()) filler.Set(Predefined::kName, name);
    if (kind == RvObjectKind::kAttribute || kind == RvObjectKind::kRelationship) {
      filler.Set(Predefined::kSharable, true);
    }
  }
  for (const BootstrapObject& object : RvMetaSchemaBootstrapTable()) {
    Filler filler(man, object.slot);
    for (const BootstrapValue& row : object.values) {
      std::visit([&](const auto& value) { filler.Set(row.property, value); }, row.value);
    }
  }
}

sts_status make_predefined_entry_points(RvObjMan& man) {
  const oid_t name_attribute = man.predefined(Predefined::kName);
  RV_TRY(man.Request(rvs_att_eps_struct_make_ctx, man.tid(), name_attribute,
                     /*replication_word=*/0, /*classes=*/Ids(), RV_ASCII, EntryKind::kValue,
                     /*unique=*/false, /*case_sensitive=*/false, man.lock_wait(),
                     &man.failure().invalid_object));
  for (const auto& [name, kind, slot] : RvPredefinedObjectTable) {
    if (name.empty()) continue;
    man.pending_entry_points().AddEntry(name_attribute,
                                        ep_normalise_key(name, /*case_sensitive=*/false),
                                        man.predefined(meta_class_of(kind)), man.predefined(slot));
  }
  return sts::SUCCESS;
}

// A replica gets its meta-schema from its master.
sts_status refuse_replica(RvObjMan& man) {
  std::array<char, kReplicaNameSize> room;
  OutBuffer<char> partner(room);
  uint32_t state = 0;
  uint32_t open_transactions = 0;
  uint32_t no_retry = 0;
  const sts_status status =
      man.RawRequest(rvs_mob_replicate_info_ctx, partner, &state, &open_transactions, &no_retry);
  const bool server_cannot_replicate = status == sts::rpc::NOSUCHFUNC;
  if (!server_cannot_replicate) RV_TRY(man.MapServerStatus(status));
  if ((state & kReplicationIsReplica) == 0) return sts::SUCCESS;
  return man.Fail(sts::DBNOTINIT, man.database(), man.host());
}

}  // namespace

void RvObjMan::ObjMakeHandle(const PredefinedObject& row) {
  const oid_t oid = predefined(row.slot);
  RvUserObject& object = Register(MakeDescriptor(row.kind, oid), row.kind);
  if (row.kind == RvObjectKind::kClass) {
    static_cast<RvClass&>(object).set_kind(static_cast<RvObjectKind>(row.slot));
  }
  // The table begins with the class of all classes.
  RvClass& cls = *FindClass(predefined(meta_class_of(row.kind)));
  object.set_class(cls);
  object.set(ObjectFlag::kCreated);
  object.load_state_ = LoadState::kFull;
  cls.RecordCreatedInstances(*this, {&oid, 1});
}

sts_status RvAppli::StorePredefinedObjects() {
  RV_TRY(refuse_replica(*this));
  RV_TRY(StartServerTransaction(/*priority=*/0));

  std::array<oid_t, kOosReservedIds> reserved;
  OutBuffer<oid_t> ids(reserved);
  const sts_status status = RawRequest(rvs_oos_init_ctx, tid(), ids);
  const bool another_client_was_first = status == sts::rvs::KEYEXISTS;
  if (another_client_was_first) return sts::SUCCESS;
  RV_TRY(MapServerStatus(status));
  std::copy_n(reserved.begin(), kNumPredefined, predefined_ids_.begin());

  for (const PredefinedObject& row : RvPredefinedObjectTable) ObjMakeHandle(row);
  fill_predefined_values(*this);
  RV_TRY(make_predefined_entry_points(*this));

  // The checks are made of the very objects that are being stored.
  const ScopedValue<bool> unchecked(skips_checks_, true);
  ltime commit_time = 0;
  return Commit(/*schema_changed=*/true, commit_time);
}

sts_status RvAppli::CreateMetaSchema(const RvLogin& login) {
  RV_TRY(OpenConnection(login, transport_.message_size(), /*needs_update=*/true));
  const sts_status status = StorePredefinedObjects();
  // This also aborts a transaction that is still open.
  const auto keep_message = KeepErrorRecord();
  Disconnect();
  return status;
}

}  // namespace rv
