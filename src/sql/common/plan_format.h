// The plan that a client sends or stores, and the reply to it. The nodes are in nodes/.
//
//   PlanHeader
//   instruction area    lists of nodes, each closed by kEndList; offsets count from its start
//   value table         a ValueRecord for each variable
//   object registers    u32 each
//   variable flags      a byte each: 1 while the variable has no value
//   register flags      a byte each: 1 while the register is unbound
//   instruction flags   a byte each
//   column variables    u32 for each column's values, then u32 for each column's row flags
//   value data          the contents of the variables, each at a multiple of 8

#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/bytes.h"
#include "runtime/ids.h"
#include "runtime/status.h"
#include "runtime/type_code.h"
#include "sql/common/opcode.h"
#include "sql/common/type_rules.h"

namespace rv {

class SqlValue;

inline constexpr size_t kPlanAlignment = 8;
inline constexpr size_t kMaxPlanValues = 496;

struct PlanHeader {
  static constexpr uint32_t kMagic = 0x141128;

  uint32_t magic = kMagic;
  // Where the lists other than the main one begin; 0 when the plan has no such list.
  uint32_t post_list = 0;
  uint32_t distinct_list = 0;
  uint32_t projection_list = 0;
  RvSQLOpcode kind = RvSQLOpcode::kFalse;  // kFalse for a procedure, kNone for a plain query
  // Where each section ends.
  uint32_t instructions_end = 0;  // 0 in a request for more of the last plan's results
  uint32_t values_end = 0;
  uint32_t registers_end = 0;
  uint32_t variable_flags_end = 0;
  uint32_t register_flags_end = 0;
  uint32_t instruction_flags_end = 0;
  uint32_t total_length = 0;  // the header included
  uint32_t column_count = 0;
  uint8_t result_type = 0;  // the result variable's promoted TypeCode, or 0
  uint8_t is_procedure = 0;
  uint8_t source_flag = 0;  // the main list yields each result object once
  uint8_t unused = 0;

  bool is_continuation() const { return instructions_end == 0; }
};
static_assert(sizeof(PlanHeader) == 56);

// Begins every node; alone, it is a kTrue, kFalse or kEndList node.
struct NodeHead {
  RvSQLOpcode opcode = RvSQLOpcode::kEndList;
  uint32_t next = 0;          // the offset of what follows the node
  uint8_t is_projection = 0;  // the node computes a column of the result
  uint8_t unused[7] = {};
};
static_assert(sizeof(NodeHead) == 16);

struct ValueRecord {
  uint8_t scalar[24] = {};
  uint8_t unused[16] = {};
  uint64_t data_offset = 0;  // 0 when the value has no data
  uint32_t count = 0;        // of a selection or a string list
  uint32_t data_size = 0;
  TypeCode type = TypeCode::kUnknown;
  uint16_t unused_2 = 0;
  uint8_t character = 0;  // of a string that was a CHAR
  uint8_t unused_3[5] = {};
  uint8_t is_default = 0;
  uint8_t unused_4 = 0;
  uint8_t is_null = 0;
  SqlEncoding encoding = SqlEncoding::kNone;
};
static_assert(sizeof(ValueRecord) == 72);

// The record of a value. When its data_size is not 0, the caller writes value.bytes() at
// `data_offset`.
ValueRecord sql_value_record(const SqlValue& value, uint64_t data_offset);

// `area` is what data offsets count from: the instruction area of a plan, the first record of a
// reply. Raises SS-F-BADFORMAT for a record that describes no value.
void sql_read_value(const ValueRecord& record, Bytes area, SqlValue& value);

// Followed by value records; in an error reply, at kFailureOffset, by the record of the failure.
struct PlanReplyHeader {
  enum class Kind : uint32_t { kValues = 0, kTable = 4, kError = 99 };
  static constexpr size_t kFailureOffset = 72;

  Kind kind = Kind::kValues;
  sts_status status = 0;
  uint32_t column_count = 0;  // these three only in a table reply
  uint32_t flag_column_count = 0;
  uint32_t row_count = 0;
  uint32_t unused = 0;
  uint8_t objects_changed = 0;  // the client's cached objects are out of date
  uint8_t unused_2[7] = {};
};
static_assert(sizeof(PlanReplyHeader) == 32);

// What a column says of each of its rows. Its list of values has an element for every row, unless
// there is no list for values of its type.
enum class RowFlag : uint8_t { kValue = 0, kNull = 1, kStoredNull = 2, kTypeOnly = 4 };

// No list holds values of some types, such as BYTES, the media types and ANY. A column of such a
// type travels as a STRING list, with an entry for each row that has a value: the RowEntryHead,
// then the value's contents.
struct RowEntryHead {
  TypeCode type = TypeCode::kNull;  // as the value is held
  SqlEncoding encoding = SqlEncoding::kNone;
  uint8_t from_char = 0;    // a string that was a CHAR
  uint8_t stored_type = 0;  // that of the attribute that the value was read from, or 0
  uint8_t unused = 0;
};
static_assert(sizeof(RowEntryHead) == 8);

// The list type that carries a column of values of `type`; it carries entries when `type` is no
// list type's element.
TypeCode sql_column_list_type(TypeCode type, bool& carries_entries);
void sql_append_row_entry(SqlValue& list, const SqlValue& value);
// `entry` is the contents of an element of such a list. Raises SS-F-BADFORMAT for an entry that
// describes no value.
void sql_read_row_entry(Bytes entry, SqlValue& value);

// Where a run failed.
struct ErrorPosition {
  static constexpr size_t kMaxDepth = 16;

  oid_t methods[kMaxDepth] = {};  // the stored methods that were running, innermost first
  oid_t object = 0;
  oid_t property = 0;
  oid_t second_object = 0;
  uint32_t count = 0;
  uint16_t lines[kMaxDepth] = {};  // entry i: the line in methods[i + 1]
  RvSQLOpcode opcode = RvSQLOpcode::kFalse;
  uint16_t line = 0;  // of the failing statement
  uint16_t unused = 0;
};
static_assert(sizeof(ErrorPosition) == 120);

// The failure record of RVS-E-SQLUSREXCEPTION; the text and an ErrorPosition follow.
struct UserExceptionRecord {
  uint32_t code = 0;
  uint32_t text_length = 0;
  char name[128] = {};
};
static_assert(sizeof(UserExceptionRecord) == 136);

}  // namespace rv
