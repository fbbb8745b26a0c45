#include "client/api/sql/statement_stream.h"

#include "client/api/open_stream.h"
#include "client/api/sql/result_provider.h"
#include "client/api/sql/statement_call.h"

namespace rv {

sts_status RvStatementStream::Open(RvStatement& statement, RvCtxHandle handle) {
  RV_TRY(CheckClosed());
  statement_ = &statement;
  statement.stream_handle_ = handle;
  ++statement.open_streams_;
  set_open(true);
  Rewind();
  return sts::SUCCESS;
}

sts_status RvStatementStream::Close() {
  if (statement_) --std::exchange(statement_, nullptr)->open_streams_;
  return RvBasicStream::Close();
}

void RvStatementStream::Rewind() {
  if (rows()) rows()->SetCurrent(statement_->stream_handle(), 0);
}

sts_status RvStatementStream::NextObject(oid_t& oid) {
  oid = 0;
  RV_TRY(CheckOpen());
  Rewind();
  if (position_ >= statement_->objects().count()) return EndOfStream();
  oid = statement_->objects()[position_++];
  return sts::SUCCESS;
}

sts_status open_statement_stream(RvContext context, RvCtxHandle* stream, RvCtxHandle statement,
                                 RvStatement::Kind kind) {
  const char* const operation =
      kind == RvStatement::Kind::kSelection ? "Rv_OpenSelectionStream" : "RvSQLOpenStream";
  return api_call(context, operation, kStreamCall, {stream}, [&](RvUserAppli& app) {
    *stream = 0;
    // The handle first, so that a wrong one is told as such in every state.
    RvStatement* const record = GetStatement(app, statement);
    if (!record || record->kind() != kind) return refuse_handle(app, kind, statement);
    RV_TRY(admit(app, operation, kObjectAccess));
    if (record->has_open_stream()) return app.Fail(sts::SELECTIONSTREAMOPEN, record->Label());

    auto owned = std::make_unique<RvStatementStream>(app);
    RvStatementStream& opened = *owned;
    *stream = app.streams().Register(std::move(owned));
    RV_TRY(app.EnterStreamState());
    return opened.Open(*record, *stream);
  });
}

}  // namespace rv
