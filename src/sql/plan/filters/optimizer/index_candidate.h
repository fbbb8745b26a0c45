#pragma once

#include <memory>
#include <optional>

#include "sql/plan/filters/attribute_read.h"
#include "sql/plan/filters/scan.h"
#include "sql/plan/filters/schema_access.h"

namespace rv {

class RvSQLValueChain;

// A test "attribute <comparison> value" that an index might answer, where the value is the same for
// all objects.
class RvSQLIndexCandidate {
 public:
  // `prologue` has the bindings of the whole filter, and must outlive the candidate.
  explicit RvSQLIndexCandidate(const RvSQLList& prologue) : prologue_(&prologue) {}

  // Fills the candidate if `filter` reads `attribute_variable` from an object that it scans, and
  // `value_variable` is bound to a single value.
  bool Match(RvSQLInstruction& matched_test, uint32_t attribute_variable, RvSQLOpcode operation,
             uint32_t value_variable, const RvSQLList& filter, const RvSQLValueChain& values);

  // The criterion on which a range can be put that holds every object that passes the test.
  std::optional<size_t> CriterionIn(const RvSQLIndexInfo& index,
                                    const RvSQLValueChain& values) const;
  // Whether that range holds no other objects.
  bool IsExactOn(const RvCriterion& criterion, const RvSQLValueChain& values) const;

  bool is_like() const { return comparison == RvSQLOpcode::kLike; }

  RvSQLInstructionPtr test;
  std::shared_ptr<RvSQL_IAttribute> read;
  std::shared_ptr<RvSQLScan> source;
  RvSQLOpcode comparison = RvSQLOpcode::kFalse;
  uint32_t value = 0;
  bool is_constant = false;  // otherwise a variable of a procedure, of which only the type is known
  bool attached = false;     // a chosen scan has the test

 private:
  bool FitsPattern(const RvCriterion& criterion, size_t position,
                   const RvSQLValueChain& values) const;
  bool FitsValue(const RvCriterion& criterion, const RvSQLValueChain& values) const;

  const RvSQLList* prologue_;
};

}  // namespace rv
