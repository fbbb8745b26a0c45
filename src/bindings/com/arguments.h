// The rules by which IRvNative's methods read their automation arguments.

#pragma once

#include <cstddef>

#include "platform/automation/types.h"

namespace rv::com {

// Room for string arguments, in bytes of UTF-8: longer text is cut there.
constexpr size_t kHostCapacity = 1024;
constexpr size_t kNameCapacity = 256;
constexpr size_t kUserCapacity = 31;
constexpr size_t kPasswordCapacity = 31;
constexpr size_t kPrefixCapacity = 23;
constexpr size_t kVersionNameCapacity = 31;
constexpr size_t kCommentCapacity = 1024;

// The variant that a VT_BYREF | VT_VARIANT argument refers to, or the argument itself.
inline const VARIANT& referent(const VARIANT& v) {
  const VARIANT* at = &v;
  while (at->vt == (VT_BYREF | VT_VARIANT) && at->pvarVal) at = at->pvarVal;
  return *at;
}

// An optional VARIANT that the caller left out.
inline bool is_missing(const VARIANT& v) {
  const VARIANT& r = referent(v);
  return r.vt == VT_ERROR && r.scode == DISP_E_PARAMNOTFOUND;
}

inline VARIANT_BOOL automation_bool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace rv::com
