/*
 * Keeps the net entry-point changes of a transaction, nested by attribute, key and class, and
 * writes them to the server in one stream. AddEntry and RemoveEntry both go through Record, which
 * cancels opposite changes, and CollectChanges reads the result for lookups. SendEPChanges first
 * checks unique keys locally and then writes in the order of the maps. That order matters after a
 * failure: what sorts before the failing key counts as taken and is forgotten, while the failing
 * key and those after it stay pending.
 */
#include "client/objects/indexes/pending_entry_points.h"

#include <ranges>

#include "client/objects/cache/object_manager.h"
#include "client/objects/schema/attribute.h"

namespace rv {
namespace {

void Append(std::vector<oid_t>& to, const RvIndexedOids& oids) {
  to.insert(to.end(), oids.ids().begin(), oids.ids().end());
}

// The second of the objects added under a key; 0 when there are fewer.
oid_t SecondAdded(const RvEP& changes) {
  // Counts across classes, because a unique key may have one object in the whole dictionary. If
  // class 10 adds object 5 and class 20 adds object 8, the answer is 8.
  size_t seen = 0;
  for (const auto& [class_id, record] : changes) {
    for (const oid_t oid : record.added.ids()) {
      if (++seen == 2) return oid;
    }
  }
  return 0;
}

void PutClassItem(RvObjMan& man, WriteOp op, oid_t class_id, const RvIndexedOids& oids) {
  // A side without objects writes no item at all, not an item with an empty list.
  if (oids.empty()) return;
  man.PutOp(op);
  man.PutU32Whole(class_id);
  man.PutIdList(oids.ids());
}

// The server applies the items in order, so a unique key has to be free before it is taken.
sts_status PutKey(RvObjMan& man, std::string_view key, const RvEP& changes) {
  man.PutShortString(key);
  // Two passes are needed: in a single pass, a class with a low id could insert under the key
  // before a class with a higher id has given it up.
  for (const auto& [class_id, record] : changes) {
    PutClassItem(man, WriteOp::kRemove, class_id, record.removed);
  }
  for (const auto& [class_id, record] : changes) {
    PutClassItem(man, WriteOp::kInsert, class_id, record.added);
  }
  return man.PutOp(WriteOp::kEnd);
}

// The attributes that have changes are cached: they made the keys.
RvAT* FindAttribute(RvObjMan& man, oid_t attribute) {
  return static_cast<RvAT*>(man.FindByKind(attribute, RvAT::kKind));
}

bool HasUniqueKeys(RvObjMan& man, oid_t attribute) {
  // An attribute that is not in the cache counts as not unique.
  const RvAT* descriptor = FindAttribute(man, attribute);
  return descriptor && descriptor->has_unique_keys();
}

sts_status ReportFailure(RvObjMan& man, sts_status status) {
  // Other statuses, success included, pass through unchanged. Only these two are turned into
  // errors that name the attribute, or its id when it is not cached.
  if (status != sts::rvs::KEYEXISTS && status != sts::rvs::EPNOTFOUND) return status;
  const RvFailureDetail& failure = man.failure();
  const RvAT* attribute = FindAttribute(man, failure.record);
  const std::string name = attribute ? attribute->Describe(man) : oid_text(failure.record);
  return status == sts::rvs::KEYEXISTS ? man.Fail(sts::EPKEYEXISTS, name)
                                       : man.Fail(sts::EPKEYNOTFOUND, failure.text, name);
}

}  // namespace

void RvPendingEntryPoints::AddEntry(oid_t attribute, std::string_view key, oid_t class_id,
                                    oid_t oid) {
  Record(attribute, key, class_id, oid, &RvHandlesUpdatesVal::added, &RvHandlesUpdatesVal::removed);
}

void RvPendingEntryPoints::RemoveEntry(oid_t attribute, std::string_view key, oid_t class_id,
                                       oid_t oid) {
  Record(attribute, key, class_id, oid, &RvHandlesUpdatesVal::removed, &RvHandlesUpdatesVal::added);
}

void RvPendingEntryPoints::Record(oid_t attribute, std::string_view key, oid_t class_id, oid_t oid,
                                  Side side, Side opposite) {
  RvAtEPsTab& keys = attributes_[attribute];
  // The map compares with string_view directly, so a key that is already present is found without
  // building a string, and the same position serves as the hint for a new one.
  auto entry = keys.lower_bound(key);
  if (entry == keys.end() || entry->first != key) entry = keys.emplace_hint(entry, key, RvEP());
  RvHandlesUpdatesVal& record = entry->second[class_id];

  // An opposite change is withdrawn instead of recording a new one. If object 7 was removed from
  // the key and is now added again, it leaves `removed` and does not enter `added`. Repeating the
  // same change records it once.
  if (!(record.*opposite).Remove(oid) && !(record.*side).Contains(oid)) (record.*side).Append(oid);

  // Cleans up from the inside out, so that empty() is true as soon as all changes have cancelled
  // out. Each erase ends the use of the level it removes.
  if (record.added.empty() && record.removed.empty()) entry->second.erase(class_id);
  if (entry->second.empty()) keys.erase(entry);
  if (keys.empty()) attributes_.erase(attribute);
}

RvEPChanges RvPendingEntryPoints::CollectChanges(oid_t attribute, std::string_view key,
                                                 std::span<const oid_t> classes) const {
  RvEPChanges changes;
  const auto keys = attributes_.find(attribute);
  if (keys == attributes_.end()) return changes;
  const auto entry = keys->second.find(key);
  if (entry == keys->second.end()) return changes;

  const auto collect = [&](const RvHandlesUpdatesVal& record) {
    Append(changes.added, record.added);
    Append(changes.removed, record.removed);
  };
  const RvEP& records = entry->second;
  if (classes.empty()) {
    for (const auto& [class_id, record] : records) collect(record);
  }
  // Classes are visited from last to first, which sets the order of the result. An id listed twice
  // would be collected twice. With an empty list this loop does nothing, as the one above has
  // taken all records.
  for (const oid_t class_id : classes | std::views::reverse) {
    if (const auto record = records.find(class_id); record != records.end()) {
      collect(record->second);
    }
  }
  return changes;
}

sts_status RvPendingEntryPoints::SendEPChanges(RvObjMan& man) {
  if (empty()) return sts::SUCCESS;
  // Cleared first because the failure detail is read below to decide what to forget; one left by
  // an earlier request would name the wrong key.
  man.failure() = {};
  RV_TRY(ReportFailure(man, CheckUniqueKeys(man)));

  const sts_status status = Write(man);
  if (failed(status)) {
    ForgetBefore(man.failure().record, man.failure().text);
    return ReportFailure(man, status);
  }
  FreeEPChanges();
  return sts::SUCCESS;
}

// Runs before anything is sent, so that a refusal leaves every change pending.
sts_status RvPendingEntryPoints::CheckUniqueKeys(RvObjMan& man) const {
  for (const auto& [attribute, keys] : attributes_) {
    if (!HasUniqueKeys(man, attribute)) continue;
    for (const auto& [key, changes] : keys) {
      if (const oid_t second = SecondAdded(changes)) {
        // Filled in as for a refusal by the server, so ReportFailure can treat both alike.
        man.failure() = {.invalid_object = second, .record = attribute, .text = key};
        return sts::rvs::KEYEXISTS;
      }
    }
  }
  return sts::SUCCESS;
}

sts_status RvPendingEntryPoints::Write(RvObjMan& man) const {
  RV_TRY(man.PutStart(RecordKind::kEntryPoint));
  for (const auto& [attribute, keys] : attributes_) {
    man.PutU32Whole(attribute);
    man.PutU8(HasUniqueKeys(man, attribute));
    for (const auto& [key, changes] : keys) {
      // A failed put stops the stream early, and the status comes from PutEnd, not from the put.
      if (failed(PutKey(man, key, changes))) return man.PutEnd();
    }
    man.PutOp(WriteOp::kEnd);
  }
  return man.PutEnd();
}

void RvPendingEntryPoints::ForgetBefore(oid_t attribute, std::string_view key) {
  const auto failing = attributes_.find(attribute);
  // Without a known failing attribute there is no telling what was taken, so everything stays
  // pending.
  if (failing == attributes_.end()) return;
  attributes_.erase(attributes_.begin(), failing);
  RvAtEPsTab& keys = failing->second;
  // Keys before the failing one go, the failing one stays. If the key is not found, all keys of
  // this attribute are kept.
  if (const auto first_kept = keys.find(key); first_kept != keys.end()) {
    keys.erase(keys.begin(), first_kept);
  }
}

}  // namespace rv
