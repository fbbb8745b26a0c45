// What the instructions of this folder ask of the schema and of objects.

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "client/objects/indexes/index_key_format.h"
#include "ravonel/types.h"
#include "runtime/ids.h"
#include "runtime/status.h"

namespace rv {

class RvSQLExecContext;
using OidList = std::vector<oid_t>;

// Each replaces the contents of its result. `relationship` may be a PseudoRelationship.
sts_status read_successors(RvContext api, oid_t object, oid_t relationship, OidList& successors);
sts_status read_predecessors(RvContext api, oid_t object, oid_t relationship,
                             OidList& predecessors);
sts_status read_subclasses(RvContext api, oid_t class_id, OidList& subclasses);

// The class and, unless `only` is set, its subclasses. Nothing for class 0.
enum class ClassPlace { kFirst, kLast };
sts_status read_class_family(RvContext api, oid_t class_id, bool only, ClassPlace place,
                             OidList& classes);

struct RelationshipShape {
  oid_t inverse = 0;
  bool single_valued = false;
};
// Blank for anything that is no relationship.
RelationshipShape relationship_shape(RvContext api, oid_t relationship);

// The dictionary of an attribute's entry points; 0 when it has none.
sts_status read_dictionary(RvContext api, oid_t attribute, oid_t& dictionary);

// Cheap, and possibly out of date. Nothing when the server cannot tell. A failure that has ended
// the transaction, such as a deadlock, stops the run of `context`.
std::optional<uint32_t> estimate_instances(RvSQLExecContext& context, oid_t class_id);
std::optional<uint32_t> estimate_entries(RvSQLExecContext& context, oid_t index);

struct RvSQLIndexInfo {
  oid_t index = 0;
  bool unique = false;
  std::vector<RvCriterion> criteria;
  rvs_key_dsc key;
};

// The indexes of the class, inherited ones included, that have the attribute as a criterion. One
// that this transaction has made or deleted is left out: the server cannot scan it.
sts_status RvSQLFindIndexes(RvContext api, oid_t class_id, oid_t attribute,
                            std::vector<RvSQLIndexInfo>& indexes);

}  // namespace rv
