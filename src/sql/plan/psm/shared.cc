/*
 * Writes and traces the simple statements, which share one layout of four operands and a class id
 * whose meaning depends on the opcode. Serialize first gathers the words that trail the node,
 * because for some opcodes their number belongs in the fixed part, and then writes the node, the
 * cardinality checks and the words. Traces come from a table of format strings that are all given
 * the same arguments. For the opcodes that start a filter, operand a is a register that the
 * instruction binds, and it is marked and shifted as such.
 */
#include "sql/plan/psm/shared.h"

#include <fmt/core.h>

#include "client/api/sql/meta_object.h"
#include "client/objects/session/error_record.h"
#include "client/objects/values/caller_memory.h"
#include "ravonel/schema.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

// Every relationship by which an instance of the class can be linked: the inverses first, and then
// the relationships in the same order.
sts_status ListLinks(RvContext api, oid_t class_id, std::vector<oid_t>& links) {
  std::vector<oid_t> relationships;
  for (const auto list : {RvCtx_MGetAllRelationships, RvCtx_MGetAllInverseRelationships}) {
    uint32_t count = 0;
    oid_t* ids = nullptr;
    RV_TRY(list(api, &count, &ids, class_id));
    // Frees the array that the call allocated at the end of each round, after the ids have been
    // copied out.
    const CallerMemory owned(ids);
    relationships.insert(relationships.end(), ids, ids + count);
  }
  for (const oid_t relationship : relationships) {
    // The lookup fills the new last element in place. For relationships r1 and r2 the result is
    // inverse(r1), inverse(r2), r1, r2, so a reader finds the partner of an entry half the list
    // further on.
    RV_TRY(MetaObject(api, relationship)
               .GetFirstSuccessor(Predefined::kInverseRelationship, links.emplace_back()));
  }
  links.insert(links.end(), relationships.begin(), relationships.end());
  return sts::SUCCESS;
}

const char* AggregateName(uint32_t opcode) {
  // Describe calls this for whatever opcode it traces, so c may just as well be a label or a
  // limit. The default must therefore return a text and not fail.
  switch (static_cast<RvSQLOpcode>(opcode)) {
    case RvSQLOpcode::kMin:
      return "MIN";
    case RvSQLOpcode::kMax:
      return "MAX";
    case RvSQLOpcode::kSum:
      return "SUM";
    case RvSQLOpcode::kAvg:
      return "AVG";
    case RvSQLOpcode::kCountStar:
      return "COUNT_STAR";
    case RvSQLOpcode::kCountAllStar:
      return "COUNT_ALL_STAR";
    default:
      return "UnknownPostOp";
  }
}

std::string ColumnVariables(const RvSQLColumnTable& columns, uint32_t RvSQLColumn::*variable) {
  std::string text;
  // Each entry brings its own leading space: variables 4 and 6 give " V4 V6", which the caller
  // closes with " ]".
  for (const RvSQLColumn& column : columns) text += fmt::format(" V{}", column.*variable);
  return text;
}

struct TraceFormat {
  RvSQLOpcode opcode;
  const char* text;  // over a, b, c, d, the class, and the name of c as an aggregate
};

constexpr TraceFormat kTraceFormats[] = {
    {RvSQLOpcode::kInsert, "INSERT_OBJ var{0} cls=0x{4:x}"},
    {RvSQLOpcode::kDelete, "DELETE_OBJ var{0} numIRels={2}"},
    {RvSQLOpcode::kSelectLimit, "SELECT_LIMIT sel=V{1} limit={2} offset={3}"},
    {RvSQLOpcode::kSelf, "FROM SELF v{0}"},
    {RvSQLOpcode::kReturn, "RETURN V{1}"},
    {RvSQLOpcode::kReturnTable, "RETURN_TABLE numCols={2}"},
    {RvSQLOpcode::kLeave, "LEAVE labelId:{2}"},
    {RvSQLOpcode::kLeaveOff, "LEAVE_OFF labelId:{2}"},
    {RvSQLOpcode::kCopy, "COPY V{2} <-- V{1}"},
    {RvSQLOpcode::kIntoSingleton, "SINGLETON V{1} var{0}"},
    {RvSQLOpcode::kAggregate, "AGGREGATE V{1} var{0} res=V{3} op={5}"},
    {RvSQLOpcode::kPushObj, "PUSH_OBJ var{0} V{1}"},
    {RvSQLOpcode::kPushResObj, "PUSH_RES_OBJ var{0}"},
    {RvSQLOpcode::kPushed, "PUSHED var{0}"},
    {RvSQLOpcode::kPushProjVal, "PUSHPROJVAL"},
    {RvSQLOpcode::kSsSelection, "SS_SELECTION var{0} V{1} labelId={2} filter=0x{4:x}"},
    {RvSQLOpcode::kInitSelect, "INIT_SELECT unique={2} sel=V{1}"},
    {RvSQLOpcode::kDfilter, "DFILTER var{0} V{1}"},
    {RvSQLOpcode::kIfTrue, "IF_TRUE"},
    {RvSQLOpcode::kPrint, "PRINT V{1}"},
    {RvSQLOpcode::kPrintLine, "PRINT_LINE V{1}"},
    {RvSQLOpcode::kPrintVariable, "PRINT_VAR V{1}"},
    {RvSQLOpcode::kPrintEnable, "PRINT_ENABLE"},
    {RvSQLOpcode::kPrintDisable, "PRINT_DISABLE"},
    {RvSQLOpcode::kObjLookup, "LOOKUP OBJ V{1} var{0}"},
    {RvSQLOpcode::kFlushObj, "FLUSH_OBJ var{0}"},
};

const char* TraceFormatOf(RvSQLOpcode opcode) {
  // The formats are parsed only at run time, so a new entry is not checked by the compiler: an
  // index above 5 would throw when the trace is printed. Arguments that a format does not mention
  // are ignored.
  for (const TraceFormat& format : kTraceFormats) {
    if (format.opcode == opcode) return format.text;
  }
  return "UnknownOp, var{0} V{1} {2}";
}

}  // namespace

std::vector<uint32_t> RvSQLPsm_IShared::TrailingWords(RvSQLPlanWriter& writer) const {
  std::vector<uint32_t> words;
  if (opcode == RvSQLOpcode::kDelete) {
    // A failure is recorded in the context, and the words gathered so far are still returned.
    writer.context().Check(ListLinks(writer.context().api(), class_id, words));
  } else if (opcode == RvSQLOpcode::kObjLookup) {
    words = writer.Subclasses(class_id);
    // The class itself goes first, so the list has at least one word even without subclasses.
    words.insert(words.begin(), class_id);
  } else if (opcode == RvSQLOpcode::kReturnTable) {
    // All value variables come before all flag variables, not in pairs. Columns with values 4 and
    // 6 and flags 5 and 7 give 4, 6, 5, 7. The instruction must have its columns by now.
    for (const RvSQLColumn& column : *columns) words.push_back(column.values_variable);
    for (const RvSQLColumn& column : *columns) words.push_back(column.flags_variable);
  }
  return words;
}

void RvSQLPsm_IShared::Serialize(RvSQLPlanWriter& writer) const {
  const std::vector<uint32_t> words = TrailingWords(writer);
  // For these two the number of words replaces c, and the class id is not put into the node: a
  // delete uses it only to find the links, and a lookup has it as its first word. A returned table
  // has trailing words too but keeps the c it was made with.
  const bool counts_words = opcode == RvSQLOpcode::kDelete || opcode == RvSQLOpcode::kObjLookup;
  SharedNode layout{.head = {}, .a = a, .b = b, .c = c, .d = d};
  if (counts_words) {
    layout.c = static_cast<uint32_t>(words.size());
  } else {
    layout.e = class_id;
  }
  // Only the local layout is changed, so the instruction itself can be written or traced again
  // with its own operands.
  if (opcode == RvSQLOpcode::kInsert) layout.d = static_cast<uint32_t>(checks_.size());

  const uint32_t node = writer.BeginNode(*this, layout);
  writer.WriteArray(checks_);
  writer.WriteArray(words);
  writer.Align();
  writer.EndNode(node);
}

std::string RvSQLPsm_IShared::Describe() const {
  if (opcode == RvSQLOpcode::kIterate) return fmt::format("ITERATE labelId={}", Shown(c));

  std::string text = "RvSQLPsm_IShared ";
  // Shown turns an operand that was left out into -1. The operands appear as they stand, without
  // the counts that Serialize puts into its copy, so the checks of an insert are counted
  // separately below.
  text += fmt::format(fmt::runtime(TraceFormatOf(opcode)), Shown(a), Shown(b), Shown(c), Shown(d),
                      class_id, AggregateName(c));
  if (opcode == RvSQLOpcode::kInsert) {
    if (!checks_.empty()) text += fmt::format(" invalRelCnt={}", checks_.size());
    if (b != kNoVariable) text += fmt::format(" returning into V{}", b);
  } else if (columns) {
    text += fmt::format(", colVal=[{} ] colNull=[{} ]",
                        ColumnVariables(*columns, &RvSQLColumn::values_variable),
                        ColumnVariables(*columns, &RvSQLColumn::flags_variable));
  }
  return text;
}

void RvSQLPsm_IShared::Print(std::FILE* out, int indent) const {
  PrintLineWithoutAlias(out, indent, Describe());
  if (columns) RvSQLPrintColumnTable(*columns, out);
}

void RvSQLPsm_IShared::MarkDefinedVariables(RvSQLVarFlags& flags) const {
  if (is_source()) flags.Define(a);
}

bool RvSQLPsm_IShared::IsSame(const RvSQLInstruction& other) const {
  const auto* that = other.As<RvSQLPsm_IShared>();
  return that && opcode == that->opcode && a == that->a && b == that->b && c == that->c &&
         d == that->d && class_id == that->class_id;
}

void RvSQLPsm_IShared::ShiftVariables(uint32_t by) {
  // In the other opcodes a is left as it is, even where the trace shows it as a register.
  if (is_source()) a += by;
}

void RvSQLPsm_IShared::UnshiftVariables(uint32_t by) {
  if (is_source()) Unshift(a, by);
}

RvSQLSourceTest RvSQLPsm_IShared::TestSourceOf(uint32_t variable) const {
  // A selection answers for its own register only. With a = 2 it enumerates variable 2, while a
  // question about variable 3 ends the search there. Every other opcode, kSelf included, lets the
  // search go on.
  if (opcode != RvSQLOpcode::kSsSelection) return RvSQLSourceTest::kNeutral;
  return a == variable ? RvSQLSourceTest::kEnumerates : RvSQLSourceTest::kEndsSearch;
}

bool RvSQLPsm_IShared::HasExit() const {
  return opcode == RvSQLOpcode::kReturn || opcode == RvSQLOpcode::kLeave;
}

bool RvSQLPsm_IShared::SetSourceFlag(uint8_t label) {
  if (opcode != RvSQLOpcode::kSsSelection) return false;
  // Only a selection keeps a label of this kind in c. Elsewhere c may be a limit or a count, which
  // must not be overwritten.
  c = label;
  return true;
}

}  // namespace rv
