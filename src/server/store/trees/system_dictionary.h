#pragma once

// The server's own dictionaries of names: the root, the users and the snapshots.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/ids.h"
#include "server/store/trees/cursor.h"

namespace rv {

// Takes exactly two ids, the dictionary's own first.
oid_t sm_system_dict_make(rur_task& task);

// The value bound to `name`, or 0.
uint32_t sm_system_dict_lookup(rur_task& task, oid_t dictionary, std::string_view name);

// Binds `name` to a non-zero value, replacing any binding it has.
void sm_system_dict_bind(rur_task& task, oid_t dictionary, std::string_view name, uint32_t value);

// Returns the value that was bound, or 0.
uint32_t sm_system_dict_unbind(rur_task& task, oid_t dictionary, std::string_view name);

// The next name in order, its value being `cursor.value`. Begin with a fresh MIR_CURSOR.
std::optional<std::string> sm_system_dict_enum(rur_task& task, oid_t dictionary,
                                               MIR_CURSOR& cursor);

}  // namespace rv
