// For tests: a statement of a context that is not connected, and a run of it.

#pragma once

#include <gtest/gtest.h>

#include <string>

#include "client/api/frame.h"
#include "client/api/sql/statement.h"
#include "ravonel/ravonel.h"
#include "sql/plan/exec_context.h"

namespace rv::test {

class PlanTest : public ::testing::Test {
 protected:
  ~PlanTest() override { RvCtxFreeContext(api_); }

  std::string error() const { return RvCtxError(api_); }

  const RvContext api_ = [] {
    RvContext context = nullptr;
    RvCtxAllocateContext(&context);
    return context;
  }();
  RvUserAppli& app_ = *appli_of(api_);
  RvStatement& statement_ = NewStatement(app_, 0, RvStatement::Kind::kStatement);
  RvSQLValueChain values_;
  RvSQLExecContext context_{statement_, values_};
};

}  // namespace rv::test
