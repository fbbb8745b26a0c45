// The instructions of UPDATE, INSERT and DELETE statements. They run on the client, through the
// exported calls, in the context's transaction.

#pragma once

#include <string>

#include "ravonel/types.h"
#include "sql/plan/instruction.h"

namespace rv {

class RvUserAppli;

// Sets an attribute or a relationship of the object in a register.
class RvSQL_IUpdate final : public RvSQLInstruction {
 public:
  // `type` is the attribute's, or kSuccessors for a relationship.
  RvSQL_IUpdate(uint32_t variable, uint32_t value, TypeCode type, oid_t property)
      : RvSQLInstruction(RvSQLOpcode::kUpdate),
        variable(variable),
        value(value),
        type(type),
        property(property) {}

  void Print(std::FILE* out, int indent) const override;
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;
  void ShiftVariables(uint32_t by) override { variable += by; }
  void UnshiftVariables(uint32_t by) override { Unshift(variable, by); }

  uint32_t variable;
  uint32_t value;
  TypeCode type;
  oid_t property;
};

// Creates an object in a register, or deletes the one that is there.
class RvSQL_IInsertDelete final : public RvSQLInstruction {
 public:
  RvSQL_IInsertDelete(uint32_t variable, oid_t class_id, bool is_delete)
      : RvSQLInstruction(is_delete ? RvSQLOpcode::kDelete : RvSQLOpcode::kInsert),
        variable(variable),
        class_id(class_id) {}

  void Print(std::FILE* out, int indent) const override;
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;
  void ShiftVariables(uint32_t by) override { variable += by; }
  void UnshiftVariables(uint32_t by) override { Unshift(variable, by); }

  uint32_t variable;
  oid_t class_id;
  std::string selection_name;  // of a selection that is to hold the new objects; empty for none

 private:
  void Insert(RvSQLExecContext& context, const RvSQLRest& rest);
  sts_status AddToSelection(RvUserAppli& app, oid_t object);

  RvCtxHandle selection_ = 0;
};

}  // namespace rv
