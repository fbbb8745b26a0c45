// What the context of a statement in an SQL method or a block holds.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

  RvSQLCompCtx* loop = nullptr;  // the FOR statement of which it is the variable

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
  size_t statements_before = 0;      // of the block, when the declaration began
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

  std::string label;
  uint8_t label_number = 0;  // 0 without a label
  bool is_iterated = false;  // an ITERATE names it

  // The operands of a simple statement. A null value is NULL, or was not written.
  RvSQLPsmVariable* target = nullptr;         // of SET; the message variable of SIGNAL
  RvSQLValueNode* list = nullptr;             // of ADD, INSERT and REMOVE
  RvSQLValueNode* value = nullptr;            // assigned, added, returned, printed or evaluated
  RvSQLValueNode* position = nullptr;         // the subscript of SET; of INSERT and REMOVE
  const RvSQLPsmCondition* signal = nullptr;  // of SIGNAL
  const RvSQLCompCtx* jump_target = nullptr;  // of LEAVE and ITERATE
};

// What all the statements of a block or a method share.
struct RvSQLPsmRoutine {
  // The last numbers given out.
  uint32_t labels = 0;
  uint32_t conditions = 0;

  // Found by plan generation.
  RvSQLTypeDesc result_type = {.type = TypeCode::kNull};
  std::vector<RvSQLColumnDesc> result_columns;  // when it ends with a table
  TypeCode returned_number = TypeCode::kNull;   // holds those of every RETURN so far
  std::string returned_selection;
  std::optional<uint32_t> condition_register;
};

}  // namespace rv
