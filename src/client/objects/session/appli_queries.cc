// The requests of RvAppli whose answers combine what the server knows with what the transaction has
// changed: entry points, locks, instance counts and the ids of new objects.

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "client/objects/indexes/entry_point_reader.h"
#include "client/objects/schema/class.h"
#include "client/objects/session/appli.h"
#include "client/objects/session/batches.h"
#include "rpc/calls/oos.h"

namespace rv {
namespace {

// Most keys have few objects, and room that is offered has to be cleared on both sides.
constexpr size_t kFirstEntryPointBatch = 256;

}  // namespace

// Merges two sources: ids that the transaction added under the key come first, then the server's
// ids without those that the transaction removed.
sts_status RvAppli::EntryPointLookup(std::string_view key, RvAT& attribute, RvClass* filter,
                                     size_t limit, std::vector<oid_t>& objects) {
  RvEntryPointReader reader;
  RV_TRY(reader.Open(*this, key, attribute, filter));
  RvEPChanges changes = reader.PendingChanges(*this);
  const std::unordered_set<oid_t> removed(changes.removed.begin(), changes.removed.end());
  objects = std::move(changes.added);

  std::vector<oid_t> buffer(kFirstEntryPointBatch);
  // Runs on at exactly `limit` objects, so that a caller can tell a full result from one with
  // more. With a limit of 10 it stops at 11 or above, and it reads nothing when the added objects
  // alone exceed the limit.
  while (objects.size() <= limit) {
    OutBuffer<oid_t> stored(buffer);
    RV_TRY(reader.Read(*this, stored));
    std::ranges::copy_if(stored.filled(), std::back_inserter(objects),
                         [&](oid_t oid) { return !removed.contains(oid); });
    if (reader.at_end()) break;
    // The first read offers room for 256 ids, later ones as many as a request allows. The
    // OutBuffer is made anew in each round because resizing can move the storage.
    buffer.resize(max_ids_per_request());
  }
  return sts::SUCCESS;
}

// Reads at most one id, since only the total that the reader reports in `stored` is of use.
sts_status RvAppli::EntryPointCount(std::string_view key, RvAT& attribute, RvClass* filter,
                                    uint32_t& count) {
  RvEntryPointReader reader;
  RV_TRY(reader.Open(*this, key, attribute, filter));
  oid_t first = 0;
  OutBuffer<oid_t> room(&first, 1);
  uint32_t stored = 0;
  RV_TRY(reader.Read(*this, room, &stored));
  const RvEPChanges changes = reader.PendingChanges(*this);
  // The min keeps the unsigned subtraction from wrapping. With 10 stored, 2 removed and 3 added
  // the count is 11; with 1 stored and 2 removed, `kept` is 0.
  const size_t kept = stored - std::min<size_t>(stored, changes.removed.size());
  count = static_cast<uint32_t>(kept + changes.added.size());
  return sts::SUCCESS;
}

sts_status RvAppli::LockObjectsFromEntryPoint(uint32_t mode, std::string_view key, RvAT& attribute,
                                              RvClass* filter) {
  std::vector<oid_t> objects;
  // The largest possible limit makes the lookup read on to the end of the key, so no object misses
  // its lock.
  RV_TRY(EntryPointLookup(key, attribute, filter, std::numeric_limits<size_t>::max(), objects));
  std::erase_if(objects, [&](oid_t oid) {
    const RvUserObject* object = FindAny(oid);
    // An object that is not in the cache cannot have been created here, so it stays in the list.
    return object && object->is_created();
  });
  return SendLocks(objects, std::vector(objects.size(), mode));
}

// `modes` runs parallel to `oids` and must be at least as long. Locks are sent only after the loop
// has accepted every object, so a refusal midway leaves none requested.
sts_status RvAppli::LockObjects(Ids oids, std::span<const uint32_t> modes) {
  std::vector<oid_t> stored;
  std::vector<uint32_t> stored_modes;
  for (size_t i = 0; i < oids.size(); ++i) {
    RvUserObject* object = nullptr;
    RV_TRY(FindLive(oids[i], object));
    if (object && object->is_frozen()) return Fail(sts::FROZENOBJECT, object->Describe(*this));
    if (object && object->is_created()) continue;
    stored.push_back(oids[i]);
    stored_modes.push_back(modes[i]);
  }
  return SendLocks(stored, stored_modes);
}

sts_status RvAppli::CountOwnInstances(RvClass& cls, bool estimate, uint32_t& count) {
  // Only an estimate may use the remembered count. An exact call computes it again and refreshes
  // it for later estimates.
  if (estimate && cls.own_instance_count) {
    count = *cls.own_instance_count;
    return sts::SUCCESS;
  }
  uint32_t stored = 0;
  // The server does not know a class that this transaction created, so its stored count stays 0.
  if (!cls.is_created()) {
    RV_TRY(Request(rvs_mob_class_instances_ctx, tid(), cls.oid(), version_time(), &stored, estimate,
                   lock_wait()));
  }
  const RvExtentChanges& changes = cls.extent_changes();
  const uint32_t with_created = stored + changes.created.count();
  // Capped so that the count cannot wrap below 0, as the server's figure may be an estimate. With
  // 100 stored, 5 created and 8 deleted it is 97; with 2, 1 and 4 it is 0.
  count = with_created - std::min(with_created, changes.deleted.count());
  cls.own_instance_count = count;
  return sts::SUCCESS;
}

sts_status RvAppli::CountInstances(RvClass& cls, bool estimate, uint32_t& count) {
  if (estimate && cls.total_instance_count) {
    count = *cls.total_instance_count;
    return sts::SUCCESS;
  }
  RvOidArray classes;
  RV_TRY(cls.GetSubclassesAndSelf(*this, classes));
  uint32_t total = 0;
  for (const oid_t class_id : classes) {
    RvClass* member = nullptr;
    RV_TRY(GetSchemaObject(class_id, member));
    uint32_t own = 0;
    // `estimate` is passed on, so an estimated total can mix remembered counts with fresh ones.
    RV_TRY(CountOwnInstances(*member, estimate, own));
    total += own;
  }
  // Set only after each class has been counted, so a failure leaves both the result and the
  // remembered total as they were.
  cls.total_instance_count = count = total;
  return sts::SUCCESS;
}

sts_status RvAppli::AllocateIds(MutableIds oids) {
  for (const MutableIds batch : batches(oids, usable_size() / sizeof(oid_t))) {
    OutBuffer<oid_t> room(batch);
    RV_TRY(Request(rvs_mob_allocate_ctx, tid(), room));
    // A short answer is an error, because the rest of the batch would hold no reserved ids.
    if (!room.full()) return Fail(sts::INTERNALERROR, "The server reserved too few object ids");
  }
  return sts::SUCCESS;
}

sts_status RvAppli::PreallocateObjects(uint32_t& count) {
  // `count` is both request and answer. With 30 ids at hand, asking for 100 reserves 70 more if a
  // message has room for 100, while asking for 10 reserves none and answers 30.
  const size_t wanted = std::min<size_t>(count, usable_size() / sizeof(oid_t));
  if (wanted > preallocated_.size()) {
    std::vector<oid_t> more(wanted - preallocated_.size());
    RV_TRY(AllocateIds(more));
    preallocated_.insert(preallocated_.end(), more.begin(), more.end());
  }
  count = NumPreallocatedObjects();
  return sts::SUCCESS;
}

sts_status RvAppli::NewObjectIds(MutableIds oids) {
  const auto at_hand = static_cast<ptrdiff_t>(std::min(oids.size(), preallocated_.size()));
  // The server is asked before the preallocated ids are taken, so a failure uses up none of them.
  // For 5 ids with 3 at hand, the last 2 places are filled here and the first 3 from the front of
  // the queue.
  RV_TRY(AllocateIds(oids.subspan(at_hand)));
  std::copy_n(preallocated_.begin(), at_hand, oids.begin());
  preallocated_.erase(preallocated_.begin(), preallocated_.begin() + at_hand);
  return sts::SUCCESS;
}

}  // namespace rv
