// What the context of a statement in an SQL method or a block holds.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sql/common/nodes/psm.h"
#include "sql/common/type_desc.h"

namespace rv {

struct RvSQLCompCtx;
struct RvSQLValueNode;

struct RvSQLPsmVariable {
  std::string name;
  RvSQLTypeDesc type;
  RvSQLValueNode* default_value = nullptr;
  bool is_parameter = false;
  bool used = false;  // a lookup has found it

  RvSQLCompCtx* loop = nullptr;   // the FOR statement of which it is the variable
  bool whole_object_use = false;  // that variable is used as a value, not only for its properties

  uint32_t plan_variable = 0;  // given by plan generation
};

struct RvSQLPsmCondition {
  std::string name;
  int32_t user_code = 0;
  uint32_t number = 0;
};

struct RvSQLPsmHandler {
  RvSQLHandlerKind kind = RvSQLHandlerKind::kContinue;
  std::vector<uint32_t> codes = {};  // statuses of the server, and numbers of conditions
  RvSQLCompCtx* body = nullptr;
};

struct RvSQLPsmState {
  bool is_statement = false;  // the context compiles a PSM statement or block
  bool in_query = false;      // an SQL statement is being read in it
  bool is_method_body = false;
  bool gives_result = false;  // it is the SELECT that ends a block, whose rows are the result

  // In written order.
  std::vector<RvSQLCompCtx*> statements;
  std::vector<RvSQLPsmVariable*> variables;
  std::vector<RvSQLPsmCondition*> conditions;
  std::vector<RvSQLPsmHandler> handlers;
};

}  // namespace rv
