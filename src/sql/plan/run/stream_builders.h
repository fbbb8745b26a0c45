// Where the compiler hands over: these run a compiled statement, fill in its type and information
// fields, and attach an RvSQLStream when it has rows or a value to show.

#pragma once

#include <cstdint>
#include <string>

#include "runtime/bytes.h"
#include "runtime/status.h"
#include "sql/plan/column_table.h"
#include "sql/plan/variable.h"

namespace rv {

class RvStatement;

// A SELECT, INSERT, UPDATE or DELETE. An absent list is empty.
struct RvSQLQuery {
  RvSQLList constraints;
  RvSQLList post;  // run by the server for an aggregate or a sort, else by the client
  RvSQLList distinct;
  RvSQLList projection;  // when not empty, the server computes the rows
  RvSQLColumnTablePtr columns;
  RvSQLValueChain values;

  // kUpdate, kInsert, kDelete, kSort, an aggregate's opcode, or kEndList for a plain query.
  RvSQLOpcode kind = RvSQLOpcode::kEndList;
  oid_t result_class = 0;
  TypeCode result_type = {};     // of an aggregate
  uint32_t result_variable = 0;  // the selection that the constraints fill
  bool has_aggregate = false;    // in the select list
  bool cuts_aggregate = false;   // LIMIT 0 or an OFFSET leaves nothing of an aggregate's row
  // Where the client makes several rows of an object, LIMIT and OFFSET count them here; the server
  // then sends only the objects that can give them. A limit of 0 is none.
  uint32_t row_offset = 0;
  uint32_t row_limit = 0;
  bool source_flag = false;        // RvSQLListConstantTruth of the constraints
  uint32_t instruction_flags = 0;  // the highest number in use
  uint32_t object_registers = 0;   // likewise
  // Whether each row that the server makes stands for one object of the result class: not so for
  // a join, whose rows combine objects.
  bool rows_are_objects = true;
};

// On a failure the statement is marked failed.
sts_status RvSQLBuildQueryStream(RvStatement& statement, RvSQLQuery query);

// A block, a CALL or the body of a method.
struct RvSQLProcedure {
  RvSQLList statements;
  RvSQLValueChain values;
  RvSQLTypeDesc result_type;
  RvSQLColumnTablePtr columns;  // when it returns a table
  std::string selection_name;   // that it returns; an older selection of that name is freed
  uint32_t instruction_flags = 0;
  uint32_t object_registers = 0;
};

// With `stored_plan`, the plan is put there and not run.
sts_status RvSQLBuildProcedureStream(RvStatement& statement, RvSQLProcedure procedure,
                                     ByteVector* stored_plan = nullptr);

// Has the server run a plan of the one instruction, an RvSQL_ISetOptions.
sts_status RvSQLRunOptionPlan(RvStatement& statement, RvSQLInstructionPtr option);

}  // namespace rv
