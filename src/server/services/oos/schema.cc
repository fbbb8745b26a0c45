/*
 * Creates the schema roots of a new database, finds them again in an existing one, and answers
 * lookups by attribute, index, class or name through them. oos_schema_create binds the roots and
 * reserves the meta-schema's ids, while SchemaRecord::load reads the roots back and then finds the
 * meta-schema objects by name. The record counts as loaded once load has found everything or the
 * creating transaction's commit has been noted. Callers take a copy of the record under its mutex
 * and pass that copy to the lookup functions.
 */
#include "server/services/oos/schema.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "server/objman/classes.h"
#include "server/services/base/base_services.h"
#include "server/services/oos/surface.h"
#include "server/store/objects/support.h"
#include "server/store/trees/tree.h"

namespace rv {
namespace {

constexpr uint32_t kDumpVersion = 9;
constexpr uint32_t kMetaSchemaVersion = 7;

// The schema roots in the base surface's root dictionary.
constexpr std::pair<std::string_view, oid_t OOS_SCHEMA::*> kRoots[] = {
    {"entry-points", &OOS_SCHEMA::entry_points},       {"indexes", &OOS_SCHEMA::indexes},
    {"class-instances", &OOS_SCHEMA::class_instances}, {"methods", &OOS_SCHEMA::methods},
    {"dependencies", &OOS_SCHEMA::dependencies},
};

// The position of a name here must equal its value in MetaClass: load_meta_schema stores the id
// found for name i in meta_classes[i], and meta_class() indexes the same array by the enum. Two
// names swapped here would swap two classes without any error.
constexpr std::array<std::string_view, kMetaClasses> kMetaClassNames{"RvClass",
                                                                     "RvObject",
                                                                     "RvAttribute",
                                                                     "RvRelationship",
                                                                     "RvType",
                                                                     "RvIndex",
                                                                     "RvEntryPointDictionary",
                                                                     "RvMethod",
                                                                     "RvMetaClass",
                                                                     "RvNamespace"};

oid_t root_dictionary(rur_task& task) {
  return rur_env_class_id(task.env, "_RvsBaseRootDictionary_");
}

// Each dictionary is made before its name is bound, because the bound value is the id that
// base_dict_make has just stored in the schema field. After a failure the remaining steps are
// skipped and the first bad status is returned.
sts_status create_roots(rur_task& task, OOS_SCHEMA& schema) {
  const auto bind = [&](std::string_view name, uint32_t value) {
    return base_dict_bind(task, root_dictionary(task), value, text_bytes(name));
  };
  sts_status status = bind("dump-version", kDumpVersion);
  for (const auto& [name, field] : kRoots) {
    if (succeeded(status)) status = base_dict_make(task, schema.*field, nullptr, false, 0);
    if (succeeded(status)) status = bind(name, schema.*field);
  }
  return succeeded(status) ? bind("meta-schema-version", kMetaSchemaVersion) : status;
}

sts_status load_roots(rur_task& task, OOS_SCHEMA& schema) {
  for (const auto& [name, field] : kRoots) {
    const sts_status status =
        base_dict_eval(task, root_dictionary(task), text_bytes(name), schema.*field);
    if (failed(status)) return status;
  }
  return sts::OK;
}

// The upper end counts kOosMetaSchemaIds ids from the id of RvClass, so it also covers meta-schema
// objects that have no field in the schema. With classes 501 to 510 the lowest id is 501 and the
// highest is 500 + kOosMetaSchemaIds, or 510 if that were larger.
void set_id_range(OOS_SCHEMA& schema) {
  const auto [lowest, highest] = std::ranges::minmax(schema.meta_classes);
  schema.lowest_id = lowest;
  schema.highest_id =
      std::max(highest, schema.meta_class(MetaClass::kClass) + kOosMetaSchemaIds - 1);
}

// Reads a single member of the binding; the result stays 0 when the read delivers none.
oid_t first_member(rur_task& task, EpDictionary dictionary, EpBinding binding) {
  oid_t member = 0;
  OutBuffer<oid_t> one(&member, 1);
  SuccessorCursor cursor;
  raise_on_failure(ep_read_binding(task, dictionary, binding, cursor, {}, one, nullptr));
  return member;
}

bool lists_first(rur_task& task, EpDictionary dictionary, oid_t oid) {
  EpScan scan(dictionary, {}, {}, true);
  for (scan.start(task); scan.in_range(); scan.step(task)) {
    if (first_member(task, dictionary, scan.binding()) == oid) return true;
  }
  return false;
}

// The name attribute is the one that its own entry points list. Its id is the lowest that has any,
// so the search ends at once in a sound database.
sts_status find_name_attribute(rur_task& task, OOS_SCHEMA& schema, EpDictionary& names) {
  std::vector<oid_t> attributes;
  for (MIR_CURSOR cursor = mir_tree_cursor_init(task, schema.entry_points);
       mir_cursor_next(task, cursor) != 0;) {
    attributes.push_back(load<oid_t>(cursor.key()));
  }
  // The search must try the lowest id first, and the cursor is not relied on to deliver keys in
  // that order.
  std::ranges::sort(attributes);
  for (const oid_t attribute : attributes) {
    raise_on_failure(ep_att_lookup(task, schema, attribute, names));
    // On success `names` is left holding this attribute's dictionary, which load_meta_schema goes
    // on to use for its name lookups.
    if (!names.unique && lists_first(task, names, attribute)) {
      schema.name_attribute = attribute;
      return sts::OK;
    }
  }
  return sts::rvs::KEYNOTFOUND;
}

sts_status lookup_name(rur_task& task, EpDictionary names, std::string_view name,
                       EpBinding& binding) {
  return oos_dict_lookup(task, names, text_bytes(ep_normalise_key(name, false)), binding);
}

sts_status load_meta_schema(rur_task& task, OOS_SCHEMA& schema) {
  EpDictionary names;
  sts_status status = find_name_attribute(task, schema, names);
  // Once a step has failed, later calls do nothing and leave their ids at 0, so `status` keeps the
  // first failure and the id range is set only when every name was found.
  const auto find = [&](std::string_view name, oid_t& id) {
    EpBinding binding;
    if (succeeded(status)) status = lookup_name(task, names, name, binding);
    if (succeeded(status)) id = first_member(task, names, binding);
  };
  for (size_t i = 0; i < kMetaClasses; ++i) find(kMetaClassNames[i], schema.meta_classes[i]);
  find("RvDefaultValue", schema.default_value);
  if (succeeded(status)) set_id_range(schema);
  return status;
}

// There is room for two owners so that a second one shows: an object matches only if it has fewer
// than two and the first is the one asked for. As `room` starts at zero, a query with owner 0
// matches an object that has no owner through this relationship.
sts_status has_owner(rur_task& task, oid_t oid, const SchemaObjectQuery& query, bool& matches) {
  std::array<oid_t, 2> room{};
  OutBuffer<oid_t> owners(room);
  SuccessorCursor cursor;
  const sts_status status = mob_read_tagged_succs(task, mob_relref_make(oid), cursor,
                                                  {&query.owner_relationship, 1}, owners);
  matches = owners.size() < room.size() && room[0] == query.owner;
  return status;
}

// The dictionaries of the schema are read far more often than they change, so they are never
// locked for update on behalf of a reader.
sts_status lookup_id(rur_task& task, oid_t dictionary, oid_t key, oid_t& value,
                     sts_status when_absent) {
  const auto locks = read_for_update(task, false);
  const sts_status status = rur_dict_lookup_id(task, dictionary, key, value);
  return status == sts::rvs::KEYNOTFOUND ? when_absent : status;
}

}  // namespace

// The reservation yields the id just below the first one granted, hence base + 1: with base 500
// and a capacity of 3 the buffer receives 501, 502 and 503. Any failure to reserve is reported as
// OIDEXHAUSTED.
sts_status oos_reserve_ids(rur_task& task, OutBuffer<oid_t>& ids) {
  oid_t base = 0;
  const auto count = static_cast<uint32_t>(ids.capacity());
  if (failed(rur_oid_reserve(task.env.ids, ObjectSpace::kAttributes, count, base))) {
    return sts::rvs::OIDEXHAUSTED;
  }
  ids.resize(count);
  std::iota(ids.room().begin(), ids.room().end(), base + 1);
  return sts::OK;
}

sts_status oos_schema_create(rur_task& task, OutBuffer<oid_t>& ids, OOS_SCHEMA& schema) {
  if (const sts_status status = create_roots(task, schema); failed(status)) return status;
  if (ids.capacity() != kOosReservedIds) return sts::rvs::INCOMPVERSION;
  if (const sts_status status = oos_reserve_ids(task, ids); failed(status)) return status;

  // The layout is fixed by position: with base 500, ids 501 to 510 go to the classes in MetaClass
  // order, 511 to the name attribute and 512 to the default value.
  const Ids reserved = ids.filled();
  std::ranges::copy(reserved.first(kMetaClasses), schema.meta_classes.begin());
  schema.name_attribute = reserved[kMetaClasses];
  schema.default_value = reserved[kMetaClasses + 1];
  set_id_range(schema);
  return adm_system_tag_bind(task, "RVS_OOS_TAG");
}

OOS_SCHEMA SchemaRecord::get() const {
  std::scoped_lock lock(mutex_);
  return schema_;
}

ltime SchemaRecord::time() const {
  std::scoped_lock lock(mutex_);
  return time_;
}

// The database is read without the mutex, so two tasks may load at once. Whoever finds `loaded_`
// already set leaves the record alone and returns OK, even if its own search failed. Roots without
// a complete meta-schema are stored, but `loaded_` stays false and the next ensure_loaded tries
// again.
sts_status SchemaRecord::load(rur_task& task) {
  const CurrentVersionRead version(task);
  OOS_SCHEMA schema;
  if (const sts_status status = load_roots(task, schema); failed(status)) return status;
  const sts_status status = load_meta_schema(task, schema);

  std::scoped_lock lock(mutex_);
  if (loaded_) return sts::OK;
  schema_ = schema;
  loaded_ = succeeded(status);
  time_ = rur_ltime_get(task.env.clock);
  return status;
}

// The creator is let through because its schema is not committed yet and load would not find it.
// The inner block releases the mutex before load, which locks it again; std::mutex is not
// recursive.
sts_status SchemaRecord::ensure_loaded(rur_task& task) {
  {
    std::scoped_lock lock(mutex_);
    if (loaded_ || (task.tran && task.tran->tid == creator_)) return sts::OK;
  }
  return load(task);
}

void SchemaRecord::set_created(const OOS_SCHEMA& schema, tid_t creator) {
  std::scoped_lock lock(mutex_);
  schema_ = schema;
  creator_ = creator;
}

void SchemaRecord::note_commit(tid_t tid, bool schema_changed, ltime commit_time) {
  std::scoped_lock lock(mutex_);
  if (tid == creator_) loaded_ = true;
  // Commits may be noted out of order, so the time only moves forward.
  if (schema_changed) time_ = std::max(time_, commit_time);
}

OOS_SCHEMA oos_schema(RPC_CALL_CONTEXT& call) {
  SchemaRecord& record = oos_context(call).schema;
  OOS_SCHEMA schema = record.get();
  if (!schema.has_roots()) {
    // The status alone does not decide: load can fail on the meta-schema and still have stored the
    // roots, which is enough here. The copy is therefore taken again and checked before raising.
    const sts_status status = record.load(call.task());
    schema = record.get();
    if (!schema.has_roots()) sts_raise(status);
  }
  return schema;
}

sts_status ep_att_lookup(rur_task& task, const OOS_SCHEMA& schema, oid_t attribute,
                         EpDictionary& dictionary) {
  const sts_status status =
      lookup_id(task, schema.entry_points, attribute, dictionary.id, sts::rvs::NOSUCHATT);
  if (succeeded(status)) dictionary.unique = mir_dict_get_unique_flag(task, dictionary.id);
  return status;
}

sts_status oos_index_lookup_tree(rur_task& task, const OOS_SCHEMA& schema, oid_t index,
                                 oid_t& tree) {
  return lookup_id(task, schema.indexes, index, tree, sts::rvs::INVINDEX);
}

sts_status oos_class_extent_lookup(rur_task& task, const OOS_SCHEMA& schema, oid_t class_id,
                                   oid_t& bag) {
  // The transaction that creates the schema reads a version in which there is none.
  if (task.version() != 0 && !rur_obj_exists(task, ObjectSpace::kGeneral, schema.class_instances)) {
    return sts::rvs::NOSUCHCLASS;
  }
  return lookup_id(task, schema.class_instances, class_id, bag, sts::rvs::NOSUCHCLASS);
}

sts_status oos_schema_object_lookup(rur_task& task, EpDictionary names,
                                    const SchemaObjectQuery& query, oid_t& oid) {
  EpBinding binding;
  sts_status status = lookup_name(task, names, query.name, binding);
  oid_t found = 0;
  SuccessorCursor cursor;
  // Members are read one at a time, and `continue` still advances `more`, so a rejected member
  // does not end the search. A second match ends it at once with MULTDEFINEDPROP and leaves `oid`
  // untouched, whereas finding no match sets `oid` to 0.
  for (bool more = true; more && succeeded(status); more = cursor.left != 0) {
    oid_t member = 0;
    OutBuffer<oid_t> one(&member, 1);
    status = ep_read_binding(task, names, binding, cursor, query.classes, one, nullptr);
    bool matches = member != 0;
    if (matches && query.owner_relationship != 0) status = has_owner(task, member, query, matches);
    if (!matches) continue;
    if (found != 0) return sts::rvs::MULTDEFINEDPROP;
    found = member;
  }
  if (failed(status)) return status;
  oid = found;
  return found != 0 ? sts::OK : sts::rvs::KEYNOTFOUND;
}

}  // namespace rv
