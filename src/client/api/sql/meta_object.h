#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "client/objects/schema/predefined.h"
#include "ravonel/types.h"
#include "runtime/bytes.h"
#include "runtime/ids.h"

namespace rv {

// A schema object as SQL reads and changes it: through the exported calls, like any application,
// so that every rule of the meta-schema applies. Failures are recorded in the context.
class MetaObject {
 public:
  MetaObject(RvContext context, oid_t oid = 0) : context_(context), oid_(oid) {}

  oid_t oid() const { return oid_; }

  // Becomes a new instance of a class of the meta-schema.
  sts_status Create(Predefined meta_class);
  sts_status Remove() const;

  // `type` is RV_NULL, and the bytes are empty, for an attribute without a value.
  sts_status GetBytes(Predefined attribute, ByteVector& value, RvTypeCode* type = nullptr) const;
  sts_status GetString(Predefined attribute, std::string& value) const;
  // These two leave `value` alone when there is none.
  sts_status GetInteger(Predefined attribute, uint32_t& value) const;
  sts_status GetBoolean(Predefined attribute, bool& value) const;
  sts_status GetFullName(std::string& name) const;

  sts_status SetString(Predefined attribute, const std::string& value) const;
  sts_status SetInteger(Predefined attribute, int32_t value) const;
  sts_status SetIntegers(Predefined attribute, const std::vector<int32_t>& values) const;
  sts_status SetBoolean(Predefined attribute, bool value) const;
  sts_status SetBytes(Predefined attribute, Bytes value) const;
  // As RvCtx_SetValue; a list without elements, and any other value, has the count 0.
  sts_status SetValue(Predefined attribute, RvTypeCode type, const void* value,
                      uint32_t count = 0) const;
  // There need not be one.
  sts_status RemoveValue(Predefined attribute) const;

  sts_status GetSuccessors(Predefined relationship, std::vector<oid_t>& successors) const;
  // 0 when there is none.
  sts_status GetFirstSuccessor(Predefined relationship, oid_t& successor) const;
  sts_status Link(Predefined relationship, oid_t successor) const;
  sts_status Unlink(Predefined relationship, oid_t successor) const;
  // There need not be any.
  sts_status UnlinkAll(Predefined relationship) const;

 private:
  oid_t id_of(Predefined slot) const;

  RvContext context_;
  oid_t oid_;
};

}  // namespace rv
