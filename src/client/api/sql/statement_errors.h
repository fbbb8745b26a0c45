// Marking a statement as failed. Each function returns `status`. A line of 0 is no line.
//
// A statement keeps the first failure reported on it, with its message.

#pragma once

#include <cstdint>
#include <string_view>

#include "client/objects/session/error_record.h"
#include "runtime/status.h"

namespace rv {

class RvStatement;

// For a status whose message is recorded already. Keeps the statement's stack trace.
sts_status RvSQLSetStmtError(sts_status status, uint32_t line, RvStatement& statement);

sts_status RvSQLReportMessage(sts_status status, uint32_t line, RvStatement& statement,
                              std::string_view message);

// Records the message of `status` as well.
template <class... Args>
sts_status RvSQLReportError(sts_status status, uint32_t line, RvStatement& statement,
                            const Args&... args) {
  return RvSQLReportMessage(status, line, statement, sts_msg(status, args...));
}

// Records a message without arguments, even over an earlier failure.
sts_status RvSQLReportStatus(sts_status status, uint32_t line, RvStatement& statement);

// Takes a failure back, for a lookup that goes on to try something else.
void RvSQLRestoreStmtType(RvStatement& statement);

}  // namespace rv
