// The rules of the meta-schema: which service function each predefined property names for each
// event, and the functions themselves.
#pragma once

#include <span>
#include <string_view>

#include "client/objects/schema/predefined.h"
#include "client/objects/schema/property.h"
#include "client/objects/schema/service_functions.h"

namespace rv {

// Empty when the property has no such function.
std::string_view check_function_name(Predefined attribute);
std::string_view daemon_name(Predefined property, DaemonEvent event);

// The built-in rows of the service function table.
std::span<const ServiceFunctionRow> check_functions();
std::span<const ServiceFunctionRow> value_daemons();
std::span<const ServiceFunctionRow> link_daemons();

}  // namespace rv
