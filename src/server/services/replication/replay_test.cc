/*
 * Builds a run of records of many kinds in one transaction's buffer and asks
 * repl_makes_schema_roots about it. That function has to step over the earlier records to reach
 * the last one, so its answer turns from false to true on the final kOosInit record only when the
 * steps before it had the right lengths. Nothing is replayed here: the values are arbitrary, and
 * what counts is the type and order of the fields.
 */
#include "server/services/replication/replay.h"

#include "server/services/replication/operation_records.h"
#include "support/engine_test.h"

namespace rv::test {
namespace {

using ReplayRecords = EngineTest;

// The replay steps over each operation by the fields that its code records. Every code is written
// here as its handler writes it, and a walk that lost its place would not find the last record.
TEST_F(ReplayRecords, AreReadByTheFieldsThatTheirHandlersWrite) {
  // A reference to the transaction's own buffer, so the records appended below show up in it
  // without another look-up.
  ByteVector& records = rur_tran_start(task(), 0).repl_records;
  env().replication.established = true;
  const std::vector<oid_t> ids{21, 22, 23};
  const IndexAttribute attributes[2] = {{.attribute = 5}, {.attribute = 6}};
  const rvs_key_dsc descriptor{};
  // An empty list is recorded too, in kIndexInsert and kBuildOneToMany, since it still takes its
  // place among the fields.
  const Ids none;
  using enum ReplOperation;

  repl_record(task(), ReplRecordType::kObjectCreated, oid_t{7}, oid_t{4097});
  repl_record(task(), ReplRecordType::kAttributesWritten, oid_t{7});
  repl_record_successors(task(), 7, WriteOp::kInsert, 9, ids);
  repl_record(task(), ReplRecordType::kStreamChunk, kClassChunk, text_bytes("chunk"));
  repl_record_operation(task(), kWriteSqlPlan, oid_t{3}, uint32_t{1}, true, text_bytes("plan!"),
                        uint32_t{5});
  repl_record_operation(task(), kSetDepends, oid_t{3}, Ids(ids));
  repl_record_operation(task(), kClassMake, oid_t{4097});
  repl_record_operation(task(), kClassUnmake, oid_t{4097});
  repl_record_operation(task(), kEntryPointsMake, oid_t{8}, uint32_t{0}, Ids(ids), uint32_t{1},
                        EntryKind::kValue, true, false);
  repl_record_operation(task(), kEntryPointsUnmake, oid_t{8});
  repl_record_operation(task(), kIndexMake, oid_t{9}, descriptor, false, Ids(ids),
                        IndexAttributes(attributes));
  repl_record_operation(task(), kIndexUnmake, oid_t{9});
  // The insert ends with a second id list that the delete lacks, and the key blocks are 8 and 3
  // bytes long, so neither a shared layout nor a fixed key width would bring the walk through
  // both.
  repl_record_operation(task(), kIndexInsert, oid_t{9}, uint32_t{0}, descriptor,
                        ReplKeyBlock{text_bytes("12345678")}, Ids(ids), none);
  repl_record_operation(task(), kIndexDelete, oid_t{9}, uint32_t{1}, descriptor,
                        ReplKeyBlock{text_bytes("123")}, Ids(ids));
  for (const ReplOperation code : {kValueCreate, kValueChange, kValueDelete}) {
    repl_record_operation(task(), code, oid_t{30});
  }
  repl_record_operation(task(), kBuildOneToMany, Ids(ids), none, oid_t{1}, oid_t{2},
                        IndexAttributes(attributes), oid_t{0}, true, false, kNoMaximumSuccessors,
                        int32_t{-1});
  repl_record_operation(task(), kBuildOneToManyOrdered, Ids(ids), Ids(ids), oid_t{1}, oid_t{2},
                        oid_t{3}, IndexAttributes(attributes), uint32_t{1}, uint32_t{1}, oid_t{0},
                        oid_t{0}, true, false, kNoMaximumSuccessors, int32_t{-1});
  repl_record_operation(task(), kBuildManyToMany, Ids(ids), Ids(ids), oid_t{1}, oid_t{2}, oid_t{3},
                        IndexAttributes(attributes), uint32_t{1}, uint32_t{1}, oid_t{0}, oid_t{0},
                        true, false, kNoMaximumSuccessors, true, uint32_t{4}, int32_t{-1});
  EXPECT_FALSE(repl_makes_schema_roots(records));
  repl_record_operation(task(), kOosInit);
  EXPECT_TRUE(repl_makes_schema_roots(records));

  // Without this the kOosInit record would still be found, and the next answer would be true
  // whatever the new record held.
  records.clear();
  repl_record_base_op(task(), kStimeDeclare, text_bytes("v1"));
  EXPECT_FALSE(repl_makes_schema_roots(records));
  env().replication.established = false;
}

}  // namespace
}  // namespace rv::test
