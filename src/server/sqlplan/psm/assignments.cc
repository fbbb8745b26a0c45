// SET, and the procedures that change a list.

#include <utility>

#include "server/sqlplan/handlers.h"
#include "server/sqlplan/psm/values.h"
#include "server/sqlplan/query/row_state.h"
#include "sql/common/collections.h"
#include "sql/common/nodes/psm.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

class Assign final : public SqlpNode {
 public:
  Assign(const AssignNode& node, NodeDecoder& in)
      : SqlpNode(in),
        target_(in.variable(node.target)),
        source_(in.variable(node.source)),
        declared_type_(in.initial_value(target_).type()) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    // A copy, so that clearing the mark and converting the number leave the source as it was.
    SqlValue value = frame[source_];
    value.marks().is_default = false;
    // A variable keeps its kind of number, even after it has been NULL.
    const SqlValue& old = frame[target_];
    // A target that holds a number decides by its present type; one that holds NULL or anything
    // else falls back on the declared type. This has to come before the assignment, which replaces
    // what `old` refers to.
    sql_convert_number(value, old.is_number() ? old.type() : declared_type_);
    frame.assigned(target_) = std::move(value);
    pass_on(frame, then);
  }

 private:
  const Var target_;
  const Var source_;
  const TypeCode declared_type_;
};

class AssignObject final : public SqlpValueNode {
 public:
  AssignObject(const AssignNode& node, NodeDecoder& in)
      : SqlpValueNode(in, node.target), source_(in.optional_reg(node.source)) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    const oid_t object = source_ ? frame.object(*source_) : frame.receiver;
    SqlValue& target = frame.assigned(result_);
    // Object 0 is no object and becomes NULL.
    object != 0 ? target.set_oid(object) : target.set_null();
    publish(frame, then);
  }

 private:
  const std::optional<Reg> source_;  // or the receiver
};

// -- Lists. BYTES is changed as a list of bytes.

bool is_bytes(const SqlValue& list) { return RvSQLIsBinaryType(list.type()); }

// In elements, which for BYTES are its single bytes.
size_t length_of(const SqlValue& list) {
  return is_bytes(list) ? list.bytes().size() : list.count();
}

void require_value(const SqlValue& value) {
  if (value.is_null()) sts_raise(sts::rvs::SQLNULLOBJECT);
}

// Among integers a character stands for its code and an object for its id.
void sqlp_list_put(SqlValue& list, size_t position, size_t removed, SqlValue element) {
  if (list.is(TypeCode::kLongList) || is_bytes(list)) {
    if (element.is(TypeCode::kOid)) {
      element.set_integer(element.oid());
    } else if (element.is_string()) {
      // Only the first byte counts, and it is signed: "AB" gives 65, and a first byte of 0xE9
      // gives -23.
      element.set_integer(element.bytes().empty() ? 0 : load<int8_t>(element.bytes()));
    }
  }
  if (!is_bytes(list)) return sql_list_put(list, position, removed, element);

  // Strings and objects have become integers above, so this turns away what is still no number
  // before the conversion below is dereferenced.
  if (!element.is_number()) sts_raise(sts::rvs::SQLRUNTIMEERR);
  const auto byte =
      static_cast<uint8_t>(sql_check_range(*sql_to_integer(element), TypeCode::kByte));
  // With `removed` 1 the byte replaces the one at the position; with 0 it is inserted there.
  list.splice(position, removed, bytes_of(byte));
}

// `added` is a copy, so a list can be added to itself.
void sqlp_list_add_all(SqlValue& list, const SqlValue added) {
  if (added.is_null()) return;
  if (!list.is_list() && !is_bytes(list) && !list.is(TypeCode::kSelection)) {
    sts_raise(sts::rvs::SQLRUNTIMEERR);
  }
  // Values of one type are joined as raw bytes, without a look at the elements. An empty list has
  // no text of its own yet, so it takes over the encoding.
  if (added.type() == list.type()) {
    if (list.bytes().empty()) list.set_encoding(added.encoding());
    return list.append(added.bytes());
  }
  if (!added.is_list()) sts_raise(sts::rvs::SQLRUNTIMEERR);
  SqlValue element;
  for (size_t i = 0; i < added.count(); ++i) {
    added.element(i, element);
    // The length is read anew because each round adds an element. If one cannot be converted,
    // those before it are already in the list.
    sqlp_list_put(list, length_of(list), 0, element);
  }
}

// Removes by position, not by value. A NULL position leaves the list as it is.
void sqlp_list_remove_at(SqlValue& list, const SqlValue& position) {
  if (position.is_null()) return;
  const size_t index = sqlp_subscript(position, length_of(list));
  is_bytes(list) ? list.splice(index, 1, {}) : sql_list_erase(list, index);
}

class AssignElement final : public SqlpNode {
 public:
  AssignElement(const ListAssignNode& node, NodeDecoder& in)
      : SqlpNode(in),
        list_(in.variable(node.list)),
        value_(in.variable(node.value)),
        index_(in.variable(node.index)) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    // A NULL index is an error here, whereas INSERT and REMOVE do nothing for a NULL position.
    for (const Var operand : {list_, value_, index_}) require_value(frame[operand]);
    SqlValue& list = frame[list_];
    sqlp_list_put(list, sqlp_subscript(frame[index_], length_of(list)), 1, frame[value_]);
    pass_on(frame, then);
  }

 private:
  const Var list_;
  const Var value_;
  const Var index_;
};

class ListProcedure final : public SqlpNode {
 public:
  // Only INSERT has its position number checked. The other procedures get kResult as a filler,
  // which they do not read.
  ListProcedure(const ListProcedureNode& node, NodeDecoder& in)
      : SqlpNode(in),
        list_(in.variable(node.list)),
        operand_(in.variable(node.value)),
        position_(opcode == kListInsert ? in.variable(node.position) : Var::kResult) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    SqlValue& list = frame[list_];
    require_value(list);
    if (opcode == kListAddAll) {
      sqlp_list_add_all(list, frame[operand_]);
    } else if (opcode == kListRemove) {
      sqlp_list_remove_at(list, frame[operand_]);
    } else {
      sqlp_list_add(frame, list);
    }
    pass_on(frame, then);
  }

 private:
  void sqlp_list_add(SQLP_FRAME& frame, SqlValue& list) const {
    // Comes before the look at the position, so a NULL value is raised even when a NULL position
    // would have made INSERT do nothing.
    require_value(frame[operand_]);
    size_t index = length_of(list);
    if (opcode == kListInsert) {
      if (frame[position_].is_null()) return;
      // An empty list counts as having length 1, so that there is a position at which to insert
      // its first element.
      index = sqlp_subscript(frame[position_], std::max<size_t>(index, 1));
    }
    // Without a position from INSERT the index is still the length, so the element goes at the
    // end.
    sqlp_list_put(list, index, 0, frame[operand_]);
  }

  const Var list_;
  const Var operand_;
  const Var position_;  // of INSERT
};

}  // namespace

void sqlp_add_assignment_handlers(SqlpHandlerTable& table) {
  table.add<Assign, AssignNode>({kAssign});
  table.add<AssignObject, AssignNode>({kVarAssign});
  table.add<AssignElement, ListAssignNode>({kListAssign});
  // Takes in every opcode from kListAdd to kListRemove. Those that run() does not test for by name
  // are handled as ADD, so a new opcode in this range needs its own branch there.
  table.add_range<ListProcedure, ListProcedureNode>(kListAdd, kListRemove);
}

}  // namespace rv
