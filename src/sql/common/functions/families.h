// The families among which sql_call_function chooses. `result` is none of the arguments.

#pragma once

#include "sql/common/functions.h"

namespace rv {

class Arguments {
 public:
  explicit Arguments(std::span<const SqlValue* const> values) : values_(values) {}

  bool has(size_t index) const { return index < values_.size() && values_[index]; }
  // NULL for an argument that was left out.
  const SqlValue& operator[](size_t index) const { return has(index) ? *values_[index] : absent_; }

 private:
  std::span<const SqlValue* const> values_;
  SqlValue absent_;
};

// A position from 1, counted from the end when negative, as an index from 0 that may be negative
// or past the end.
inline int64_t index_of_position(int64_t position, size_t count) {
  return position < 0 ? static_cast<int64_t>(count) + position : position == 0 ? 0 : position - 1;
}

void call_string_function(RvSQLOpcode function, const Arguments& args, SqlValue& result);
void call_number_function(RvSQLOpcode function, const Arguments& args, SqlValue& result);

}  // namespace rv
