/*
 * Turns a failure that the server reports into the client's status and error message.
 * RvSQLMapServerError first formats the place of the failure, long for the statement's stack trace
 * and short for the message, and then has record_failure choose the status. That goes from the
 * particular to the general: a CAST to a bounded text, changes to an object, failures of the run,
 * and last the mapping that other requests use. If the server had already changed objects, the
 * failure just recorded is wrapped in one that aborts the transaction, so recording has to come
 * first.
 */
#include "sql/plan/run/server_failure.h"

#include <fmt/core.h>

#include "client/api/frame.h"
#include "client/api/sql/statement.h"
#include "ravonel/objects.h"
#include "sql/plan/variable.h"

namespace rv {
namespace {

// Bounds the text as methods are added to it. A method's line is added whole or left out.
constexpr size_t kMaxTraceLength = 2047;

// What the numeric routines answer besides the values of NumericResult.
constexpr sts_status kNumericNullPointer = 3106;
constexpr sts_status kNumericUnderflow = 3110;

// Lets values of different enumerations be case labels in one switch over the status. Labels must
// be constants and differ from one another, so a code that two of them shared would not compile.
template <class Result>
constexpr sts_status code_of(Result result) {
  return static_cast<sts_status>(result);
}

// NULL when it cannot be read.
SqlValue schema_value(RvUserAppli& app, oid_t object, Predefined attribute) {
  RvSQLVariable value;
  // Object 0 stands for none and is not looked up.
  if (object != 0) value.LoadAttribute(app, object, app.predefined(attribute));
  return value.value();
}

std::string name_of(RvUserAppli& app, oid_t object) {
  // The name is copied because the value that it is read from ends with this line.
  return std::string(schema_value(app, object, Predefined::kName).text());
}

std::string method_line(RvUserAppli& app, oid_t method, uint32_t line) {
  oid_t owner = 0;
  uint32_t count = 1;
  RvCtx_GetSuccessors(context_of(app), &count, &owner, method,
                      app.predefined(Predefined::kMethodOf));
  // A flag that cannot be read is null, and the method then prints as an instance method, so null
  // is tested before boolean().
  const SqlValue is_static = schema_value(app, method, Predefined::kStatic);
  const char* const separator = !is_static.is_null() && is_static.boolean() ? "::" : ".";
  return fmt::format("\n  in {}{}{}() at line {} {{{:#x} RvMethod}}", name_of(app, owner),
                     separator, name_of(app, method), line, method);
}

// The failures of a change to an object.
std::optional<sts_status> record_object_failure(RvUserAppli& app, sts_status status,
                                                const ErrorPosition& at) {
  const std::string object = oid_text(at.object);
  // A function, so that the attribute's name is looked up only for the messages that show it.
  const auto property = [&] { return name_of(app, at.property); };
  switch (status) {
    case sts::rvs::OBJNOTFOUND:
      return app.Fail(sts::OBJECTNOTFOUND, object);
    case sts::rvs::INVNUMSUCCS:
      return app.Fail(sts::INVALSUCCSNB, at.count, property(), object);
    case sts::rvs::NONULLVALUE:
      return app.Fail(sts::NONULLVALUE, property(), object);
    case sts::rvs::IDXKEYEXISTS:
      return app.Fail(sts::INDEXKEYEXISTS, property());
    case sts::rvs::KEYEXISTS:
      return app.Fail(sts::EPKEYEXISTS, property());
    case sts::rvs::INVALATTSIZE:
      return app.Fail(sts::INVALATTSIZE, at.count, property(), object);
    case sts::rvs::SQLSTRINGNUL:
      // Of a CAST, which names no attribute, the request's own words follow.
      if (at.property == 0) return std::nullopt;
      return app.Fail(sts::STRINGNUL, property(), object);
    case sts::rvs::INEXACTANYNUMERIC:
      return app.Fail(sts::INEXACTANYNUMERIC, property(), object, "the numeric given");
    case sts::rvs::INVDUPLICATE:
      return app.Fail(sts::ALREADYSUCC, oid_text(at.second_object));
    // Nothing has been recorded at this point, and the caller goes on to its other cases.
    default:
      return std::nullopt;
  }
}

sts_status record_failure(RvUserAppli& app, const RvSQLServerFailure& failure,
                          const std::string& where) {
  // A text that is too long for a VARCHAR(n) variable: the record holds its length and n.
  if (failure.status == sts::rvs::INVALATTSIZE && failure.position.opcode == RvSQLOpcode::kCast) {
    // This comes before record_object_failure, which would take the same status for an attribute's
    // size. A text of 12 characters for a VARCHAR(5) has 12 in `count` and 5 in `second_object`,
    // which here is a length and no object.
    return app.Fail(sts::INVALSTRINGSIZE,
                    fmt::format("(a text of {} characters)", failure.position.count), 0,
                    static_cast<int>(failure.position.second_object));
  }
  if (const auto status = record_object_failure(app, failure.status, failure.position)) {
    // The messages for duplicate keys name only the attribute, so this is where the object
    // concerned can still be found.
    app.failure().invalid_object = failure.position.object;
    return *status;
  }
  switch (failure.status) {
    case sts::rvs::NOOBJSELECTED:
      return app.Fail(sts::NO_OBJ_SELECTED, where);
    case sts::rvs::SQLNULLOBJECT:
      return app.Fail(sts::NULL_OBJECT, where);
    case sts::rvs::SQLOUTOFBOUNDS:
      if (failure.position.opcode == RvSQLOpcode::kSelectLimit) {
        return app.Fail(sts::ARG_OUTOFBOUND,
                        fmt::format(": LIMIT and OFFSET take no negative number{}", where));
      }
      return app.Fail(sts::ARG_OUTOFBOUND, where);
    case sts::rvs::SQLRUNCANCELLED:
      return app.Fail(sts::PSMRUNCANCELLED);
    case sts::rvs::SQLUSREXCEPTION:
      return app.Fail(sts::USER_EXCEPTION, failure.exception.condition,
                      failure.exception.message.value_or(""));
    case code_of(TimeResult::kInvalidInterval):
      return app.Fail(sts::INVALID_TIMEINTERVAL);
    case code_of(TimeResult::kInvalidTime):
      return app.Fail(sts::INVALID_TIMESTAMP);
    // Time and numeric routines have a code each for this, and the client sees one status for
    // both.
    case code_of(TimeResult::kDivisionByZero):
    case code_of(NumericResult::kDivisionByZero):
      return app.Fail(sts::DIVISION_BY_ZERO);
    case code_of(NumericResult::kOverflow):
    case kNumericUnderflow:
      return app.Fail(sts::NUMERICOVERFLOW);
    case code_of(NumericResult::kBadFormat):
      return app.Fail(sts::INVALNUMFORMAT);
    case kNumericNullPointer:
      return app.Fail(sts::NULLPOINTER);
  }
  // The others say nothing of where they happened, and read as they do after any request.
  const sts_status status = app.MapServerStatus(failure.status);
  // A status that comes back unchanged has no counterpart at the client, and is recorded as a
  // general failure instead of passing on the server's number.
  return status != failure.status ? status : app.Fail(sts::FAILURE);
}

}  // namespace

// Empty when the line is 0. Otherwise the text starts with a comma, as it continues a message.
// With a method it names the call or operation that failed, then up to `depth` methods from the
// innermost outwards. `depth` must not exceed ErrorPosition::kMaxDepth.
std::string RvSQLFormatErrorPosition(RvUserAppli& app, const ErrorPosition& position,
                                     size_t depth) {
  if (position.line == 0) return {};
  if (position.methods[0] == 0) {
    return fmt::format(",\n  in the block statement at line {}", position.line);
  }
  const bool is_call = position.opcode == RvSQLOpcode::kCallMethod && position.object != 0;
  std::string text = fmt::format(
      ",\n  in {}()", is_call ? name_of(app, position.object) : RvSQLOpcodeName(position.opcode));
  for (size_t level = 0; level < depth && position.methods[level] != 0; ++level) {
    const uint32_t number = level == 0 ? position.line : position.lines[level - 1];
    const std::string line = method_line(app, position.methods[level], number);
    if (text.size() + line.size() > kMaxTraceLength) break;
    text += line;
  }
  return text;
}

sts_status RvSQLAbortTransaction(RvUserAppli& app, const std::string& where) {
  // The text of the failure recorded last is copied before Fail records the new one, which quotes
  // it.
  return app.Fail(sts::PSMABORT, std::string(app.error_record().text), where);
}

sts_status RvSQLMapServerError(RvStatement& statement, const RvSQLServerFailure& failure) {
  RvUserAppli& app = statement.app();
  std::string where;
  // Cardinalities are checked after the last statement, so no line is to blame.
  if (failure.status != sts::rvs::INVNUMSUCCS && failure.position.line != 0) {
    std::string trace = RvSQLFormatErrorPosition(app, failure.position, ErrorPosition::kMaxDepth);
    // The line is not 0 here, so the text has a first character: the comma, which has no place in
    // a trace that stands alone.
    trace.front() = ' ';
    statement.SetInfo(RVSQL_INFO_STACK_TRACE, trace);
    where = RvSQLFormatErrorPosition(app, failure.position, 1);
  }
  const sts_status status = record_failure(app, failure, where);
  // The abort quotes the error text that record_failure has just left, and adds `where` again
  // because some messages, such as that of a division by zero, do not include it.
  return failure.objects_changed ? RvSQLAbortTransaction(app, where) : status;
}

}  // namespace rv
