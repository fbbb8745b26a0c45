#pragma once

#include "client/objects/schema/named_object.h"
#include "client/objects/values/oid_array.h"

namespace rv {

// The descriptor of a namespace. Its full name is its dotted path.
class RvNamespace : public RvNamedObject {
 public:
  static constexpr RvObjectKind kKind = RvObjectKind::kNamespace;

  explicit RvNamespace(oid_t oid) : RvNamedObject(oid, kKind) {}

  // At every depth, each one followed by its own.
  sts_status GetAllSubnamespaces(RvObjMan& man, RvOidArray& subnamespaces) const;

  sts_status Check(RvObjMan& man) override;
};

}  // namespace rv
