// The instructions by which the server changes an object, and keeps its keys in step. They stand
// behind the filter of their statement, so the optimiser never meets them.

#pragma once

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/type_code.h"
#include "sql/plan/psm/psm_instruction.h"

namespace rv {

// Sets an attribute, or changes the successors, of the object in a register.
class RvSQLPsm_IUpdate final : public RvSQLPsmInstruction {
 public:
  struct Attribute {
    oid_t id = 0;
    TypeCode type = {};
    uint8_t precision = 0;
    uint8_t scale = 0;
    bool nullable = true;
    uint32_t max_size = 0;
    uint32_t max_elements = 0;
  };
  struct Relationship {
    oid_t id = 0;
    oid_t inverse = 0;
    Cardinality bounds = {};
    Cardinality inverse_bounds = {};
    bool preserve_order = false;
    bool inverse_preserves_order = false;
  };

  RvSQLPsm_IUpdate(uint32_t object, const Attribute& attribute, uint32_t value)
      : RvSQLPsmInstruction(RvSQLOpcode::kUpdateAtt),
        object_(object),
        property_(attribute),
        value_(value) {}
  // kAddRshpE to kSetRshp. A value that the opcode does not take is kNoVariable.
  RvSQLPsm_IUpdate(RvSQLOpcode opcode, uint32_t object, const Relationship& relationship,
                   uint32_t value, uint32_t second_value)
      : RvSQLPsmInstruction(opcode),
        object_(object),
        property_(relationship),
        value_(value),
        second_value_(second_value) {}

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;

 private:
  uint32_t object_;
  std::variant<Attribute, Relationship> property_;
  uint32_t value_;
  uint32_t second_value_ = kNoVariable;
};

// kUpdateIdx, kInsertIdx or kDeleteIdx.
class RvSQLPsm_IIdxUpdate final : public RvSQLPsmInstruction {
 public:
  struct Key {
    oid_t attribute;
    TypeCode type;
  };

  // At most kMaxKeySegments keys. `classes` are those that the index covers, subclasses included.
  RvSQLPsm_IIdxUpdate(RvSQLOpcode opcode, uint32_t object, oid_t index, std::vector<Key> keys,
                      std::vector<oid_t> classes)
      : RvSQLPsmInstruction(opcode),
        object_(object),
        index_(index),
        keys_(std::move(keys)),
        classes_(std::move(classes)) {}

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;

 private:
  uint32_t object_;
  oid_t index_;
  std::vector<Key> keys_;
  std::vector<oid_t> classes_;
};

// kUpdateEp, kInsertEp or kDeleteEp.
class RvSQLPsm_IEpUpdate final : public RvSQLPsmInstruction {
 public:
  // The head of `node` is filled in when it is written.
  RvSQLPsm_IEpUpdate(RvSQLOpcode opcode, const EntryPointUpdateNode& node)
      : RvSQLPsmInstruction(opcode), node_(node) {}

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;

 private:
  EntryPointUpdateNode node_;
};

}  // namespace rv
