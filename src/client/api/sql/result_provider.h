// What a query or a method call leaves on its statement. The exported calls and the statement's
// stream read the result only through this.

#pragma once

#include <cstdint>

#include "ravonel/types.h"

namespace rv {

// The outputs of all the calls that read one value. Those that a call lacks, or that the
// application left out, are null. At most one of `buffer` and `allocated` is set.
struct RvSQLValueRequest {
  RvTypeCode* column_type = nullptr;  // as declared
  RvTypeCode* value_type = nullptr;
  RvCharacterEncoding* encoding = nullptr;
  void* buffer = nullptr;
  void** allocated = nullptr;  // receives memory for RvMFree; null on entry
  uint32_t* size = nullptr;    // set when `buffer` is, and then goes in as its room
  RvBoolean* is_loaded = nullptr;
  RvBoolean* is_null = nullptr;
};

// A range of a list. Without a buffer, `count` receives the number of elements.
struct RvSQLRangeRequest {
  RvTypeCode type;
  void* buffer;
  uint32_t& count;
  uint32_t first;
};

// Columns count from 1; column 0 of a row is its object. Failures are recorded in the context. A
// provider may be destroyed while its context disconnects, after the other statements are gone.
class RvSQLResultProvider {
 public:
  virtual ~RvSQLResultProvider() = default;

  virtual sts_status SetFetchObjectSize(int32_t objects) = 0;
  // `stream` is the handle of the stream that reads; row 0 is before the first.
  virtual sts_status SetCurrent(RvCtxHandle stream, uint32_t row) = 0;
  virtual sts_status Next(RvCtxHandle stream) = 0;
  virtual sts_status GetRowValue(uint32_t column, const RvSQLValueRequest& request) = 0;
  virtual sts_status GetRowListElements(uint32_t column, const RvSQLRangeRequest& request) = 0;

  virtual sts_status GetParamValue(int32_t parameter, const RvSQLValueRequest& request) = 0;
  virtual sts_status GetParamListElements(int32_t parameter, const RvSQLRangeRequest& request) = 0;
  virtual sts_status GetParamDimensions(int32_t parameter, uint32_t& rank, uint32_t& count) = 0;

  virtual uint32_t NumResultCols() const = 0;
  // Any of the outputs may be null; `size` is set when `name` is.
  virtual sts_status GetColumnInfo(uint32_t column, RvTypeCode* type, char* name,
                                   uint32_t* size) = 0;
  virtual sts_status GetColumnPrecScale(uint32_t column, uint32_t& precision, uint32_t& scale) = 0;
  virtual sts_status GetColumnMaxSize(uint32_t column, uint32_t& size) = 0;
};

}  // namespace rv
