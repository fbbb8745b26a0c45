// What the actions keep while an expression is read.

#pragma once

#include <vector>

#include "sql/compiler/core/nodes.h"

namespace rv {

// An expression, or a parenthesised part of one.
struct RvSQLOperandSlot {
  RvSQLValueNode* root = nullptr;
  RvSQLOperatorNode* pending = nullptr;  // waits for its right operand
};

struct RvSQLOperandFrame {
  std::vector<RvSQLOperandSlot> slots;  // one more for each open parenthesis
  bool ended = false;
  // While the expression is read, the path that it interrupts, as an argument or a subscript does;
  // afterwards its own last path.
  RvSQLNamePath path;
};

struct RvSQLExpressionState {
  RvSQLValueNode* value = nullptr;  // what the last action has made
  RvSQLNamePath path;
  std::vector<RvSQLOperandFrame> frames;
  bool negative_literal = false;
  std::vector<RvSQLBuiltinCallNode*> open_lists;  // the list constants being read

  std::vector<RvSQLSelectionNode*> selection_groups;  // the operands that open parentheses fill
  std::vector<RvSQLSelectionNode*> selection_constructors;
};

}  // namespace rv
