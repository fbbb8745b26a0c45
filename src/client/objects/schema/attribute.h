#pragma once

#include <cstdint>
#include <optional>

#include "client/objects/indexes/attribute_keys.h"
#include "client/objects/indexes/key_changes.h"
#include "client/objects/schema/property.h"
#include "client/objects/values/value_type.h"
#include "runtime/numeric.h"
#include "runtime/type_code.h"

namespace rv {

// What an attribute and its type object say about its values.
struct RvAttributeType {
  TypeCode basic_type{};
  RvTypeInfo info{};          // precision and scale of a numeric, encoding of text
  uint32_t max_size = 0;      // in characters, or bytes for binary types; 0 is no limit
  uint32_t max_elements = 0;  // of a list other than bytes and media; 0 is no limit
  bool nullable = true;

  uint32_t size_in_bytes() const;
};

// The descriptor of an attribute.
class RvAT : public RvPropObject {
 public:
  static constexpr RvObjectKind kKind = RvObjectKind::kAttribute;

  explicit RvAT(oid_t oid) : RvPropObject(oid, kKind) {}

  // Makes type() current; costs nothing when it is. An attribute without exactly one type object
  // gives INVALATTTYPE, which is left to the caller to record.
  sts_status LoadTypeInfo(RvObjMan& man) {
    return type_object_ != nullptr ? sts::SUCCESS : ReadTypeInfo(man);
  }
  const RvAttributeType& type() const { return type_; }
  // The type of the attribute with that id; blank when it has no type object.
  static sts_status GetTypeInfo(RvObjMan& man, oid_t attribute, RvAttributeType& type);

  // Checks the value that `object` has for this attribute, or the default when it has none: its
  // type, nullability and size, then the attribute's check function.
  sts_status CheckValue(RvObjMan& man, const RvObject& object);
  // The same, given the object's own entry for this attribute.
  sts_status CheckOwnValue(RvObjMan& man, const RvObject& object, const RvAttributeEntry& entry);
  // The same for the attribute's default value.
  sts_status CheckDefaultValue(RvObjMan& man);
  // Whether an instance of `cls` may have a part of its list replaced, which bypasses daemons,
  // indexes and entry points.
  sts_status CheckPartialListChange(RvObjMan& man, RvClass& cls);

  // Called before a change of the type or of RvNullable. The first call keeps the settings that
  // the commit compares the new ones with.
  sts_status SaveTypeInfo(RvObjMan& man);
  void InvalidateTypeInfo() { type_object_ = nullptr; }

  // The commit check of a changed attribute.
  sts_status Check(RvObjMan& man) override;

  // -- Entry points and index keys (indexes/attribute_keys.cc)

  // Whether the attribute has a dictionary as the schema stands now.
  bool HasEntryPoints(const RvObjMan& man) const;
  // The settings of that dictionary; none without one.
  sts_status GetEntryPointInfo(RvObjMan& man, std::optional<RvEntryPointInfo>& info);
  bool has_unique_keys() const { return keys_.current && keys_.current->unique; }
  bool has_case_sensitive_keys() const { return keys_.current && keys_.current->case_sensitive; }
  // The key that an application passes, up to its terminator in the attribute's encoding.
  // INVALSTRINGSIZE unless it has 1 to 256 bytes.
  sts_status MeasureEntryPointKey(RvObjMan& man, const char* text, std::string_view& key);
  // The indexes of the class of which the attribute is a criterion.
  Ids GetClassIndexes(const RvObjMan& man, const RvClass& cls);

  // The keys of an object follow a change of its value in two steps: Record, which may fail and
  // changes nothing, while the object still has the old value; Apply once it has the new one or
  // none. Apply ends with the after-update daemon, and does nothing while daemons are suppressed.
  sts_status RecordKeyChange(RvObjMan& man, RvObject& object, const RvValue& new_value);
  sts_status ApplyKeyChange(RvObjMan& man, RvObject& object);
  sts_status RecordOldKeys(RvObjMan& man, RvObject& object);
  sts_status ApplyKeyRemoval(RvObjMan& man, RvObject& object);
  // Whether a change of the object's value can move any of its keys: not when the attribute
  // makes no entry-point keys and is a criterion of none of the object's class's indexes. Such a
  // change needs neither step, and ends with FinishUnkeyedChange.
  bool KeysFollowValue(const RvObjMan& man, const RvObject& object);
  sts_status FinishUnkeyedChange(RvObjMan& man, RvObject& object);
  // Binds an object that holds no value of the attribute under the keys of its default, and
  // records them as its old keys; nothing without a dictionary or a default.
  sts_status EnterDefaultKeys(RvObjMan& man, RvObject& object);
  // Unbinds the object from the keys recorded by RecordOldKeys or by a change.
  void UnbindOldKeys(RvObjMan& man, RvObject& object);

  // Has the server build the dictionary's structure over the existing instances.
  sts_status MakeEntryPointStructure(RvObjMan& man, const RvEntryPointInfo& info);

  sts_status OnFullyLoaded(RvObjMan& man) override;
  sts_status OnCommitUpdated(RvObjMan& man) override;
  sts_status OnCommitCreated(RvObjMan& man) override;
  sts_status OnCommitDeleted(RvObjMan& man) override;

 private:
  sts_status ReadStoredEntryPointInfo(RvObjMan& man);
  sts_status SyncEntryPointStructure(RvObjMan& man);
  sts_status MakeEntryKeys(RvObjMan& man, const RvValue& value, RvEPKeySet& keys);
  // Known, from a key making, to make no entry-point keys of any value.
  bool makes_no_entry_keys() const { return keys_.make_entry && !*keys_.make_entry; }
  sts_status FinishKeyChange(RvObjMan& man, RvObject& object);

  sts_status ReadTypeInfo(RvObjMan& man);
  sts_status CheckValue(RvObjMan& man, const RvValue& value, const RvObject& object);
  // The size that goes beyond what the type declares, in the unit that it declares it in.
  std::optional<uint64_t> RefusedSize(const RvValue& value) const;
  sts_status CheckNewDefaultValue(RvObjMan& man);
  sts_status CheckRetypedNumericDefault(RvObjMan& man, const RvValue& value);
  sts_status CheckEntryPointChange(RvObjMan& man, bool has_instances);
  sts_status CheckTypeChange(RvObjMan& man);

  RvAttributeType type_;
  RvUserObject* type_object_ = nullptr;  // null unless `type_` is current
  std::optional<RvAttributeType> saved_type_;
  RvAttributeKeys keys_;
};

// An attribute of type ANY declares no precision or scale, and keeps a numeric as NUMERIC(19,2):
// it refuses one that it would round. `type` is that of the value: the attribute's, or for the
// default value of an attribute that of `object`.
sts_status RvRefuseInexactNumeric(RvObjMan& man, const RvAT& attribute, const RvObject& object,
                                  const RvAttributeType& type, const rvs_numeric& value);

}  // namespace rv
