// Turns instruction lists and values into the image that sql/common/plan_format.h describes.

#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "sql/common/plan_format.h"
#include "sql/plan/column_table.h"
#include "sql/plan/instruction.h"

namespace rv {

// Writes the instruction area; Serialize is given one. Offsets count from the start of that area.
// A failure goes to the context's Abort, and writing goes on with whatever is at hand.
//
//   void RvSQL_IExample::Serialize(RvSQLPlanWriter& writer) const {
//     const uint32_t node = writer.BeginNode(*this, ExampleNode{.variable = variable});
//     writer.Patch(node + offsetof(ExampleNode, body), writer.WriteList(body));
//     writer.Align();
//     writer.EndNode(node);
//   }
class RvSQLPlanWriter {
 public:
  explicit RvSQLPlanWriter(RvSQLExecContext& context) : context_(context) {}

  RvSQLExecContext& context() const { return context_; }
  uint32_t offset() const { return static_cast<uint32_t>(area_.size()); }

  // Aborts with STMT_TOO_COMPLEX, for what a plan has no room for.
  void FailTooComplex(const char* reason);

  // -- Nodes. `Node` is a layout of sql/common/nodes; its head is filled in here.

  // Gives the node's offset.
  template <Plain Node>
  uint32_t BeginNode(const RvSQLInstruction& instruction, const Node& node) {
    const uint32_t at = offset();
    Write(node);
    WriteHead(at, instruction);
    return at;
  }
  // The node's successor is what is written next.
  void EndNode(uint32_t node) { Patch(node + offsetof(NodeHead, next), offset()); }
  // A node with nothing after it.
  template <Plain Node>
  void WriteNode(const RvSQLInstruction& instruction, const Node& node) {
    EndNode(BeginNode(instruction, node));
  }

  template <Plain T>
  void Write(const T& value) {
    ByteWriter(area_).write(value);
  }
  template <class Range>
  void WriteArray(const Range& elements) {
    ByteWriter(area_).write_bytes(element_bytes(elements));
  }
  // Writes zeros to be patched later, and gives their offset.
  uint32_t Reserve(size_t bytes);
  template <Plain T>
  void Patch(size_t offset, const T& value) {
    store(area_, offset, value);
  }
  // To a multiple of 8.
  void Align() { ByteWriter(area_).align(kPlanAlignment); }

  // -- Lists

  // The nodes and the kEndList that closes them. Gives the offset of the first.
  uint32_t WriteList(const RvSQLList& list);

  // The neighbours of the instruction being written, or null.
  const RvSQLInstruction* previous() const;
  const RvSQLInstruction* next() const;
  // For an instruction that places the rest of its list itself: writes that rest here, closed, and
  // gives its offset.
  uint32_t WriteRest();
  // For a last instruction after which no kEndList is wanted.
  void SkipRest();

  // -- Dependents. Their offsets are filled in once all lists are written. One that is in no list
  // of the plan is left out.

  uint32_t DependentCount(const RvSQLInstruction& instruction) const;
  // A u32 for each, here.
  void ReserveDependents(const RvSQLInstruction& instruction);

  // -- What the server is told of the schema

  // The variable that holds the attribute's default value, or kNoDefaultVariable.
  uint16_t DefaultVariable(oid_t attribute);
  // All of them, without the class.
  std::vector<oid_t> Subclasses(oid_t class_id);

  // -- The whole area

  // Calls `write_lists()`, twice when some dependent turns out to be missing, and gives the area,
  // padded to a multiple of 8.
  template <class WriteLists>
  ByteVector WriteArea(WriteLists&& write_lists) {
    do {
      Restart();
      write_lists();
    } while (!WriteDependentOffsets());
    Align();
    return std::move(area_);
  }

 private:
  struct Cursor {
    const RvSQLList* list = nullptr;
    RvSQLList::const_iterator at = {};
    bool closed = false;
  };
  struct DependentSlot {
    uint32_t offset;
    const RvSQLInstruction* dependent;
  };

  void WriteHead(uint32_t node, const RvSQLInstruction& instruction);
  uint32_t WriteFrom(const RvSQLList& list, RvSQLList::const_iterator first);
  std::vector<const RvSQLInstruction*> WrittenDependents(const RvSQLInstruction& instruction) const;
  void Restart();
  bool WriteDependentOffsets();

  RvSQLExecContext& context_;
  ByteVector area_;
  Cursor cursor_;
  std::unordered_map<const RvSQLInstruction*, uint32_t> nodes_;
  std::vector<DependentSlot> dependent_slots_;
  std::unordered_set<const RvSQLInstruction*> missing_;
  std::unordered_map<oid_t, uint16_t> default_variables_;
};

// What goes into a plan, besides the values of the context.
struct RvSQLPlanSource {
  RvSQLList main;
  RvSQLList distinct;
  RvSQLList projection;
  RvSQLList post;
  RvSQLOpcode kind = RvSQLOpcode::kNone;
  bool is_procedure = false;
  bool source_flag = false;
  // The highest numbers in use.
  uint32_t object_registers = 0;
  uint32_t instruction_flags = 0;
  // For each column of the result, the variables of its values and of its row flags.
  std::vector<uint32_t> column_values;
  std::vector<uint32_t> column_flags;
};

// The image to send or to store; nothing after a failure, which is the context's status.
// STMT_TOO_COMPLEX when there are too many values.
ByteVector RvSQLWritePlan(RvSQLExecContext& context, const RvSQLPlanSource& source);

}  // namespace rv
