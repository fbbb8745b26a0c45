// What the interpreter keeps for all the connections of a server.

#pragma once

#include <atomic>
#include <memory>

#include "server/sqlplan/parallel/pool.h"
#include "server/sqlplan/stored_plans.h"

namespace rv {

struct ServerEnvironment;

struct SQLP_CTX {
  explicit SQLP_CTX(const ServerEnvironment& env);

  SqlpPlanCache plans;
  SQLP_PARALLEL parallel;
  std::atomic<bool> output_disabled = false;  // PSM_OUTPUT writes nothing
};

std::shared_ptr<SQLP_CTX> sqlp_ctx_create(const ServerEnvironment& env);

}  // namespace rv
