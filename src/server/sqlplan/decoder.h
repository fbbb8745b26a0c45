// What the constructor of a node reads its operands with. Every check that fails refuses the whole
// plan, so a node that has been made needs no checks of its operands while it runs.

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "runtime/bytes.h"
#include "server/sqlplan/plan.h"

namespace rv {

class PlanDecoder;

class NodeDecoder {
 public:
  NodeDecoder(PlanDecoder& plan, uint32_t offset);

  // Raises RVS-E-SQLRUNTIMEERR.
  static void require(bool condition);

  uint32_t offset() const { return offset_; }
  const NodeHead& head() const { return head_; }

  // These read on from the start of the node: first its layout, then whatever follows that.
  template <Plain T>
  T read() {
    return load<T>(take(sizeof(T)));
  }
  template <Plain T = uint32_t>
  std::vector<T> read_array(uint64_t count) {
    const Bytes bytes = take(count * sizeof(T));
    std::vector<T> elements(count);
    store_bytes(mutable_element_bytes(elements), 0, bytes);
    return elements;
  }
  // What lies `distance` bytes further on, without reading up to it.
  template <Plain T>
  T peek(uint64_t distance) const {
    return load<T>(ahead(distance));
  }
  void skip(uint64_t size) { take(size); }
  // The offset of the next byte to be read.
  uint32_t position() const { return position_; }

  // The list at an offset. A node that several lists lead to is decoded once.
  const SqlpNode& list(uint32_t offset);
  // Null for offset 0.
  const SqlpNode* optional_list(uint32_t offset) { return offset == 0 ? nullptr : &list(offset); }
  // Calls `use` once the whole plan is decoded, if a node then lies at `offset`. For references
  // that may lead back to this node.
  void when_decoded(uint32_t offset, std::function<void(const SqlpNode&)> use);

  Var variable(uint32_t number) const;
  // Nothing for -1, 0xFFFF and 9999.
  std::optional<Var> optional_variable(uint32_t number) const;
  // Nothing for 0 too.
  std::optional<Var> nonzero_variable(uint32_t number) const;
  const SqlValue& initial_value(Var variable) const;

  Reg reg(uint32_t number) const;
  // Nothing for -1.
  std::optional<Reg> optional_reg(uint32_t number) const;
  // For an operand that names only a row flag, which may lie beyond the plan's registers.
  Reg row_flag(uint32_t number);

  // Nothing for -1.
  std::optional<InstructionFlag> optional_flag(uint32_t number) const;

  // Room in each frame for a default-constructed State: see SQLP_FRAME::state.
  template <class State>
  StateSlot<State> state() {
    return {add_state()};
  }

 private:
  Bytes take(uint64_t size);
  Bytes ahead(uint64_t distance) const;
  uint32_t add_state();

  PlanDecoder& plan_;
  const uint32_t offset_;
  uint32_t position_;
  const NodeHead head_;
};

}  // namespace rv
