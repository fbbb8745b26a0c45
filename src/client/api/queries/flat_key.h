// An index key given as one run of bytes (ravonel/queries.h), for the bindings whose callers cannot
// build an array of pointers.

#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "rpc/keys/key_descriptor.h"
#include "runtime/status.h"

namespace rv {

class RvIndex;
class RvObjMan;

class FlatKey {
 public:
  FlatKey() = default;
  FlatKey(const FlatKey&) = delete;
  FlatKey& operator=(const FlatKey&) = delete;

  // `flat` is null, or holds `count` criteria. INVALTYPE for a value that its criterion cannot
  // take, INVALKEYLEN for one whose length is not that of its type.
  sts_status Parse(RvObjMan& man, RvIndex& index, const void* flat, uint32_t count);

  // As the plain calls take them; null when the key was.
  const void* const* values() const { return is_given_ ? pointers_.data() : nullptr; }

 private:
  bool is_given_ = false;
  std::array<std::string, kMaxKeySegments> storage_;
  std::array<const void*, kMaxKeySegments> pointers_ = {};
};

}  // namespace rv
