// Comparisons and LIKE.

#include "sql/common/nodes/predicates.h"

#include <algorithm>

#include "server/sqlplan/frame.h"
#include "server/sqlplan/handlers.h"
#include "server/sqlplan/query/slot_scan.h"
#include "server/store/objects/support.h"
#include "sql/common/compare.h"
#include "sql/common/like.h"
#include "sql/common/nodes/expression.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

// Serves the ordered comparisons and the two list tests; holds tells them apart by opcode.
class Comparison final : public SqlpNode {
 public:
  Comparison(const ComparisonNode& node, NodeDecoder& in)
      : SqlpNode(in), left_(in.variable(node.left)), right_(in.variable(node.right)) {}

  Var left() const { return left_; }
  Var right() const { return right_; }

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    if (holds(frame.computed(left_), frame.computed(right_))) pass_on(frame, then);
  }

 private:
  // Any outcome of sql_compare other than kTrue stops the row. The list tests are as strict:
  // kListNotContain asks for the truth value of false, so an undecided result passes neither it
  // nor kListContain.
  bool holds(const SqlValue& left, const SqlValue& right) const {
    if (is_comparison(opcode)) return sql_compare(left, opcode, right) == Truth::kTrue;
    return sql_list_contains(right, left) == truth_of(opcode == kListContain);
  }

  const Var left_;
  const Var right_;
};

class Like final : public SqlpNode {
 public:
  Like(const LikeNode& node, NodeDecoder& in)
      : SqlpNode(in),
        text_(in.variable(node.value)),
        pattern_(in.variable(node.pattern)),
        encoding_(static_cast<SqlEncoding>(node.encoding)) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    const SqlValue& text = frame[text_];
    const SqlpVariable& pattern = frame.variable(pattern_);
    // A value that is not a string on either side stops the row for kNotLike as well as for kLike,
    // so the negation applies only to the outcome of a real match.
    if (text.is_string() && pattern.value.is_string() &&
        sql_like_match(text.bytes(), pattern.like_pattern(), encoding_) == (opcode == kLike)) {
      pass_on(frame, then);
    }
  }

 private:
  const Var text_;
  const Var pattern_;
  const SqlEncoding encoding_;
};

class SetPattern final : public SqlpNode {
 public:
  SetPattern(const BindNode& node, NodeDecoder& in)
      : SqlpNode(in),
        variable_(in.variable(node.variable)),
        escape_(node.escape),
        encoding_(node.encoding),
        prepared_(in.state<Prepared>()) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    SqlpVariable& variable = frame.variable(variable_);
    Prepared& prepared = frame.state(prepared_);
    const Bytes text = variable.value.bytes();
    // The compiled pattern stays in the frame from run to run and is made again only when the text
    // changes. The next run compares against the copied text, so both members must change
    // together.
    if (!std::ranges::equal(text, prepared.text)) {
      prepared.text.assign(text.begin(), text.end());
      prepared.pattern = sql_like_compile(text, escape_, encoding_);
    }
    // The variable borrows the pattern while the rest of the row runs inside pass_on, so the nodes
    // that match against it must come after this one.
    const ScopedValue<const ByteVector*> shown(variable.prepared_pattern, &prepared.pattern);
    pass_on(frame, then);
  }

 private:
  struct Prepared {
    ByteVector text;
    ByteVector pattern;
  };

  const Var variable_;
  const char16_t escape_;
  const SqlEncoding encoding_;
  const StateSlot<Prepared> prepared_;
};

}  // namespace

std::optional<SqlpComparison> sqlp_comparison_of(const SqlpNode& node) {
  const auto* comparison = dynamic_cast<const Comparison*>(&node);
  // Comparison also runs the list tests, so the cast alone is not enough.
  if (!comparison || !is_comparison(node.opcode)) return std::nullopt;
  return SqlpComparison{node.opcode, comparison->left(), comparison->right()};
}

void sqlp_add_predicate_handlers(SqlpHandlerTable& table) {
  // The range relies on the numeric order of the opcodes. One in it that is_comparison refused
  // would end up in the list test of holds.
  table.add_range<Comparison, ComparisonNode>(kEqual, kGreaterOrEqual);
  table.add<Comparison, ComparisonNode>({kListContain, kListNotContain});
  table.add<Like, LikeNode>({kLike, kNotLike});
  table.add<SetPattern, BindNode>({kSetPattern});
}

}  // namespace rv
