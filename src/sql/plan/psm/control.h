// Blocks, loops and signals.

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sql/plan/psm/psm_instruction.h"

namespace rv {

// A block with its handlers (kStatements), or the THEN and ELSE parts of an IF (kIf).
class RvSQLPsm_IStatements final : public RvSQLPsmInstruction {
 public:
  struct Statement {
    RvSQLList instructions;
    uint16_t line = 0;
  };

  explicit RvSQLPsm_IStatements(RvSQLOpcode opcode = RvSQLOpcode::kStatements)
      : RvSQLPsmInstruction(opcode) {}

  void AddStatement(RvSQLList instructions, uint16_t line) {
    statements_.push_back({std::move(instructions), line});
  }
  // False, and adds nothing, when the block would catch more than BlockNode::kMaxHandlers codes.
  [[nodiscard]] bool AddHandler(RvSQLHandlerKind kind, std::span<const uint32_t> conditions,
                                RvSQLList body);

  const std::vector<Statement>& statements() const { return statements_; }

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  // Runs the statements alone: no handlers, and not the rest of its own list.
  void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) override;
  bool HasExit() const override;

 private:
  struct Handler {
    RvSQLHandlerKind kind;
    uint32_t condition;
    size_t body;  // in `bodies_`
  };

  std::vector<Statement> statements_;
  std::vector<Handler> handlers_;
  std::vector<RvSQLList> bodies_;
};

// kWhile, kRepeat, or kLoop, whose condition is empty.
class RvSQLPsm_ILoop final : public RvSQLPsmInstruction {
 public:
  RvSQLPsm_ILoop(RvSQLOpcode opcode, RvSQLList condition, RvSQLList body, uint8_t label)
      : RvSQLPsmInstruction(opcode),
        condition_(std::move(condition)),
        body_(std::move(body)),
        label_(label) {}

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;

 private:
  RvSQLList condition_;
  RvSQLList body_;
  uint8_t label_;  // 0 for none
};

class RvSQLPsm_ISignal final : public RvSQLPsmInstruction {
 public:
  // RESIGNAL.
  RvSQLPsm_ISignal() : RvSQLPsmInstruction(RvSQLOpcode::kResignal) {}
  // SIGNAL. A name longer than the node's field is cut.
  RvSQLPsm_ISignal(std::string name, int32_t user_code, uint32_t condition, uint32_t message)
      : RvSQLPsmInstruction(RvSQLOpcode::kSignal),
        name_(std::move(name)),
        user_code_(user_code),
        condition_(condition),
        message_(message) {}

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;

 private:
  std::string name_;
  int32_t user_code_ = 0;
  uint32_t condition_ = 0;
  uint32_t message_ = 0;
};

// Cuts a selection by LIMIT and OFFSET, each of which may be kNoVariable.
class RvSQLPsm_ISelectLimit final : public RvSQLPsmInstruction {
 public:
  RvSQLPsm_ISelectLimit(uint32_t selection, uint32_t limit, uint32_t offset)
      : RvSQLPsmInstruction(RvSQLOpcode::kSelectLimit),
        selection_(selection),
        limit_(limit),
        offset_(offset) {}

  void Serialize(RvSQLPlanWriter& writer) const override;
  void Print(std::FILE* out, int indent) const override;
  void RenameVariable(uint32_t from, uint32_t to) override;

 private:
  uint32_t selection_;
  uint32_t limit_;
  uint32_t offset_;
};

// "continue", "exit", "undo", or "???".
const char* RvSQLHandlerKindName(RvSQLHandlerKind kind);

// The keyword by which a handler names a status of the server; null for any other code.
const char* RvSQLPredefinedConditionName(uint32_t code);

}  // namespace rv
