#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "client/api/sql/result_provider.h"
#include "sql/plan/column_table.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/run/plan_exchange.h"

namespace rv {

class RvSQLRows;

// What is left of a statement that has run.
struct RvSQLResult {
  RvSQLResult(RvStatement& statement, RvSQLValueChain chain, RvSQLColumnTablePtr columns)
      : values(std::move(chain)), context(statement, values), columns(std::move(columns)) {}

  RvSQLValueChain values;
  RvSQLExecContext context;
  RvSQLColumnTablePtr columns;   // may be null
  bool cuts_single_row = false;  // LIMIT 0 or an OFFSET leaves nothing of the one row
  uint32_t row_offset = 0;       // rows that the client computes and skips
  uint32_t row_limit = 0;        // and the most that it then gives; 0 for no limit
  RvSQLPlanOutcome outcome;
};

// The rows and the parameters of a result. In a row that the client computes, a list shows as one
// element a row; a parameter is given whole.
class RvSQLStream final : public RvSQLResultProvider {
 public:
  explicit RvSQLStream(std::unique_ptr<RvSQLResult> result);
  ~RvSQLStream() override;

  sts_status SetFetchObjectSize(int32_t objects) override;
  sts_status SetCurrent(RvCtxHandle stream, uint32_t row) override;
  sts_status Next(RvCtxHandle stream) override;
  sts_status GetRowValue(uint32_t column, const RvSQLValueRequest& request) override;
  sts_status GetRowListElements(uint32_t column, const RvSQLRangeRequest& request) override;

  sts_status GetParamValue(int32_t parameter, const RvSQLValueRequest& request) override;
  sts_status GetParamListElements(int32_t parameter, const RvSQLRangeRequest& request) override;
  sts_status GetParamDimensions(int32_t parameter, uint32_t& rank, uint32_t& count) override;

  uint32_t NumResultCols() const override;
  sts_status GetColumnInfo(uint32_t column, RvTypeCode* type, char* name, uint32_t* size) override;
  sts_status GetColumnPrecScale(uint32_t column, uint32_t& precision, uint32_t& scale) override;
  sts_status GetColumnMaxSize(uint32_t column, uint32_t& size) override;

 private:
  RvUserAppli& app() const { return result_->context.app(); }
  sts_status CheckColumn(uint32_t column) const;
  sts_status FindParameter(int32_t parameter, RvSQLVariable*& value);

  std::unique_ptr<RvSQLResult> result_;
  std::unique_ptr<RvSQLRows> rows_;
  RvSQLVariable exception_part_;
};

}  // namespace rv
