/*
 * Checks how objects are created, changed, read in pieces, locked and listed by class, mostly by
 * comparing stored bytes with images built locally. Writes are composed as byte streams with Out
 * and go through send, which keeps the details of a refusal in failure. The fixture's link() works
 * in one transaction at a time, and commit and abort replace it at once, so locks and uncommitted
 * changes last until one of them runs. Tests that need a rival or an independent reader open a
 * second connection.
 */
#include <algorithm>
#include <random>

#include "system/oos/oos_fixture.h"

namespace rv::test {
namespace {

using Objects = OosSchemaTest;
using Out = WriteStreamWriter;
using enum WriteOp;

constexpr oid_t kName = 7001;
constexpr oid_t kData = 7002;
constexpr oid_t kKnows = 7101;
constexpr oid_t kLikes = 7102;

// Seeds with the size, so equal sizes give equal bytes on every run; each byte is the low one of a
// 32-bit random number.
ByteVector noise(size_t size) {
  std::mt19937 random(size);
  ByteVector bytes(size);
  std::ranges::generate(bytes, random);
  return bytes;
}

ByteVector joined(std::initializer_list<Bytes> pieces) {
  ByteVector result;
  for (const Bytes piece : pieces) append_bytes(result, piece);
  return result;
}

TEST_F(Objects, ReadBackTheSameSinglyAndInListsAtEverySize) {
  uint32_t page_budget = 0;
  EXPECT_OK(rvs_oos_get_bucket_useful_size_ctx(link(), &page_budget));
  std::vector<Attributes> objects(1);
  // Sections and their heads add some 25 bytes to a value: 11 bytes of string make a 28-byte
  // section, and an empty relationship section adds 8. Sizes from 44 to 18 below an edge therefore
  // give objects on both sides of it.
  for (const size_t edge : {size_t{page_budget}, size_t{2} * page_budget, kFullChunk}) {
    for (size_t size = edge - 44; size <= edge - 18; ++size) {
      objects.push_back(Attributes().scalar(kData, TypeCode::kText, noise(size)));
    }
  }
  const IdList ids = create(kPerson, objects);
  EXPECT_OK(change_successors(ids[1], kInsertUnordered, kKnows, sequence(1, 20000)));
  commit();

  std::map<MobReadMode, ByteVector> expected;
  for (size_t i = 0; i < ids.size(); ++i) {
    // The word after the tag counts the entries: 1 for the object that was given kKnows, 0 for the
    // others.
    ByteVector relationships = words({kRelationshipTag, i == 1});
    if (i == 1) append_successor_entry(relationships, kKnows, sequence(1, 20000));
    const Bytes attributes = objects[i].section();
    EXPECT_TRUE(image(ids[i]) == joined({attributes, relationships})) << i;
    // In the stream an object's id and class precede its sections in every mode, and objects
    // follow one another in the order asked for.
    const ByteVector head = words({ids[i], kPerson});
    append_bytes(expected[MobReadMode::kWhole], joined({head, attributes, relationships}));
    append_bytes(expected[MobReadMode::kAttributes], joined({head, attributes}));
    append_bytes(expected[MobReadMode::kRelationships], joined({head, relationships}));
  }

  for (const auto& [mode, bytes] : expected) {
    // The first of these ends the first chunk just after the second object's id.
    const size_t first_object = mode == MobReadMode::kWhole ? 24 : 16;
    // The first object is empty: 8 bytes of ids and 8 for each section sent, hence 24 or 16. Four
    // more bytes end the chunk behind the next object's id, eight more behind its class.
    for (size_t size : {first_object + 4, first_object + 8, size_t{4099}, kFullChunk}) {
      ByteVector room(kFullChunk);
      OutBuffer<uint8_t> chunk(room.data(), size);
      uint32_t stream = 0;
      sts_status status =
          rvs_mob_read_start_ctx(link(), 0, ids, &stream, 0, chunk, mode, false, kNoWait);
      ByteVector received = joined({chunk.filled()});
      // The small sizes shape the first chunk alone; later chunks hold at least 4099 bytes, an odd
      // number, so that they end inside words.
      chunk = {room.data(), std::max<size_t>(size, 4099)};
      while (succeeded(status)) {
        status = rvs_mob_read_many_ctx(link(), stream, chunk);
        // Appended before the loop looks at the status, so bytes that come with ENDOFSTREAM are
        // counted.
        append_bytes(received, chunk.filled());
      }
      EXPECT_STATUS(status, sts::rvs::ENDOFSTREAM);
      EXPECT_OK(rvs_mob_read_end_ctx(link(), stream));
      EXPECT_TRUE(received == bytes) << int(mode) << " " << size;
    }
  }
}

TEST_F(Objects, WindowsOnOneSectionTellWhatIsLeft) {
  const Attributes attributes = Attributes().string(kName, "abcdefghijk");  // 28 bytes
  const oid_t oid = create_one(kPerson, attributes);
  // A length of 0 asks for the rest of the section, so a room of 10 bytes is too small for 28,
  // while asking for exactly 10 succeeds. From offset 20 just 28 - 20 = 8 bytes are left, fewer
  // than the 50 wanted. Both refusals still deliver what fits. In the last case offset plus length
  // wraps round to 6 in 32 bits, and the offset must be refused all the same.
  const struct {
    size_t room;
    uint32_t offset, length;
    sts_status status;
    size_t returned;
  } cases[] = {
      {100, 0, 0, sts::OK, 28},
      {10, 0, 0, sts::rvs::OBJTOOBIG, 10},
      {10, 5, 10, sts::OK, 10},
      {100, 20, 50, sts::rvs::OBJTOOSMALL, 8},
      {100, 0xFFFFFFFE, 8, sts::rvs::FRAGOUTOFRANGE, 0},
  };
  for (const auto& [size, offset, length, status, returned] : cases) {
    ByteVector room(size);
    OutBuffer<uint8_t> window(room);
    oid_t class_id = 0;
    uint32_t total = 0;
    EXPECT_STATUS(rvs_mob_atts_read_ctx(link(), tid, oid, 0, &class_id, window, &total, offset,
                                        length, false, kNoWait),
                  status);
    // The class and the full size are reported with refusals too, even when no byte is returned.
    EXPECT_EQ(std::tuple(class_id, total, window.size()), std::tuple(kPerson, 28U, returned));
    if (returned != 0) {
      EXPECT_EQ(room[returned - 1], attributes.section()[offset + returned - 1]);
    }
  }
}

TEST_F(Objects, AStreamStoresTheSameWhereverItIsCut) {
  const ByteVector attributes = Attributes().string(kName, "Ada").integers(kData, {1, 2}).section();
  const ByteVector relationships = words({kRelationshipTag, 1, kKnows, 2, 11, 12});
  // The update first writes both parts, leaving kKnows with 11 and 12, then replaces kLikes and
  // removes 11 from kKnows. Its result thus depends on the operations running in stream order.
  const auto stream_for = [&](oid_t oid, RecordKind kind) {
    if (kind == RecordKind::kCreate) {
      return Out().id(oid).id(kPerson).part(attributes).part(relationships);
    }
    Out out = Out().id(oid).op(kBothParts).part(attributes).part(relationships);
    out.id(oid).op(kReplace).id(kLikes).list(IdList{3, 2, 1}).op(kRemove).id(kKnows);
    return out.list(IdList{11}).end();
  };
  // After the update kKnows holds 12 alone, and kLikes keeps the order 3, 2, 1 in which it was
  // sent.
  const std::map<RecordKind, ByteVector> expected{
      {RecordKind::kCreate, joined({attributes, relationships})},
      {RecordKind::kUpdate,
       joined({attributes, words({kRelationshipTag, 2, kKnows, 1, 12, kLikes, 3, 3, 2, 1})})}};

  for (const auto& [kind, stored] : expected) {
    // Tries each cut that leaves two non-empty chunks; the id 1 serves to measure the stream,
    // whose length does not depend on the id.
    for (size_t cut = 1; cut < stream_for(1, kind).bytes().size(); ++cut) {
      // A create needs an id that is allocated but unused, an update an object that exists, so
      // each round takes a fresh one.
      const oid_t oid = kind == RecordKind::kCreate ? allocate(1)[0] : create_one(kPerson);
      const Out stream = stream_for(oid, kind);
      const sts_status status =
          send(kind, {stream.bytes().first(cut), stream.bytes().subspan(cut)});
      if (stream.can_cut_at(cut)) {
        EXPECT_OK(status);
        EXPECT_EQ(image(oid), stored) << cut;
      } else {
        EXPECT_STATUS(status, sts::rvs::INVOOSWRITEBUFSIZE);
        // The reported position lies at most three bytes before the cut. The subtraction is
        // unsigned, so a position behind the cut would wrap to a huge number and fail too.
        EXPECT_LT(cut - failure.position, 4U);
      }
    }
  }
}

TEST_F(Objects, BadWritesChangeNothing) {
  const oid_t oid = create_one(kPerson, Attributes().string(kName, "Ada"));
  const oid_t company = create_one(kCompany);
  EXPECT_OK(change_successors(oid, kInsert, kKnows, {5, 6}));
  const ByteVector before = image(oid);
  const ByteVector empty = Attributes().section();
  const ByteVector foreign_bag = words({kRelationshipTag, 1, kKnows, 0xFFFFFFFE, 100});
  // Announces 1000 successors but carries one.
  const ByteVector overlong = words({kRelationshipTag, 1, kKnows, 1000, 1});

  EXPECT_STATUS(
      send(RecordKind::kUpdate, Out().id(oid).op(kBothParts).part(empty).part(foreign_bag)),
      sts::rvs::INVOOSPARTSIZE);
  EXPECT_STATUS(rvs_mob_write_ctx(link(), tid, oid, empty, overlong, 0, kNoWait),
                sts::rvs::INVOOSPARTSIZE);
  EXPECT_STATUS(rvs_mob_write_ctx(link(), tid, oid, empty, {}, 0xFFFFFFFD, kNoWait),
                sts::rvs::FRAGOUTOFRANGE);
  EXPECT_STATUS(send(RecordKind::kCreate, Out().id(oid).id(kPerson).part(empty).part({})),
                sts::rvs::OBJALREADYEXIST);
  // The object id was not handed out by allocate, which a create requires.
  EXPECT_STATUS(send(RecordKind::kCreate, Out().id(oid + 1000).id(kPerson).part(empty).part({})),
                sts::rvs::INVOBJID);
  // 5 is a successor and 7 is not. The refusal names 7, and the comparison with before further
  // down shows that 5 was not removed either.
  EXPECT_STATUS(change_successors(oid, kRemove, kKnows, {5, 7}), sts::rvs::OBJNOTFOUND);
  EXPECT_EQ(std::pair(failure.record, failure.object), std::pair(oid, oid_t{7}));
  // The company is not in the person class, so the whole removal is refused and oid stays in the
  // extent checked below.
  EXPECT_STATUS(
      send(RecordKind::kClass, Out().id(kPerson).op(kRemove).list(IdList{oid, company}).end()),
      sts::rvs::OBJNOTINBAG);
  for (const AttValueOp op : {AttValueOp::kChange, AttValueOp::kDelete}) {
    // The call takes the id by address, so it gets a copy and oid stays fit for the checks that
    // follow.
    oid_t id = oid;
    EXPECT_STATUS(rvs_mob_write_attvalue_ctx(link(), tid, &id, empty, 0, op, true, kNoWait),
                  sts::rvs::INVMOB);
  }
  // The refusals leave the transaction usable; committing first makes sure that no part of a
  // refused write is stored with it.
  commit();
  EXPECT_EQ(image(oid), before);
  EXPECT_EQ(extent(kPerson), IdList{oid});

  // From offset 8 on, only the entries are replaced.
  EXPECT_OK(rvs_mob_write_ctx(link(), tid, oid, {}, words({kLikes, 1, 9}), 8, kNoWait));
  // The first 8 bytes, the tag and the entry count, stay as they were. The count of 1 now covers
  // the new kLikes entry, and kKnows is gone.
  EXPECT_EQ(relationships(oid), (std::map<oid_t, IdList>{{kLikes, {9}}}));
}

TEST_F(Objects, ValueObjectsAreWrittenAndReadInFragments) {
  const ByteVector value = noise(150000);
  oid_t id = 0;
  // Works on the id captured by reference: kCreate fills it in, and the later calls address the
  // same object through it.
  const auto write = [&](Bytes fragment, uint32_t offset, AttValueOp op) {
    return rvs_mob_write_attvalue_ctx(link(), tid, &id, fragment, offset, op, true, kNoWait);
  };
  EXPECT_STATUS(write(value, 1, AttValueOp::kCreate), sts::rvs::FRAGOUTOFRANGE);
  EXPECT_OK(write(Bytes(value).first(60000), 0, AttValueOp::kCreate));
  // Overlaps the first fragment by 10,000 bytes and extends the value from 60,000 to 150,000.
  EXPECT_OK(write(Bytes(value).subspan(50000), 50000, AttValueOp::kChange));
  EXPECT_STATUS(write(value, 0, AttValueOp{3}), sts::ss::BUGCHECK);
  commit();

  ByteVector room(200000);
  OutBuffer<uint8_t> fragment(room);
  uint32_t total = 0;
  // Reading from offset 7 returns 149,993 bytes, while total still gives the size of the whole
  // value.
  EXPECT_OK(rvs_mob_read_attvalue_ctx(link(), tid, 0, id, fragment, &total, 7, kNoWait));
  EXPECT_EQ(total, value.size());
  EXPECT_TRUE(std::ranges::equal(fragment.filled(), Bytes(value).subspan(7)));
  // Also serves as a test of existence: a value object has no relationships to read and answers
  // INVMOB, and once deleted it answers OBJNOTFOUND.
  const auto read_relationships = [&] {
    return rvs_mob_rels_read_ctx(link(), tid, id, 0, nullptr, fragment, nullptr, 0, 0, false, 0);
  };
  EXPECT_STATUS(read_relationships(), sts::rvs::INVMOB);
  EXPECT_OK(write({}, 0, AttValueOp::kDelete));
  EXPECT_STATUS(read_relationships(), sts::rvs::OBJNOTFOUND);
}

TEST_F(Objects, AStreamOnAVersionOutlivesLaterCommits) {
  const IdList ids = create(kPerson, std::vector<Attributes>(4));
  commit();
  const ConnectionPtr reader = server.connect();
  // Room for two of the four ids, so half of the listing is still to come when the objects are
  // removed.
  IdList room(2);
  OutBuffer<oid_t> batch(room);
  uint32_t stream = 0;
  EXPECT_OK(rvs_mob_class_enum_start_ctx(reader.get(), 0, kPerson, &stream, 0, batch, kNoWait));

  // Taking the objects out of their class removes them for later readers: after the commit the
  // extent is empty and the ids are no longer found.
  EXPECT_OK(send(RecordKind::kClass, Out().id(kPerson).op(kRemove).list(ids).end()));
  commit();
  EXPECT_EQ(extent(kPerson), IdList{});
  IdList classes = ids;
  EXPECT_STATUS(rvs_mob_get_objs_classes_ctx(link(), tid, 0, classes, false, kNoWait),
                sts::rvs::OBJNOTFOUND);

  EXPECT_OK(rvs_mob_class_enum_many_ctx(reader.get(), stream, batch));
  // batch writes into room, so the second call has replaced the first two ids with the last two.
  EXPECT_EQ(room, (IdList{ids[2], ids[3]}));
  EXPECT_STATUS(rvs_mob_class_enum_many_ctx(reader.get(), stream, batch), sts::rvs::ENDOFSTREAM);
  EXPECT_OK(rvs_mob_class_enum_end_ctx(reader.get(), stream));
}

TEST_F(Objects, ALockRequestTakesAllOrNothing) {
  const IdList ids = create(kPerson, std::vector<Attributes>(3));
  commit();
  const ConnectionPtr other = server.connect();
  tid_t other_tid = 0;
  EXPECT_OK(rvs_tran_start_ctx(other.get(), 0, &other_tid, 0));
  const auto lock = [](rvs_connection* connection, tid_t transaction, const IdList& objects) {
    std::vector<rvs_obj_lock> locks;
    for (const oid_t oid : objects) locks.push_back({oid, rvs_obj_lock::kWrite});
    return rvs_mob_locks_ctx(connection, transaction, locks, kNoWait);
  };

  // The other transaction holds only the relationship part of the last object.
  ByteVector room(100);
  OutBuffer<uint8_t> window(room);
  EXPECT_OK(rvs_mob_rels_read_ctx(other.get(), other_tid, ids[2], 0, nullptr, window, nullptr, 0, 0,
                                  true, kNoWait));
  EXPECT_OK(lock(link(), tid, {ids[0]}));
  // The first object is already held by this transaction and the second is free, but the third
  // conflicts with the other transaction's hold, so the request fails at once under kNoWait.
  EXPECT_STATUS(lock(link(), tid, ids), sts::rvs::LOCKTIMEOUT);
  // Succeeds because the refused request kept no lock on the second object. The next line shows
  // that the lock on the first, taken before the refusal, is still held.
  EXPECT_OK(lock(other.get(), other_tid, {ids[1], ids[2]}));
  EXPECT_STATUS(lock(other.get(), other_tid, {ids[0]}), sts::rvs::LOCKTIMEOUT);
}

// A client may send a stream's last chunk and the commit behind it without waiting for the chunk's
// answer. Whatever kept the stream from finishing, the commit is refused and the transaction stays,
// to be committed once the stream has been ended and sent again.
TEST_F(Objects, ACommitBehindAnUnfinishedWriteIsRefusedAndKeepsTheTransaction) {
  const oid_t oid = create_one(kPerson);
  commit();
  const ConnectionPtr other = server.connect();
  tid_t other_tid = 0;
  const rvs_obj_lock held{oid, rvs_obj_lock::kWrite};

  struct Case {
    const char* what;
    sts_status chunk;  // the answer to the chunk
    bool ends_stream;  // whether a stream is then left to end
  };
  const Case cases[] = {
      {"a chunk sent to another stream than the start's", sts::rvs::INVSTREAM, true},
      {"a chunk that waits for a lock in vain", sts::rvs::LOCKTIMEOUT, true},
      {"a start that fails", sts::rvs::INVSTREAM, false},
      {"a stream whose last chunk has not come", sts::OK, true},
  };
  // Each case writes a number of its own, so the final check cannot pass on what an earlier case
  // stored.
  oid_t liked = 100;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ++liked;
    const Out records = Out().id(oid).op(kReplace).id(kLikes).list(IdList{liked}).end();
    const bool locked = test.chunk == sts::rvs::LOCKTIMEOUT;
    if (locked) {
      ASSERT_OK(rvs_tran_start_ctx(other.get(), 0, &other_tid, 0));
      ASSERT_OK(rvs_mob_locks_ctx(other.get(), other_tid, std::span(&held, 1), kNoWait));
    }

    uint32_t stream = 0;
    // A null place for the stream number makes the start fail, so this case has no stream to end.
    const bool opens = test.ends_stream;
    // The chunk is queued before the start has answered, so its stream number has to be guessed: 1
    // is the number that the start is expected to give, 2 is wrong.
    const bool guessed_wrong = test.chunk == sts::rvs::INVSTREAM && opens;
    ltime time = 0;
    std::array calls = {
        rvs_mob_write_many_start_ctx.queue(nullptr, tid, opens ? &stream : nullptr, kNoWait),
        rvs_mob_update_many_ctx.queue(nullptr, guessed_wrong ? 2 : 1, records.bytes(),
                                      test.chunk != sts::OK),
        rvs_oos_commit_ctx.queue(nullptr, tid, {}, false, 0, &time)};
    ASSERT_OK(rvs_rpc_exec_calls(link(), calls));
    EXPECT_STATUS(calls[0].status, opens ? sts::OK : sts::rvs::NULLPTR);
    EXPECT_STATUS(calls[1].status, test.chunk);
    EXPECT_STATUS(calls[2].status, sts::rvs::STREAMOPENED);
    EXPECT_EQ(stream, opens ? 1U : 0U);

    // A stream left open would make the later commit fail as well, so it is ended before the
    // records are sent again.
    if (test.ends_stream) {
      oid_t failing = 0, record = 0;
      uint32_t position = 0;
      ByteVector room(kMaxEntryPointKeyLength + 1);
      OutBuffer<uint8_t> key(room);
      EXPECT_OK(rvs_mob_write_many_end_ctx(link(), stream, &failing, &record, key, &position));
    }
    if (locked) {
      ASSERT_OK(rvs_tran_abort_ctx(other.get(), other_tid));
    }
    // Runs under the same tid, which works only if the refused commit has kept the transaction.
    EXPECT_OK(send(RecordKind::kUpdate, records));
    commit();
    EXPECT_EQ(successors(oid, kLikes), IdList{liked});
    abort();  // and with it the read lock
  }
}

// A chunk sent ahead keeps its answer until the client takes it, even when other calls go out on
// the connection first, and the server runs the calls in the order they were sent.
TEST_F(Objects, AChunkSentAheadKeepsItsAnswerUntilItIsTaken) {
  const oid_t oid = create_one(kPerson);
  commit();
  const ConnectionPtr other = server.connect();
  const rvs_obj_lock held{oid, rvs_obj_lock::kWrite};
  struct Case {
    const char* what;
    bool locked;      // whether another transaction holds the object that the chunk changes
    bool call_first;  // whether another call goes out before the answer is taken
  };
  const Case cases[] = {
      {"taken at once", false, false},
      {"taken after another call", false, true},
      {"a chunk that waits for a lock in vain, taken after another call", true, true},
  };
  oid_t liked = 200;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const IdList before = successors(oid, kLikes);
    abort();  // and with it the read lock
    ++liked;
    tid_t other_tid = 0;
    if (test.locked) {
      ASSERT_OK(rvs_tran_start_ctx(other.get(), 0, &other_tid, 0));
      ASSERT_OK(rvs_mob_locks_ctx(other.get(), other_tid, std::span(&held, 1), kNoWait));
    }
    uint32_t stream = 0;
    // Here the start is awaited, so the stream number is known before the chunk is sent.
    ASSERT_OK(rvs_mob_write_many_start_ctx(link(), tid, &stream, kNoWait));
    const Out records = Out().id(oid).op(kReplace).id(kLikes).list(IdList{liked}).end();
    RpcQueuedCall chunk = rvs_mob_update_many_ctx.queue(nullptr, stream, records.bytes(), true);
    ASSERT_OK(rvs_rpc_send_call(link(), chunk));
    ltime time = 0;
    if (test.call_first) {
      EXPECT_OK(rvs_oos_schema_time_ctx(link(), &time));
    }
    // With kNoWait the held lock turns into LOCKTIMEOUT at once. The answer must be the same
    // whether or not the schema time was asked for in between.
    const sts_status answer = test.locked ? sts::rvs::LOCKTIMEOUT : sts::OK;
    EXPECT_STATUS(rvs_rpc_await_call(link(), chunk), answer);
    // Each answer is read once: awaited again, the chunk keeps it, and the next call has its own.
    EXPECT_STATUS(rvs_rpc_await_call(link(), chunk), answer);
    EXPECT_OK(rvs_oos_schema_time_ctx(link(), &time));
    // The failed chunk leaves its stream open, and ending it names the record that failed. In the
    // other cases the last chunk has finished the stream, so there is nothing to end.
    if (test.locked) {
      oid_t failing = 0, record = 0;
      uint32_t position = 0;
      ByteVector room(kMaxEntryPointKeyLength + 1);
      OutBuffer<uint8_t> key(room);
      EXPECT_OK(rvs_mob_write_many_end_ctx(link(), stream, &failing, &record, key, &position));
      EXPECT_EQ(record, oid);
      ASSERT_OK(rvs_tran_abort_ctx(other.get(), other_tid));
    }
    commit();
    // A refused chunk changes nothing, so the list from before the case must still be there after
    // the commit.
    EXPECT_EQ(successors(oid, kLikes), test.locked ? before : IdList{liked});
    abort();
  }
}

// Random batches against a model, up to 50,000 successors, beside a second relationship.
TEST_F(Objects, AnOrderedRelationshipKeepsItsOrder) {
  const oid_t oid = create_one(kPerson);
  std::mt19937 random(1);
  IdList unused = sequence(1, 80000);
  std::ranges::shuffle(unused, random);
  IdList model;
  // Out of ascending order on purpose, so that sorted storage would show at the end, when this
  // list must still read 3, 1, 2.
  EXPECT_OK(change_successors(oid, kInsert, kLikes, {3, 1, 2}));
  // Batches grow from 1 by threes up to 6561 and then stay at 9000. Ids are taken from the end of
  // a shuffled pool without repeats, so an insert does not meet a duplicate.
  for (size_t batch = 1; model.size() < 50000; batch = std::min<size_t>(batch * 3, 9000)) {
    const IdList added(unused.end() - batch, unused.end());
    unused.resize(unused.size() - batch);
    EXPECT_OK(change_successors(oid, kInsert, kKnows, added));
    model.insert(model.end(), added.begin(), added.end());

    IdList removed;
    // Picks about one id in fifty: the comma expression records the id and then yields true to
    // erase it. The survivors keep their order, as the server's list must. The shuffle below makes
    // the order of removal differ from the stored one.
    std::erase_if(model,
                  [&](oid_t id) { return random() % 50 == 0 && (removed.push_back(id), true); });
    std::ranges::shuffle(removed, random);
    if (!removed.empty()) {
      EXPECT_OK(change_successors(oid, kRemove, kKnows, removed));
    }
    ASSERT_TRUE(successors(oid, kKnows) == model) << model.size();
    commit();
  }

  std::ranges::reverse(model);
  EXPECT_OK(change_successors(oid, kReplace, kKnows, model));
  commit();
  // The list read next must come from what was committed, not from state the running server kept.
  restart();
  EXPECT_TRUE(successors(oid, kKnows) == model);
  EXPECT_OK(change_successors(oid, kRemove, kKnows, model));
  // Removing the last successor removes the whole entry, so kKnows is missing from the map, not
  // present with an empty list.
  EXPECT_EQ(relationships(oid), (std::map<oid_t, IdList>{{kLikes, {3, 1, 2}}}));
}

TEST_F(Objects, AnUnorderedRelationshipGrowsIntoABagAndCanBeEmptied) {
  const oid_t oid = create_one(kPerson);
  // Forty batches of 500, each starting where the last one ended, fill 1 to 20,000.
  for (oid_t first = 1; first < 20000; first += 500) {
    EXPECT_OK(change_successors(oid, kInsertUnordered, kKnows, sequence(first, 500)));
  }
  commit();
  EXPECT_TRUE(successors(oid, kKnows) == sequence(1, 20000));
  EXPECT_STATUS(change_successors(oid, kInsertUnordered, kKnows, {77}), sts::rvs::INVDUPLICATE);
  EXPECT_EQ(failure.object, 77U);

  // Naming all successors and naming none must both empty the relationship: for this operation an
  // empty list means the whole bag. The abort restores the committed bag for the second round.
  for (const IdList& removed : {sequence(1, 20000), IdList{}}) {
    EXPECT_OK(change_successors(oid, kRemoveUnordered, kKnows, removed));
    EXPECT_THAT(relationships(oid), testing::IsEmpty());
    abort();
  }
}

}  // namespace
}  // namespace rv::test
