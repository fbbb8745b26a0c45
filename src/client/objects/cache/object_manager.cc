/*
 * Keeps the cached objects in two tables, one for instances of user classes and one for schema
 * objects, and lists by id what the transaction has changed. A flag on the object goes with its
 * entry in a list, so that repeated changes list it once. Clearing therefore starts with the
 * lists, while the objects whose flags and changes must be reset can still be found, and empties
 * the tables after that.
 */
#include "client/objects/cache/object_manager.h"

#include <algorithm>
#include <cassert>

#include "client/objects/indexes/pending_entry_points.h"
#include "client/objects/schema/catalog.h"
#include "client/objects/schema/class.h"
#include "client/objects/user/user_object.h"

namespace rv {
namespace {

template <class Table>
RvUserObject* find_in(const Table& table, oid_t oid) {
  const auto found = table.find(oid);
  return found == table.end() ? nullptr : found->second.get();
}

}  // namespace

RvObjMan::RvObjMan() : pending_entry_points_(std::make_unique<RvPendingEntryPoints>()) {
  for (auto& catalog : name_catalogs_) catalog = std::make_unique<RvNameCatalog>();
}

// Defined here because the header only declares the catalog and entry-point types, which
// unique_ptr must see whole to destroy.
RvObjMan::~RvObjMan() = default;

void RvObjMan::SetDataAccessMode(RvDataAccessMode mode) {
  skips_checks_ = mode == DATA_MODIFICATION_NOCHECK;
  // Any other mode turns the checks on again.
  data_access_mode_ = skips_checks_ ? DATA_MODIFICATION : mode;
}

RvNameCatalog& RvObjMan::name_catalog(RvObjectKind kind) {
  return *name_catalogs_.at(static_cast<size_t>(kind));
}

RvUserObject* RvObjMan::FindSchema(oid_t oid) const { return find_in(schema_objects_, oid); }

// Searches only the table that the kind belongs to. An id cached under another kind gives null,
// which is what the cast in FindClass rests on.
RvUserObject* RvObjMan::FindByKind(oid_t oid, RvObjectKind kind) const {
  RvUserObject* object =
      kind == RvObjectKind::kUserClass ? user_objects_.find(oid) : find_in(schema_objects_, oid);
  return object && object->cache_kind() == kind ? object : nullptr;
}

RvClass* RvObjMan::FindClass(oid_t oid) const {
  return static_cast<RvClass*>(FindByKind(oid, RvObjectKind::kClass));
}

// On OBJECTDELETED, `object` still points to the deleted object.
sts_status RvObjMan::FindLive(oid_t oid, RvUserObject*& object) {
  object = FindAny(oid);
  return object && object->is_deleted() ? Fail(sts::OBJECTDELETED, oid_text(oid)) : sts::SUCCESS;
}

std::vector<RvClass*> RvObjMan::CachedClasses() const {
  std::vector<RvClass*> classes;
  for (const auto& [oid, object] : schema_objects_) {
    if (object->IsClass()) classes.push_back(static_cast<RvClass*>(object.get()));
  }
  return classes;
}

RvUserObject& RvObjMan::Register(std::unique_ptr<RvUserObject> object, RvObjectKind kind) {
  assert(kind != RvObjectKind::kUserClass);
  const oid_t oid = object->oid();
  object->cache_kind_ = kind;
  // The position is the slot: an id found third in the array gets slot 2.
  if (const auto slot = std::ranges::find(predefined_ids_, oid); slot != predefined_ids_.end()) {
    object->predefined_slot_ = static_cast<Predefined>(slot - predefined_ids_.begin());
    object->set(ObjectFlag::kPredefined);
  }
  // Only a transaction in data-definition mode may change the schema.
  if (!in_definition_mode() || tid() == 0) object->Freeze();
  // The id was read beforehand because this moves the object away. If the id is taken, the entry
  // already there stays.
  const auto [entry, is_new] = schema_objects_.emplace(oid, std::move(object));
  // Only the server's ids get here, so this is its fault and not an assertion.
  if (!is_new) sts_raise(sts::INTERNALERROR, "Object registered twice in the cache");
  return *entry->second;
}

RvUserObject& RvObjMan::MakeUserInstance(oid_t oid) {
  // The table's emplace does not look for the id itself; a duplicate would take a second slot.
  if (user_objects_.find(oid))
    sts_raise(sts::INTERNALERROR, "Object registered twice in the cache");
  RvUserObject& object = user_objects_.emplace(oid);
  object.cache_kind_ = RvObjectKind::kUserClass;
  return object;
}

void RvObjMan::Drop(oid_t oid) {
  // Outside data-definition mode the id of a schema object falls through to the user table, which
  // does not hold it, so nothing happens.
  if (in_definition_mode() && schema_objects_.erase(oid) != 0) return;
  user_objects_.erase(oid);
}

void RvObjMan::RecordSchemaObject(RvBasicObject& object) {
  if (object.has(ObjectFlag::kRecorded) || in_definition_mode() || tid() == 0) return;
  recorded_schema_objects_.push_back(object.oid());
  object.set(ObjectFlag::kRecorded);
}

void RvObjMan::ListForCheck(RvBasicObject& object) {
  if (object.has(ObjectFlag::kUnchecked)) return;
  pending_.unchecked.push_back(object.oid());
  object.set(ObjectFlag::kUnchecked);
}

void RvObjMan::MarkChanged(RvBasicObject& object) {
  // A new object is checked and sent whole, from its class's list of created instances.
  if (object.is_created()) return;
  // Comes before the test of kModified, so that an object still waiting to be sent is listed again
  // once its kUnchecked flag is gone.
  ListForCheck(object);
  if (object.has(ObjectFlag::kModified)) return;
  pending_.modified.push_back(object.oid());
  object.set(ObjectFlag::kModified);
}

void RvObjMan::MarkAttributesChanged(RvBasicObject& object) {
  MarkChanged(object);
  // Set for a created object too, although MarkChanged returns early for it.
  object.set(ObjectFlag::kAttributesChanged);
}

void RvObjMan::MarkRelationshipsChanged(RvBasicObject& object) {
  MarkChanged(object);
  object.set(ObjectFlag::kRelationshipsChanged);
}

void RvObjMan::MarkStored(RvBasicObject& object) {
  object.SettleRelationships();
  // From here on a change to the object is listed as a modification, no longer left to the sending
  // of created instances.
  object.clear(ObjectFlag::kCreated);
  object.set(ObjectFlag::kWritten);
}

void RvObjMan::ForgetFlushedObjects() {
  user_objects_.erase_if([&](const RvUserObject& object) {
    // These still have something to send that only the cached object holds.
    if (object.is_created() || object.has(ObjectFlag::kModified)) return false;
    if (object.has(ObjectFlag::kUnchecked) && !object.is_deleted()) {
      pending_.forgotten.insert(object.oid());
    }
    return true;
  });
  // Must follow the erasure. An unchecked object that was dropped leaves this list; its id lives
  // on in `forgotten` unless the object was deleted.
  std::erase_if(pending_.unchecked, [&](oid_t oid) { return !FindAny(oid); });
  pending_.has_sent_changes = true;
}

void RvObjMan::ClearPendingWork() {
  // An id may have outlived its cached object, so each is looked up again.
  for (const oid_t oid : pending_.extents) {
    if (RvClass* changed = FindClass(oid)) changed->extent_changes() = {};
  }
  for (const oid_t oid : pending_.indexes) {
    if (RvUserObject* index = FindSchema(oid)) index->OnTransactionEnd();
  }
  for (const oid_t oid : recorded_schema_objects_) {
    if (RvUserObject* object = FindSchema(oid)) object->clear(ObjectFlag::kRecorded);
  }
  recorded_schema_objects_.clear();
  pending_entry_points_->FreeEPChanges();
  // Comes last, since the loops above read these lists.
  pending_ = {};
}

void RvObjMan::ClearTransactionState() {
  // The cached schema may hold changes of this transaction, so it goes as well.
  if (in_definition_mode()) return ClearAll();
  ClearPendingWork();
  user_objects_.clear();
}

void RvObjMan::ClearAll() {
  ClearPendingWork();
  user_objects_.clear();
  // A new table also lets go of the buckets, which clear() may keep.
  schema_objects_ = ObjectTable();
  for (auto& catalog : name_catalogs_) catalog->Clear();
}

}  // namespace rv
