#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "client/objects/schema/predefined.h"

namespace rv {

// The value of one attribute of a predefined object, or its successors by one relationship.
struct BootstrapValue {
  struct Null {};
  using Pair = std::array<int32_t, 2>;
  using Links = std::vector<Predefined>;

  Predefined property;
  std::variant<Null, bool, int32_t, Pair, std::string_view, Links> value;
};

struct BootstrapObject {
  Predefined slot;
  std::vector<BootstrapValue> values;
};

// What the meta-schema of a new database holds. Two values follow from RvPredefinedObjectTable and
// are not listed: the RvName of an object, and RvSharable, which is true for every property.
std::vector<BootstrapObject> RvMetaSchemaBootstrapTable();

}  // namespace rv
