#include "client/api/sql/statement_errors.h"

#include <optional>
#include <string>

#include "client/api/sql/statement.h"
#include "client/objects/session/user_appli.h"

namespace rv {
namespace {

void mark_failed(RvStatement& statement, uint32_t line) {
  statement.set_type(RVSQL_FAILED);
  statement.ClearInfo();
  if (line != 0) statement.SetInfo(RVSQL_INFO_ERROR_LINE, line);
}

void mark_first_failure(RvStatement& statement, uint32_t line) {
  const RvSQLStmtType former = statement.type();
  mark_failed(statement, line);
  statement.SetInfo(RVSQL_INFO_FORMER_TYPE, former);
}

}  // namespace

sts_status RvSQLSetStmtError(sts_status status, uint32_t line, RvStatement& statement) {
  if (statement.has_failed()) return status;
  std::optional<std::string> trace;
  if (const std::string* text = statement.GetInfo(RVSQL_INFO_STACK_TRACE)) trace = *text;
  mark_first_failure(statement, line);
  if (trace) statement.SetInfo(RVSQL_INFO_STACK_TRACE, *trace);
  return status;
}

sts_status RvSQLReportMessage(sts_status status, uint32_t line, RvStatement& statement,
                              std::string_view message) {
  if (statement.has_failed()) return status;
  statement.app().error_record().SetText(message);
  mark_first_failure(statement, line);
  return status;
}

sts_status RvSQLReportStatus(sts_status status, uint32_t line, RvStatement& statement) {
  mark_failed(statement, line);
  return statement.app().Fail(status);
}

void RvSQLRestoreStmtType(RvStatement& statement) {
  if (!statement.has_failed()) return;
  const std::string* former = statement.GetInfo(RVSQL_INFO_FORMER_TYPE);
  statement.set_type(former ? std::stoi(*former) : RVSQL_SELECT);
  statement.ClearInfo();
}

}  // namespace rv
