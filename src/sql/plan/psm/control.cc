/*
 * Writes and prints the instructions that hold other lists, along with signals and selection
 * limits. A node with nested lists is begun first, the lists are written behind its fixed part,
 * and their offsets are patched in once known. The node is ended last, after aligning, so that it
 * encloses its lists and their padding. Blocks additionally reserve three arrays between the fixed
 * part and the lists. Printing follows the same nesting by raising the indent.
 */
#include "sql/plan/psm/control.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstddef>

#include "runtime/text.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

constexpr int kHeadingIndent = 2;
constexpr int kListIndent = 4;
constexpr int kWhileConditionIndent = 10;

// Bytes that `count` elements take once rounded up to the plan's alignment. Three line numbers of
// two bytes need 6 and get 8; no elements get 0.
template <class Element>
uint32_t PaddedSize(size_t count) {
  const size_t units = (count * sizeof(Element) + kPlanAlignment - 1) / kPlanAlignment;
  return static_cast<uint32_t>(units * kPlanAlignment);
}

// Returns the offset of the list, which the caller patches into its own node.
uint32_t WriteAlignedList(RvSQLPlanWriter& writer, const RvSQLList& list) {
  writer.Align();
  return writer.WriteList(list);
}

const char* LoopName(RvSQLOpcode opcode) {
  if (opcode == RvSQLOpcode::kWhile) return "WHILE";
  return opcode == RvSQLOpcode::kRepeat ? "REPEAT" : "LOOP";
}

}  // namespace

const char* RvSQLHandlerKindName(RvSQLHandlerKind kind) {
  if (kind == RvSQLHandlerKind::kContinue) return "continue";
  if (kind == RvSQLHandlerKind::kExit) return "exit";
  return kind == RvSQLHandlerKind::kUndo ? "undo" : "???";
}

const char* RvSQLPredefinedConditionName(uint32_t code) {
  if (code == sts::rvs::SQLDIVBYZERO) return "DIVISION_BY_ZERO";
  if (code == sts::rvs::SQLEXCEPTION) return "RVEXCEPTION";
  return code == sts::rvs::SQLNULLOBJECT ? "NULL_OBJECT" : nullptr;
}

// -- RvSQLPsm_IStatements

bool RvSQLPsm_IStatements::AddHandler(RvSQLHandlerKind kind, std::span<const uint32_t> conditions,
                                      RvSQLList body) {
  // The limit is on conditions, not on calls: a handler for codes 5 and 6 uses two entries. The
  // test stands before any change, so a refused handler leaves the block as it was.
  if (handlers_.size() + conditions.size() > BlockNode::kMaxHandlers) return false;
  // bodies_.size() is the index that the body gets when it is pushed below. Pushing it first would
  // make these entries point one too far.
  for (const uint32_t condition : conditions)
    handlers_.push_back({kind, condition, bodies_.size()});
  bodies_.push_back(std::move(body));
  return true;
}

// Behind the fixed part come the offsets of the handler bodies, the line numbers and the offsets
// of the statements, then the lists themselves.
void RvSQLPsm_IStatements::Serialize(RvSQLPlanWriter& writer) const {
  BlockNode layout;
  layout.statement_count = static_cast<uint32_t>(statements_.size());
  layout.handler_count = static_cast<uint32_t>(handlers_.size());
  for (size_t i = 0; i < handlers_.size(); ++i) {
    layout.handler_kinds[i] = handlers_[i].kind;
    layout.handler_conditions[i] = handlers_[i].condition;
  }
  // Both positions count from the start of the arrays, where the handler offsets lie. Two handlers
  // and three statements give 8 and 16, and 32 bytes are reserved in all.
  layout.lines_at = PaddedSize<uint32_t>(handlers_.size());
  layout.statements_at = layout.lines_at + PaddedSize<uint16_t>(statements_.size());

  const uint32_t node = writer.BeginNode(*this, layout);
  // The arrays are reserved before any list is written, so that they stay in one piece directly
  // behind the fixed part. `arrays` is an offset and not a pointer, so it holds while the plan
  // grows.
  const uint32_t arrays =
      writer.Reserve(layout.statements_at + PaddedSize<uint32_t>(statements_.size()));

  std::vector<uint32_t> body_offsets;
  // Bodies are written once and looked up by index, so conditions that share a body get the same
  // offset.
  for (const RvSQLList& body : bodies_) body_offsets.push_back(WriteAlignedList(writer, body));
  for (size_t i = 0; i < handlers_.size(); ++i) {
    writer.Patch(arrays + i * sizeof(uint32_t), body_offsets[handlers_[i].body]);
  }
  // Lines and statement offsets are parallel arrays with different strides, two and four bytes.
  for (size_t i = 0; i < statements_.size(); ++i) {
    writer.Patch(arrays + layout.lines_at + i * sizeof(uint16_t), statements_[i].line);
    writer.Patch(arrays + layout.statements_at + i * sizeof(uint32_t),
                 WriteAlignedList(writer, statements_[i].instructions));
  }
  writer.Align();
  writer.EndNode(node);
}

void RvSQLPsm_IStatements::Print(std::FILE* out, int indent) const {
  PrintLineWithoutAlias(out, indent,
                        fmt::format("RvSQLPsm_IStatements {}, numStmts={}, numExcp={}",
                                    opcode == RvSQLOpcode::kIf ? "IF" : "STATEMENTS",
                                    statements_.size(), handlers_.size()));
  for (size_t i = 0; i < statements_.size(); ++i) {
    RvSQLPrintIndented(out, indent + kHeadingIndent,
                       fmt::format("Statement {}, at line {}:", i, statements_[i].line));
    RvSQLListPrint(statements_[i].instructions, out, indent + kListIndent);
  }
  // A body shared by several conditions is printed under each of them, though the plan holds it
  // once.
  for (size_t i = 0; i < handlers_.size(); ++i) {
    const auto& [kind, condition, body] = handlers_[i];
    const char* const name = RvSQLPredefinedConditionName(condition);
    RvSQLPrintIndented(
        out, indent + kHeadingIndent,
        fmt::format("Handler {}, type={}({}) status={}(0x{:X}):", i, RvSQLHandlerKindName(kind),
                    static_cast<int>(kind), name ? name : "???", condition));
    RvSQLListPrint(bodies_[body], out, indent + kListIndent);
  }
}

// Statements run in order, and the first that fails ends the block.
void RvSQLPsm_IStatements::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest&) {
  for (const Statement& statement : statements_) {
    if (failed(RvSQLListExecuteOnClient(statement.instructions, context))) return;
  }
}

// Looks at the statements and not at the handler bodies; a block without statements has no exit.
bool RvSQLPsm_IStatements::HasExit() const {
  return std::ranges::any_of(statements_, RvSQLListHasExit, &Statement::instructions);
}

// -- RvSQLPsm_ILoop

void RvSQLPsm_ILoop::Serialize(RvSQLPlanWriter& writer) const {
  const uint32_t node = writer.BeginNode(*this, LoopNode{.head = {}, .label = label_});
  // An empty condition leaves condition_list at 0, which marks a loop without one. The offset of
  // the body is patched in either way.
  if (!condition_.empty()) {
    writer.Patch(node + offsetof(LoopNode, condition_list), writer.WriteList(condition_));
  }
  writer.Patch(node + offsetof(LoopNode, body_list), WriteAlignedList(writer, body_));
  writer.Align();
  writer.EndNode(node);
}

void RvSQLPsm_ILoop::Print(std::FILE* out, int indent) const {
  std::string text = fmt::format("RvSQLPsm_ILoop {}", LoopName(opcode));
  if (label_ != 0) text += fmt::format(" labelId:{}", label_);
  if (opcode == RvSQLOpcode::kWhile) {
    // WHILE prints its own heading, because the condition is listed directly below it and ahead of
    // the body. The count comes from weak_from_this, which adds no owner of its own to the number
    // shown.
    RvSQLPrintIndented(
        out, indent,
        fmt::format("({} {}{} cost={} complexity={}) condition:", weak_from_this().use_count(),
                    text, label_ != 0 ? "" : "\n", cost, complexity));
    RvSQLListPrint(condition_, out, indent + kWhileConditionIndent);
  } else {
    PrintLineWithoutAlias(out, indent, text);
  }
  RvSQLPrintIndented(out, indent + kHeadingIndent, "statement body:");
  RvSQLListPrint(body_, out, indent + kListIndent);
  // REPEAT tests after its body, so its condition is printed last.
  if (opcode == RvSQLOpcode::kRepeat) {
    RvSQLPrintIndented(out, indent + kHeadingIndent, "until condition:");
    RvSQLListPrint(condition_, out, indent + kHeadingIndent);
  }
}

// -- RvSQLPsm_ISignal

void RvSQLPsm_ISignal::Serialize(RvSQLPlanWriter& writer) const {
  // The condition goes into two fields of the node, which have to agree. For RESIGNAL the codes
  // and the message are 0 and the name is empty. The name is copied into its fixed field before
  // the node is written, as later changes to `layout` would not reach the plan.
  SignalNode layout{.head = {},
                    .user_code = user_code_,
                    .condition = condition_,
                    .message = message_,
                    .condition_again = condition_};
  aocncpyn_f(layout.name, name_);
  writer.WriteNode(*this, layout);
}

void RvSQLPsm_ISignal::Print(std::FILE* out, int indent) const {
  PrintLineWithoutAlias(out, indent,
                        fmt::format("{}, user-code={} excp-code={} txt-msg=V{}",
                                    opcode == RvSQLOpcode::kSignal ? "SIGNAL" : "RESIGNAL",
                                    user_code_, condition_, message_));
}

// -- RvSQLPsm_ISelectLimit

void RvSQLPsm_ISelectLimit::Serialize(RvSQLPlanWriter& writer) const {
  writer.WriteNode(*this, SelectLimitNode{{}, selection_, limit_, offset_});
}

void RvSQLPsm_ISelectLimit::Print(std::FILE* out, int indent) const {
  PrintLineWithoutAlias(out, indent,
                        fmt::format("RvSQLPsm_ISelectLimit sel=V{} limit=V{} offset=V{}",
                                    selection_, Shown(limit_), Shown(offset_)));
}

// Goes through pointers so that the fields themselves change, and covers all three, as one
// variable may serve in several places.
void RvSQLPsm_ISelectLimit::RenameVariable(uint32_t from, uint32_t to) {
  for (uint32_t* variable : {&selection_, &limit_, &offset_}) Rename(*variable, from, to);
}

}  // namespace rv
