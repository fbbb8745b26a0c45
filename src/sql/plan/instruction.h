#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sql/common/nodes/operands.h"
#include "sql/common/opcode.h"
#include "sql/common/type_desc.h"
#include "sql/plan/instruction_list.h"
#include "sql/plan/planning.h"

namespace rv {

class RvSQLIndexCandidate;
class RvSQLPlanWriter;

// What an instruction is to the search for the source of an object register.
enum class RvSQLSourceTest { kEndsSearch = 0, kEnumerates = 1, kNeutral = 75 };

// One step of a plan. On its own it is the constant TRUE or FALSE. Always made by make_shared.
//
// "Variable" is the number of a value (V3 in traces) or of an object register (var3).
class RvSQLInstruction : public std::enable_shared_from_this<RvSQLInstruction> {
 public:
  explicit RvSQLInstruction(RvSQLOpcode opcode) : opcode(opcode) {}
  RvSQLInstruction(const RvSQLInstruction&) = delete;
  RvSQLInstruction& operator=(const RvSQLInstruction&) = delete;
  virtual ~RvSQLInstruction() = default;

  // Null when the instruction is of another class.
  template <class Instruction>
  Instruction* As() {
    return dynamic_cast<Instruction*>(this);
  }
  template <class Instruction>
  const Instruction* As() const {
    return dynamic_cast<const Instruction*>(this);
  }

  // -- Writing and tracing

  // Writes the node and the lists that it owns. The writer goes on with the rest of the list.
  virtual void Serialize(RvSQLPlanWriter& writer) const;

  virtual void Print(std::FILE* out, int indent) const;
  // Nothing when there are none.
  void PrintDependents(std::FILE* out, int indent) const;

  // -- Running on the client

  // Calls RvSQLContinue once for each binding that passes. Failures go to the context's Abort.
  virtual void ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest);
  // Before a run, and whenever an object that the instruction works on is replaced by the next.
  // An override calls this too.
  virtual void ResetRun(RvSQLExecContext& context);
  virtual void FreeRunResults(RvSQLExecContext&) {}

  // For the path steps of a select list, which give one successor a row. A step is told to hold its
  // position when something that depends on it has more to give, and is told when the row is done.
  virtual void HoldPosition() {}
  virtual void EndRow() {}
  // HoldPosition of the dependents, and of theirs.
  void HoldDependents() const;

  // -- Planning

  // Each stores what it returns.
  virtual int32_t ComputeCost(const RvSQLCostScope& scope);
  virtual int32_t ComputeComplexity(const RvSQLCostScope& scope);
  virtual void MarkDefinedVariables(RvSQLVarFlags&) const {}

  // Whether the other computes or tests the same thing from the same operands.
  virtual bool IsSame(const RvSQLInstruction&) const { return false; }

  virtual bool ScansVariable(uint32_t) const { return false; }
  virtual bool ReadsVariable(uint32_t) const { return false; }
  virtual bool DefinesVariable(uint32_t) const { return false; }
  virtual uint32_t ResultVariable() const { return kNoVariable; }
  virtual uint32_t SourceVariable() const { return kNoVariable; }
  virtual void RenameVariable(uint32_t /*from*/, uint32_t /*to*/) {}
  // Of the object registers only. Unshifting leaves the numbers below `by` alone.
  virtual void ShiftVariables(uint32_t /*by*/) {}
  virtual void UnshiftVariables(uint32_t /*by*/) {}

  virtual void RegisterVariableUses(RvSQLVariableUses&) {}
  // Leaves the list when nobody reads its result.
  virtual void EliminateIfNoReader(RvSQLList&, RvSQLVariableUses&) {}

  // Fills the candidate when this tests an attribute against a constant.
  virtual bool MatchIndexPredicate(RvSQLIndexCandidate&, const RvSQLList& /*filter*/,
                                   RvSQLExecContext&) {
    return false;
  }

  virtual RvSQLSourceTest TestSourceOf(uint32_t) const { return RvSQLSourceTest::kNeutral; }
  // Sets `seen` when this is the source of the register; a path step notes whether it was set.
  virtual void NoteSourceOrder(uint32_t /*variable*/, bool& /*seen*/) {}
  // Whether a RETURN or a LEAVE is in it.
  virtual bool HasExit() const { return false; }
  // Gives a source the label of the loop that it drives; false when the instruction takes none.
  virtual bool SetSourceFlag(uint8_t) { return false; }
  // Whether a class scan leaves out the subclasses.
  virtual bool ScanSelection() const { return false; }

  // -- Dependents: the path steps that must not move on while this has more to give

  // Does not keep the dependent alive, so they may form cycles. A second call does nothing.
  void AddDependent(const RvSQLInstructionPtr& dependent);
  // The newest first.
  std::vector<RvSQLInstructionPtr> dependents() const;

  RvSQLOpcode opcode;
  int32_t cost = kCostUnknown;
  int32_t complexity = kComplexityUnknown;

  // Set on the instruction that gives a column its value, which the next two then describe.
  bool is_projection = false;
  std::string alias;
  RvSQLTypeDesc result_type = {.type = TypeCode::kString};

 protected:
  // One line of a trace: "(<uses> <text><alias part> cost=.. complexity=..)".
  void PrintLine(std::FILE* out, int indent, std::string_view text) const;
  void PrintLineWithoutAlias(std::FILE* out, int indent, std::string_view text) const;
  // Empty unless the instruction is projected.
  std::string AliasPart() const;

  // The body of an EliminateIfNoReader. With `cascade`, the definers of the operands are asked in
  // turn. The instruction may be gone when it returns.
  void EliminateUnlessRead(RvSQLList& list, RvSQLVariableUses& uses,
                           std::span<const uint32_t> operands, bool cascade);

  static void Rename(uint32_t& variable, uint32_t from, uint32_t to) {
    if (variable == from) variable = to;
  }
  static void Unshift(uint32_t& variable, uint32_t by) {
    if (variable >= by) variable -= by;
  }

 private:
  std::vector<std::weak_ptr<RvSQLInstruction>> dependents_;
};

// For traces: "ASCII", "UTF8" or "UTF16". kNone counts as ASCII.
const char* RvSQLEncodingName(SqlEncoding encoding);

// A line of a trace that is no instruction, such as a heading. `text` has no newline.
void RvSQLPrintIndented(std::FILE* out, int indent, std::string_view text);

}  // namespace rv
