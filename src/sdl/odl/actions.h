// The grammar's actions for names, directives, modules, classes, value types, attributes and
// property settings. Each works on the context's working fields and its token-text stack, in the
// order in which the parser meets the rules.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdl/odl/parse_context.h"

namespace rv {

class OdlElt;
class OdlClass;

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
void odl_action_null_type(OdlParseContext& context);
void odl_action_value_type(OdlParseContext& context);

void odl_action_class_attribute(OdlParseContext& context);
void odl_action_shared_attribute(OdlParseContext& context);
void odl_action_attribute_reference(OdlParseContext& context);
void odl_action_read_only(OdlParseContext& context);

// Pops the values down to the marker and the property name, and stores the value on the current
// element.
void odl_action_literal(OdlParseContext& context);
// Gives the value that an rv_property setting at `line` made the line of that setting.
void odl_action_property_line(OdlParseContext& context, std::string_view property, int line);
void odl_action_instance_of(OdlParseContext& context);

// Links an element with its module both ways.
void odl_link_namespace(OdlElt* element, OdlElt* module, std::string_view of_name,
                        std::string_view list_name);
// The qualified name of a class that a text names: as any qualified name, but that a bare
// meta-schema name ("RvObject") stays at the top level.
std::string odl_class_name(OdlParseContext& context, std::string_view written);
// The class of that name, or a new undefined one that stands for it; null for an empty name.
OdlClass* odl_class_reference(OdlParseContext& context, std::string_view written);

// Leaves the element that a schema definition made current.
void odl_end_element(OdlParseContext& context);

}  // namespace rv

namespace rv {

// ---- Relationships, indexes, entry-point dictionaries, operations and SQL methods

enum class OdlRelationshipCollection { kSet, kList, kArray, kBag, kNamed };

void odl_action_relationship_collection(OdlParseContext& context,
                                        OdlRelationshipCollection collection);
void odl_action_relationship_to_any(OdlParseContext& context);
// Pops the relationship's name and then its `target_count` target names.
void odl_action_relationship_head(OdlParseContext& context, bool shared, size_t target_count);
void odl_action_relationship_reference(OdlParseContext& context);
void odl_action_cardinality(OdlParseContext& context, int64_t minimum, int64_t maximum);
// RvCardinality {1, 1} for a single-valued relationship written without one.
void odl_action_default_cardinality(OdlParseContext& context);
void odl_action_inverse(OdlParseContext& context, bool with_class);
void odl_action_order_by(OdlParseContext& context);
void odl_action_container_parameters(OdlParseContext& context, size_t count);

void odl_action_dictionary_head(OdlParseContext& context);
void odl_action_entry_point_of(OdlParseContext& context);
void odl_action_make_entry_function(OdlParseContext& context);

void odl_action_index_head(OdlParseContext& context);
void odl_action_index_classes(OdlParseContext& context, size_t count);
void odl_action_criterion(OdlParseContext& context, bool with_class, bool ascending);
void odl_action_criteria_end(OdlParseContext& context);

// A pending type named by an identifier (popped), or the void type.
void odl_action_named_type(OdlParseContext& context, bool is_void);
void odl_action_operation_head(OdlParseContext& context, bool oneway);
void odl_action_argument(OdlParseContext& context, uint32_t mode);
void odl_action_operation_clause(OdlParseContext& context, const char* clause);
void odl_action_sql_method(OdlParseContext& context);

// One entry of a reference-list property value.
struct OdlReference {
  enum class Kind { kClass, kProperty, kAttribute, kRelationship };
  Kind kind;
  std::optional<std::string> className;
  std::string name;
};
// Pops the marker and the property name, and sets the value on the current element.
void odl_action_reference_list(OdlParseContext& context, const std::vector<OdlReference>& list);

}  // namespace rv
