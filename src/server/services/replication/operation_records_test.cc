#include "server/services/replication/operation_records.h"

#include "support/engine_test.h"

namespace rv::test {
namespace {

using OperationRecords = EngineTest;

// The replicator steps through the records by these lengths.
TEST_F(OperationRecords, HaveTheirLayoutAndAreKeptOnlyOnAMaster) {
  const ByteVector& records = rur_tran_start(task(), 0).repl_records;
  const std::vector<oid_t> ids{21, 22};
  repl_record(task(), ReplRecordType::kAttributesWritten, oid_t{7});
  EXPECT_TRUE(records.empty());

  env().replication.established = true;
  repl_record_successors(task(), 7, WriteOp::kReplace, 9, ids);
  repl_record_operation(task(), ReplOperation::kIndexDelete, oid_t{5}, true, rvs_key_dsc{},
                        ReplKeyBlock{text_bytes("abcd")}, ids);
  repl_record_base_op(task(), ReplOperation::kStimeDeclare, text_bytes("v1"));
  env().replication.established = false;

  ByteVector expected;
  append_words(expected, {103, 21, 7});
  expected.push_back(6);
  append_words(expected, {9, 2, 21, 22});
  expected.resize(expected.size() + 3);
  append_words(expected,
               {104, 1012, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0x64636261, 0, 2, 21, 22});
  append_words(expected, {106, 1100, 2, 0x3176});
  EXPECT_EQ(records, expected);
}

}  // namespace
}  // namespace rv::test
