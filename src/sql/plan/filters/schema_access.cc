/*
 * Answers questions about the schema and about objects: successors, class families, shapes of
 * relationships, dictionaries, size estimates and usable indexes. Plain listings go through the
 * exported M calls, whose arrays are copied into vectors. Whatever needs a schema object's
 * descriptor runs inside api_call by way of with_descriptor. Failures go back to the caller as a
 * status, except that relationship_shape leaves its result blank and the estimates give no figure,
 * stopping the run only for a status that aborts the transaction.
 */
#include "sql/plan/filters/schema_access.h"

#include <algorithm>
#include <array>

#include "client/api/frame.h"
#include "client/objects/indexes/index.h"
#include "client/objects/schema/attribute.h"
#include "client/objects/schema/class.h"
#include "client/objects/schema/meta_values.h"
#include "client/objects/schema/relationship.h"
#include "client/objects/session/error_record.h"
#include "client/objects/values/caller_memory.h"
#include "ravonel/ravonel.h"
#include "sql/common/nodes/paths.h"
#include "sql/plan/exec_context.h"

namespace rv {
namespace {

// Runs a call of the M kind and takes over the array that it allocates.
template <class Call, class... Arguments>
sts_status list_with(Call call, RvContext api, OidList& out, Arguments... arguments) {
  // Both start out blank, so a call that fails without allocating leaves `out` empty rather than
  // with its old contents.
  uint32_t count = 0;
  RvOid* oids = nullptr;
  const sts_status status = call(api, &count, &oids, arguments...);
  // Takes ownership before the copy, so that the array is released even if assign cannot get
  // memory.
  const CallerMemory owner(oids);
  out.assign(oids, oids + (oids ? count : 0));
  return status;
}

// In the order of PseudoRelationship.
constexpr std::array kSchemaListings = {
    RvCtx_MGetAllAttributes,
    RvCtx_MGetAllRelationships,
    RvCtx_MGetAllInverseRelationships,
    RvCtx_MGetAllSuperclasses,
    RvCtx_MGetAllSubclasses,
    RvCtx_MGetAllMethods,
    RvCtx_MGetAllIndexes,
    RvCtx_MGetAllEntryPointDictionaries,
    RvCtx_MGetAllSubnamespaces,
};

// Runs `work(RvUserAppli&, Descriptor&)` on a schema object, as an exported call would.
template <class Descriptor, class Work>
sts_status with_descriptor(RvContext api, oid_t oid, Work work) {
  return api_call(api, nullptr, kObjectAccess, [&](RvUserAppli& app) -> sts_status {
    Descriptor* descriptor = nullptr;
    // If the object cannot be had, `work` does not run, and whatever it would have set through its
    // captures keeps its initial value.
    RV_TRY(app.GetSchemaObject(oid, descriptor));
    return work(app, *descriptor);
  });
}

sts_status add_if_usable(RvUserAppli& app, oid_t index_id, oid_t attribute,
                         std::vector<RvSQLIndexInfo>& indexes) {
  // Tested before the lookup, because a lookup that fails ends the search for all indexes. An
  // index that is merely left out returns success, and the search goes on.
  if (is_deleted_here(app, index_id)) return sts::SUCCESS;
  RvIndex* index = nullptr;
  RV_TRY(app.GetSchemaObject(index_id, index));
  if (!index->is_on_server()) return sts::SUCCESS;
  // The key format and descriptor are read below, so the keys have to be prepared first.
  RV_TRY(index->PrepareKeys(app));

  const std::vector<RvCriterion>& criteria = index->key_format().criteria();
  // The attribute may stand anywhere among the criteria: an index on a and b is listed for b as
  // well. A caller that needs it in front has to look at `criteria`.
  if (std::ranges::find(criteria, attribute, &RvCriterion::attribute) != criteria.end()) {
    indexes.push_back({index_id, index->IsUniqueKey(app), criteria, index->key_descriptor()});
  }
  return sts::SUCCESS;
}

// Any other failure only leaves the planner without a figure.
std::optional<uint32_t> estimated(RvSQLExecContext& context, sts_status status, uint32_t count) {
  // A count of 0 is a figure, unlike nullopt. After an abort status the caller gets nullopt too,
  // and can tell the difference only from `context`.
  if (succeeded(status)) return count;
  if (is_abort_status(status)) context.Check(status);
  return std::nullopt;
}

}  // namespace

sts_status read_successors(RvContext api, oid_t object, oid_t relationship, OidList& successors) {
  if (!is_pseudo_relationship(relationship)) {
    return list_with(RvCtx_MGetSuccessors, api, successors, object, relationship);
  }
  // The pseudo relationships are numbered in a row from kAllAttributes, so that one gives 0 and
  // the next one 1, which is the listing of relationships. The subscript is unchecked: a new
  // pseudo relationship needs its entry at the matching place.
  const size_t listing = relationship - static_cast<oid_t>(PseudoRelationship::kAllAttributes);
  return list_with(kSchemaListings[listing], api, successors, object);
}

sts_status read_predecessors(RvContext api, oid_t object, oid_t relationship,
                             OidList& predecessors) {
  return list_with(RvCtx_MGetPredecessors, api, predecessors, object, relationship);
}

sts_status read_subclasses(RvContext api, oid_t class_id, OidList& subclasses) {
  return list_with(RvCtx_MGetAllSubclasses, api, subclasses, class_id);
}

sts_status read_class_family(RvContext api, oid_t class_id, bool only, ClassPlace place,
                             OidList& classes) {
  classes.clear();
  if (class_id == 0) return sts::SUCCESS;
  if (!only) RV_TRY(read_subclasses(api, class_id, classes));
  // The class goes in after its subclasses are read, since that replaces the contents of
  // `classes`. Class 7 with subclasses 8 and 9 gives 7 8 9 for kFirst and 8 9 7 for kLast.
  classes.insert(place == ClassPlace::kFirst ? classes.begin() : classes.end(), class_id);
  return sts::SUCCESS;
}

RelationshipShape relationship_shape(RvContext api, oid_t relationship) {
  RelationshipShape shape;
  if (relationship == 0 || is_pseudo_relationship(relationship)) return shape;
  // The status is dropped: a relationship that cannot be loaded gives the same blank shape as none
  // at all. Only a maximum of exactly 1 makes it single-valued.
  with_descriptor<RvRS>(api, relationship, [&](RvUserAppli& app, RvRS& descriptor) {
    shape = {descriptor.GetInverse(app), descriptor.LoadInfo(app).maximum == 1};
    return sts::SUCCESS;
  });
  return shape;
}

sts_status read_dictionary(RvContext api, oid_t attribute, oid_t& dictionary) {
  return with_descriptor<RvAT>(api, attribute, [&](RvUserAppli& app, RvAT& descriptor) {
    // Of several dictionaries the first one counts. On failure `dictionary` is not written, so the
    // status has to be looked at first.
    const Ids dictionaries = links_of(app, descriptor, Predefined::kEntryPoint).successors();
    dictionary = dictionaries.empty() ? 0 : dictionaries.front();
    return sts::SUCCESS;
  });
}

std::optional<uint32_t> estimate_instances(RvSQLExecContext& context, oid_t class_id) {
  uint32_t count = 0;
  const sts_status status =
      with_descriptor<RvClass>(context.api(), class_id, [&](RvUserAppli& app, RvClass& cls) {
        return app.CountInstances(cls, /*estimate=*/true, count);
      });
  return estimated(context, status, count);
}

std::optional<uint32_t> estimate_entries(RvSQLExecContext& context, oid_t index) {
  uint32_t count = 0;
  const sts_status status =
      with_descriptor<RvIndex>(context.api(), index, [&](RvUserAppli& app, RvIndex& descriptor) {
        return descriptor.GetEntryCount(app, /*estimate=*/true, count);
      });
  return estimated(context, status, count);
}

sts_status RvSQLFindIndexes(RvContext api, oid_t class_id, oid_t attribute,
                            std::vector<RvSQLIndexInfo>& indexes) {
  indexes.clear();
  if (class_id == 0) return sts::SUCCESS;
  return with_descriptor<RvClass>(api, class_id, [&](RvUserAppli& app, RvClass& cls) -> sts_status {
    // A failure at one index ends the loop, and those found before it stay in `indexes`.
    for (const oid_t index : RvOidArray(cls.all_indexes())) {
      RV_TRY(add_if_usable(app, index, attribute, indexes));
    }
    return sts::SUCCESS;
  });
}

}  // namespace rv
