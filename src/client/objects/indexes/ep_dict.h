// The descriptor of an entry-point dictionary. Its settings are cached by the descriptor of the
// attribute that it indexes, which also makes its keys.
#pragma once

#include "client/objects/schema/named_object.h"

namespace rv {

class RvEPDict : public RvNamedObject {
 public:
  explicit RvEPDict(oid_t oid);

  // NOSUCHATT, not recorded, when it is attached to none.
  sts_status GetAttribute(RvObjMan& man, oid_t& attribute);

  sts_status Check(RvObjMan& man) override;
};

}  // namespace rv
