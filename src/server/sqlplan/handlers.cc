#include "server/sqlplan/handlers.h"

#include <fmt/core.h>

#include "runtime/msglog.h"
#include "server/objman/task.h"
#include "server/sqlplan/frame.h"

namespace rv {
namespace {

class NotImplemented final : public SqlpNode {
 public:
  NotImplemented(const NodeHead&, NodeDecoder& in) : SqlpNode(in) {}

  void run(SQLP_FRAME& frame, const Continuation*) const override {
    msglog_putmsg(frame.run.task.log, fmt::format("Instruction {} NYI", static_cast<int>(opcode)));
    sts_raise(sts::rvs::SQLRUNTIMEERR);
  }
};

SqlpHandlerTable make_table() {
  SqlpHandlerTable table;
  sqlp_add_control_handlers(table);
  sqlp_add_scan_handlers(table);
  sqlp_add_entry_point_handlers(table);
  sqlp_add_index_handlers(table);
  sqlp_add_path_handlers(table);
  sqlp_add_read_handlers(table);
  sqlp_add_expression_handlers(table);
  sqlp_add_predicate_handlers(table);
  sqlp_add_inclusion_handlers(table);
  sqlp_add_selection_handlers(table);
  sqlp_add_sort_handlers(table);
  sqlp_add_aggregate_handlers(table);
  sqlp_add_group_handlers(table);
  sqlp_add_row_handlers(table);
  sqlp_add_block_handlers(table);
  sqlp_add_assignment_handlers(table);
  sqlp_add_cursor_handlers(table);
  sqlp_add_method_handlers(table);
  sqlp_add_output_handlers(table);
  sqlp_add_instance_handlers(table);
  sqlp_add_attribute_handlers(table);
  sqlp_add_relationship_handlers(table);
  sqlp_add_key_handlers(table);
  return table;
}

}  // namespace

SqlpHandlerTable::SqlpHandlerTable() {
  add_range<NotImplemented>(RvSQLOpcode::kFalse, RvSQLOpcode::kNone);
}

std::unique_ptr<SqlpNode> SqlpHandlerTable::make(NodeDecoder& in) const {
  const auto code = static_cast<size_t>(in.head().opcode);
  in.require(code < kOpcodes);
  return makers_[code](in);
}

const SqlpHandlerTable& sqlp_exec_table() {
  static const SqlpHandlerTable table = make_table();
  return table;
}

}  // namespace rv
