// The members of RvClass that deal with its instances and its storage on the server.

#include <array>
#include <memory>

#include "client/objects/indexes/ep_dict.h"
#include "client/objects/indexes/index.h"
#include "client/objects/schema/attribute.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/meta_values.h"
#include "client/objects/schema/namespace.h"
#include "client/objects/schema/relationship.h"
#include "client/objects/session/user_appli.h"
#include "client/objects/streams/class_stream.h"
#include "rpc/calls/oos.h"
#include "rpc/calls/sql_plans.h"

namespace rv {

std::unique_ptr<RvUserObject> MakeDescriptor(RvObjectKind kind, oid_t oid) {
  switch (kind) {
    case RvObjectKind::kClass:
      return std::make_unique<RvClass>(oid);
    case RvObjectKind::kAttribute:
      return std::make_unique<RvAT>(oid);
    case RvObjectKind::kRelationship:
      return std::make_unique<RvRS>(oid);
    case RvObjectKind::kIndex:
      return std::make_unique<RvIndex>(oid);
    case RvObjectKind::kEntryPointDictionary:
      return std::make_unique<RvEPDict>(oid);
    case RvObjectKind::kNamespace:
      return std::make_unique<RvNamespace>(oid);
    default:
      return std::make_unique<RvObjectClass>(oid);
  }
}

RvUserObject& RvClass::MakeInstanceHandle(RvObjMan& man, oid_t oid) {
  // Classify comes first because kind_ decides which handle is made: user instances come from the
  // object manager, descriptors from MakeDescriptor, registered under their kind. Either way the
  // handle is tied to this class before the caller gets it.
  Classify(man);
  RvUserObject& object = kind_ == RvObjectKind::kUserClass
                             ? man.MakeUserInstance(oid)
                             : man.Register(MakeDescriptor(kind_, oid), kind_);
  object.set_class(*this);
  return object;
}

sts_status RvClass::IsInstanceOf(RvObjMan& man, oid_t object_id, bool& is_instance) const {
  is_instance = false;
  RvUserObject* object = nullptr;
  RV_TRY(man.GetObjectHandle(object_id, object));
  is_instance = object->object_class().IsKindOf(oid());
  return sts::SUCCESS;
}

sts_status RvClass::HasOwnInstances(RvObjMan& man, bool& has_instances, bool stored_only) {
  has_instances = false;
  // For a class that is_created() or is_deleted() the answer is no at once, and no stream is
  // opened.
  if (is_created() || is_deleted()) return sts::SUCCESS;
  const auto unlocked = man.WithoutUpdateLocks();
  RvClassStream instances(man, /*fetch_size=*/1);
  RV_TRY(instances.Open(*this, /*own_only=*/true));
  oid_t first = 0;
  sts_status status = instances.NextObject(first);
  // The transaction's own instances come first.
  while (stored_only && succeeded(status) && extent_changes_.created.Contains(first)) {
    // With 7 and 8 in created and a stream of 7, 8, 3, the loop stops at 3 and the answer is yes;
    // if the stream ends after 8, status is ENDOFSTREAM and the answer is no.
    status = instances.NextObject(first);
  }
  // The stream is closed even after a failed read, and the error of that read outranks the result
  // of closing. ENDOFSTREAM is an ordinary no, so there the result of closing is returned.
  const sts_status closed = instances.Close();
  has_instances = succeeded(status);
  return has_instances || status == sts::ENDOFSTREAM ? closed : status;
}

sts_status RvClass::HasInstances(RvObjMan& man, bool& has_instances, bool stored_only) {
  RvOidArray classes;
  RV_TRY(GetSubclassesAndSelf(man, classes));
  for (const oid_t oid : classes) {
    // Each call resets has_instances, so the loop must stop at the first yes, or a later subclass
    // without instances would wipe it out. FindClass is used unchecked: every listed class needs a
    // handle by now.
    RV_TRY(man.FindClass(oid)->HasOwnInstances(man, has_instances, stored_only));
    if (has_instances) break;
  }
  return sts::SUCCESS;
}

sts_status RvClass::CheckIndexes(RvObjMan& man) const {
  for (const oid_t oid : indexes_) {
    RvIndex* index = nullptr;
    RV_TRY(man.GetSchemaObject(oid, index));
  }
  return sts::SUCCESS;
}

sts_status RvClass::CreateInstances(RvObjMan& man, std::span<oid_t> oids) {
  // Loading the indexes and the keyed attributes and getting the ids all come before the first
  // handle is made, so a failure up to that point has no new objects to undo.
  RV_TRY(CheckIndexes(man));
  // A new object holds no values yet: it is keyed by the defaults.
  std::vector<RvAT*> keyed;
  for (const oid_t id : all_attributes()) {
    RvAT* attribute = nullptr;
    RV_TRY(man.GetSchemaObject(id, attribute));
    if (attribute->HasEntryPoints(man)) keyed.push_back(attribute);
  }
  RV_TRY(man.appli().NewObjectIds(oids));
  for (size_t made = 0; made < oids.size(); ++made) {
    const sts_status status = CreateInstance(man, oids[made], keyed);
    if (succeeded(status)) continue;
    // If the third of five fails, made is 2 and the first three are undone. The failing one is
    // included since it may have entered some keys already; its handle exists, because
    // CreateInstance makes it before any step that can fail. Entries are removed while the handle
    // is still there, and the caller gets the error that stopped the creation.
    for (const oid_t oid : oids.first(made + 1)) {
      RvUserObject& object = *man.FindAny(oid);
      RemoveIndexEntriesOf(man, object);
      for (RvAT* attribute : keyed) attribute->UnbindOldKeys(man, object);
      man.Drop(oid);
    }
    return status;
  }
  RecordCreatedInstances(man, oids);
  return sts::SUCCESS;
}

sts_status RvClass::CreateInstance(RvObjMan& man, oid_t oid, std::span<RvAT* const> keyed) {
  RvUserObject& object = MakeInstanceHandle(man, oid);
  RV_TRY(object.MarkNew(man, *this));
  object.attributes() = RvAttributeTable(all_attributes(), object.attributes().memory());
  object.relationships() =
      RvRelationshipTable(all_relationships(), object.relationships().memory());
  for (RvAT* attribute : keyed) RV_TRY(attribute->EnterDefaultKeys(man, object));
  return indexes_.empty() ? sts::SUCCESS : object.EnterNewObjectKeys(man, indexes_);
}

// An attribute or an index that another client gives to a superclass changes only that class, yet
// it decides what the instances of this one must hold and where they are entered.
void RvClass::RecordLineage(RvObjMan& man) {
  man.RecordSchemaObject(*this);
  for (const oid_t oid : superclasses_) {
    // RvObject can have neither, and it changes with every new class.
    if (oid != man.predefined(Predefined::kObject)) man.RecordSchemaObject(*man.FindClass(oid));
  }
}

void RvClass::RecordCreatedInstances(RvObjMan& man, Ids oids) {
  // The lineage is recorded with the first change only; while extent_changes_ is not empty, that
  // has been done already.
  if (extent_changes_.empty()) RecordLineage(man);
  for (const oid_t oid : oids) extent_changes_.created.Append(oid);
  if (!extent_changes_.empty()) man.pending().extents.insert(oid());
}

void RvClass::RecordDeletedInstances(RvObjMan& man, Ids oids) {
  if (extent_changes_.empty()) RecordLineage(man);
  for (const oid_t oid : oids) {
    const RvUserObject* object = man.FindAny(oid);
    const bool is_stored = object == nullptr || !object->is_created();
    // Three cases: an id made here and not stored yet vanishes without trace; one made here but
    // stored already moves from created to stillborn; an older one goes to deleted. An object
    // without a handle counts as stored.
    if (!extent_changes_.created.Remove(oid)) {
      if (is_stored) extent_changes_.deleted.Append(oid);
    } else if (is_stored) {
      --extent_changes_.written;
      extent_changes_.stillborn.Append(oid);
    }
  }
  if (extent_changes_.empty()) {
    // Creating 7 and deleting it before it is stored leaves nothing to write, so the class is
    // taken out of the pending extents again.
    man.pending().extents.erase(oid());
  } else {
    man.pending().extents.insert(oid());
  }
}

sts_status RvClass::RemoveIndexEntriesOf(RvObjMan& man, RvObject& object) const {
  return indexes_.empty() ? sts::SUCCESS : object.RemoveIndexKeys(man, indexes_);
}

sts_status RvClass::WriteExtentChanges(RvObjMan& man) const {
  if (extent_changes_.empty()) return sts::SUCCESS;
  const auto put_item = [&](WriteOp operation, Ids oids) {
    if (oids.empty()) return;
    man.PutOp(operation);
    man.PutIdList(oids);
  };
  man.PutU32Whole(oid());
  put_item(WriteOp::kInsert, extent_changes_.created.ids());
  // Stillborn ids are inserted and then removed, in that order, so that they do not end up in the
  // extent.
  put_item(WriteOp::kInsert, extent_changes_.stillborn);
  put_item(WriteOp::kRemove, extent_changes_.stillborn);
  put_item(WriteOp::kRemove, extent_changes_.deleted.ids());
  return man.PutOp(WriteOp::kEnd);
}

void RvClass::QueueDeletedSchemaObjects(RvObjMan& man) const {
  for (const Ids deleted : {extent_changes_.deleted.ids(), Ids(extent_changes_.stillborn)}) {
    for (const oid_t oid : deleted) {
      if (man.FindSchema(oid) != nullptr) man.pending().deleted_schema.push_back(oid);
    }
  }
}

sts_status RvClass::OnCommitCreated(RvObjMan& man) {
  return man.Request(rvs_mob_class_struct_make_ctx, man.tid(), oid(), man.lock_wait());
}

sts_status RvClass::OnCommitDeleted(RvObjMan& man) {
  // RawRequest keeps the server's own code, which the test for NOSUCHCLASS needs. Any other
  // status, or that one for a class without kWritten, is mapped as usual.
  const sts_status status =
      man.RawRequest(rvs_mob_class_struct_unmake_ctx, man.tid(), oid(), man.lock_wait());
  // A commit that failed halfway may have stored a new class but not made its extent.
  const bool is_new = has(ObjectFlag::kWritten);
  return is_new && status == sts::rvs::NOSUCHCLASS ? sts::SUCCESS : man.MapServerStatus(status);
}

sts_status DropDependentPlans(RvObjMan& man, oid_t schema_object) {
  // All are read first, so that no write disturbs the server's place in the list.
  constexpr size_t kBatchSize = 10;
  RvOidArray methods;
  // The cursor carries the place in the list from call to call, and the loop ends when its list
  // becomes 0. With ten ids to a batch, 23 methods need at least three calls.
  DependsCursor cursor;
  do {
    std::array<oid_t, kBatchSize> room;
    OutBuffer<oid_t> batch(room);
    const sts_status status = man.RawRequest(rvs_mob_get_depends_ctx, man.tid(), man.version_time(),
                                             schema_object, batch, &cursor, man.lock_wait());
    RV_TRY(man.MapServerStatus(status));
    methods.Append(batch.filled());
  } while (cursor.list != 0);

  for (const oid_t method : methods) {
    const sts_status status =
        man.RawRequest(rvs_mob_write_sqlplan_ctx, man.tid(), method, kMethodsDictionary,
                       /*store=*/false, Bytes(), /*total_length=*/0u, man.lock_wait());
    const bool had_no_plan = status == sts::rvs::KEYNOTFOUND;
    if (!had_no_plan) RV_TRY(man.MapServerStatus(status));
  }
  return sts::SUCCESS;
}

}  // namespace rv
