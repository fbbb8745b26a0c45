// What the descriptor of an attribute keeps in order to make the keys of its values.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "client/objects/schema/service_functions.h"
#include "client/objects/values/oid_array.h"

namespace rv {

// The settings of an entry-point dictionary.
struct RvEntryPointInfo {
  std::string function;  // the name of its make-entry function
  bool unique = false;
  bool case_sensitive = false;
};

struct RvAttributeKeys {
  // The dictionary for which the server has a structure.
  std::optional<RvEntryPointInfo> stored;
  // The dictionary as it was last read; it differs only while the schema is being changed.
  std::optional<RvEntryPointInfo> current;
  // Looked up by the first key making; null when there is no dictionary.
  std::optional<MakeEntryFunction> make_entry;
  // By class id: the indexes of that class of which the attribute is a criterion.
  std::map<oid_t, RvOidArray> class_indexes;
};

}  // namespace rv
