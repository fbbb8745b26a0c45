#pragma once

#include <cstdint>

#include "client/api/sql/statement.h"
#include "client/objects/streams/basic_stream.h"

namespace rv {

// Reads the objects of a statement or a selection, and the rows of a statement's result. The
// statement cannot be freed while the stream is open.
class RvStatementStream : public RvBasicStream {
 public:
  explicit RvStatementStream(RvObjMan& man) : RvBasicStream(man, "Selection") {}

  // `handle` is the stream's own.
  sts_status Open(RvStatement& statement, RvCtxHandle handle);
  sts_status Close() override;
  sts_status NextObject(oid_t& oid) override;

  // What the row calls read: null when the statement has no result. The stream is open.
  RvSQLResultProvider* rows() const { return statement_->result(); }

 private:
  void Rewind();

  RvStatement* statement_ = nullptr;
  uint32_t position_ = 0;
};

// The work of the two exported calls that open such a stream, on a record of that kind.
sts_status open_statement_stream(RvContext context, RvCtxHandle* stream, RvCtxHandle statement,
                                 RvStatement::Kind kind);

}  // namespace rv
