#pragma once

// REPL_OP, the records of what a transaction did on a replication master. They collect in the
// transaction, and its commit hands them to the replicator. Every field is a u32 unless said
// otherwise, and every record is padded to a multiple of four bytes.
//
//   100       object id, class id
//   101, 102  object id; the replicator reads the part when it replays the record
//   103       length, then as in an update record: object id, u8 operation, relationship id, list
//   104       operation, the arguments of its call
//   105, 106  operation, length, that many bytes
//
// Every function here does nothing unless replication is established.

#include <cstdint>
#include <type_traits>

#include "rpc/calls/oos.h"

namespace rv {

struct rur_task;

enum class ReplRecordType : uint32_t {
  kObjectCreated = 100,
  kAttributesWritten = 101,
  kRelationshipsWritten = 102,
  kSuccessorOperation = 103,
  kSurfaceOperation = 104,
  kStreamChunk = 105,
  kBaseOperation = 106,
};

enum class ReplOperation : uint32_t {
  kOosInit = 1000,
  kEntryPointChunk = 1001,
  kClassChunk = 1002,
  kWriteSqlPlan = 1003,
  kSetDepends = 1004,
  kClassMake = 1005,
  kClassUnmake = 1006,
  kEntryPointsMake = 1007,
  kEntryPointsUnmake = 1008,
  kIndexMake = 1009,
  kIndexUnmake = 1010,
  kIndexInsert = 1011,
  kIndexDelete = 1012,
  kValueCreate = 1013,
  kValueChange = 1014,
  kValueDelete = 1015,
  kStimeDeclare = 1100,
  kStimeUndeclare = 1101,
  kAddUser = 1102,
  kDropUser = 1103,
  kSetOwnPassword = 1104,
  kSetUserPassword = 1105,
  kGrantPrivileges = 1106,
  kBuildOneToMany = 1200,
  kBuildOneToManyOrdered = 1201,
  kBuildManyToMany = 1202,
};

// The keys of an index call: recorded like other bytes, but always with some padding.
struct ReplKeyBlock {
  Bytes keys;
};

// Appends the fields of one record.
class ReplRecordWriter {
 public:
  // Null unless replication is established.
  static ByteVector* records_of(rur_task& task);

  explicit ReplRecordWriter(ByteVector& records) : out_(records) {}

  template <class Word>
  requires std::is_integral_v<Word> || std::is_enum_v<Word>
  void put(Word word) { out_.write(static_cast<uint32_t>(word)); }
  // Each array is preceded by its number of elements.
  void put(Ids ids);
  void put(IndexAttributes attributes);
  void put(Bytes bytes);
  void put(ReplKeyBlock block);
  void put(const rvs_key_dsc& dsc);

 private:
  ByteWriter out_;
};

template <class... Fields>
void repl_record(rur_task& task, ReplRecordType type, const Fields&... fields) {
  if (ByteVector* records = ReplRecordWriter::records_of(task)) {
    ReplRecordWriter writer(*records);
    writer.put(type);
    (writer.put(fields), ...);
  }
}

template <class... Arguments>
void repl_record_operation(rur_task& task, ReplOperation operation, const Arguments&... arguments) {
  repl_record(task, ReplRecordType::kSurfaceOperation, operation, arguments...);
}

inline void repl_record_base_op(rur_task& task, ReplOperation operation, Bytes payload) {
  repl_record(task, ReplRecordType::kBaseOperation, operation, payload);
}

void repl_record_successors(rur_task& task, oid_t oid, WriteOp op, oid_t relationship, Ids ids);

}  // namespace rv
