#pragma once

#include "runtime/ids.h"
#include "sql/plan/instruction.h"

namespace rv {

// What a test of known values costs, and the least that enumerating a class or an index does.
inline constexpr int32_t kCostOfTest = 2;
inline constexpr int32_t kCostOfScan = 99;

// An instruction that enumerates objects into its register when that is free, and tests the object
// that is there when it is bound. Which of the two it does is decided each time it runs.
class RvSQLScan : public RvSQLInstruction {
 public:
  void MarkDefinedVariables(RvSQLVarFlags& flags) const override { flags.Define(variable); }
  bool ScansVariable(uint32_t number) const override { return number == variable; }
  uint32_t SourceVariable() const override { return variable; }
  void ShiftVariables(uint32_t by) override { variable += by; }
  void UnshiftVariables(uint32_t by) override { Unshift(variable, by); }

  RvSQLSourceTest TestSourceOf(uint32_t number) const override;
  void NoteSourceOrder(uint32_t number, bool& seen) override;

  // The class that its objects are of; 0 for any.
  virtual oid_t ScannedClass() const = 0;

  uint32_t variable;

 protected:
  RvSQLScan(RvSQLOpcode opcode, uint32_t variable) : RvSQLInstruction(opcode), variable(variable) {}

  // Whether each object comes at most once.
  virtual bool YieldsDistinctObjects() const { return true; }

  // `own_cost`, unless the register is better reached over a path step.
  int32_t EnumerationCost(const RvSQLCostScope& scope, int32_t own_cost) const;
  // Whether SET OPTIMIZE has asked to take all classes and indexes as equally large.
  static bool IgnoresSizes(const RvSQLCostScope& scope);
};

}  // namespace rv
