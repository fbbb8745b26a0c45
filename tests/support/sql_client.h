// A Client with one SQL statement handle.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ravonel/sql.h"
#include "support/client.h"

namespace rv::test {

using Strings = std::vector<std::string>;
using Integers = std::vector<int64_t>;

// Runs every statement on one handle, so type() and info() tell of the latest. The Try methods
// return the status for tests that expect a failure; the other calls, except the one in info(), go
// through Check.
class SqlClient : public Client {
 public:
  // Does not connect, so a test can first set options or log in under a user name.
  SqlClient() { Check(RvCtxSQLAllocStmt(*this, &statement_)); }
  explicit SqlClient(const std::string& database, RvDataAccessMode mode = DATA_MODIFICATION)
      : Client(database, mode) {
    Check(RvCtxSQLAllocStmt(*this, &statement_));
  }

  RvCtxHandle statement() const { return statement_; }

  sts_status TryParse(const std::string& text) {
    return RvCtxSQLParse(*this, statement_, text.c_str());
  }
  sts_status TryRun(const std::string& text) {
    return RvCtxSQLExecDirect(*this, statement_, text.c_str());
  }
  // Throws at the first that fails.
  template <class... Texts>
  void Run(const Texts&... texts) {
    (Check(TryRun(texts)), ...);
  }

  // -- Of the last statement

  RvSQLStmtType type() const {
    RvSQLStmtType type = 0;
    Check(RvCtxSQLGetStmtType(*this, statement_, &type));
    return type;
  }
  // Empty when the field is not set.
  std::string info(RvSQLStmtInfo field) const {
    // The status of the call is ignored: when nothing is written, the zeroed buffer reads as an
    // empty string.
    char text[4096] = {};
    uint32_t size = sizeof text;
    RvCtxSQLGetStmtInfo(*this, statement_, field, text, &size);
    return text;
  }

  // -- The first column of a query

  Strings QueryStrings(const std::string& query) {
    Strings rows;
    ForEachValue(query, [&](RvTypeCode, const void* value) {
      // The type is not looked at, so the column has to hold strings. A null cannot be told from
      // the text "NULL".
      rows.emplace_back(value ? static_cast<const char*>(value) : "NULL");
    });
    return rows;
  }
  // The column is an INTEGER or a LONG, without nulls.
  Integers QueryIntegers(const std::string& query) {
    Integers rows;
    ForEachValue(query, [&](RvTypeCode type, const void* value) {
      // A null arrives as RV_NULL and throws here, before its null pointer could be read.
      if (type != RV_INTEGER && type != RV_LONG) throw std::runtime_error("no integer: " + query);
      rows.push_back(type == RV_LONG ? *static_cast<const int64_t*>(value)
                                     : *static_cast<const int32_t*>(value));
    });
    return rows;
  }

 private:
  // Runs the query and visits column 1 of each row. The value is freed right after the visit, so a
  // visitor has to copy what it keeps.
  template <class Visit>
  void ForEachValue(const std::string& query, Visit visit) {
    Run(query);
    RvCtxHandle stream = 0;
    Check(RvCtxSQLOpenStream(*this, &stream, statement_));
    // The end of the stream is the expected way out of the loop; any other status goes to Check
    // first, before a value is fetched.
    for (sts_status next; (next = RvCtxSQLNext(*this, stream)) != RAVONEL_ENDOFSTREAM;) {
      Check(next);
      RvTypeCode type = RV_NULL;
      void* value = nullptr;
      Check(RvCtxSQLMGetRowValue(*this, stream, 1, &type, &value, nullptr));
      visit(type, type == RV_NULL ? nullptr : value);
      RvMFree(value);
    }
    Check(RvCtxCloseStream(*this, stream));
  }

  RvCtxHandle statement_ = 0;
};

}  // namespace rv::test
