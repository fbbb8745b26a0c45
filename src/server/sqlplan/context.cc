/*
 * Sets up the state that connections share, with the parallel part configured from the server's
 * environment.
 */
#include "server/sqlplan/context.h"

#include "server/services/environment/server_environment.h"

namespace rv {

SQLP_CTX::SQLP_CTX(const ServerEnvironment& env)
    : parallel(env.log, env.sql_degree, env.sql_thread_pool) {}

std::shared_ptr<SQLP_CTX> sqlp_ctx_create(const ServerEnvironment& env) {
  return std::make_shared<SQLP_CTX>(env);
}

}  // namespace rv
