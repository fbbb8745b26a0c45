// RvIndex: the lookups.

#include <algorithm>

#include "client/objects/cache/object_manager.h"
#include "client/objects/indexes/class_lists.h"
#include "client/objects/indexes/index.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/meta_values.h"
#include "rpc/calls/oos.h"

namespace rv {

// A key to look up, with the transaction's own entries under it.
struct RvIndex::ExactKey {
  // This form goes to the server, while the transaction's own entries are searched with the key as
  // it was before padding.
  RvIndexKey padded;
  // Empty when no filter class was given, which means entries of every class count.
  RvOidArray classes;
  std::vector<RvIndexEntry> added;
  std::vector<RvIndexEntry> removed;
};

// An exact count always asks the server and also refreshes the kept estimate, so a later estimate
// costs no request. The number is the server's alone: entries in added_ and removed_ are not
// merged in here.
sts_status RvIndex::GetEntryCount(RvObjMan& man, bool estimate, uint32_t& count) {
  if (estimate && estimated_entries_) {
    count = *estimated_entries_;
    return sts::SUCCESS;
  }
  RV_TRY(man.Request(rvs_mob_index_entries_ctx, man.tid(), oid(), man.version_time(), &count,
                     estimate, man.lock_wait()));
  estimated_entries_ = count;
  return sts::SUCCESS;
}

sts_status RvIndex::GetIndexInfo(RvObjMan& man, std::vector<RvCriterion>& criteria) {
  if (!is_on_server()) return man.Fail(sts::INDEXINCREATION, GetName(man));
  RV_TRY(PrepareKeys(man));
  criteria = format_.criteria();
  return sts::SUCCESS;
}

sts_status RvIndex::GetFilterClasses(RvObjMan& man, RvClass* filter, bool this_class_only,
                                     RvOidArray& classes) {
  // An empty list with SUCCESS stands for "no restriction", so a filter class that lacks this
  // index has to fail instead of giving an empty list.
  classes.clear();
  if (!filter) return sts::SUCCESS;
  if (!filter->all_indexes().Contains(oid())) {
    return man.Fail(sts::NOSUCHCLASSINDEX, GetName(man), filter->GetName(man));
  }
  if (!this_class_only) return filter->GetSubclassesAndSelf(man, classes);
  classes = {filter->oid()};
  return sts::SUCCESS;
}

// Gives no key when the answer is known to be empty.
sts_status RvIndex::PrepareLookup(RvObjMan& man, RvKeyValues values, RvClass* filter,
                                  std::optional<ExactKey>& key) {
  const uint32_t criteria = links_of(man, *this, Predefined::kCriteria).count();
  if (values.size() != criteria) return man.Fail(sts::INVALCRITERIANB, values.size(), criteria);
  // The number of values is checked before this, so a wrong count is an error even for an index
  // that the server does not have yet.
  if (!is_on_server()) return sts::SUCCESS;

  RV_TRY(PrepareKeys(man));
  KeyOperators equal;
  equal.fill(KeyOperator::EQ);
  RvKeyBound bound;
  RV_TRY(format_.BuildKey(man, values, RvKeyBound::End::kLower, equal, bound));
  RvOidArray classes;
  // Runs before the test of bound.exact, so an unsuitable filter class is reported even when the
  // values can match nothing.
  RV_TRY(GetFilterClasses(man, filter, false, classes));
  if (!bound.exact) return sts::SUCCESS;

  // The same view serves as lower and upper bound, which narrows both collections to the entries
  // of this one key.
  key = {.padded = format_.Pad(bound.key),
         .classes = classes,
         .added = added_.Collect(bound.view(), bound.view(), classes),
         .removed = removed_.Collect(bound.view(), bound.view(), classes)};
  return sts::SUCCESS;
}

sts_status RvIndex::CountObjectsFromKey(RvObjMan& man, RvKeyValues values, RvClass* filter,
                                        uint32_t& count) {
  count = 0;
  std::optional<ExactKey> key;
  RV_TRY(PrepareLookup(man, values, filter, key));
  if (!key) return sts::SUCCESS;

  uint32_t stored = 0;
  // The raw status is kept because a key unknown to the server is no failure here: stored stays 0
  // and the transaction's own entries still count.
  const sts_status status =
      man.RawRequest(rvs_mob_index_enum_count_ctx, man.tid(), oid(), man.version_time(),
                     &key_descriptor(), text_bytes(key->padded), man.for_update(),
                     class_filter(key->classes), &stored, man.lock_wait());
  if (status != sts::rvs::IDXKEYNOTFOUND) RV_TRY(man.MapServerStatus(status));
  // Caps the subtraction at zero, as the unsigned difference would otherwise wrap. With 3 stored,
  // 1 removed and 2 added the count is 4; with 0 stored and 1 removed, kept is 0.
  const size_t kept = stored - std::min<size_t>(stored, key->removed.size());
  count = static_cast<uint32_t>(kept + key->added.size());
  return sts::SUCCESS;
}

sts_status RvIndex::GetObjectsFromKey(RvObjMan& man, RvKeyValues values, RvClass* filter,
                                      std::vector<oid_t>& objects) {
  objects.clear();
  std::optional<ExactKey> key;
  RV_TRY(PrepareLookup(man, values, filter, key));
  if (!key) return sts::SUCCESS;

  oid_t stored = 0;
  const sts_status status =
      man.RawRequest(rvs_mob_index_lookup_ctx, man.tid(), oid(), man.version_time(),
                     &key_descriptor(), text_bytes(key->padded), man.for_update(),
                     class_filter(key->classes), &stored, man.lock_wait());
  if (status != sts::rvs::IDXKEYNOTFOUND) {
    RV_TRY(man.MapServerStatus(status));
    // An id of 0 means that the server named no object. One that this transaction took off the key
    // is dropped, since the server still lists it.
    if (stored != 0 && std::ranges::count(key->removed, stored, &RvIndexEntry::oid) == 0) {
      objects.push_back(stored);
    }
  }
  for (const RvIndexEntry& entry : key->added) objects.push_back(entry.oid);
  return sts::SUCCESS;
}

}  // namespace rv
