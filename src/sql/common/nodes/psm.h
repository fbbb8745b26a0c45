// The nodes of blocks and methods. "Register" is the number of an object register; every other
// operand that is no id and no count is the number of a variable.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "rpc/keys/key_descriptor.h"
#include "runtime/ids.h"
#include "sql/common/nodes/operands.h"
#include "sql/common/plan_format.h"

namespace rv {

// Receives what a method or a block returns.
inline constexpr uint32_t kResultVariable = 0;

// The codes below this are the numbers of declared conditions; the others are statuses.
inline constexpr uint32_t kConditionNumberLimit = 1000;

enum class RvSQLHandlerKind : uint8_t { kNone = 0, kContinue = 1, kExit = 2, kUndo = 3 };

// kStatements, and kIf, whose statements are the THEN part and, if there are two, the ELSE part.
// Followed by three arrays, each padded to a multiple of 8, and then by the lists:
//   u32 x handler_count     the offset of each handler's body
//   u16 x statement_count   the source line of each statement
//   u32 x statement_count   the offset of each statement's list
struct BlockNode {
  static constexpr size_t kMaxHandlers = 8;

  NodeHead head;
  uint32_t statement_count = 0;
  uint32_t handler_count = 0;
  std::array<RvSQLHandlerKind, kMaxHandlers> handler_kinds{};
  std::array<uint32_t, kMaxHandlers> handler_conditions{};
  // Where the second and the third array begin, counted from the end of this structure.
  uint32_t lines_at = 0;
  uint32_t statements_at = 0;
};
static_assert(sizeof(BlockNode) == 72);

// kWhile, kLoop and kRepeat. The condition ends in kIfTrue.
struct LoopNode {
  NodeHead head;
  uint32_t condition_list = 0;  // 0 for kLoop
  uint32_t body_list = 0;
  uint8_t label = 0;  // 0 for none
  uint8_t unused[7] = {};
};
static_assert(sizeof(LoopNode) == 32);

// kSignal; kResignal leaves it blank.
struct SignalNode {
  NodeHead head;
  std::array<char, 128> name{};  // ends in a NUL
  int32_t user_code = 0;
  uint32_t condition = 0;  // what handlers match
  uint32_t message = 0;
  uint32_t condition_again = 0;
};
static_assert(sizeof(SignalNode) == 160);

// kSelectLimit.
struct SelectLimitNode {
  NodeHead head;
  uint32_t selection = 0;
  uint32_t limit = kNoVariable;
  uint32_t offset = kNoVariable;
  uint32_t unused = 0;
};
static_assert(sizeof(SelectLimitNode) == 32);

// The simple statements. An empty cell is kNoVariable under a, b and c, and 0 under d and e.
//
//   opcode             a         b              c                d            e
//   kInsert            register  [new object]                    checks       class
//   kDelete            register                 2r
//   kSelf, kPushed     register
//   kReturn                      value, or 0    1 without value
//   kReturnTable                                k columns
//   kLeave, kLeaveOff,
//   kIterate                                    label
//   kIntoSingleton     register  selection
//   kAggregate         register  selection      its opcode       result
//   kPushObj,
//   kPushResObj        register  selection      1 if sorted
//   kSsSelection       register  selection      [label]                       [only this class]
//   kInitSelect                  selection      1 if sorted
//   kDfilter           register  objects seen
//   kPrint...                    [value]
//   kObjLookup         0         object         n classes
//   kFlushObj          register  0              0
//
// Followed, and padded to a multiple of 8, by
//   kInsert        d CardinalityChecks
//   kDelete        the inverses of the r relationships of the class, then those relationships
//   kReturnTable   the variables of the k columns' values, then those of their row flags
//   kObjLookup     the class and its subclasses
struct SharedNode {
  NodeHead head;
  uint32_t a = kNoVariable;
  uint32_t b = kNoVariable;
  uint32_t c = kNoVariable;
  uint32_t d = 0;
  uint32_t e = 0;
  uint32_t unused = 0;
};
static_assert(sizeof(SharedNode) == 40);

struct Cardinality {
  static constexpr uint32_t kUnbounded = 0xFFFFFFFF;

  uint32_t minimum = 0;
  uint32_t maximum = 0;
};

// A relationship that a new object must have got successors for by the end of the run.
struct CardinalityCheck {
  oid_t relationship = 0;
  Cardinality bounds;
};
static_assert(sizeof(CardinalityCheck) == 12);

// kAssign; and kVarAssign, whose source is a register or, as kNoVariable, the method's receiver.
struct AssignNode {
  NodeHead head;
  uint32_t target = 0;
  uint32_t source = 0;
};
static_assert(sizeof(AssignNode) == 24);

// kListAssign.
struct ListAssignNode {
  NodeHead head;
  uint32_t list = 0;
  uint32_t value = 0;
  uint32_t index = 0;
  uint32_t unused = 0;
};
static_assert(sizeof(ListAssignNode) == 32);

// kListAdd to kListRemove.
struct ListProcedureNode {
  NodeHead head;
  uint32_t list = 0;
  uint32_t value = 0;               // the second list of kListAddAll, the position of kListRemove
  uint32_t position = kNoVariable;  // of kListInsert
  uint32_t unused = kNoVariable;
};
static_assert(sizeof(ListProcedureNode) == 32);

// The methods that stand where the id of a stored one would. From kCopy on the receiver is a
// selection.
enum class BuiltinMethod : uint32_t {
  kIsMetaSchema = 11,
  kIsPredefinedObject,
  kCopy,
  kCount,
  kRemove,
  kRemoveAt,
  kClear,
  kGet,
  kAdd,
  kSet,
  kContains,
  kAddAll,
  kInsert,
  kIndexOf,
  kRemoveDuplicates,
};

constexpr bool is_builtin_method(oid_t method) {
  constexpr oid_t kLastReserved = 255;
  return method >= static_cast<oid_t>(BuiltinMethod::kIsMetaSchema) && method <= kLastReserved;
}

// The opcode that has the method's name.
constexpr RvSQLOpcode opcode_of(BuiltinMethod method) {
  return static_cast<RvSQLOpcode>(static_cast<uint32_t>(RvSQLOpcode::kMethodIsMetaSchema) +
                                  static_cast<uint32_t>(method) -
                                  static_cast<uint32_t>(BuiltinMethod::kIsMetaSchema));
}

// kCallMethod. Followed, without padding, by
//   u32 x dependent_count     the offsets of the dependents
//   u32 x variable_count      the result, then the arguments
//   MethodPair x pair_count   for kIsMetaSchema, twice as many ids of classes, or 0, instead
struct MethodNode {
  enum class Receiver : uint8_t { kSelf = 1, kRegister, kVariable, kNone };
  // What the result variable is made before the call.
  enum class Result : uint8_t { kNull = 0, kZero, kNumericZero };

  NodeHead head;
  uint8_t unused[128] = {};
  uint32_t receiver = 0;
  uint32_t variable_count = 0;
  uint32_t pair_count = 0;
  uint32_t dependent_count = 0;
  oid_t method = 0;  // 0 when the class of the receiver chooses among the pairs
  Receiver receiver_kind = Receiver::kNone;
  Result result_kind = Result::kNull;
  uint16_t unused_2 = 0;
};
static_assert(sizeof(MethodNode) == 168);

struct MethodPair {
  oid_t class_id = 0;
  oid_t method = 0;

  bool operator==(const MethodPair&) const = default;
};

// kUpdateAtt.
struct AttributeUpdateNode {
  NodeHead head;
  uint16_t object = 0;  // a register
  uint16_t value = 0;
  uint16_t unused = kNoParameter;
  uint16_t unused_2 = 0;
  oid_t attribute = 0;
  uint32_t unused_3 = 0;
  uint32_t max_size = 0;      // 0 for no limit
  uint32_t max_elements = 0;  // of a list; 0 for no limit
  uint32_t unused_4[2] = {};
  uint8_t type = 0;  // a TypeCode
  uint8_t precision = 0;
  uint8_t scale = 0;
  uint8_t nullable = 0;
  uint32_t unused_5 = 0;
};
static_assert(sizeof(AttributeUpdateNode) == 56);

// kAddRshpE to kSetRshp.
struct RelationshipUpdateNode {
  NodeHead head;
  uint16_t object = 0;                   // a register
  uint16_t value = kNoParameter;         // none for kRemAllRshp
  uint16_t second_value = kNoParameter;  // of kAddRshpEf: what goes behind the old successors
  uint16_t unused = 0;
  oid_t relationship = 0;
  oid_t inverse = 0;
  Cardinality bounds;
  Cardinality inverse_bounds;
  uint8_t preserve_order = 0;
  uint8_t inverse_preserves_order = 0;
  uint8_t unused_2[6] = {};
};
static_assert(sizeof(RelationshipUpdateNode) == 56);

// kUpdateIdx, kInsertIdx and kDeleteIdx. Followed by the ids of the classes whose instances the
// index holds, padded to a multiple of 8.
struct IndexUpdateNode {
  NodeHead head;
  uint32_t object = 0;  // a register
  uint32_t attribute_count = 0;
  std::array<oid_t, kMaxKeySegments> attributes{};
  oid_t index = 0;
  std::array<uint8_t, kMaxKeySegments> types{};  // TypeCodes
  uint32_t class_count = 0;
  uint32_t unused = 0;
  rvs_key_dsc key;
  uint16_t unused_2 = 0;
};
static_assert(sizeof(IndexUpdateNode) == 96);

// kUpdateEp, kInsertEp and kDeleteEp.
struct EntryPointUpdateNode {
  NodeHead head;
  uint32_t object = 0;  // a register
  SqlEncoding encoding = SqlEncoding::kNone;
  uint8_t maker = 0;  // 0 make-entry, 1 make-full-text-entry, 255 any other
  uint8_t unique = 0;
  uint8_t case_sensitive = 0;
  oid_t attribute = 0;
  oid_t dictionary = 0;
};
static_assert(sizeof(EntryPointUpdateNode) == 32);

}  // namespace rv
