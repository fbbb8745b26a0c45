#pragma once

#include <cstdint>

#include "runtime/numeric.h"
#include "sql/common/opcode.h"
#include "sql/common/value.h"

namespace rv {

// The type of a SUM, or of an AVG, of NUMERIC values of the type `argument`: a sum may take all 38
// digits, and an average keeps the decimals that the digits of the values before the point leave.
NumericType sql_aggregate_numeric_type(bool is_average, NumericType argument);

// The elements of lists whose AVG is taken over several objects are summed, and counted apart.
// `element` takes the NUMERIC type of the first numeric element of `list`, unless it has one.
void sql_note_summed_elements(const SqlValue& list, int64_t& count, NumericType& element);
// Turns the sum of `count` such elements into their average, of the type that AVG gives them.
// Raises RVS-E-SQLNUMOVERFLOW.
void sql_average_elements(SqlValue& sum, int64_t count, NumericType element);

// MIN, MAX, SUM or AVG, over rows or over the elements of a list. NULLs, and values that the
// function does not take, are passed over. Sums of LONGs are exact; their average is a DOUBLE.
class SqlAggregate {
 public:
  // kMin to kAvg, or kListMin to kListAvg.
  explicit SqlAggregate(RvSQLOpcode function);

  void reset();
  // These two raise RVS-E-SQLNUMOVERFLOW. A list adds each of its elements.
  void add(const SqlValue& value);
  // The same for a LONG, without making one.
  void add_integer(int64_t value) {
    if (function_ != RvSQLOpcode::kSum && function_ != RvSQLOpcode::kAvg) {
      return add_integer_value(value);
    }
    integer_sum_ += value;
    ++count_;
  }
  // NULL when nothing was added.
  void result(SqlValue& out) const;

  // Adds all that another aggregate of the same function has seen.
  void merge(const SqlAggregate& other);

  // The values that were not passed over.
  int64_t count() const { return count_; }

 private:
  bool accumulate(const SqlValue& value);
  // add_integer for a function other than SUM and AVG.
  void add_integer_value(int64_t value);

  RvSQLOpcode function_;
  int64_t count_ = 0;
  SqlValue value_;  // the extreme, or the sum of all but the LONGs
  // Apart and wider, so that whether a sum fits does not depend on the order of the rows.
  __int128 integer_sum_ = 0;
  NumericType numeric_type_ = {0, 0};  // of the NUMERIC values added; precision 0 before the first
};

}  // namespace rv
