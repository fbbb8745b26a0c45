// The descriptor of an entry-point dictionary. Its settings are cached by the descriptor of the
// attribute that it indexes, which also makes its keys.
#pragma once

#include "client/objects/indexes/attribute_keys.h"
#include "client/objects/schema/named_object.h"

namespace rv {

class RvEPDict : public RvNamedObject {
 public:
  static constexpr RvObjectKind kKind = RvObjectKind::kEntryPointDictionary;

  explicit RvEPDict(oid_t oid) : RvNamedObject(oid, kKind) {}

  // NOSUCHATT, not recorded, when it is attached to none.
  sts_status GetAttribute(RvObjMan& man, oid_t& attribute) const;
  RvEntryPointInfo GetSettings(RvObjMan& man) const;

  sts_status Check(RvObjMan& man) override;
};

}  // namespace rv
