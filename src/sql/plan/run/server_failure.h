// How the failure of a run is told to the application.

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/status.h"
#include "sql/common/plan_format.h"

namespace rv {

class RvStatement;
class RvUserAppli;

// What a procedure signalled and nobody handled.
struct RvSQLUserException {
  uint32_t code = 0;
  std::string condition;
  std::optional<std::string> message;
};

struct RvSQLServerFailure {
  sts_status status = 0;
  ErrorPosition position = {};
  RvSQLUserException exception = {};  // of RVS-E-SQLUSREXCEPTION
  bool objects_changed = false;
};

// Records the client's status for the failure and gives it; PSMABORT when objects were changed. The
// stack trace goes to the statement.
sts_status RvSQLMapServerError(RvStatement& statement, const RvSQLServerFailure& failure);

// Where a procedure failed, with at most `depth` of the methods that were running, innermost first.
// Empty outside a procedure.
std::string RvSQLFormatErrorPosition(RvUserAppli& app, const ErrorPosition& position, size_t depth);

// Makes the recorded failure the cause of a PSMABORT, which ends the transaction.
sts_status RvSQLAbortTransaction(RvUserAppli& app, const std::string& where = {});

}  // namespace rv
