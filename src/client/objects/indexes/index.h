// The descriptor of an index: its key layout, the entries that the current transaction added and
// removed, and the lookups, which merge those into the server's answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "client/objects/indexes/index_entry_set.h"
#include "client/objects/indexes/index_key_format.h"
#include "client/objects/indexes/key_changes.h"
#include "client/objects/schema/named_object.h"

namespace rv {

class RvClass;

class RvIndex : public RvNamedObject {
 public:
  static constexpr RvObjectKind kKind = RvObjectKind::kIndex;

  explicit RvIndex(oid_t oid) : RvNamedObject(oid, kKind) {}

  // Reads the criteria as they stand now. They need not make a valid index.
  sts_status GetCriteria(RvObjMan& man, std::vector<RvCriterion>& criteria) const;
  bool IsUniqueKey(RvObjMan& man) const;
  Ids GetClasses(const RvObjMan& man) const;

  // False for an index of this transaction, until the commit has the server build it.
  bool is_on_server() const { return was_built_ || !(is_created() || has(ObjectFlag::kWritten)); }

  // Makes key_format() valid. Cheap after the first call, unless the index is still being defined.
  sts_status PrepareKeys(RvObjMan& man);
  const RvIndexKeyFormat& key_format() const { return format_; }
  const rvs_key_dsc& key_descriptor() const { return format_.descriptor(); }

  // Upkeep. The object's attributes are loaded.

  // The keys that the object's present values give, defaults included; none when a criterion has
  // no value of its type.
  sts_status MakeKeys(RvObjMan& man, RvObject& object, RvIndexKeyList& keys);
  // The keys of a new object.
  sts_status CopyDefaultKeys(RvObjMan& man, RvIndexKeyList& keys);
  // Runs the value check of each criterion on the object.
  sts_status CheckCriteriaValues(RvObjMan& man, RvObject& object);

  // Adding an entry that the transaction removed cancels the removal, and the other way round.
  // The keys are from MakeKeys or CopyDefaultKeys.
  void AddEntries(const RvIndexKeyList& keys, const RvObject& object);
  void RemoveEntries(const RvIndexKeyList& keys, const RvObject& object);
  const RvIndexEntrySet& added_entries() const { return added_; }
  const RvIndexEntrySet& removed_entries() const { return removed_; }
  bool has_changes() const { return !added_.empty() || !removed_.empty(); }

  // Sends the removed entries, then the added ones. What the server took is forgotten, whatever
  // the outcome. A duplicate in a unique index is rvs::IDXKEYEXISTS, not recorded, with the object
  // as the context's invalid object.
  sts_status SendChanges(RvObjMan& man);

  // Lookups. `filter`, when not null, keeps the instances of that class and of its subclasses.

  // The entries stored on the server; an estimate is cheap, and is remembered.
  sts_status GetEntryCount(RvObjMan& man, bool estimate, uint32_t& count);
  // INDEXINCREATION for an index created in this transaction.
  sts_status GetIndexInfo(RvObjMan& man, std::vector<RvCriterion>& criteria);
  sts_status CountObjectsFromKey(RvObjMan& man, RvKeyValues values, RvClass* filter,
                                 uint32_t& count);
  // For a unique index, which has several objects under a key only until a commit refuses them.
  sts_status GetObjectsFromKey(RvObjMan& man, RvKeyValues values, RvClass* filter,
                               std::vector<oid_t>& objects);
  // The classes that a filter stands for. NOSUCHCLASSINDEX when the index is not one of its own.
  sts_status GetFilterClasses(RvObjMan& man, RvClass* filter, bool this_class_only,
                              RvOidArray& classes);

  sts_status Check(RvObjMan& man) override;
  // These have the server build the index over the existing instances, and drop it.
  sts_status OnCommitCreated(RvObjMan& man) override;
  sts_status OnCommitUpdated(RvObjMan& man) override;
  sts_status OnCommitDeleted(RvObjMan& man) override;
  void OnTransactionEnd() override;

 private:
  struct ExactKey;

  sts_status PrepareLookup(RvObjMan& man, RvKeyValues values, RvClass* filter,
                           std::optional<ExactKey>& key);
  sts_status CheckCriteria(RvObjMan& man, const std::vector<RvCriterion>& criteria);
  sts_status CheckClasses(RvObjMan& man, const std::vector<RvCriterion>& criteria);

  RvIndexKeyFormat format_;
  bool prepared_ = false;
  bool was_built_ = false;  // by this transaction
  std::optional<RvIndexKeyList> default_keys_;
  std::optional<uint32_t> estimated_entries_;
  RvIndexEntrySet added_{format_.descriptor()};
  RvIndexEntrySet removed_{format_.descriptor()};
};

}  // namespace rv
