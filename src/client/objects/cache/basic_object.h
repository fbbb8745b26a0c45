#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>

#include "client/objects/schema/object_kind.h"
#include "client/objects/schema/predefined.h"
#include "client/objects/values/attribute_table.h"
#include "client/objects/values/relationship_table.h"
#include "runtime/ids.h"
#include "runtime/status.h"

namespace rv {

class RvClass;
class RvKeyChanges;
class RvObjMan;

// Which halves of an object the cache holds.
enum class LoadState : uint8_t {
  kNew = 0,
  kHandle = 1,
  kAttributes = 2,
  kRelationships = 3,
  kFull = 4,
};

enum class ObjectFlag : uint16_t {
  kEntriesChecked = 1 << 0,  // its entries have been compared with the schema
  kPredefined = 1 << 1,
  kMetaSchema = 1 << 2,  // a subclass of a meta-schema class
  kDeleted = 1 << 3,
  kBeingDeleted = 1 << 4,
  kCreated = 1 << 5,  // in this transaction, and unknown to the server
  kWritten = 1 << 6,  // created in this transaction and sent since
  kAttributesChanged = 1 << 7,
  kRelationshipsChanged = 1 << 8,
  kModified = 1 << 9,    // in the list of objects with changes to send
  kUnchecked = 1 << 10,  // in the list of objects that the commit has to check
  // Changed, sent and dropped earlier in this transaction, then read again for the commit's check.
  // Its entries no longer tell what changed, so the check must cover all of them.
  kReloaded = 1 << 11,
  kRecorded = 1 << 12,  // in the list of schema objects that the transaction relies on
};

// The root of every cached object: its values as far as they were loaded, with the changes of the
// current transaction. The cache (RvObjMan) owns it.
class RvBasicObject {
 public:
  // The values come from `memory`, which outlives the object.
  explicit RvBasicObject(oid_t oid,
                         std::pmr::memory_resource* memory = std::pmr::get_default_resource());
  virtual ~RvBasicObject();

  RvBasicObject(const RvBasicObject&) = delete;
  RvBasicObject& operator=(const RvBasicObject&) = delete;

  oid_t oid() const { return oid_; }

  // Set from the moment that the object is in the cache. The root meta-class is its own class.
  RvClass& object_class() const { return *class_; }
  void set_class(RvClass& object_class) { class_ = &object_class; }

  // The kind of its class when it entered the cache.
  RvObjectKind cache_kind() const { return cache_kind_; }
  bool IsUserInstance() const { return cache_kind_ == RvObjectKind::kUserClass; }
  bool IsClass() const { return cache_kind_ == RvObjectKind::kClass; }
  bool IsAttribute() const { return cache_kind_ == RvObjectKind::kAttribute; }
  bool IsRelationship() const { return cache_kind_ == RvObjectKind::kRelationship; }
  bool IsType() const { return cache_kind_ == RvObjectKind::kType; }
  bool IsIndex() const { return cache_kind_ == RvObjectKind::kIndex; }
  bool IsEntryPointDictionary() const { return cache_kind_ == RvObjectKind::kEntryPointDictionary; }
  bool IsMethod() const { return cache_kind_ == RvObjectKind::kMethod; }
  bool IsNamespace() const { return cache_kind_ == RvObjectKind::kNamespace; }

  // Predefined::kNone for all but the objects of the meta-schema.
  Predefined predefined_slot() const { return predefined_slot_; }

  // -- State

  bool has(ObjectFlag flag) const { return (flags_ & static_cast<uint16_t>(flag)) != 0; }
  void set(ObjectFlag flag) { flags_ |= static_cast<uint16_t>(flag); }
  void clear(ObjectFlag flag) { flags_ &= ~static_cast<uint16_t>(flag); }

  bool is_predefined() const { return has(ObjectFlag::kPredefined); }
  bool IsMetaSchemaObject() const { return is_predefined() || has(ObjectFlag::kMetaSchema); }
  bool is_created() const { return has(ObjectFlag::kCreated); }
  bool is_deleted() const { return has(ObjectFlag::kDeleted); }
  bool is_being_deleted() const { return has(ObjectFlag::kBeingDeleted); }
  bool has_changes() const {
    return has(ObjectFlag::kAttributesChanged) || has(ObjectFlag::kRelationshipsChanged);
  }

  // A frozen object may be neither modified nor locked.
  bool is_frozen() const { return frozen_; }
  void Freeze() { frozen_ = true; }

  LoadState load_state() const { return load_state_; }
  bool is_fully_loaded() const { return load_state_ == LoadState::kFull; }
  bool has_attributes_loaded() const {
    return is_fully_loaded() || load_state_ == LoadState::kAttributes;
  }
  bool has_relationships_loaded() const {
    return is_fully_loaded() || load_state_ == LoadState::kRelationships;
  }

  // Notes what has just been read. Two halves make a full load, at which OnFullyLoaded runs, once.
  sts_status SetLoadState(RvObjMan& man, LoadState state);

  // -- Values

  RvAttributeTable& attributes() { return attributes_; }
  const RvAttributeTable& attributes() const { return attributes_; }
  RvRelationshipTable& relationships() { return relationships_; }
  const RvRelationshipTable& relationships() const { return relationships_; }

  // The pending index and entry-point keys; made on first use.
  RvKeyChanges& key_changes();
  RvKeyChanges* find_key_changes() const { return key_changes_.get(); }

  // -- Records

  // The size of a fully loaded object as the server would return it, class id included.
  uint32_t GetObjectImageSize() const;
  sts_status WriteCreateRecord(RvObjMan& man) const;
  sts_status WriteUpdateRecord(RvObjMan& man) const;
  // After the server has taken a record: the additions and removals are pending no longer.
  void SettleRelationships() { relationships_.AfterSending(); }

  // -- Hooks of the schema descriptors

  // Makes this an object created in the current transaction.
  virtual sts_status MarkNew(RvObjMan& man, RvClass& object_class);
  virtual sts_status OnFullyLoaded(RvObjMan& man);
  // At a commit in data-definition mode: after the update record of a changed schema object (its
  // added and removed successors can still be read), after the create record of a new one, and
  // after the extent of a deleted one has been written.
  virtual sts_status OnCommitUpdated(RvObjMan& man);
  virtual sts_status OnCommitCreated(RvObjMan& man);
  virtual sts_status OnCommitDeleted(RvObjMan& man);
  // For the indexes with pending entry changes, when the transaction ends.
  virtual void OnTransactionEnd() {}

 private:
  friend class RvObjMan;  // places it in the cache

  RvAttributeTable attributes_;
  RvRelationshipTable relationships_;
  std::unique_ptr<RvKeyChanges> key_changes_;
  RvClass* class_ = nullptr;
  oid_t oid_;
  RvObjectKind cache_kind_ = RvObjectKind::kUnclassified;
  uint16_t flags_ = 0;
  Predefined predefined_slot_ = Predefined::kNone;
  LoadState load_state_ = LoadState::kNew;
  bool frozen_ = false;
};

}  // namespace rv
