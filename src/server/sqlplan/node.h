// A plan node as the interpreter runs it. README.md has the conventions that every node follows.

#pragma once

#include <cstdint>
#include <optional>

#include "sql/common/opcode.h"

namespace rv {

class NodeDecoder;
class SqlpNode;
struct SQLP_FRAME;

// Operands that the decoder has checked against the plan, so a frame can be indexed with them.
enum class Var : uint16_t { kResult = 0 };
enum class Reg : uint16_t { kFirst = 0 };
enum class InstructionFlag : uint16_t {};

// Names what one node keeps in each frame.
template <class State>
struct StateSlot {
  uint32_t index;
};

// The label of a loop; 0 for none.
using LoopLabel = uint32_t;

// Where a row goes on when it reaches the end of its list. The stack of these lies on the native
// stack; with a null one the row is complete.
struct Continuation {
  // Raises RVS-E-SQLSTACKOVF at the 64th level.
  Continuation(const SqlpNode& node, const Continuation* outer);

  const SqlpNode& node;
  const Continuation* const outer;
  const uint32_t depth;
};

// Immutable once decoded: the frames of several threads may run it at the same time.
class SqlpNode {
 public:
  SqlpNode(const SqlpNode&) = delete;
  SqlpNode& operator=(const SqlpNode&) = delete;
  virtual ~SqlpNode() = default;

  // Does the node's work and calls pass_on for each row that it lets through. Failures are raised.
  // Called through SQLP_FRAME::execute.
  virtual void run(SQLP_FRAME& frame, const Continuation* then) const = 0;

  // Forgets what this node and the lists that it owns keep in the frame; see sqlp_reset.
  virtual void reset(SQLP_FRAME&) const {}

  // The variable that the node accumulates into, if it is an aggregate.
  virtual std::optional<Var> accumulates() const { return std::nullopt; }

  const RvSQLOpcode opcode;
  const bool is_projection;
  const SqlpNode* const next;  // null only in the node that ends a list

 protected:
  explicit SqlpNode(NodeDecoder& in);

  // Defined in frame.h.
  inline void pass_on(SQLP_FRAME& frame, const Continuation* then) const;
};

// Prepares a list to be run for another object or group.
void sqlp_reset(SQLP_FRAME& frame, const SqlpNode* list);

}  // namespace rv
