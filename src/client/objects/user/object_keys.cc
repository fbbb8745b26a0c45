// Keeping an object's index entries in step with its values.
#include "client/objects/cache/object_manager.h"
#include "client/objects/indexes/index.h"
#include "client/objects/schema/class.h"
#include "client/objects/user/user_object.h"

namespace rv {
namespace {

// Calls `action` for each of the indexes that the client has to maintain.
template <class Action>
sts_status for_each_maintained(RvObjMan& man, Ids indexes, Action action) {
  for (const oid_t id : indexes) {
    const RvUserObject* cached = man.FindSchema(id);
    if (cached && (cached->is_created() || cached->is_deleted())) continue;
    RvIndex* index = nullptr;
    RV_TRY(man.GetSchemaObject(id, index));
    RV_TRY(action(*index));
  }
  return sts::SUCCESS;
}

// Moves the object's entries in `index` from its pending keys to `keys`.
void replace_entries(RvObjMan& man, RvIndex& index, RvObject& object, RvIndexKeyList keys) {
  RvIndexKeyList& pending = object.key_changes().index_keys[index.oid()];
  if (pending == keys) return;
  man.pending().indexes.insert(index.oid());
  index.RemoveEntries(pending, object);
  index.AddEntries(keys, object);
  pending = std::move(keys);
}

}  // namespace

sts_status RvObject::ComputeIndexKeys(RvObjMan& man, Ids indexes) {
  return for_each_maintained(man, indexes, [&](RvIndex& index) -> sts_status {
    if (key_changes().index_keys.contains(index.oid())) return sts::SUCCESS;
    RvIndexKeyList keys;
    RV_TRY(index.MakeKeys(man, *this, keys));
    key_changes().index_keys[index.oid()] = std::move(keys);
    return sts::SUCCESS;
  });
}

sts_status RvObject::ComputeClassIndexKeys(RvObjMan& man) {
  return ComputeIndexKeys(man, object_class().all_indexes());
}

sts_status RvObject::EnterNewObjectKeys(RvObjMan& man, Ids indexes) {
  return for_each_maintained(man, indexes, [&](RvIndex& index) -> sts_status {
    RvIndexKeyList keys;
    RV_TRY(index.CopyDefaultKeys(man, keys));
    replace_entries(man, index, *this, std::move(keys));
    return sts::SUCCESS;
  });
}

sts_status RvObject::UpdateIndexKeys(RvObjMan& man, Ids indexes) {
  RV_TRY(for_each_maintained(man, indexes, [&](RvIndex& index) -> sts_status {
    RvIndexKeyList keys;
    RV_TRY(index.MakeKeys(man, *this, keys));
    replace_entries(man, index, *this, std::move(keys));
    return sts::SUCCESS;
  }));
  if (!man.skips_checks()) return sts::SUCCESS;

  // The commit will check nothing, so the values that have just made keys are checked now.
  return for_each_maintained(man, indexes, [&](RvIndex& index) {
    const bool has_keys = !key_changes().index_keys[index.oid()].empty();
    return has_keys ? index.CheckCriteriaValues(man, *this) : sts::SUCCESS;
  });
}

sts_status RvObject::RemoveIndexKeys(RvObjMan& man, Ids indexes) {
  return for_each_maintained(man, indexes, [&](RvIndex& index) {
    replace_entries(man, index, *this, {});
    return sts::SUCCESS;
  });
}

}  // namespace rv
