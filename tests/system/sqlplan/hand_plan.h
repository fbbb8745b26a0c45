// Plans put together node by node, and sent as a client sends them.

#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "rpc/calls/sql_plans.h"
#include "rpc/connection.h"
#include "sql/common/convert.h"
#include "sql/common/nodes/expression.h"
#include "sql/common/nodes/grouping.h"
#include "sql/common/nodes/paths.h"
#include "sql/common/nodes/predicates.h"
#include "sql/common/nodes/psm.h"
#include "sql/common/nodes/rows.h"
#include "sql/common/nodes/scans.h"
#include "sql/common/nodes/sort.h"
#include "sql/common/value.h"

namespace rv::test {

// One instruction as bytes that start with a NodeHead, along with the list that is to be written
// straight after it. The next field is filled in by HandPlan, because offsets are unknown until
// the node is placed.
struct Node {
  // The layout is written first and its head is then overwritten with one that holds the opcode
  // alone, so callers may leave the head of their layout empty. The words follow the layout as its
  // variable part.
  template <class Layout>
  Node(RvSQLOpcode opcode, Layout layout, const std::vector<uint32_t>& words = {}) {
    ByteWriter(bytes).write(layout);
    store(bytes, 0, NodeHead{opcode});
    append_bytes(bytes, element_bytes(words));
  }

  Node projected() && {
    bytes[offsetof(NodeHead, is_projection)] = 1;
    return *this;
  }
  Node holding(std::vector<Node> list) && {
    embedded = std::move(list);
    return *this;
  }
  // Offset 0 cannot be a target, since 0 stands for the default. That costs nothing, because the
  // entry node occupies it.
  Node followed_by(uint32_t offset) && {
    next = offset;
    return *this;
  }

  ByteVector bytes;
  std::vector<Node> embedded;
  uint32_t next = 0;  // 0: what comes after it in its list
};
using Nodes = std::vector<Node>;

// Lists may be added in any order: the plan begins with a node that leads to the main one.
class HandPlan {
 public:
  // Puts the entry node at offset 0, where main() later sets its next field. Any list added
  // afterwards therefore has an offset other than 0.
  HandPlan() { list({Node(RvSQLOpcode::kTrue, NodeHead{})}); }

  // Returns the number by which nodes refer to the value. Variable 0 exists from the start, so the
  // first call returns 1.
  uint32_t variable(SqlValue value = {}) {
    values_.push_back(std::move(value));
    return static_cast<uint32_t>(values_.size() - 1);
  }

  uint32_t next_offset() const { return static_cast<uint32_t>(code_.size()); }

  // Appends the nodes and an end node and returns the offset of the first. Each next field leads
  // past the node and its embedded list: a node of 24 bytes at 100 with an embedded list of 40
  // bytes gets 164.
  uint32_t list(Nodes nodes) {
    const uint32_t start = next_offset();
    nodes.emplace_back(RvSQLOpcode::kEndList, NodeHead{});
    for (const Node& node : nodes) {
      // An offset and not a pointer, because appending may move the buffer before the next field
      // is stored.
      const uint32_t at = next_offset();
      append_bytes(code_, node.bytes);
      if (!node.embedded.empty()) list(node.embedded);
      store(code_, at + offsetof(NodeHead, next), node.next ? node.next : next_offset());
    }
    return start;
  }

  // May be called again: the entry node then leads to the new list, while the old one stays in the
  // code unused. Variables and header settings are kept.
  void main(Nodes nodes) {
    const uint32_t start = list(std::move(nodes));
    store(code_, offsetof(NodeHead, next), start);
  }

  // Makes the projection list, of one ROWS node over columns with these types and lists.
  void rows(RowsNode node, const std::vector<std::pair<TypeCode, uint32_t>>& columns) {
    constexpr size_t kPadded = RowsNode::kColumnPadding;
    // The arrays below have kPadded places, so there may be no more columns than that.
    node.column_count = static_cast<uint16_t>(columns.size());
    node.padded_column_count = kPadded;
    node.default_variables.fill(kNoDefaultVariable);
    std::array<uint8_t, kPadded> types{};
    std::array<uint16_t, 2 * kPadded> variables{};
    std::vector<uint32_t> lists;
    for (size_t i = 0; i < columns.size(); ++i) {
      types[i] = static_cast<uint8_t>(columns[i].first);
      // Value variables fill the first half of the array and flag variables the second, so column
      // 1 uses places 1 and kPadded + 1. Both numbers are also remembered for the tables that
      // bytes() writes.
      column_values_.push_back(variables[i] = static_cast<uint16_t>(variable()));
      column_flags_.push_back(variables[kPadded + i] = static_cast<uint16_t>(variable()));
      lists.push_back(columns[i].second);
    }
    Node rows(RvSQLOpcode::kRows, node);
    for (const Bytes part : {Bytes(types), element_bytes(variables), element_bytes(lists)}) {
      append_bytes(rows.bytes, part);
    }
    header.projection_list = list({rows});
    header.column_count = node.column_count;
  }

  // Lays out the plan on copies, so that it can be changed and sent again. Each end offset in the
  // header is also the start of the next section. Offsets count from the first instruction, so the
  // header can be put in front last without shifting them; only the total length includes it.
  ByteVector bytes() const {
    constexpr size_t kRegisters = 8;
    PlanHeader final = header;
    ByteVector body = code_;
    ByteWriter out(body);
    const auto position = [&] { return static_cast<uint32_t>(body.size()); };
    out.align(kPlanAlignment);
    final.instructions_end = position();
    out.write_zeros(values_.size() * sizeof(ValueRecord));
    final.values_end = position();
    out.write_zeros(kRegisters * sizeof(oid_t));
    final.registers_end = position();
    body.resize(body.size() + align_up(values_.size(), kPlanAlignment), 1);
    final.variable_flags_end = position();
    body.resize(body.size() + kRegisters, 1);
    final.register_flags_end = position();
    body.resize(body.size() + kRegisters, 1);
    final.instruction_flags_end = position();
    out.write_bytes(element_bytes(column_values_));
    out.write_bytes(element_bytes(column_flags_));
    for (size_t i = 0; i < values_.size(); ++i) {
      // The record takes the current position as the place of its data, so it must be made before
      // the data is written. It then goes into the room reserved for it right after the
      // instructions.
      const ValueRecord record = sql_value_record(values_[i], position());
      out.patch(final.instructions_end + i * sizeof record, record);
      if (record.data_size != 0) out.write_bytes(values_[i].bytes());
      out.align(kPlanAlignment);
    }
    final.total_length = position() + sizeof final;
    body.insert(body.begin(), bytes_of(final).begin(), bytes_of(final).end());
    return body;
  }

  PlanHeader header{.kind = RvSQLOpcode::kEndList};

 private:
  ByteVector code_;
  std::vector<SqlValue> values_{1};
  std::vector<uint32_t> column_values_;
  std::vector<uint32_t> column_flags_;
};

struct Answer {
  PlanReplyHeader header() const { return load<PlanReplyHeader>(reply); }
  ErrorPosition position() const {
    return load<ErrorPosition>(reply, PlanReplyHeader::kFailureOffset);
  }

  // The records follow the reply header, and the places of their data count from the first record,
  // which is why the header is cut off before reading.
  SqlValue value(size_t index = 0) const {
    const Bytes records = slice(Bytes(reply), sizeof(PlanReplyHeader));
    SqlValue value;
    sql_read_value(load<ValueRecord>(records, index * sizeof(ValueRecord)), records, value);
    return value;
  }

  std::vector<oid_t> ids() const {
    const SqlValue selection = value();
    return {selection.ids().begin(), selection.ids().end()};
  }

  // Each as its columns with blanks between them.
  std::vector<std::string> rows() const {
    // The reply holds the values of all columns first and their flags after them: with three
    // columns, the flags of column 1 are value 4. A flag other than 0 makes the element NULL,
    // whatever its value is.
    std::vector<std::string> rows(header().row_count);
    for (size_t column = 0; column < header().column_count; ++column) {
      const SqlValue values = value(column);
      const SqlValue flags = value(header().column_count + column);
      for (size_t row = 0; row < rows.size(); ++row) {
        SqlValue element, text;
        values.element(row, element);
        sql_cast(element, {TypeCode::kString}, text);
        if (column > 0) rows[row] += ' ';
        rows[row] += flags.bytes()[row] == 0 ? text.text() : "NULL";
      }
    }
    return rows;
  }

  sts_status status = sts::OK;  // of the call, or else of the run
  ByteVector reply;
  uint32_t count = 0;
};

// Small sizes make the plan or the result travel in several pieces. A tid of 0 runs the plan
// outside any transaction of the caller.
struct Sending {
  size_t piece_size = 8000;
  size_t reply_size = 8000;
  tid_t tid = 0;
  bool lock_results = false;
};

// Sends the plan piece by piece, then a bare continuation header for as long as the server says
// that there is more, and joins all replies. It stops at the first call that fails.
inline Answer send_plan(rvs_connection* link, Bytes plan, Sending how = {}) {
  Answer answer;
  ByteVector room(how.reply_size);
  const PlanHeader continuation{.total_length = sizeof(PlanHeader), .source_flag = 1};
  for (uint32_t more = 1; more && succeeded(answer.status);) {
    const Bytes piece =
        plan.empty() ? bytes_of(continuation) : plan.first(std::min(plan.size(), how.piece_size));
    if (!plan.empty()) plan = plan.subspan(piece.size());
    OutBuffer<uint8_t> reply(room);
    uint32_t count = 0;
    answer.status = rvs_mob_exec_sqlplan_ctx(link, how.tid, 0, piece, reply, &count, &more,
                                             how.lock_results, 0);
    answer.count += count;
    append_bytes(answer.reply, reply.filled());
  }
  // A call can succeed although the run failed; the status of the run is in the header of the
  // reply. If the call failed there may be no header to read, hence the test.
  if (succeeded(answer.status)) answer.status = answer.header().status;
  return answer;
}

}  // namespace rv::test
