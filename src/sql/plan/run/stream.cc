/*
 * Answers an application's reads of a statement that has run. Rows come from an RvSQLRows built
 * over the result, while parameters come from the result's variables or from the record of an
 * unhandled exception. Either way a variable is found first, and RvSQLOutputValue or
 * RvSQLOutputRange then copies it out. Column numbers start at 1 and go through CheckColumn before
 * the column table is indexed. What is told about a column's name, type and size comes from that
 * table, so it needs no current row.
 */
#include "sql/plan/run/stream.h"

#include <fmt/core.h>

#include <algorithm>
#include <limits>

#include "client/objects/session/user_appli.h"
#include "ravonel/sql.h"
#include "sql/plan/run/rows.h"
#include "sql/plan/run/value_output.h"

namespace rv {
namespace {

// Stands for the stream in the message at the end of a table, which is the same for any reader.
constexpr RvCtxHandle kAnyStream = 255;

// A status other than ENDOFSTREAM passes through untouched. The test is whether a row count is
// present, not whether it is above zero, so a table without rows also shows the handle 255,
// printed as ff.
sts_status record_end(const RvSQLResult& result, sts_status status, RvCtxHandle stream) {
  if (status != sts::ENDOFSTREAM) return status;
  const RvCtxHandle shown = result.outcome.row_count ? kAnyStream : stream;
  return result.context.app().Fail(status, fmt::format("<RvSQLStream {:x}>", shown));
}

}  // namespace

// The rows are made from result_, as the parameter is empty after the move. This needs result_ to
// be declared before rows_ in the class; that order also destroys the rows before the result they
// were built over.
RvSQLStream::RvSQLStream(std::unique_ptr<RvSQLResult> result)
    : result_(std::move(result)), rows_(RvSQLRows::Of(*result_)) {}

// Defined here because the header only declares RvSQLRows, and the unique_ptr needs the whole type
// to delete it.
RvSQLStream::~RvSQLStream() = default;

sts_status RvSQLStream::SetFetchObjectSize(int32_t objects) {
  rows_->SetFetchObjectSize(objects);
  return sts::SUCCESS;
}

sts_status RvSQLStream::SetCurrent(RvCtxHandle stream, uint32_t row) {
  return record_end(*result_, rows_->Seek(row), stream);
}

sts_status RvSQLStream::Next(RvCtxHandle stream) {
  return record_end(*result_, rows_->Next(), stream);
}

uint32_t RvSQLStream::NumResultCols() const {
  return result_->columns ? static_cast<uint32_t>(result_->columns->size()) : 0;
}

// With three columns, 1 to 3 pass while 0 and 4 are INVALARG. Callers index with column - 1, where
// an unchecked 0 would wrap round to a huge number.
sts_status RvSQLStream::CheckColumn(uint32_t column) const {
  return column >= 1 && column <= NumResultCols() ? sts::SUCCESS
                                                  : app().Fail(sts::INVALARG, column);
}

sts_status RvSQLStream::GetRowValue(uint32_t column, const RvSQLValueRequest& request) {
  // Column 0 is the object in register 0 and is given even when there is no column table, so it is
  // handled before the check.
  if (column == 0) {
    RvSQLVariable object = RvSQLVariable::Oid(result_->context.object(0));
    return RvSQLOutputValue(app(), {&object, &object}, request);
  }
  RV_TRY(CheckColumn(column));
  RvSQLField field = rows_->field(column - 1);
  if (const RvSQLColumn& described = (*result_->columns)[column - 1]; described.is_list) {
    field.column_type = described.shown_column_type();
  }
  return RvSQLOutputValue(app(), field, request);
}

// Takes the whole value where GetRowValue takes the shown one, so the range covers the list even
// in a row that shows one element of it.
sts_status RvSQLStream::GetRowListElements(uint32_t column, const RvSQLRangeRequest& request) {
  RV_TRY(CheckColumn(column));
  return RvSQLOutputRange(app(), rows_->field(column - 1).whole, request);
}

// The pointer given back belongs to the stream. The three exception parts share one variable, so
// the next lookup of a part overwrites the previous one.
sts_status RvSQLStream::FindParameter(int32_t parameter, RvSQLVariable*& value) {
  if (parameter == RVSQL_RESULT) {
    if (result_->context.result_variable == 0) return app().Fail(sts::TOO_FEW_VALUES);
    value = &result_->values[result_->context.result_variable];
    return sts::SUCCESS;
  }
  // Without an exception the parts are still readable: an empty name, code 0 and a NULL text.
  const RvSQLUserException exception = result_->outcome.exception.value_or(RvSQLUserException{});
  switch (parameter) {
    case RVSQL_EXCEPTION_NAME:
      exception_part_.SetString(exception.condition);
      break;
    case RVSQL_EXCEPTION_CODE:
      exception_part_.SetLong(static_cast<int32_t>(exception.code), TypeCode::kInteger);
      break;
    case RVSQL_EXCEPTION_TEXT:
      exception.message ? exception_part_.SetString(*exception.message) : exception_part_.SetNull();
      break;
    default:
      return app().Fail(sts::INVALARG, parameter);
  }
  value = &exception_part_;
  return sts::SUCCESS;
}

sts_status RvSQLStream::GetParamValue(int32_t parameter, const RvSQLValueRequest& request) {
  RvSQLVariable* value = nullptr;
  RV_TRY(FindParameter(parameter, value));
  return RvSQLOutputValue(app(), {value, value}, request);
}

sts_status RvSQLStream::GetParamListElements(int32_t parameter, const RvSQLRangeRequest& request) {
  RvSQLVariable* value = nullptr;
  RV_TRY(FindParameter(parameter, value));
  return RvSQLOutputRange(app(), value, request);
}

sts_status RvSQLStream::GetParamDimensions(int32_t parameter, uint32_t& rank, uint32_t& count) {
  RvSQLVariable* value = nullptr;
  RV_TRY(FindParameter(parameter, value));
  // The rank is 1 for a list or for a type held as bytes, else 0. A list of four elements gives
  // rank 1 and count 4, a number gives 0 and 0.
  rank = value->value().is_list() || RvSQLVariable::HeldType(value->type()) == TypeCode::kBytes;
  count = rank == 0 ? 0 : RvSQLElementCount(*value);
  return sts::SUCCESS;
}

sts_status RvSQLStream::GetColumnInfo(uint32_t column, RvTypeCode* type, char* name,
                                      uint32_t* size) {
  RV_TRY(CheckColumn(column));
  const RvSQLColumn& described = (*result_->columns)[column - 1];
  const RvSQLTypeDesc& shown_type = described.shown_type();
  if (type) {
    *type = shown_type.is_object() ? RvTypeCode{RV_OID}
                                   : static_cast<RvTypeCode>(described.shown_column_type());
  }
  const std::string& shown_name = described.shown_name();
  // On entry the size is the room in the buffer, so it must be given along with a name; on return
  // it is what the full name needs. "Amount" with room for 4 gives "Amo" and a size of 7. Room 0
  // is tested first, as *size - 1 would wrap.
  if (name && *size > 0) name[shown_name.copy(name, *size - 1)] = '\0';
  if (size) *size = static_cast<uint32_t>(shown_name.size() + 1);
  return sts::SUCCESS;
}

sts_status RvSQLStream::GetColumnPrecScale(uint32_t column, uint32_t& precision, uint32_t& scale) {
  RV_TRY(CheckColumn(column));
  const RvSQLTypeDesc& type = (*result_->columns)[column - 1].shown_type();
  precision = type.precision;
  scale = type.scale;
  return sts::SUCCESS;
}

sts_status RvSQLStream::GetColumnMaxSize(uint32_t column, uint32_t& size) {
  RV_TRY(CheckColumn(column));
  const RvSQLTypeDesc& type = (*result_->columns)[column - 1].shown_type();
  const bool is_sized = type.type == TypeCode::kString || type.type == TypeCode::kText ||
                        RvSQLVariable::HeldType(type.type) == TypeCode::kBytes;
  // Types without a length give 0. A string declared with at most 20 gives 20, and one without a
  // maximum gives 2147483647.
  size = !is_sized ? 0 : type.max_size > 0 ? type.max_size : std::numeric_limits<int32_t>::max();
  return sts::SUCCESS;
}

}  // namespace rv
