/*
 * Appends the instructions that keep indexes and entry points in step with one object that is
 * inserted, updated or deleted. The schema is read while compiling: indexes, their criteria and
 * classes, and the dictionaries of attributes are looked up here and written into the
 * instructions, so the plan holds only for the schema as it was then. An update looks through the
 * subclasses too but keeps only the indexes that the set attributes touch, whereas the class
 * variant takes everything of exactly one class. Both hand the register of the object and an
 * opcode to the same two helpers.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "client/api/sql/meta_object.h"
#include "client/api/sql/schema_names.h"
#include "client/objects/values/caller_memory.h"
#include "ravonel/schema.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/psm/plan/generators.h"
#include "sql/plan/psm/maintenance.h"

namespace rv {
namespace {

// Adds what one of the RvCtx_MGetAll calls lists for the class, without repeats.
template <class ListCall>
sts_status collect(RvSQLCompCtx& ctx, ListCall list_call, oid_t class_id, RvOidArray& objects) {
  uint32_t count = 0;
  oid_t* ids = nullptr;
  RV_TRY(ctx.Check(list_call(ctx.api_context(), &count, &ids, class_id)));
  // The array belongs to the caller once the call has succeeded. `owned` releases it on return, so
  // the ids must be in `objects` before then.
  const CallerMemory owned(ids);
  // The ids are added to those already there, which lets callers collect over several classes: {1,
  // 2} and then {2, 3} give {1, 2, 3}.
  objects.Union({ids, count});
  return sts::SUCCESS;
}

sts_status get_successors(RvSQLCompCtx& ctx, oid_t object, Predefined relationship,
                          std::vector<oid_t>& successors) {
  return ctx.Check(MetaObject(ctx.api_context(), object).GetSuccessors(relationship, successors));
}

sts_status RvSQLMakeIndexUpdate(RvSQLCompCtx& ctx, RvSQLOpcode opcode, oid_t index, uint32_t object,
                                RvSQLList& list) {
  std::vector<oid_t> criteria;
  RV_TRY(get_successors(ctx, index, Predefined::kCriteria, criteria));
  std::vector<RvSQLPsm_IIdxUpdate::Key> keys;
  // The keys keep the order in which the index gives its criteria, and each carries the type of
  // its attribute.
  for (const oid_t attribute : criteria) {
    TypeCode type{};
    SqlEncoding encoding{};
    RV_TRY(ctx.Check(RvSQLGetAttributeTypeInfo(ctx.api_context(), type, encoding, attribute)));
    keys.push_back({attribute, type});
  }

  std::vector<oid_t> declared;
  RV_TRY(get_successors(ctx, index, Predefined::kClasses, declared));
  RvOidArray classes{Ids(declared)};
  // The loop runs over `declared` and not over `classes`, because `classes` grows with every
  // round.
  for (const oid_t class_id : declared)
    RV_TRY(collect(ctx, RvCtx_MGetAllSubclasses, class_id, classes));
  RvSQLListEmplace<RvSQLPsm_IIdxUpdate>(list, opcode, object, index, std::move(keys),
                                        std::move(classes));
  return sts::SUCCESS;
}

sts_status make_entry_point_updates(RvSQLCompCtx& ctx, RvSQLOpcode opcode, oid_t attribute,
                                    uint32_t object, RvSQLList& list) {
  std::vector<oid_t> dictionaries;
  RV_TRY(get_successors(ctx, attribute, Predefined::kEntryPoint, dictionaries));
  // One instruction is made for each dictionary, since the options may differ between them; an
  // attribute without an entry point adds nothing.
  for (const oid_t dictionary : dictionaries) {
    RvSQLDictionaryOptions options;
    TypeCode type{};
    SqlEncoding encoding{};
    RV_TRY(ctx.Check(RvSQLGetDictionaryOptions(ctx.api_context(), options, dictionary)));
    RV_TRY(ctx.Check(RvSQLGetAttributeTypeInfo(ctx.api_context(), type, encoding, attribute)));
    RvSQLListEmplace<RvSQLPsm_IEpUpdate>(list, opcode,
                                         EntryPointUpdateNode{
                                             .head = {},
                                             .object = object,
                                             .encoding = encoding,
                                             .maker = options.kind,
                                             .unique = options.unique,
                                             .case_sensitive = options.case_sensitive,
                                             .attribute = attribute,
                                             .dictionary = dictionary,
                                         });
  }
  return sts::SUCCESS;
}

}  // namespace

sts_status RvSQLGenerateUpdateMaintenance(RvSQLCompCtx& ctx, oid_t class_id,
                                          std::span<const oid_t> attributes, uint32_t object,
                                          RvSQLList& list) {
  // The class at hand is only the declared one. The object may belong to a subclass with indexes
  // of its own, so those of all subclasses are gathered as well.
  RvOidArray classes = {class_id};
  RV_TRY(collect(ctx, RvCtx_MGetAllSubclasses, class_id, classes));
  RvOidArray indexes;
  for (const oid_t each : classes) RV_TRY(collect(ctx, RvCtx_MGetAllIndexes, each, indexes));

  for (const oid_t index : indexes) {
    std::vector<oid_t> criteria;
    RV_TRY(get_successors(ctx, index, Predefined::kCriteria, criteria));
    // An index none of whose criteria was set keeps its keys. With the criteria {10, 11}, setting
    // 11 makes an instruction and setting only 12 does not.
    if (std::ranges::find_first_of(criteria, attributes) == criteria.end()) continue;
    RV_TRY(RvSQLMakeIndexUpdate(ctx, RvSQLOpcode::kUpdateIdx, index, object, list));
  }
  // An attribute may be set twice; its old keys can be removed only once.
  RvOidArray distinct;
  // Setting {7, 7, 9} gives {7, 9}, and so one round for attribute 7.
  distinct.Union(attributes);
  for (const oid_t attribute : distinct) {
    RV_TRY(make_entry_point_updates(ctx, RvSQLOpcode::kUpdateEp, attribute, object, list));
  }
  return sts::SUCCESS;
}

// The two opcodes must belong together, both for inserting or both for deleting. Nothing is
// filtered by attribute, since the object comes or goes as a whole.
sts_status RvSQLGenerateClassMaintenance(RvSQLCompCtx& ctx, oid_t class_id,
                                         RvSQLOpcode index_opcode, RvSQLOpcode entry_point_opcode,
                                         uint32_t object, RvSQLList& list) {
  RvOidArray indexes;
  // Subclasses are not searched, as the object is of this very class.
  RV_TRY(collect(ctx, RvCtx_MGetAllIndexes, class_id, indexes));
  for (const oid_t index : indexes)
    RV_TRY(RvSQLMakeIndexUpdate(ctx, index_opcode, index, object, list));

  RvOidArray attributes;
  RV_TRY(collect(ctx, RvCtx_MGetAllAttributes, class_id, attributes));
  for (const oid_t attribute : attributes) {
    RV_TRY(make_entry_point_updates(ctx, entry_point_opcode, attribute, object, list));
  }
  return sts::SUCCESS;
}

}  // namespace rv
