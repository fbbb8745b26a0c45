#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/ids.h"
#include "runtime/status.h"

namespace rv {

class RvObject;
class RvObjMan;
class RvPropObject;
class RvValue;
struct StoredValue;

// Accepts or refuses the value that `object` has for an attribute of the meta-schema.
using CheckFunction = sts_status (*)(RvObjMan&, const RvValue& value, RvPropObject& attribute,
                                     const RvObject& object);
// Runs before or after a property of the meta-schema changes in `object`.
using DaemonFunction = sts_status (*)(RvObjMan&, RvObject& object, RvPropObject& property);
// Appends the entry-point keys of a value.
using MakeEntryFunction = sts_status (*)(RvObjMan&, const StoredValue& value,
                                         std::vector<std::string>& keys);
using PrintFunction = sts_status (*)(RvObjMan&, oid_t object, std::FILE* stream);

using ServiceFunction =
    std::variant<CheckFunction, DaemonFunction, MakeEntryFunction, PrintFunction>;

struct ServiceFunctionRow {
  std::string_view name;
  ServiceFunction function;
};

// The null function when no function of that type has the name. Names ignore case. Thread-safe.
template <typename Function>
Function LookupServiceFunction(std::string_view name);

}  // namespace rv
