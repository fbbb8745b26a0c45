// The grammar's actions for names, directives, modules, classes, value types, attributes and
// property settings. Each works on the context's working fields and its token-text stack, in the
// order in which the parser meets the rules.

#pragma once

#include <string>

#include "sdl/odl/parse_context.h"

namespace rv {

class OdlElt;

void odl_action_line_directive(OdlParseContext& context, int number, const std::string* file);
void odl_action_include(OdlParseContext& context, const std::string& text, bool quoted);

void odl_action_module_head(OdlParseContext& context);
void odl_action_module_end(OdlParseContext& context);

void odl_action_interface_head(OdlParseContext& context);
// Pops `count` superclass names, newest last in the written order.
void odl_action_inheritance(OdlParseContext& context, size_t count);
void odl_action_extent(OdlParseContext& context);
void odl_action_keys(OdlParseContext& context);
void odl_action_persistent_header(OdlParseContext& context);
void odl_action_transient_header(OdlParseContext& context);
void odl_action_nested_declaration(OdlParseContext& context, const char* what);

// The type descriptor, as the type rules fill it.
void odl_action_reset_basic_type(OdlParseContext& context, uint32_t kind);
void odl_action_value_type(OdlParseContext& context);

void odl_action_class_attribute(OdlParseContext& context);
void odl_action_shared_attribute(OdlParseContext& context);
void odl_action_attribute_reference(OdlParseContext& context);
void odl_action_read_only(OdlParseContext& context);

// Pops the values down to the marker and the property name, and stores the value on the current
// element.
void odl_action_literal(OdlParseContext& context);
void odl_action_instance_of(OdlParseContext& context);

// Leaves the element that a schema definition made current.
void odl_end_element(OdlParseContext& context);

}  // namespace rv
