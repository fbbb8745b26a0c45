#pragma once

// What the server knows of a database's schema: its five dictionaries and the ids of the
// meta-schema, whose objects the first client creates.

#include <array>
#include <mutex>
#include <string_view>

#include "server/runtime/surface.h"
#include "server/store/objects/entry_points.h"

namespace rv {

// In the order of their ids.
enum class MetaClass {
  kClass,
  kObject,
  kAttribute,
  kRelationship,
  kType,
  kIndex,
  kEntryPointDictionary,
  kMethod,
  kMetaClass,
  kNamespace,
};
inline constexpr size_t kMetaClasses = 10;

struct OOS_SCHEMA {
  oid_t entry_points = 0;     // attribute id -> entry-point dictionary
  oid_t indexes = 0;          // index id -> tree
  oid_t class_instances = 0;  // class id -> bag object
  oid_t methods = 0;
  oid_t dependencies = 0;

  std::array<oid_t, kMetaClasses> meta_classes{};
  oid_t name_attribute = 0;  // its entry points list every schema object by its name
  oid_t default_value = 0;   // the attribute RvDefaultValue
  oid_t lowest_id = 0;       // of the meta-schema
  oid_t highest_id = 0;

  oid_t meta_class(MetaClass kind) const { return meta_classes[static_cast<size_t>(kind)]; }
  bool has_roots() const { return entry_points != 0; }
};

// Binds the schema roots of a new database and reserves the ids of its meta-schema, in the task's
// transaction. RVS-W-KEYEXISTS when the database has roots.
sts_status oos_schema_create(rur_task& task, OutBuffer<oid_t>& ids, OOS_SCHEMA& schema);

// Fills `ids` with consecutive ids for managed objects.
sts_status oos_reserve_ids(rur_task& task, OutBuffer<oid_t>& ids);

// The surface's copy of the record. Its lock is never held while an object is read or written.
class SchemaRecord {
 public:
  OOS_SCHEMA get() const;

  // Reads the record from the committed database. RVS-E-KEYNOTFOUND when the roots or the
  // meta-schema are not there; roots that are there are kept.
  sts_status load(rur_task& task);
  // Loads it unless it is known to be whole for this task.
  sts_status ensure_loaded(rur_task& task);

  // What transaction `creator` has just made. Others rely on it only once that has committed.
  void set_created(const OOS_SCHEMA& schema, tid_t creator);
  void note_commit(tid_t tid, bool schema_changed, ltime commit_time);

  // Of the last committed change of the schema.
  ltime time() const;

 private:
  mutable std::mutex mutex_;
  OOS_SCHEMA schema_;
  bool loaded_ = false;
  tid_t creator_ = 0;
  ltime time_ = 0;
};

// The record with at least its roots; RVS-E-KEYNOTFOUND is raised for a database without them.
OOS_SCHEMA oos_schema(RPC_CALL_CONTEXT& call);

// These look into the schema's dictionaries, in the task's transaction or version.

// RVS-E-NOSUCHATT when the attribute has no entry points.
sts_status ep_att_lookup(rur_task& task, const OOS_SCHEMA& schema, oid_t attribute,
                         EpDictionary& dictionary);
// RVS-E-INVINDEX when there is no such index.
sts_status oos_index_lookup_tree(rur_task& task, const OOS_SCHEMA& schema, oid_t index,
                                 oid_t& tree);
// The extent is a bag object (base_services.h). RVS-E-NOSUCHCLASS when the class has none.
sts_status oos_class_extent_lookup(rur_task& task, const OOS_SCHEMA& schema, oid_t class_id,
                                   oid_t& bag);

struct SchemaObjectQuery {
  std::string_view name;  // in any letter case
  Ids classes;            // empty: any
  oid_t owner = 0;
  oid_t owner_relationship = 0;  // 0: the owner does not matter
};

// `names` is the name attribute's dictionary. RVS-E-KEYNOTFOUND unless an object matches, and
// RVS-E-MULTDEFINEDPROP when several do.
sts_status oos_schema_object_lookup(rur_task& task, EpDictionary names,
                                    const SchemaObjectQuery& query, oid_t& oid);

}  // namespace rv
