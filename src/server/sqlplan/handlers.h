// The execution table: for each opcode, the class of node that runs it.

#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>

#include "server/sqlplan/decoder.h"

namespace rv {

class SqlpHandlerTable {
 public:
  static constexpr size_t kOpcodes = static_cast<size_t>(RvSQLOpcode::kNone) + 1;

  using Maker = std::unique_ptr<SqlpNode> (*)(NodeDecoder&);

  // Every opcode starts with the node that logs "Instruction %d NYI" and fails.
  SqlpHandlerTable();

  // Node is constructed from (const Layout&, NodeDecoder&), with the decoder behind the layout.
  template <class Node, class Layout = NodeHead>
  void add(std::initializer_list<RvSQLOpcode> opcodes) {
    for (const RvSQLOpcode opcode : opcodes) add_range<Node, Layout>(opcode, opcode);
  }
  template <class Node, class Layout = NodeHead>
  void add_range(RvSQLOpcode first, RvSQLOpcode last) {
    for (auto code = static_cast<size_t>(first); code <= static_cast<size_t>(last); ++code) {
      makers_[code] = [](NodeDecoder& in) -> std::unique_ptr<SqlpNode> {
        return std::make_unique<Node>(in.read<Layout>(), in);
      };
    }
  }

  // For an opcode whose operands decide the class.
  void add(RvSQLOpcode opcode, Maker maker) { makers_[static_cast<size_t>(opcode)] = maker; }

  std::unique_ptr<SqlpNode> make(NodeDecoder& in) const;

 private:
  std::array<Maker, kOpcodes> makers_{};
};

// Filled once, from the families below.
const SqlpHandlerTable& sqlp_exec_table();

void sqlp_add_control_handlers(SqlpHandlerTable& table);
void sqlp_add_scan_handlers(SqlpHandlerTable& table);
void sqlp_add_entry_point_handlers(SqlpHandlerTable& table);
void sqlp_add_index_handlers(SqlpHandlerTable& table);
void sqlp_add_path_handlers(SqlpHandlerTable& table);
void sqlp_add_read_handlers(SqlpHandlerTable& table);
void sqlp_add_expression_handlers(SqlpHandlerTable& table);
void sqlp_add_predicate_handlers(SqlpHandlerTable& table);
void sqlp_add_inclusion_handlers(SqlpHandlerTable& table);
void sqlp_add_selection_handlers(SqlpHandlerTable& table);
void sqlp_add_sort_handlers(SqlpHandlerTable& table);
void sqlp_add_aggregate_handlers(SqlpHandlerTable& table);
void sqlp_add_group_handlers(SqlpHandlerTable& table);
void sqlp_add_row_handlers(SqlpHandlerTable& table);

void sqlp_add_block_handlers(SqlpHandlerTable& table);
void sqlp_add_assignment_handlers(SqlpHandlerTable& table);
void sqlp_add_cursor_handlers(SqlpHandlerTable& table);
void sqlp_add_method_handlers(SqlpHandlerTable& table);
void sqlp_add_output_handlers(SqlpHandlerTable& table);

void sqlp_add_instance_handlers(SqlpHandlerTable& table);
void sqlp_add_attribute_handlers(SqlpHandlerTable& table);
void sqlp_add_relationship_handlers(SqlpHandlerTable& table);
void sqlp_add_key_handlers(SqlpHandlerTable& table);

}  // namespace rv
