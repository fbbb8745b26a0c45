#include "sdl/generators/script_types.h"

#include "runtime/status.h"
#include "sdl/generators/generator.h"

namespace rv {

ScriptIndexParameters script_index_parameters(const IndexShape& index, std::string_view sigil,
                                              std::string_view margin) {
  ScriptIndexParameters p;
  for (const AttributeShape& criterion : index.criteria) {
    const std::string whole = odl_full_name(*criterion.element);
    const std::string n = OdlGenerator::LowerFirst(whole);
    const std::string m = OdlGenerator::UpperFirst(whole);
    const char* t = script_key_type(criterion.type);
    p.values.push_back(sts_format("%s%s", sigil, n));
    p.from_values.push_back(sts_format("%sfrom%s", sigil, m));
    p.to_values.push_back(sts_format("%sto%s", sigil, m));
    p.lookup_lines += sts_format("%s@param %s %s search parameter\n", margin, t, n);
    p.from_lines += sts_format("%s@param %s from%s search parameter\n", margin, t, m);
    p.to_lines += sts_format("%s@param %s to%s search parameter\n", margin, t, m);
  }
  return p;
}

Fields script_index_fields(const ClassShape& shape, const IndexShape& index,
                           const ScriptIndexParameters& parameters) {
  const std::string& x = index.name;
  return {{"X", x},
          {"x", OdlGenerator::LowerFirst(x)},
          {"U", OdlGenerator::UpperFirst(x)},
          {"P", script_descriptor_type(*index.element, "RvIndex")},
          {"B", shape.name},
          {"values", joined(parameters.values)},
          {"fromValues", joined(parameters.from_values)},
          {"toValues", joined(parameters.to_values)}};
}

}  // namespace rv
