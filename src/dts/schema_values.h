// Reading the meta-schema's properties of a schema object.

#pragma once

#include <cstdint>
#include <string>

#include "ravonel/ravonel.h"

namespace rv::dts {

// A 4-byte property, such as "RvBasicType" or "RvUniqueKey".
inline sts_status get_u32(RvContext context, RvOid object, const char* property, uint32_t& value) {
  uint32_t size = sizeof value;
  RvTypeCode type = 0;
  return RvCtxGetValue(context, object, property, &type, &value, nullptr, &size, nullptr);
}

// The object's "RvName"; empty when it cannot be read.
inline std::string get_name(RvContext context, RvOid object) {
  char name[256] = {};
  uint32_t size = sizeof name;
  RvTypeCode type = 0;
  RvCtxGetValue(context, object, "RvName", &type, name, nullptr, &size, nullptr);
  return name;
}

}  // namespace rv::dts
