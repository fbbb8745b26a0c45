// Lists of instructions. An instruction may stand in several lists, and lives as long as one has
// it.

#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>

#include "ravonel/types.h"
#include "sql/common/opcode.h"

namespace rv {

class RvSQLExecContext;
class RvSQLInstruction;

using RvSQLInstructionPtr = std::shared_ptr<RvSQLInstruction>;
using RvSQLList = std::list<RvSQLInstructionPtr>;
// A place in a list. It stays valid when other nodes come and go, and when its node is spliced.
using RvSQLListNode = RvSQLList::iterator;

// What a run on the client has yet to do after the instruction at hand: the rest of its list and,
// inside a nested list, whatever follows that.
class RvSQLRest {
 public:
  RvSQLRest() = default;
  // The whole of a list.
  explicit RvSQLRest(const RvSQLList& list) : next_(list.begin()), end_(list.end()) {}

  // `inner`, one level deeper, and then this rest, which must outlive the result.
  RvSQLRest After(const RvSQLList& inner) const;
  // `inner` alone, one level deeper.
  RvSQLRest Within(const RvSQLList& inner) const;

  uint32_t depth() const { return depth_; }
  // Whether the instruction at hand is the last of an outermost list.
  bool ends_list() const { return next_ == end_ && depth_ == 0; }

  // The remaining instructions of the list at hand.
  RvSQLList::const_iterator begin() const { return next_; }
  RvSQLList::const_iterator end() const { return end_; }

 private:
  friend void RvSQLContinue(RvSQLExecContext& context, const RvSQLRest& rest);

  RvSQLList::const_iterator next_ = {};
  RvSQLList::const_iterator end_ = {};
  const RvSQLRest* then_ = nullptr;
  uint32_t depth_ = 0;
};

// Runs the rest once, unless the run has been stopped.
void RvSQLContinue(RvSQLExecContext& context, const RvSQLRest& rest);

// Runs a list and gives the context's status.
sts_status RvSQLListExecuteOnClient(const RvSQLList& list, RvSQLExecContext& context);

// Makes an instruction at the end of a list.
template <class Instruction, class... Args>
Instruction& RvSQLListEmplace(RvSQLList& list, Args&&... args) {
  auto instruction = std::make_shared<Instruction>(std::forward<Args>(args)...);
  list.push_back(instruction);
  return *instruction;
}

// Moves the nodes of `tail` to the end of `list`.
inline void RvSQLListAppend(RvSQLList& list, RvSQLList&& tail) { list.splice(list.end(), tail); }

// Takes out the first node of the instruction, if it has one there.
bool RvSQLListRemoveInstruction(RvSQLList& list, const RvSQLInstruction& instruction);

// The first instruction with that opcode, or null.
RvSQLInstruction* RvSQLListFind(const RvSQLList& list, RvSQLOpcode opcode);
inline bool RvSQLListHasOpcode(const RvSQLList& list, RvSQLOpcode opcode) {
  return RvSQLListFind(list, opcode) != nullptr;
}
bool RvSQLListHasExit(const RvSQLList& list);

// Whether the first instruction that has a say on the object register enumerates it, so that the
// list yields each of its objects once.
bool RvSQLListConstantTruth(const RvSQLList& list, uint32_t variable);

// These apply the operation of the same name to each instruction.
void RvSQLListRenameVariable(const RvSQLList& list, uint32_t from, uint32_t to);
void RvSQLListNoteSourceOrder(const RvSQLList& list, uint32_t variable);
void RvSQLListResetRun(const RvSQLList& list, RvSQLExecContext& context);
void RvSQLListFreeRunResults(const RvSQLList& list, RvSQLExecContext& context);
void RvSQLListPrint(const RvSQLList& list, std::FILE* out, int indent);

// RvSQLListPrint, then an empty line on the standard output; both are flushed.
void RvSQLPrintInstructionList(const RvSQLList& list, std::FILE* out, int indent = 0);

}  // namespace rv
