#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/objects/schema/catalog.h"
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

// A table of service functions by name. Names ignore case. Thread-safe.
class RvFctTab {
 public:
  // A function marked internal is one that no stored schema may name.
  enum class Visibility { kPublic, kInternal };

  // In order, up to the first whose name is taken, unless `replace`: that is SFUNCREDEFINED, in the
  // calling thread's error record.
  sts_status Register(std::span<const ServiceFunctionRow> rows, Visibility visibility,
                      bool replace);
  std::optional<ServiceFunction> Lookup(std::string_view name, bool exclude_internal) const;

 private:
  struct Entry {
    ServiceFunction function;
    Visibility visibility;
  };

  mutable std::mutex mutex_;
  SchemaNameMap<Entry> entries_;
};

// The table of the process; its first use registers the built-in functions.
RvFctTab& ServiceFunctions();

// Null when no function of that type has the name.
template <class Function>
Function LookupServiceFunction(std::string_view name) {
  const bool exclude_internal = !std::is_same_v<Function, DaemonFunction>;
  const std::optional<ServiceFunction> found = ServiceFunctions().Lookup(name, exclude_internal);
  const Function* function = found ? std::get_if<Function>(&*found) : nullptr;
  return function != nullptr ? *function : nullptr;
}

}  // namespace rv
