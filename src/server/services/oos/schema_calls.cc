/*
 * Handles the client calls that create the schema, commit transactions, allocate ids and look up
 * schema objects. Each call that touches the database first attaches the transaction or selects
 * the version it works in, then uses the surface's shared SchemaRecord and the lookups of
 * schema.h. rvs_oos_init puts the new schema into that record, and rvs_oos_commit tells the record
 * when a transaction has committed, which makes a new schema usable by others.
 */
#include "server/services/base/base_services.h"
#include "server/services/oos/extents.h"
#include "server/services/oos/handlers.h"
#include "server/services/oos/object_writes.h"
#include "server/services/oos/surface.h"
#include "server/services/replication/operation_records.h"
#include "server/store/objects/support.h"

namespace rv {
namespace {

// The order matters to the client: rvs_mob_get_meta_schema_ids returns bare ids, and a name's
// place in these lists decides where its id appears. Adding, removing or moving a name shifts the
// ids after it.
constexpr std::string_view kMetaAttributes[] = {
    "RvDefaultValue",  "RvNullable",          "RvPrecisionScale", "RvEnumeration",
    "RvMaxSize",       "RvMaxElements",       "RvCardinality",    "RvPreserveOrder",
    "RvBasicType",     "RvCharacterEncoding", "RvCriteriaOrder",  "RvUniqueKey",
    "RvCaseSensitive", "RvMakeEntryFunction", "RvSource",         "RvSignature",
    "RvStatic",        "RvAutomatic",         "RvSharable"};

constexpr std::string_view kMetaRelationships[] = {"RvSuperclasses",
                                                   "RvSubclasses",
                                                   "RvAttributes",
                                                   "RvAttributeOf",
                                                   "RvRelationships",
                                                   "RvRelationshipOf",
                                                   "RvAttributeType",
                                                   "RvAttributeTypeOf",
                                                   "RvInverseRelationship",
                                                   "RvSuccessors",
                                                   "RvSuccessorOf",
                                                   "RvClasses",
                                                   "RvIndexes",
                                                   "RvCriteria",
                                                   "RvCriterionOf",
                                                   "RvEntryPoint",
                                                   "RvEntryPointOf",
                                                   "RvMethods",
                                                   "RvMethodOf",
                                                   "RvNamespaces",
                                                   "RvNamespaceOf",
                                                   "RvNamespaceClasses",
                                                   "RvNamespaceClassOf",
                                                   "RvNamespaceIndexes",
                                                   "RvNamespaceIndexOf",
                                                   "RvNamespaceDictionaries",
                                                   "RvNamespaceDictionaryOf",
                                                   "RvNamespaceAttributes",
                                                   "RvNamespaceAttributeOf",
                                                   "RvNamespaceRelationships",
                                                   "RvNamespaceRelationshipOf"};

constexpr std::string_view kMetaDictionaries[] = {"RvNameDictionary"};

// The named objects that discovery reports, in its order, after the classes and the name attribute.
constexpr std::pair<MetaClass, std::span<const std::string_view>> kMetaProperties[] = {
    {MetaClass::kAttribute, kMetaAttributes},
    {MetaClass::kRelationship, kMetaRelationships},
    {MetaClass::kEntryPointDictionary, kMetaDictionaries},
};

// Each name is looked up only among objects of its own kind, so an object of another class with
// the same name does not make it ambiguous. One missing or ambiguous name fails the whole call,
// since a gap would shift the ids that follow.
sts_status append_meta_properties(rur_task& task, const OOS_SCHEMA& schema, OutBuffer<oid_t>& ids) {
  EpDictionary names;
  sts_status status = ep_att_lookup(task, schema, schema.name_attribute, names);
  if (failed(status)) return status;
  for (const auto& [kind, property_names] : kMetaProperties) {
    const oid_t class_id = schema.meta_class(kind);
    for (const std::string_view name : property_names) {
      oid_t id = 0;
      status = oos_schema_object_lookup(task, names, {name, {&class_id, 1}}, id);
      if (failed(status)) return status;
      ids.push_back(id);
    }
  }
  return sts::OK;
}

// False too when the part cannot be read at once: somebody is changing it.
bool unchanged_since(rur_task& task, ObjectSpace space, oid_t oid, ltime time) {
  const uint8_t* object = nullptr;
  if (failed(rur_obj_pin_try(task, space, oid, object))) return false;
  const ReadPin pin(task, object);
  return rur_obj_commit_time(task, object) <= time;
}

}  // namespace

sts_status rvs_oos_init(RPC_CALL_CONTEXT& call, tid_t tid, OutBuffer<oid_t>& ids) {
  if (ids.is_null()) return sts::rvs::NULLPTR;
  base_tran_attach(call, tid, kWaitForever);
  OOS_SCHEMA schema;
  // The shared record is touched only after creation has succeeded, so a refused attempt on a
  // database that already has a schema does not overwrite it.
  if (const sts_status status = oos_schema_create(call.task(), ids, schema); failed(status)) {
    return status;
  }
  oos_context(call).schema.set_created(schema, tid);
  repl_record_operation(call.task(), ReplOperation::kOosInit);
  return sts::OK;
}

// The commit is optimistic: the client names the schema objects it relied on and the time of its
// copy, and both the attribute part and the relationship part of each must be no newer than that.
// A single changed part aborts the transaction. Unfinished writes are refused earlier, before
// attaching, and leave the transaction open.
sts_status rvs_oos_commit(RPC_CALL_CONTEXT& call, tid_t tid, Ids schema_objects,
                          bool schema_changed, ltime schema_time, Out<ltime> commit_time) {
  if (oos_has_unfinished_writes(call.task(), tid)) return sts::rvs::STREAMOPENED;
  base_tran_attach(call, tid, 0);
  for (const oid_t oid : schema_objects) {
    if (!unchanged_since(call.task(), ObjectSpace::kAttributes, oid, schema_time) ||
        !unchanged_since(call.task(), ObjectSpace::kRelationships, oid, schema_time)) {
      base_tran_abort_id(call, tid);
      return sts::rvs::SCHEMATRANABORTED;
    }
  }
  ltime time = 0;
  const sts_status status = base_tran_commit_current(call, 0, &time);
  // The record must hear of the commit only after it has succeeded; otherwise other tasks would
  // take an uncommitted schema for a loaded one.
  if (succeeded(status)) oos_context(call).schema.note_commit(tid, schema_changed, time);
  commit_time.set(time);
  return status;
}

// Answers from the record in memory, without a transaction or a version.
sts_status rvs_oos_schema_time(RPC_CALL_CONTEXT& call, Out<ltime> time) {
  *time = oos_context(call).schema.time();
  return sts::OK;
}

// The capacity of `ids` is the number of ids the client asks for.
sts_status rvs_mob_allocate(RPC_CALL_CONTEXT& call, tid_t tid, OutBuffer<oid_t>& ids) {
  if (ids.is_null()) return sts::rvs::NULLPTR;
  base_tran_attach(call, tid, kWaitForever);
  return oos_reserve_ids(call.task(), ids);
}

sts_status rvs_mob_get_meta_schema_ids(RPC_CALL_CONTEXT& call, tid_t tid, ltime time,
                                       OutBuffer<oid_t>& ids, int32_t wait) {
  base_select(call, tid, time, wait);
  if (ids.is_null()) return sts::rvs::NULLPTR;
  // The client must expect exactly as many ids as the server knows, because it can tell them apart
  // only by position.
  if (ids.capacity() != kOosMetaSchemaIds) return sts::rvs::INCOMPVERSION;
  rur_task& task = call.task();
  SchemaRecord& record = oos_context(call).schema;
  // Roots alone are not enough here, as they are for oos_schema: the class ids and the name
  // attribute are used below.
  if (const sts_status status = record.ensure_loaded(task); failed(status)) return status;

  const OOS_SCHEMA schema = record.get();
  // Positions 0 to 9 hold the classes and 10 the name attribute. The 19 attributes follow at 11 to
  // 29, the 31 relationships at 30 to 60 and the name dictionary at 61, so the types start at 62.
  for (const oid_t id : schema.meta_classes) ids.push_back(id);
  ids.push_back(schema.name_attribute);
  if (const sts_status status = append_meta_properties(task, schema, ids); failed(status)) {
    return status;
  }

  // The predefined types are the first instances of their class.
  ExtentReader types;
  const sts_status status = types.open(task, schema, schema.meta_class(MetaClass::kType));
  if (succeeded(status)) types.read(task, ids);
  return status;
}

sts_status rvs_oos_get_bucket_useful_size(RPC_CALL_CONTEXT& call, Out<uint32_t> size) {
  *size = base_bucket_useful_size(call.env());
  return sts::OK;
}

// The unnamed argument is ignored. An empty `classes` accepts any class, and an
// `owner_relationship` of 0 ignores the owner. A database without roots makes oos_schema raise
// instead of returning a status.
sts_status rvs_mob_get_schema_obj(RPC_CALL_CONTEXT& call, tid_t tid, ltime time, uint32_t,
                                  Ids classes, std::string_view name, oid_t owner,
                                  oid_t owner_relationship, Out<oid_t> oid, int32_t wait) {
  base_select(call, tid, time, wait);
  if (!oid) return sts::rvs::NULLPTR;
  const OOS_SCHEMA schema = oos_schema(call);
  EpDictionary names;
  const sts_status status = ep_att_lookup(call.task(), schema, schema.name_attribute, names);
  if (failed(status)) return status;
  return oos_schema_object_lookup(call.task(), names, {name, classes, owner, owner_relationship},
                                  *oid);
}

}  // namespace rv
