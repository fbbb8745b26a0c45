// The rows of a result, from wherever they come.

#pragma once

#include <cstdint>
#include <memory>

#include "sql/plan/run/drivers.h"
#include "sql/plan/variable.h"

namespace rv {

struct RvSQLResult;

// A column of the current row.
struct RvSQLField {
  RvSQLVariable* whole = nullptr;  // null when the column has no value
  RvSQLVariable* shown = nullptr;  // the same, or the element of this row when `whole` is a list
  bool type_only = false;          // the server cannot put such a value in a table
  // The type of the column when it is not that of `whole`: a list column of the server's rows has
  // the elements alone.
  TypeCode column_type = TypeCode::kNull;
};

class RvSQLRows {
 public:
  // A table that the server sent, the one row of an aggregate, or rows computed from the
  // statement's objects. `result` must outlive them.
  static std::unique_ptr<RvSQLRows> Of(RvSQLResult& result);
  virtual ~RvSQLRows() = default;

  // Goes to before row `row`, counted from 0. ENDOFSTREAM, unrecorded, may tell of a row past the
  // end, here as from Next.
  virtual sts_status Seek(uint32_t row) = 0;
  virtual sts_status Next() = 0;
  // From 0.
  virtual RvSQLField field(size_t column) = 0;

  void SetFetchObjectSize(int32_t objects);

 protected:
  explicit RvSQLRows(RvSQLResult& result);

  sts_status SeekByStepping(uint32_t row);

  RvSQLResult& result_;
  RvSQLFetch fetch_ = RvSQLFetch::kObjects;
  uint32_t fetch_batch_;
};

}  // namespace rv
