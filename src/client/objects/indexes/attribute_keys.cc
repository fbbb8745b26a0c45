// The part of RvAT that keeps entry points and index entries in step with values.

#include "client/objects/indexes/attribute_keys.h"

#include <algorithm>
#include <cstring>

#include "client/objects/cache/object_manager.h"
#include "client/objects/indexes/class_lists.h"
#include "client/objects/indexes/ep_dict.h"
#include "client/objects/indexes/pending_entry_points.h"
#include "client/objects/schema/attribute.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/meta_values.h"
#include "client/objects/values/escapes.h"
#include "rpc/calls/oos.h"
#include "rpc/keys/entry_point_keys.h"
#include "runtime/text.h"

namespace rv {
namespace {

// RvName has its settings from here, since names are needed before any dictionary can be read.
const RvEntryPointInfo kNameDictionaryInfo = {.function = "make-entry"};

bool SameSettings(const std::optional<RvEntryPointInfo>& a,
                  const std::optional<RvEntryPointInfo>& b) {
  if (!a || !b) return !a && !b;
  return equal_ignoring_case(a->function, b->function) && a->unique == b->unique &&
         a->case_sensitive == b->case_sensitive;
}

sts_status ReadDictionary(RvObjMan& man, oid_t oid, std::optional<RvEntryPointInfo>& info) {
  info.reset();
  if (oid == 0) return sts::SUCCESS;
  RvEPDict* dictionary = nullptr;
  RV_TRY(load(man, oid, dictionary));
  info = dictionary->GetSettings(man);
  return sts::SUCCESS;
}

}  // namespace

// -- The dictionary

bool RvAT::HasEntryPoints(const RvObjMan& man) const {
  return links_of(man, *this, Predefined::kEntryPoint).count() != 0;
}

sts_status RvAT::GetEntryPointInfo(RvObjMan& man, std::optional<RvEntryPointInfo>& info) {
  if (predefined_slot() == Predefined::kName) {
    info = kNameDictionaryInfo;
  } else {
    const oid_t dictionary = links_of(man, *this, Predefined::kEntryPoint).first();
    RV_TRY(ReadDictionary(man, dictionary, info));
  }
  keys_.current = info;
  return sts::SUCCESS;
}

sts_status RvAT::OnFullyLoaded(RvObjMan& man) {
  RV_TRY(RvPropObject::OnFullyLoaded(man));
  RV_TRY(ReadStoredEntryPointInfo(man));
  keys_.current = keys_.stored;
  return sts::SUCCESS;
}

// The transaction may have changed the relationship from the dictionary's side before this
// attribute was loaded, so its changes are undone here.
sts_status RvAT::ReadStoredEntryPointInfo(RvObjMan& man) {
  if (predefined_slot() == Predefined::kName) return GetEntryPointInfo(man, keys_.stored);

  const RvRelationshipEntry& entry = links_of(man, *this, Predefined::kEntryPoint);
  oid_t dictionary = entry.removed().empty() ? entry.first() : entry.removed().front();
  if (Contains(entry.added(), dictionary)) dictionary = 0;

  const RvUserObject* cached = man.FindSchema(dictionary);
  if (cached && (cached->is_deleted() || cached->is_being_deleted())) {
    keys_.stored.emplace();  // its settings are gone, but its structure is still to be dropped
    return sts::SUCCESS;
  }
  return ReadDictionary(man, dictionary, keys_.stored);
}

sts_status RvAT::MeasureEntryPointKey(RvObjMan& man, const char* text, std::string_view& key) {
  const sts_status status = LoadTypeInfo(man);
  // An attribute without a type has 8-bit keys.
  if (status != sts::INVALATTTYPE) RV_TRY(status);
  if (!type().info.is_utf16()) {
    key = text;
    if (key.empty() || key.size() > kMaxEntryPointKeyLength) {
      return man.Fail(sts::INVALSTRINGSIZE, key, 1, kMaxEntryPointKeyLength);
    }
    return sts::SUCCESS;
  }
  // Keys are kept to their first 256 bytes, so a longer key would find the objects of another
  // one. The scan looks one unit past the limit to see whether the key goes on.
  key = {text, utf16strlen(text, kMaxEntryPointKeyLength + sizeof(char16_t))};
  if (key.empty() || key.size() > kMaxEntryPointKeyLength) {
    const std::string shown =
        escape_utf16(Bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    return man.Fail(sts::INVALSTRINGSIZE, shown, 1, kMaxEntryPointKeyLength / sizeof(char16_t));
  }
  return sts::SUCCESS;
}

// -- Its structure on the server

sts_status RvAT::OnCommitUpdated(RvObjMan& man) { return SyncEntryPointStructure(man); }
sts_status RvAT::OnCommitCreated(RvObjMan& man) { return SyncEntryPointStructure(man); }
sts_status RvAT::OnCommitDeleted(RvObjMan& man) { return SyncEntryPointStructure(man); }

// Compares what the server has with what the schema asks for, so it may run any number of times,
// as it does when a commit fails and is repeated.
sts_status RvAT::SyncEntryPointStructure(RvObjMan& man) {
  if (predefined_slot() != Predefined::kNone) return sts::SUCCESS;

  std::optional<RvEntryPointInfo> wanted;
  if (!is_deleted()) {
    RV_TRY(man.CompleteObject(*this));
    RV_TRY(GetEntryPointInfo(man, wanted));
  }
  if (SameSettings(keys_.stored, wanted)) return sts::SUCCESS;

  if (keys_.stored) {
    RV_TRY(man.Request(rvs_att_eps_struct_unmake_ctx, man.tid(), oid(), man.lock_wait()));
    keys_.stored.reset();
  }
  return wanted ? MakeEntryPointStructure(man, *wanted) : sts::SUCCESS;
}

sts_status RvAT::MakeEntryPointStructure(RvObjMan& man, const RvEntryPointInfo& info) {
  RvOidArray classes;
  RV_TRY(WithSubclasses(man, GetOwners(man), classes));
  RvAttributeType attribute_type;
  RV_TRY(GetTypeInfo(man, oid(), attribute_type));

  const sts_status status =
      man.RawRequest(rvs_att_eps_struct_make_ctx, man.tid(), oid(), 0, classes,
                     attribute_type.info.encoding, rvs_index_entry_kind(info.function), info.unique,
                     info.case_sensitive, man.lock_wait(), &man.failure().invalid_object);
  if (status == sts::rvs::KEYEXISTS || status == sts::rvs::IDXKEYEXISTS) {
    return man.Fail(sts::EPKEYEXISTS, Describe(man));
  }
  RV_TRY(man.MapServerStatus(status));
  keys_.stored = info;
  return sts::SUCCESS;
}

// -- The keys of a value

sts_status RvAT::MakeEntryKeys(RvObjMan& man, const RvValue& value, RvEPKeySet& keys) {
  if (!keys_.make_entry) {
    std::optional<RvEntryPointInfo> info;
    RV_TRY(GetEntryPointInfo(man, info));
    const MakeEntryFunction function =
        info ? LookupServiceFunction<MakeEntryFunction>(info->function) : nullptr;
    if (info && !function) return man.FailCheck(sts::NOSUCHFUNC, info->function);
    keys_.make_entry = function;
  }
  if (!*keys_.make_entry) return sts::SUCCESS;

  ByteVector scratch;
  StoredValue contents;
  RV_TRY(value.Contents(man, scratch, contents));
  RV_TRY((*keys_.make_entry)(man, contents, keys));
  ep_normalise_keys(keys, has_case_sensitive_keys());
  return sts::SUCCESS;
}

Ids RvAT::GetClassIndexes(const RvObjMan& man, const RvClass& cls) {
  const Ids indexes = links_of(man, *this, Predefined::kCriterionOf).successors();
  if (indexes.empty()) return {};
  const auto [entry, is_new] = keys_.class_indexes.try_emplace(cls.oid());
  if (is_new) entry->second = cls.all_indexes().Intersect(indexes);
  return entry->second;
}

// -- Following a change

sts_status RvAT::RecordOldKeys(RvObjMan& man, RvObject& object) {
  // A deletion computes the keys of all the object's indexes at once.
  if (!object.is_being_deleted()) {
    RV_TRY(object.ComputeIndexKeys(man, GetClassIndexes(man, object.object_class())));
  }
  // Nothing is to be recorded then, and the default value need not be found.
  if (makes_no_entry_keys()) return sts::SUCCESS;
  const RvKeyChanges* changes = object.find_key_changes();
  if (changes && changes->old_keys.contains(oid())) return sts::SUCCESS;
  if (object.attributes().FindEntry(oid()).state == ValueState::kUnavailable) return sts::SUCCESS;
  // An object without a value of its own is keyed by the default, as the server keys it.
  const RvAttributeEntry& entry = object.GetValueEntry(man, oid());
  if (!entry.IsUsable()) return sts::SUCCESS;

  RvEPKeySet keys;
  RV_TRY(MakeEntryKeys(man, entry.value, keys));
  if (!keys.empty()) object.key_changes().old_keys[oid()] = std::move(keys);
  return sts::SUCCESS;
}

sts_status RvAT::EnterDefaultKeys(RvObjMan& man, RvObject& object) {
  if (!HasEntryPoints(man)) return sts::SUCCESS;
  RV_TRY(RecordOldKeys(man, object));
  RvKeyChanges* changes = object.find_key_changes();
  const auto keys = changes ? changes->old_keys.find(oid()) : RvATEP::iterator();
  if (!changes || keys == changes->old_keys.end()) return sts::SUCCESS;
  for (const std::string& key : keys->second) {
    man.pending_entry_points().AddEntry(oid(), key, object.object_class().oid(), object.oid());
  }
  return sts::SUCCESS;
}

sts_status RvAT::RecordKeyChange(RvObjMan& man, RvObject& object, const RvValue& new_value) {
  RV_TRY(RecordOldKeys(man, object));
  RvEPKeySet keys;
  RV_TRY(MakeEntryKeys(man, new_value, keys));
  if (!keys.empty()) {
    object.key_changes().new_keys[oid()] = std::move(keys);
  } else if (RvKeyChanges* changes = object.find_key_changes()) {
    changes->new_keys.erase(oid());
  }
  return sts::SUCCESS;
}

sts_status RvAT::ApplyKeyChange(RvObjMan& man, RvObject& object) {
  if (man.daemons_suppressed()) return sts::SUCCESS;
  UnbindOldKeys(man, object);
  RvKeyChanges* changes = object.find_key_changes();
  if (auto keys = changes ? changes->new_keys.extract(oid()) : RvATEP::node_type()) {
    for (const std::string& key : keys.mapped()) {
      man.pending_entry_points().AddEntry(oid(), key, object.object_class().oid(), object.oid());
    }
    changes->old_keys.insert(std::move(keys));
  }
  return FinishKeyChange(man, object);
}

sts_status RvAT::ApplyKeyRemoval(RvObjMan& man, RvObject& object) {
  if (man.daemons_suppressed()) return sts::SUCCESS;
  UnbindOldKeys(man, object);
  // Without its value the object reads as the default again, and has its keys.
  if (!object.is_being_deleted()) RV_TRY(EnterDefaultKeys(man, object));
  return FinishKeyChange(man, object);
}

bool RvAT::KeysFollowValue(const RvObjMan& man, const RvObject& object) {
  // Without a make-entry function no entry-point keys were ever recorded for the attribute.
  return !makes_no_entry_keys() || !GetClassIndexes(man, object.object_class()).empty();
}

sts_status RvAT::FinishUnkeyedChange(RvObjMan& man, RvObject& object) {
  return man.daemons_suppressed() ? sts::SUCCESS
                                  : RunDaemon(man, DaemonEvent::kAfterUpdate, object);
}

void RvAT::UnbindOldKeys(RvObjMan& man, RvObject& object) {
  RvKeyChanges* changes = object.find_key_changes();
  if (const auto keys = changes ? changes->old_keys.extract(oid()) : RvATEP::node_type()) {
    for (const std::string& key : keys.mapped()) {
      man.pending_entry_points().RemoveEntry(oid(), key, object.object_class().oid(), object.oid());
    }
  }
}

sts_status RvAT::FinishKeyChange(RvObjMan& man, RvObject& object) {
  if (!object.is_being_deleted()) {
    RV_TRY(object.UpdateIndexKeys(man, GetClassIndexes(man, object.object_class())));
  }
  return RunDaemon(man, DaemonEvent::kAfterUpdate, object);
}

}  // namespace rv
