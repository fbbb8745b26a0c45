#include "server/services/replication/operation_records.h"

#include "server/objman/environment.h"
#include "server/objman/task.h"

namespace rv {

ByteVector* ReplRecordWriter::records_of(rur_task& task) {
  return task.env.replication.established && task.tran ? &task.tran->repl_records : nullptr;
}

void ReplRecordWriter::put(Ids ids) {
  put(ids.size());
  out_.write_bytes(element_bytes(ids));
}

void ReplRecordWriter::put(IndexAttributes attributes) {
  put(attributes.size());
  out_.write_bytes(element_bytes(attributes));
}

void ReplRecordWriter::put(Bytes bytes) {
  put(bytes.size());
  out_.write_bytes(bytes);
  out_.align(kWordSize);
}

void ReplRecordWriter::put(ReplKeyBlock block) {
  put(block.keys);
  if (block.keys.size() % kWordSize == 0) put(0);
}

void ReplRecordWriter::put(const rvs_key_dsc& dsc) {
  out_.write(dsc);
  out_.align(kWordSize);
}

void repl_record_successors(rur_task& task, oid_t oid, WriteOp op, oid_t relationship, Ids ids) {
  ByteVector* records = ReplRecordWriter::records_of(task);
  if (!records) return;
  const size_t length = sizeof oid + sizeof op + SuccessorHead::inline_size(ids.size());
  repl_record(task, ReplRecordType::kSuccessorOperation, length, oid);
  ByteWriter out(*records);
  out.write(op);
  append_successor_entry(*records, relationship, ids);
  out.align(kWordSize);
}

}  // namespace rv
