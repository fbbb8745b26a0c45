// RvIndex: its definition, and the upkeep of its entries.

#include "client/objects/indexes/index.h"

#include <array>

#include <fmt/core.h>

#include "client/objects/cache/object_manager.h"
#include "client/objects/indexes/class_lists.h"
#include "client/objects/indexes/criteria_check.h"
#include "client/objects/schema/attribute.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/meta_values.h"
#include "rpc/calls/oos.h"
#include "rpc/keys/index_keys.h"

namespace rv {
namespace {

constexpr int32_t kAscending = 1;  // in RvCriteriaOrder

// The entries of one request: for each, an id, a class id and a key behind its u16 length.
struct EntryBatch {
  // The three run in parallel: entry i has its id, its class and its key at the same place in
  // each.
  std::vector<oid_t> objects;
  std::vector<oid_t> classes;
  ByteVector keys;

  // The first entries of the set, as many as fit `room` bytes.
  EntryBatch(const RvIndexEntrySet& entries, size_t room) {
    ByteWriter writer(keys);
    for (const RvIndexEntry& entry : entries) {
      const size_t size = 2 * sizeof(oid_t) + sizeof(uint16_t) + entry.key.size();
      // The first entry is taken even when it is larger than the room. An empty batch would remove
      // nothing from the set, and Drain would loop for ever.
      if (size > room && !objects.empty()) break;
      // The subtraction is capped because `room` is unsigned: an oversized first entry leaves 0,
      // not a huge number, and the next entry ends the batch.
      room -= std::min(size, room);
      objects.push_back(entry.oid);
      classes.push_back(entry.class_id);
      writer.write(static_cast<uint16_t>(entry.key.size()));
      writer.write_bytes(text_bytes(entry.key));
    }
  }
};

// Empties the set through `send(batch, done)`, up to the first failure.
template <class Send>
sts_status Drain(RvObjMan& man, RvIndexEntrySet& entries, Send send) {
  while (!entries.empty()) {
    const EntryBatch batch(entries, man.batch_size());
    uint32_t done = 0;
    const sts_status status = send(batch, done);
    man.traffic().bytes_sent += static_cast<uint32_t>(batch.keys.size());
    // After a failure only the entries that the server reports as done are forgotten. If a batch
    // of 10 fails with `done` at 4, the first 4 go and 6 stay in the set. This comes before the
    // status is returned, so a later call does not send the 4 again.
    entries.RemoveFirst(succeeded(status) ? batch.objects.size()
                                          : std::min<size_t>(done, batch.objects.size()));
    RV_TRY(status);
  }
  return sts::SUCCESS;
}

// The keys of the values that `value(attribute id)` gives.
template <class ValueOf>
sts_status KeysOf(RvObjMan& man, const RvIndexKeyFormat& format, ValueOf value,
                  RvIndexKeyList& keys) {
  const std::vector<RvCriterion>& criteria = format.criteria();
  // One buffer for each criterion, as index_make_keys needs the contents of all the values at
  // once. The arrays have room for kMaxKeySegments criteria and no more.
  std::array<ByteVector, kMaxKeySegments> scratch;
  std::array<StoredValue, kMaxKeySegments> values;
  for (size_t i = 0; i < criteria.size(); ++i) {
    RV_TRY(value(criteria[i].attribute).Contents(man, scratch[i], values[i]));
  }
  keys = index_make_keys(format.descriptor(), std::span(values).first(criteria.size()));
  return sts::SUCCESS;
}

}  // namespace

// -- The definition

sts_status RvIndex::GetCriteria(RvObjMan& man, std::vector<RvCriterion>& criteria) const {
  criteria.clear();
  // Copied, because loading schema objects for the types may move the list that the links are a
  // view of.
  const RvOidArray attributes(links_of(man, *this, Predefined::kCriteria).successors());
  for (uint32_t i = 0; i < attributes.size(); ++i) {
    RvAttributeType type;
    RV_TRY(RvAT::GetTypeInfo(man, attributes[i], type));
    // A size fixed by the type wins, then the attribute's maximum, then the whole key length. With
    // no fixed size, a max_size of 40 gives 40 and a max_size of 0 gives kMaxKeyLength.
    uint32_t size = rvs_index_key_limits(type.basic_type).size;
    if (size == 0) size = type.max_size != 0 ? type.max_size : kMaxKeyLength;
    // Number i of the order belongs to criterion i; any number but kAscending makes it descending.
    const RvValue& order = value_of(man, *this, Predefined::kCriteriaOrder);
    criteria.push_back({.attribute = attributes[i],
                        .type = type.basic_type,
                        .size = size,
                        .utf16 = type.info.is_utf16(),
                        .ascending = order.IntegerAt(i) == kAscending,
                        .precision = type.info.numeric_precision(),
                        .scale = type.info.numeric_scale()});
  }
  return sts::SUCCESS;
}

bool RvIndex::IsUniqueKey(RvObjMan& man) const {
  return value_of(man, *this, Predefined::kUniqueKey).AsBoolean();
}

Ids RvIndex::GetClasses(const RvObjMan& man) const {
  return links_of(man, *this, Predefined::kClasses).successors();
}

sts_status RvIndex::PrepareKeys(RvObjMan& man) {
  if (prepared_) return sts::SUCCESS;
  RV_TRY(man.CompleteObject(*this));
  std::vector<RvCriterion> criteria;
  RV_TRY(GetCriteria(man, criteria));
  RV_TRY(format_.Init(man, std::move(criteria)));
  // Until the server has the index, its definition can still change, so the format is made anew on
  // each call.
  prepared_ = is_on_server();
  return sts::SUCCESS;
}

sts_status RvIndex::Check(RvObjMan& man) {
  RV_TRY(man.CompleteObject(*this));
  RV_TRY(CheckName(man));
  RV_TRY(UpdateNameCatalog(man));
  RV_TRY(RvUserObject::Check(man));

  std::vector<RvCriterion> criteria;
  RV_TRY(GetCriteria(man, criteria));
  RV_TRY(CheckCriteria(man, criteria));
  return CheckClasses(man, criteria);
}

sts_status RvIndex::CheckCriteria(RvObjMan& man, const std::vector<RvCriterion>& criteria) {
  const RvValue& order = value_of(man, *this, Predefined::kCriteriaOrder);
  // The two lists are matched by position, so three criteria with two order numbers are refused
  // here.
  if (order.count() != criteria.size()) {
    const std::string name = describe(man, Predefined::kCriteriaOrder);
    return man.Fail(sts::INCOMPCRITERIANUMBER, criteria.size(), name, name);
  }

  // A list of its own, which stays in place while the check loads the attributes.
  std::vector<oid_t> attributes;
  for (const RvCriterion& criterion : criteria) attributes.push_back(criterion.attribute);
  return RvIndexCheckCriterionAttributes(man, attributes, Describe(man));
}

sts_status RvIndex::CheckClasses(RvObjMan& man, const std::vector<RvCriterion>& criteria) {
  for (const oid_t class_id : RvOidArray(GetClasses(man))) {
    RvClass* cls = nullptr;
    RV_TRY(man.GetSchemaObject(class_id, cls));
    for (const RvCriterion& criterion : criteria) {
      // Each listed class must have every criterion among its attributes; the first one missing is
      // reported together with the class.
      if (cls->all_attributes().Contains(criterion.attribute)) continue;
      return man.Fail(sts::INVALCRITERIACLASS, cls->Describe(man),
                      describe(man, criterion.attribute));
    }
  }
  return sts::SUCCESS;
}

sts_status RvIndexCheckCriteria(RvObjMan& man, std::span<const RvCriterionAttribute> criteria,
                                const std::string& index) {
  // 64 bits wide, so that the sum of 32-bit sizes cannot wrap round and seem to fit.
  uint64_t key_length = 0;
  // A size fault is kept until the end, so a nullable criterion or one of an unusable type is
  // reported first, even when it comes later in the list.
  std::string too_long;  // why the key has no room for the criterion, which it names
  for (const RvCriterionAttribute& criterion : criteria) {
    const rvs_key_limits& limits = rvs_index_key_limits(criterion.type);
    if (criterion.nullable) return man.Fail(sts::NULLABLECRITERION, criterion.name);
    if (limits.segment_type == SegmentType::kNone) {
      return man.Fail(sts::INVALCRITERION, criterion.name);
    }
    // With no fixed size, a max_size of 30 and a terminator_size of 2 take 60 bytes. An attribute
    // without a limit comes to 0 and is refused below, whereas GetCriteria gives it the whole key
    // length.
    const uint32_t size =
        limits.size != 0 ? limits.size : criterion.max_size * criterion.info.terminator_size();
    key_length += size;
    // A key of exactly kMaxKeyLength bytes passes. Once a fault is noted, later criteria no longer
    // replace it.
    if (!too_long.empty() || (size != 0 && key_length <= kMaxKeyLength)) continue;

    const std::string room = fmt::format("a key holds at most {} bytes", kMaxKeyLength);
    std::string why;
    if (size == 0) {
      // Here the attribute has no limit at all.
      why = fmt::format("none, where {}", room);
    } else if (key_length == size) {
      // The sum equals the size only for the first criterion, which is then too long by itself. If
      // 200 bytes follow 100, the sum is 300 and the message below gives both numbers.
      why = fmt::format("{} bytes, where {}", size, room);
    } else {
      why = fmt::format("{} bytes, which make the key {}, where {}", size, key_length, room);
    }
    too_long = fmt::format("RvMaxSize of {} ({})", criterion.name, why);
  }
  return too_long.empty() ? sts::SUCCESS : man.Fail(sts::INVALCRITERIASIZE, too_long, index);
}

sts_status RvIndexCheckCriterionAttributes(RvObjMan& man, Ids attributes,
                                           const std::string& index) {
  std::vector<RvCriterionAttribute> criteria;
  for (const oid_t oid : attributes) {
    RvAT* attribute = nullptr;
    RV_TRY(man.GetSchemaObject(oid, attribute));
    RvAttributeType type;
    RV_TRY(RvAT::GetTypeInfo(man, oid, type));
    criteria.push_back({.name = attribute->Describe(man),
                        .type = type.basic_type,
                        .info = type.info,
                        .max_size = type.max_size,
                        .nullable = type.nullable});
  }
  return RvIndexCheckCriteria(man, criteria, index);
}

// -- Its structure on the server

sts_status RvIndex::OnCommitCreated(RvObjMan& man) {
  // An index that was created and deleted in the same transaction needs no structure.
  if (is_on_server() || is_deleted()) return sts::SUCCESS;
  RV_TRY(PrepareKeys(man));
  RvOidArray classes;
  RV_TRY(WithSubclasses(man, GetClasses(man), classes));
  std::vector<IndexAttribute> attributes;
  for (const RvCriterion& criterion : format_.criteria()) {
    attributes.push_back({.attribute = criterion.attribute, .type = criterion.type});
  }

  // Sent raw, so that two of the server's codes can be turned into messages that name the index
  // before the rest are mapped.
  const sts_status status = man.RawRequest(rvs_mob_index_struct_make_ctx, man.tid(), oid(),
                                           &key_descriptor(), IsUniqueKey(man), classes, attributes,
                                           man.lock_wait(), &man.failure().invalid_object);
  if (status == sts::rvs::IDXKEYEXISTS) return man.Fail(sts::INDEXKEYEXISTS, Describe(man));
  if (status == sts::rvs::INVKEYSIZE) return man.Fail(sts::INVALKEYSIZE, Describe(man));
  RV_TRY(man.MapServerStatus(status));
  // Set only after success. From here on is_on_server() is true, and the structure can be dropped
  // again.
  was_built_ = true;
  return sts::SUCCESS;
}

// Only an index of this transaction can have been redefined, after a commit that built it failed.
sts_status RvIndex::OnCommitUpdated(RvObjMan& man) {
  if (!was_built_) return sts::SUCCESS;
  // Has to come before was_built_ is cleared: with the flag off, OnCommitDeleted would return
  // without dropping the old structure.
  RV_TRY(OnCommitDeleted(man));
  was_built_ = prepared_ = false;
  // Made with the old criteria, like the format.
  default_keys_.reset();
  // Listed as created once more, since it has no structure now.
  man.pending().created_schema.push_back(oid());
  return sts::SUCCESS;
}

sts_status RvIndex::OnCommitDeleted(RvObjMan& man) {
  if (!is_on_server()) return sts::SUCCESS;
  // The pending entries go first, as the structure they were meant for is being dropped.
  OnTransactionEnd();
  return man.Request(rvs_mob_index_struct_unmake_ctx, man.tid(), oid(), man.lock_wait());
}

// -- Upkeep

sts_status RvIndex::MakeKeys(RvObjMan& man, RvObject& object, RvIndexKeyList& keys) {
  RV_TRY(PrepareKeys(man));
  // The return type is spelled out to hand on a reference; without it the lambda would return a
  // copy of each value.
  const auto value = [&](oid_t attribute) -> const RvValue& {
    return object.GetValueEntry(man, attribute).value;
  };
  return KeysOf(man, format_, value, keys);
}

sts_status RvIndex::CopyDefaultKeys(RvObjMan& man, RvIndexKeyList& keys) {
  if (!default_keys_) {
    // An object without values of its own gives just the defaults. The result is kept, so later
    // new objects cost only a copy.
    RvObject without_values(0);
    RV_TRY(MakeKeys(man, without_values, keys));
    default_keys_ = keys;
  }
  keys = *default_keys_;
  return sts::SUCCESS;
}

sts_status RvIndex::CheckCriteriaValues(RvObjMan& man, RvObject& object) {
  RV_TRY(PrepareKeys(man));
  for (const RvCriterion& criterion : format_.criteria()) {
    RvAT* attribute = nullptr;
    // The check belongs to the attribute, which is fetched for it; the first refusal ends the
    // loop.
    RV_TRY(man.GetSchemaObject(criterion.attribute, attribute));
    RV_TRY(attribute->CheckValue(man, object));
  }
  return sts::SUCCESS;
}

void RvIndex::AddEntries(const RvIndexKeyList& keys, const RvObject& object) {
  for (const RvIndexKey& key : keys) {
    RvIndexEntry entry = {key, object.oid(), object.object_class().oid()};
    // A value that goes from 5 to 7 and back to 5 leaves nothing to send: the removal of 5 is
    // cancelled when 5 is added again, and the adding of 7 when 7 is removed.
    if (!removed_.Remove(entry)) added_.Add(std::move(entry));
  }
}

void RvIndex::RemoveEntries(const RvIndexKeyList& keys, const RvObject& object) {
  for (const RvIndexKey& key : keys) {
    RvIndexEntry entry = {key, object.oid(), object.object_class().oid()};
    // The entry is moved only when there was no added one to cancel.
    if (!added_.Remove(entry)) removed_.Add(std::move(entry));
  }
}

sts_status RvIndex::SendChanges(RvObjMan& man) {
  const uint32_t duplicates_override = man.skips_checks();
  // Removals go first. When one object gives up a key of a unique index and another takes it, the
  // insertion would otherwise meet the old entry and count as a duplicate. If a removal fails, no
  // addition is sent.
  RV_TRY(Drain(man, removed_, [&](const EntryBatch& batch, uint32_t& done) {
    return man.Request(rvs_mob_index_delete_many_ctx, man.tid(), oid(), &key_descriptor(),
                       batch.keys, batch.objects, man.lock_wait(), duplicates_override, &done);
  }));
  return Drain(man, added_, [&](const EntryBatch& batch, uint32_t& done) {
    oid_t failing_object = 0;
    const sts_status status = man.Request(
        rvs_mob_index_insert_many_ctx, man.tid(), oid(), &key_descriptor(), batch.keys,
        batch.objects, batch.classes, man.lock_wait(), duplicates_override, &failing_object, &done);
    // Recorded only on failure, so a successful batch leaves the context's invalid object alone.
    if (failed(status)) man.failure().invalid_object = failing_object;
    return status;
  });
}

void RvIndex::OnTransactionEnd() {
  // Only the entries go; the key format and the default keys are kept.
  added_.Clear();
  removed_.Clear();
}

}  // namespace rv
