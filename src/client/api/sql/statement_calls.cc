// The exported calls that make and free a statement, and that read what it has left.

#include "client/api/open_stream.h"
#include "client/api/sql/result_provider.h"
#include "client/api/sql/statement_call.h"
#include "client/api/sql/statement_stream.h"
#include "client/api/utility_frame.h"

using namespace rv;

namespace {

// What a call on the result of a statement that has none says, such as an UPDATE, or a statement
// that failed or never ran.
constexpr const char* kNoRows = "the statement has no rows";

// Runs `work(RvSQLResultProvider&)` on the result of a statement.
template <class Work>
sts_status result_call(RvContext context, const char* name, RvCtxHandle handle,
                       std::initializer_list<const void*> required, Work work) {
  return statement_call(context, kSqlCall, RvStatement::Kind::kStatement, handle, required,
                        [&](RvStatement& statement) {
                          return statement.result()
                                     ? work(*statement.result())
                                     : statement.app().Fail(sts::INVALOP, name, kNoRows);
                        });
}

// An exported call on a result stream, and the operation that another kind of stream refuses.
struct RowCall {
  const char* name;
  const char* operation;
  bool needs_row = true;
  bool positions = false;
};

// Runs `work(RvSQLResultProvider&)` on the result that a stream reads.
template <class Work>
sts_status row_call(RvContext context, const RowCall& call, RvCtxHandle handle,
                    std::initializer_list<const void*> required, Work work) {
  return api_call(context, call.name, kStreamCall, required, [&](RvUserAppli& app) {
    RvBasicStream* any = nullptr;
    RV_TRY(find_stream(app, call.name, handle, any));
    if (call.needs_row && !any->is_positioned()) {
      return app.Fail(sts::INVALOP, call.name, "no next row called");
    }
    if (call.positions) any->set_positioned(true);
    const auto* stream = dynamic_cast<RvStatementStream*>(any);
    if (!stream) return any->Refuse(call.operation);
    return stream->rows() ? work(*stream->rows()) : app.Fail(sts::INVALOP, call.name, kNoRows);
  });
}

// For a frame's list of required pointers: a buffer needs its size.
const void* size_of_buffer(const void* buffer, const uint32_t* size) {
  static constexpr char kNotNeeded = 0;
  return buffer ? static_cast<const void*>(size) : &kNotNeeded;
}

sts_status get_row_value(RvContext context, const RowCall& call, RvCtxHandle stream,
                         uint32_t column, const RvSQLValueRequest& request) {
  if (request.allocated) *request.allocated = nullptr;
  return row_call(context, call, stream, {size_of_buffer(request.buffer, request.size)},
                  [&](RvSQLResultProvider& rows) { return rows.GetRowValue(column, request); });
}

sts_status get_param_value(RvContext context, const char* name, RvCtxHandle statement,
                           int32_t parameter, const RvSQLValueRequest& request) {
  if (request.allocated) *request.allocated = nullptr;
  return result_call(
      context, name, statement, {size_of_buffer(request.buffer, request.size)},
      [&](RvSQLResultProvider& result) { return result.GetParamValue(parameter, request); });
}

}  // namespace

// -- Statements

sts_status RvCtxSQLAllocStmt(RvContext context, RvCtxHandle* statement) {
  return api_call(context, nullptr, kSqlCall, {statement}, [&](RvUserAppli& app) {
    *statement = NewStatement(app, 0, RvStatement::Kind::kStatement).handle();
    return sts::SUCCESS;
  });
}

sts_status RvCtxSQLFreeStmt(RvContext context, RvCtxHandle statement) {
  return sql_statement_call(context, statement, {},
                            [](RvStatement& record) { return record.Free(); });
}

sts_status RvCtxSQLGetStmtType(RvContext context, RvCtxHandle statement, RvSQLStmtType* type) {
  return statement_call(context, kSqlCall, RvStatement::Kind::kStatement, statement, {type},
                        [&](RvStatement& record) {
                          *type = record.type();
                          return sts::SUCCESS;
                        });
}

sts_status RvCtxSQLGetStmtInfo(RvContext context, RvCtxHandle statement, RvSQLStmtInfo field,
                               char* buffer, uint32_t* size) {
  return statement_call(context, kSqlCall, RvStatement::Kind::kStatement, statement, {buffer, size},
                        [&](RvStatement& record) {
                          const std::string* const text = record.GetInfo(field);
                          if (!text) return record.app().Fail(sts::INVALID_STMTATT);
                          if (failed(deliver_text(*text, buffer, *size))) {
                            return record.app().Fail(sts::NOTENOUGHSPACE, text->size() + 1);
                          }
                          *size = static_cast<uint32_t>(text->size());
                          return sts::SUCCESS;
                        });
}

// -- Columns

sts_status RvCtxSQLNumResultCols(RvContext context, RvCtxHandle statement, uint32_t* count) {
  return result_call(context, "RvSQLNumResultCols", statement, {count},
                     [&](RvSQLResultProvider& result) {
                       *count = result.NumResultCols();
                       return sts::SUCCESS;
                     });
}

sts_status RvCtxSQLGetColumnInfo(RvContext context, RvCtxHandle statement, uint32_t column,
                                 RvTypeCode* type, char* name, uint32_t* size) {
  return result_call(
      context, "RvSQLGetColumnInfo", statement, {size_of_buffer(name, size)},
      [&](RvSQLResultProvider& result) { return result.GetColumnInfo(column, type, name, size); });
}

sts_status RvCtxSQLGetColumnPrecScale(RvContext context, RvCtxHandle statement, uint32_t column,
                                      uint32_t* precision, uint32_t* scale) {
  return result_call(context, "RvSQLGetColumnPrecScale", statement, {precision, scale},
                     [&](RvSQLResultProvider& result) {
                       return result.GetColumnPrecScale(column, *precision, *scale);
                     });
}

sts_status RvCtxSQLGetColumnMaxSize(RvContext context, RvCtxHandle statement, uint32_t column,
                                    uint32_t* size) {
  return result_call(
      context, "RvSQLGetColumnMaxSize", statement, {size},
      [&](RvSQLResultProvider& result) { return result.GetColumnMaxSize(column, *size); });
}

// -- Rows

sts_status RvCtxSQLOpenStream(RvContext context, RvCtxHandle* stream, RvCtxHandle statement) {
  return open_statement_stream(context, stream, statement, RvStatement::Kind::kStatement);
}

sts_status RvCtxSQLSetFetchObjectSize(RvContext context, RvCtxHandle stream, int32_t objects) {
  constexpr RowCall kCall = {.name = "RvSQLSetFetchObjectSize",
                             .operation = "RvSQLSetFetchObjectSize",
                             .needs_row = false};
  return row_call(context, kCall, stream, {},
                  [&](RvSQLResultProvider& rows) { return rows.SetFetchObjectSize(objects); });
}

sts_status RvCtxSQLNext(RvContext context, RvCtxHandle stream) {
  constexpr RowCall kCall = {
      .name = "RvSQLNext", .operation = "RvSQLNextRow", .needs_row = false, .positions = true};
  return row_call(context, kCall, stream, {},
                  [&](RvSQLResultProvider& rows) { return rows.Next(stream); });
}

sts_status RvCtxSQLSetCurrent(RvContext context, RvCtxHandle stream, uint32_t row) {
  constexpr RowCall kCall = {.name = "RvSQLSetCurrent",
                             .operation = "RvSQLSetCurrentRow",
                             .needs_row = false,
                             .positions = true};
  return row_call(context, kCall, stream, {},
                  [&](RvSQLResultProvider& rows) { return rows.SetCurrent(stream, row); });
}

sts_status RvCtxSQLGetRowValue(RvContext context, RvCtxHandle stream, uint32_t column,
                               RvTypeCode* type, void* buffer, uint32_t* size) {
  return get_row_value(context, {"RvSQLGetRowValue", "RvSQLGetColumnValue"}, stream, column,
                       {.value_type = type, .buffer = buffer, .size = size});
}

sts_status RvCtxSQLMGetRowValue(RvContext context, RvCtxHandle stream, uint32_t column,
                                RvTypeCode* type, void** value, uint32_t* size) {
  return get_row_value(context, {"RvSQLMGetRowValue", "RvSQLMGetColumnValue"}, stream, column,
                       {.value_type = type, .allocated = value, .size = size});
}

sts_status RvCtxSQLGetRowTypeValue(RvContext context, RvCtxHandle stream, uint32_t column,
                                   RvTypeCode* column_type, RvTypeCode* value_type,
                                   RvCharacterEncoding* encoding, void* buffer, uint32_t* size,
                                   RvBoolean* is_loaded, RvBoolean* is_null) {
  return get_row_value(context, {"RvSQLGetRowTypeValue", "RvSQLGetColumnTypeValue"}, stream, column,
                       {.column_type = column_type,
                        .value_type = value_type,
                        .encoding = encoding,
                        .buffer = buffer,
                        .size = size,
                        .is_loaded = is_loaded,
                        .is_null = is_null});
}

sts_status RvCtxSQLMGetRowTypeValue(RvContext context, RvCtxHandle stream, uint32_t column,
                                    RvTypeCode* column_type, RvTypeCode* value_type,
                                    RvCharacterEncoding* encoding, void** value, uint32_t* size,
                                    RvBoolean* is_loaded) {
  return get_row_value(context, {"RvSQLMGetRowTypeValue", "RvSQLMGetColumnTypeValue"}, stream,
                       column,
                       {.column_type = column_type,
                        .value_type = value_type,
                        .encoding = encoding,
                        .allocated = value,
                        .size = size,
                        .is_loaded = is_loaded});
}

sts_status RvCtxSQLGetRowListElements(RvContext context, RvCtxHandle stream, uint32_t column,
                                      RvTypeCode type, void* buffer, uint32_t* count,
                                      uint32_t first) {
  return row_call(context, {"RvSQLGetRowListElements", "RvSQLGetRowListElements"}, stream, {count},
                  [&](RvSQLResultProvider& rows) {
                    return rows.GetRowListElements(column, {type, buffer, *count, first});
                  });
}

// -- Parameters

sts_status RvCtxSQLGetParamValue(RvContext context, RvCtxHandle statement, int32_t parameter,
                                 RvTypeCode* type, void* buffer, uint32_t* size) {
  return RvCtxSQLGetParamTypeValue(context, statement, parameter, type, nullptr, buffer, size);
}

sts_status RvCtxSQLMGetParamValue(RvContext context, RvCtxHandle statement, int32_t parameter,
                                  RvTypeCode* type, void** value, uint32_t* size) {
  return RvCtxSQLMGetParamTypeValue(context, statement, parameter, type, nullptr, value, size);
}

sts_status RvCtxSQLGetParamTypeValue(RvContext context, RvCtxHandle statement, int32_t parameter,
                                     RvTypeCode* type, RvCharacterEncoding* encoding, void* buffer,
                                     uint32_t* size) {
  return get_param_value(
      context, "RvSQLGetParamTypeValue", statement, parameter,
      {.value_type = type, .encoding = encoding, .buffer = buffer, .size = size});
}

sts_status RvCtxSQLMGetParamTypeValue(RvContext context, RvCtxHandle statement, int32_t parameter,
                                      RvTypeCode* type, RvCharacterEncoding* encoding, void** value,
                                      uint32_t* size) {
  return get_param_value(
      context, "RvSQLMGetParamTypeValue", statement, parameter,
      {.value_type = type, .encoding = encoding, .allocated = value, .size = size});
}

sts_status RvCtxSQLGetParamListElements(RvContext context, RvCtxHandle statement, int32_t parameter,
                                        RvTypeCode type, void* buffer, uint32_t* count,
                                        uint32_t first) {
  return result_call(context, "RvSQLGetParamListElements", statement, {count},
                     [&](RvSQLResultProvider& result) {
                       return result.GetParamListElements(parameter, {type, buffer, *count, first});
                     });
}

sts_status RvCtxSQLGetParamDimensions(RvContext context, RvCtxHandle statement, int32_t parameter,
                                      uint32_t* rank, uint32_t* count) {
  return result_call(context, "RvSQLGetParamDimensions", statement, {rank, count},
                     [&](RvSQLResultProvider& result) {
                       return result.GetParamDimensions(parameter, *rank, *count);
                     });
}
