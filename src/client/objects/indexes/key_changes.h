// What a cached object remembers about the keys under which it is listed, made on first need.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "runtime/ids.h"

namespace rv {

// The distinct, normalised entry-point keys of one value.
using RvEPKeySet = std::vector<std::string>;
// By attribute id.
using RvATEP = std::map<oid_t, RvEPKeySet>;

// The bytes of one index key, as rpc/keys/index_keys.h lays them out.
using RvIndexKey = std::string;
using RvIndexKeyList = std::vector<RvIndexKey>;
// By index id.
using RvIndexKeys = std::map<oid_t, RvIndexKeyList>;

struct RvKeyChanges {
  RvATEP old_keys;         // those that the object is bound to now
  RvATEP new_keys;         // those of a value that is about to be set
  RvIndexKeys index_keys;  // those that the object has now, as far as they were computed
};

}  // namespace rv
