#pragma once

#include <array>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "client/objects/cache/user_object_table.h"
#include "client/objects/schema/object_kind.h"
#include "client/objects/schema/predefined.h"
#include "client/objects/schema/schema_kinds.h"
#include "client/objects/session/record_stream.h"
#include "client/objects/values/oid_array.h"
#include "ravonel/context.h"

namespace rv {

class ImageBatch;
class RvAT;
class RvBasicObject;
class RvClass;
class RvIndex;
class RvNameCatalog;
class RvNamespace;
class RvPendingEntryPoints;
class RvUserObject;
struct ObjectImage;

// What the current transaction still has to check, send or lock. The lists hold ids, so an object
// may leave the cache without leaving a dangling pointer behind.
struct RvPendingWork {
  std::vector<oid_t> unchecked;  // changed, or created and sent, since the last check
  std::set<oid_t> forgotten;     // the same, but dropped from the cache since
  std::vector<oid_t> modified;   // known to the server, with changes to send
  std::set<oid_t> extents;       // classes with created or deleted instances
  std::set<oid_t> indexes;       // indexes with entry changes to send
  RvOidArray created_indexes;
  bool has_sent_changes = false;

  // In data-definition mode: the schema objects whose commit hooks are due,
  std::vector<oid_t> updated_schema;
  std::vector<oid_t> created_schema;
  std::vector<oid_t> deleted_schema;
  // and the classes and properties that the changes bear on, which the commit write-locks.
  RvOidArray class_set;
};

// The layer of a context that holds its copy of the database: the object cache. Nothing is evicted,
// so a pointer to a cached object holds until the transaction or version access ends, or until the
// object is dropped by name. Schema objects outlive transactions, except in data-definition mode.
class RvObjMan : public RvsStream {
 public:
  // -- Modes

  // Never DATA_MODIFICATION_NOCHECK: that is DATA_MODIFICATION with skips_checks().
  RvDataAccessMode data_access_mode() const { return data_access_mode_; }
  bool in_definition_mode() const { return data_access_mode_ == DATA_DEFINITION; }

  // Whether the schema is being loaded as a whole; the name catalogs are then built afterwards.
  bool is_loading_schema() const { return loading_schema_; }

  bool daemons_suppressed() const { return daemons_suppressed_; }
  ScopedValue<bool> SuppressDaemons() { return {daemons_suppressed_, true}; }

  // -- The meta-schema

  oid_t predefined(Predefined slot) const { return predefined_ids_[slot_index(slot)]; }
  // The name catalog of one of the ten schema kinds.
  RvNameCatalog& name_catalog(RvObjectKind kind);

  // -- Finding cached objects; none of these asks the server

  // These three also find an object that the transaction has deleted. FindAny is inline, since
  // every read of a cached object starts with it.
  RvUserObject* FindAny(oid_t oid) const {
    RvUserObject* const object = user_objects_.find(oid);
    return object ? object : FindSchema(oid);
  }
  RvUserObject* FindSchema(oid_t oid) const;
  RvUserObject* FindByKind(oid_t oid, RvObjectKind kind) const;
  RvClass* FindClass(oid_t oid) const;
  // Gives null for an object that is not cached, and OBJECTDELETED for a deleted one.
  sts_status FindLive(oid_t oid, RvUserObject*& object);

  // Takes a new schema object into the cache; `kind`, which is not kUserClass, is that of its
  // class. Its id must not be cached. It is frozen unless a transaction in data-definition mode is
  // open.
  RvUserObject& Register(std::unique_ptr<RvUserObject> object, RvObjectKind kind);
  // Makes a new instance of a user class in the cache. Its id must not be cached.
  RvUserObject& MakeUserInstance(oid_t oid);
  // Destroys the cached object, if any. A schema object goes only in data-definition mode.
  void Drop(oid_t oid);

  // -- Loading (loading.cc)
  //
  // Each gives the cached object, having read what was missing and, first, the object's class. A
  // deleted object is OBJECTDELETED.

  sts_status LoadObject(oid_t oid, RvUserObject*& object);
  sts_status LoadObjectAttributes(oid_t oid, RvUserObject*& object);
  sts_status LoadObjectRelationships(oid_t oid, RvUserObject*& object);
  // Reads no values, only the id of the object's class.
  sts_status GetObjectHandle(oid_t oid, RvUserObject*& object);
  // The same where the class is known already.
  sts_status MakeObjectOfClass(oid_t oid, oid_t class_id, RvUserObject*& object);
  // Reads what a cached object lacks.
  sts_status CompleteObject(RvUserObject& object);
  // Fully loaded, and without an update lock.
  sts_status LoadClass(oid_t oid, RvClass*& loaded);

  // These two work on many objects in few requests. A mode that is none of the three is kWhole.
  sts_status LoadObjects(Ids oids, MobReadMode mode);
  // The failure is that of the first id that has one.
  sts_status GetObjectHandles(Ids oids);

  // The size of the object's image with its class id, whether the cache or the server answers.
  sts_status ObjectSize(oid_t oid, uint32_t& size);

  // Notes that the transaction relies on this schema object, so that its commit is refused should
  // another client change the object meanwhile. Does nothing in data-definition mode or outside a
  // transaction.
  void RecordSchemaObject(RvBasicObject& object);

  // -- Looking up schema objects (schema/lookup.cc); none of these takes an update lock

  // The fully loaded schema object of an id; `mismatch` is the failure for an object of another
  // kind. Outside data-definition mode, an object that is newer than the cached schema ends the
  // transaction with SCHEMATRANABORTED.
  sts_status GetSchemaObject(oid_t oid, RvObjectKind kind, sts_status mismatch,
                             RvUserObject*& object);
  // A mismatch is CLASSEXPECTED, ATTEXPECTED and so on, unless the caller names another failure.
  template <class Descriptor>
  sts_status GetSchemaObject(oid_t oid, Descriptor*& descriptor,
                             sts_status mismatch = schema_kind(Descriptor::kKind).expected) {
    RvUserObject* object = nullptr;
    RV_TRY(GetSchemaObject(oid, Descriptor::kKind, mismatch, object));
    descriptor = static_cast<Descriptor*>(object);
    return sts::SUCCESS;
  }

  // The object of a name, which may be qualified by a dotted path of namespaces. A missing one is
  // NOSUCHCLASS, NOSUCHATT and so on, or NOSUCHNAMSPC; an ambiguous name is MULTIDEFINEDPROP.
  sts_status FindSchemaOidByName(const char* qualified_name, RvObjectKind kind, oid_t& oid);
  template <class Descriptor>
  sts_status FindSchemaObjectByName(const char* qualified_name, Descriptor*& descriptor) {
    oid_t oid = 0;
    RV_TRY(FindSchemaOidByName(qualified_name, Descriptor::kKind, oid));
    return GetSchemaObject(oid, descriptor);
  }
  sts_status FindClassByName(const char* name, RvClass*& cls);
  sts_status FindAttributeByName(const char* name, RvAT*& attribute);
  sts_status FindIndexByName(const char* name, RvIndex*& index);
  sts_status FindNamespace(const char* path, RvNamespace*& name_space);
  sts_status FindEPDictOidByName(const char* name, oid_t& oid) {
    return FindSchemaOidByName(name, RvObjectKind::kEntryPointDictionary, oid);
  }
  sts_status ResolveNamespacePath(const char* path, oid_t& oid) {
    return FindSchemaOidByName(path, RvObjectKind::kNamespace, oid);
  }

  // One simple name. The answer is an id, RvNameCatalog::kUnknown or RvNameCatalog::kAmbiguous.
  sts_status LookupNameInNamespace(std::string_view name, oid_t name_space, RvObjectKind kind,
                                   oid_t& answer);
  // INVALSTRINGSIZE unless a schema object could have a name of this length.
  sts_status CheckSchemaNameSize(std::string_view name);

  // -- Changes

  void MarkAttributesChanged(RvBasicObject& object);
  void MarkRelationshipsChanged(RvBasicObject& object);

  RvPendingWork& pending() { return pending_; }
  const RvPendingWork& pending() const { return pending_; }
  RvPendingEntryPoints& pending_entry_points() { return *pending_entry_points_; }

  // Drops the user objects after a flush, because the server has changed some behind the cache.
  // What the commit must still check or send is kept.
  void ForgetFlushedObjects();

 protected:
  RvObjMan();
  virtual ~RvObjMan();

  void SetDataAccessMode(RvDataAccessMode mode);

  // Makes the descriptors of the ten meta-schema classes, without values.
  void MakeMetaClasses();
  // Appends the ids of the class's own instances.
  sts_status ListClassInstances(oid_t class_id, std::vector<oid_t>& oids);
  // Reads the objects together and loads them in order. They may refer to each other in any way.
  sts_status LoadBatch(Ids oids, MobReadMode mode);
  std::vector<RvClass*> CachedClasses() const;
  // Makes a predefined object as a new one, without values
  // (schema/bootstrap/meta_schema_creation.cc).
  void ObjMakeHandle(const PredefinedObject& row);

  // After the server has taken the object's create record.
  void MarkStored(RvBasicObject& object);
  void ListForCheck(RvBasicObject& object);
  Ids recorded_schema_objects() const { return recorded_schema_objects_; }

  // Forgets the transaction: its pending work and the user objects, and in data-definition mode the
  // schema too.
  void ClearTransactionState();
  void ClearAll();

  std::array<oid_t, kNumPredefined> predefined_ids_ = {};
  bool loading_schema_ = false;

 private:
  using ObjectTable = std::unordered_map<oid_t, std::unique_ptr<RvUserObject>>;

  void MarkChanged(RvBasicObject& object);
  void ClearPendingWork();

  sts_status Load(oid_t oid, MobReadMode mode, RvUserObject*& object);
  sts_status LoadMissing(RvUserObject& object, MobReadMode mode);
  sts_status GetImage(oid_t oid, MobReadMode mode, ByteVector& storage, ObjectImage& image);
  sts_status Install(RvUserObject& object, MobReadMode mode, const ObjectImage& image);
  sts_status CreateObject(oid_t oid, oid_t class_id, RvUserObject*& object);
  RvClass& MakeMetaClass(oid_t oid, RvObjectKind kind, RvClass* root);

  RvDataAccessMode data_access_mode_ = DATA_MODIFICATION;
  bool daemons_suppressed_ = false;

  RvUserObjectTable user_objects_;
  ObjectTable schema_objects_;
  std::array<std::unique_ptr<RvNameCatalog>, kNumMetaClasses> name_catalogs_;
  const ImageBatch* batch_ = nullptr;  // the images being installed, if any
  int nested_class_loads_ = 0;

  RvPendingWork pending_;
  std::unique_ptr<RvPendingEntryPoints> pending_entry_points_;
  std::vector<oid_t> recorded_schema_objects_;
};

}  // namespace rv
