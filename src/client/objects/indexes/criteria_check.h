// The rules that the attributes of an index's criteria follow.
#pragma once

#include <span>
#include <string>

#include "client/objects/values/value_type.h"
#include "rpc/records/words.h"
#include "runtime/status.h"

namespace rv {

class RvObjMan;

// What the rules look at in an attribute, which `name` names in messages.
struct RvCriterionAttribute {
  std::string name;
  TypeCode type{};
  RvTypeInfo info{};
  uint32_t max_size = 0;  // as the attribute's type gives it; 0 is no limit
  bool nullable = true;
};

// The same for attributes that a statement describes before it makes them.
sts_status RvIndexCheckCriteria(RvObjMan& man, std::span<const RvCriterionAttribute> criteria,
                                const std::string& index);

// Whether the attributes can be the criteria, in this order, of the index that `index` names:
// NULLABLECRITERION, INVALCRITERION or INVALCRITERIASIZE name the attribute at fault, and the last
// the room of a key. The commit check of an index, and a statement before it makes one.
sts_status RvIndexCheckCriterionAttributes(RvObjMan& man, Ids attributes, const std::string& index);

}  // namespace rv
