/*
 * Writes and prints the instructions that change an object's attributes and relationships and
 * update its indexes and entry points. Attribute, relationship and entry point updates are nodes
 * of fixed size, written in one call. An index update carries a list of classes behind its fixed
 * part, so it is begun, extended, aligned and ended. It also fetches the index's key description
 * through the context while the plan is being written, so a failure there shows up at that point.
 */
#include "sql/plan/psm/maintenance.h"

#include <fmt/core.h>

#include <string>

#include "client/api/sql/type_names.h"
#include "ravonel/schema.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

// Two opcodes print under names of their own here; the others use their general name.
const char* RelationshipUpdateName(RvSQLOpcode opcode) {
  if (opcode == RvSQLOpcode::kRemRshp) return "REMOVE_RSHP";
  return opcode == RvSQLOpcode::kRemAllRshp ? "REMOVE_ALL_RSHP" : RvSQLOpcodeName(opcode);
}

}  // namespace

// -- RvSQLPsm_IUpdate

void RvSQLPsm_IUpdate::Serialize(RvSQLPlanWriter& writer) const {
  // The nodes keep variables in 16 bits, which is ample for the 511 values and 511 registers a
  // plan may have.
  const auto object = static_cast<uint16_t>(object_);
  const auto value = static_cast<uint16_t>(value_);
  // The alternative held by `property_` picks the node, not the opcode. The constructors keep the
  // two in step, as the one for attributes sets kUpdateAtt itself.
  if (const auto* attribute = std::get_if<Attribute>(&property_)) {
    return writer.WriteNode(*this, AttributeUpdateNode{
                                       .head = {},
                                       .object = object,
                                       .value = value,
                                       .attribute = attribute->id,
                                       .max_size = attribute->max_size,
                                       .max_elements = attribute->max_elements,
                                       .type = static_cast<uint8_t>(attribute->type),
                                       .precision = attribute->precision,
                                       .scale = attribute->scale,
                                       .nullable = attribute->nullable,
                                   });
  }
  // With two alternatives and the attribute handled above, this is the relationship.
  const auto& relationship = std::get<Relationship>(property_);
  writer.WriteNode(*this, RelationshipUpdateNode{
                              .head = {},
                              .object = object,
                              .value = value,
                              .second_value = static_cast<uint16_t>(second_value_),
                              .relationship = relationship.id,
                              .inverse = relationship.inverse,
                              .bounds = relationship.bounds,
                              .inverse_bounds = relationship.inverse_bounds,
                              .preserve_order = relationship.preserve_order,
                              .inverse_preserves_order = relationship.inverse_preserves_order,
                          });
}

void RvSQLPsm_IUpdate::Print(std::FILE* out, int indent) const {
  std::string text = "RvSQLPsm_IUpdate ";
  if (const auto* attribute = std::get_if<Attribute>(&property_)) {
    text += fmt::format("UPDATE_ATT var{}, att=0x{:x}, V{}, type={}", object_, attribute->id,
                        value_, RvSQLTypeName(attribute->type));
  } else {
    text += fmt::format("{} var{}, rshp=0x{:x}, V{}", RelationshipUpdateName(opcode), object_,
                        std::get<Relationship>(property_).id, Shown(value_));
    // The second value is printed for this opcode alone, while the node carries it for all
    // relationship updates.
    if (opcode == RvSQLOpcode::kAddRshpEf) text += fmt::format(", V{}", second_value_);
  }
  PrintLineWithoutAlias(out, indent, text);
}

// -- RvSQLPsm_IIdxUpdate

void RvSQLPsm_IIdxUpdate::Serialize(RvSQLPlanWriter& writer) const {
  IndexUpdateNode layout;
  layout.object = object_;
  layout.index = index_;
  layout.attribute_count = static_cast<uint32_t>(keys_.size());
  layout.class_count = static_cast<uint32_t>(classes_.size());
  // Attributes and types are parallel arrays in key order, so entry i of both describes the same
  // segment. They have a fixed size, hence the bound on the number of keys.
  for (size_t i = 0; i < keys_.size(); ++i) {
    layout.attributes.at(i) = keys_[i].attribute;
    layout.types.at(i) = static_cast<uint8_t>(keys_[i].type);
  }
  RvSQLExecContext& context = writer.context();
  // Starts as the room in layout.key. The description has to be fetched before BeginNode, which
  // copies `layout` into the plan; filled in later, it would be missing there.
  uint32_t size = sizeof layout.key;
  context.Check(RvCtxGetIndexKeyDesc(context.api(), index_, &layout.key, &size));

  const uint32_t node = writer.BeginNode(*this, layout);
  // The ids follow the fixed part directly, and class_count tells a reader how many there are.
  // They may end off the alignment, so the node is padded before it is ended.
  writer.WriteArray(classes_);
  writer.Align();
  writer.EndNode(node);
}

void RvSQLPsm_IIdxUpdate::Print(std::FILE* out, int indent) const {
  std::string text = fmt::format("RvSQLPsm_IIdxUpdate {} var{}, idx=0x{:x}, num_atts={}",
                                 RvSQLOpcodeName(opcode), object_, index_, keys_.size());
  // Attributes and classes are numbered from 1 in the output, so keys_[0] prints as attr1.
  for (size_t i = 0; i < keys_.size(); ++i) {
    text += fmt::format(" attr{}=0x{:x}", i + 1, keys_[i].attribute);
  }
  text += fmt::format(", num_subcls={}", classes_.size());
  for (size_t i = 0; i < classes_.size(); ++i) {
    text += fmt::format(" cls{}=0x{:x}", i + 1, classes_[i]);
  }
  PrintLineWithoutAlias(out, indent, text + ",");
}

// -- RvSQLPsm_IEpUpdate

void RvSQLPsm_IEpUpdate::Serialize(RvSQLPlanWriter& writer) const {
  // `node_` comes ready from the constructor except for its head, for which the writer is given
  // the instruction itself.
  writer.WriteNode(*this, node_);
}

// The `dictionary` field is what prints as ep, and the encoding prints as its number.
void RvSQLPsm_IEpUpdate::Print(std::FILE* out, int indent) const {
  PrintLineWithoutAlias(
      out, indent,
      fmt::format(
          "RvSQLPsm_IEpUpdate {} var{}, ep=0x{:x}, attr=0x{:x}, unique={}, case={} encode={}",
          RvSQLOpcodeName(opcode), node_.object, node_.dictionary, node_.attribute, node_.unique,
          node_.case_sensitive, static_cast<int>(node_.encoding)));
}

}  // namespace rv
