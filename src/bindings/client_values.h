// What both bindings need of the client library's values: the element type of a list type, and the
// encoding of an attribute's strings, which decides how a key crosses to the client library.

#pragma once

#include "ravonel/ravonel.h"

namespace rv::bindings {

// The element type of a list type; any other type is its own.
constexpr RvTypeCode element_type(RvTypeCode type) {
  switch (type) {
    case RV_AUDIO:
    case RV_IMAGE:
    case RV_VIDEO:
    case RV_BYTES:
      return RV_BYTE;
    case RV_BOOLEAN_LIST:
    case RV_STRING_LIST:
    case RV_DOUBLE_LIST:
    case RV_FLOAT_LIST:
    case RV_DATE_LIST:
    case RV_TIMESTAMP_LIST:
    case RV_INTERVAL_LIST:
    case RV_SHORT_LIST:
    case RV_INTEGER_LIST:
    case RV_LONG_LIST:
    case RV_NUMERIC_LIST:
      return type - 1;
    default:
      return type;
  }
}

// The encoding of the attribute's strings, from its type object; 0 when that cannot be read, which
// leaves the choice to the client library.
inline RvCharacterEncoding attribute_encoding(RvContext context, RvOid attribute) {
  RvOid type = 0;
  RvCharacterEncoding encoding = 0;
  uint32_t size = sizeof encoding;
  if (!RV_SUCCEEDED(RvCtx_GetAttributeType(context, &type, attribute)) ||
      !RV_SUCCEEDED(RvCtxGetValue(context, type, "RvCharacterEncoding", nullptr, &encoding, nullptr,
                                  &size, nullptr))) {
    return 0;
  }
  return encoding;
}

// The attribute whose values make the keys of a dictionary: for instances of the class or, without
// one, the first; 0 when it cannot be read.
inline RvOid dictionary_attribute(RvContext context, RvOid dictionary, RvOid cls) {
  RvOid attribute = 0;
  if (cls != 0) {
    return RV_SUCCEEDED(RvCtx_GetClassAttributeFromDictionary(context, &attribute, dictionary, cls))
               ? attribute
               : 0;
  }
  uint32_t count = 0;
  RvOid* attributes = nullptr;
  if (RV_SUCCEEDED(
          RvCtxMGetSuccessors(context, &count, &attributes, dictionary, "RvEntryPointOf")) &&
      count > 0) {
    attribute = attributes[0];
  }
  RvMFree(attributes);
  return attribute;
}

}  // namespace rv::bindings
