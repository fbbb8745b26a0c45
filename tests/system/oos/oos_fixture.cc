/*
 * Gives tests a running server, one connection and one open transaction, with helpers that build
 * write streams and decode stored objects. commit, abort and restart begin a new transaction
 * before they return, so tid stays usable but changes with each of them. Helpers for setup pass
 * their statuses to require, which raises on failure, while send and change_successors return a
 * refused write to the test and keep its details in failure. What is read back goes through image,
 * which joins windows into whole objects.
 */
#include "system/oos/oos_fixture.h"

#include <numeric>

namespace rv::test {
namespace {

// For the steps that a test only builds on.
void require(sts_status status) {
  if (failed(status)) sts_raise(status);
}

// Returns a reference to the call object, which send invokes like a function. The deduced return
// type needs all four to have one type. kEntryPoint leaves the switch, so the last return serves
// it.
const auto& chunk_call(RecordKind kind) {
  switch (kind) {
    case RecordKind::kCreate:
      return rvs_mob_create_many_ctx;
    case RecordKind::kUpdate:
      return rvs_mob_update_many_ctx;
    case RecordKind::kClass:
      return rvs_mob_class_write_many_ctx;
    case RecordKind::kEntryPoint:
      break;
  }
  return rvs_ep_write_many_ctx;
}

}  // namespace

ByteVector words(std::initializer_list<uint32_t> values) {
  ByteVector result;
  append_words(result, values);
  return result;
}

// Counts up from first: sequence(5, 3) is 5, 6, 7.
IdList sequence(oid_t first, size_t count) {
  IdList ids(count);
  std::iota(ids.begin(), ids.end(), first);
  return ids;
}

Attributes& Attributes::scalar(oid_t attribute, TypeCode type, Bytes value) {
  append_scalar_entry(section_, attribute, type, value);
  return counted();
}

Attributes& Attributes::integer(oid_t attribute, int32_t value) {
  return scalar(attribute, TypeCode::kInteger, bytes_of(value));
}

Attributes& Attributes::string(oid_t attribute, std::string_view value) {
  return scalar(attribute, TypeCode::kString, text_bytes(value));
}

Attributes& Attributes::integers(oid_t attribute, const std::vector<int32_t>& values) {
  append_counted_entry(section_, attribute, TypeCode::kIntegerList, values.size(),
                       element_bytes(values));
  return counted();
}

Attributes& Attributes::separate(oid_t attribute, TypeCode type, uint32_t count,
                                 oid_t value_object) {
  append_separate_entry(section_, attribute, type, count, value_object);
  return counted();
}

// The section stores its number of entries near its start, so this must run once after each
// append; otherwise the count and the entries disagree.
Attributes& Attributes::counted() {
  store(section_, kSectionCountOffset, load<uint32_t>(section_, kSectionCountOffset) + 1);
  return *this;
}

OosTest::OosTest() {
  connection_ = server.connect();
  begin();
}

// The connection goes before the server does, and its transaction with it. What should outlast the
// restart must be committed first.
void OosTest::restart() {
  connection_.reset();
  server.restart();
  connection_ = server.connect();
  begin();
}

void OosTest::begin() { require(rvs_tran_start_ctx(link(), 0, &tid, 0)); }

ltime OosTest::commit() {
  ltime time = 0;
  require(rvs_oos_commit_ctx(link(), tid, {}, false, 0, &time));
  begin();
  return time;
}

void OosTest::abort() {
  require(rvs_tran_abort_ctx(link(), tid));
  begin();
}

IdList OosTest::allocate(size_t count) {
  IdList ids(count);
  OutBuffer<oid_t> out(ids);
  require(rvs_mob_allocate_ctx(link(), tid, out));
  return ids;
}

void OosTest::make_classes(const IdList& classes) {
  for (const oid_t id : classes) require(rvs_mob_class_struct_make_ctx(link(), tid, id, kNoWait));
}

// On success the chunk marked as last finishes the stream, so chunks must hold at least one. On a
// refusal the stream stays open; ending it both fetches the details and clears the way for a later
// commit. Chunks behind the refused one are not sent.
sts_status OosTest::send(RecordKind kind, const std::vector<Bytes>& chunks) {
  uint32_t stream = 0;
  require(rvs_mob_write_many_start_ctx(link(), tid, &stream, kNoWait));
  for (const Bytes& chunk : chunks) {
    // Finds the last chunk by address, so the loop has to run over references; a chunk with equal
    // bytes elsewhere in the list is not mistaken for it.
    const sts_status status = chunk_call(kind)(link(), stream, chunk, &chunk == &chunks.back());
    if (succeeded(status)) continue;
    ByteVector room(kMaxEntryPointKeyLength + 1);
    OutBuffer<uint8_t> key(room);
    require(rvs_mob_write_many_end_ctx(link(), stream, &failure.object, &failure.record, key,
                                       &failure.position));
    failure.key = as_text(key.filled());
    return status;
  }
  return sts::OK;
}

// Works in two streams: the first creates the objects with empty relationship parts, the second
// enters their ids in the class so that extent lists them. The ids come back in the order of
// objects.
IdList OosTest::create(oid_t class_id, const std::vector<Attributes>& objects) {
  const IdList ids = allocate(objects.size());
  WriteStreamWriter records;
  for (size_t i = 0; i < ids.size(); ++i) {
    records.id(ids[i]).id(class_id).part(objects[i].section()).part({});
  }
  require(send(RecordKind::kCreate, records));
  require(send(RecordKind::kClass,
               WriteStreamWriter().id(class_id).op(WriteOp::kInsert).list(ids).end()));
  return ids;
}

sts_status OosTest::change_successors(oid_t oid, WriteOp op, oid_t relationship,
                                      const IdList& ids) {
  return send(RecordKind::kUpdate,
              WriteStreamWriter().id(oid).op(op).id(relationship).list(ids).end());
}

ByteVector OosTest::image(oid_t oid, size_t window_size) {
  ByteVector result;
  ByteVector room(window_size);
  // total starts at 1 merely to enter the loop; the first call puts the real size there. Each
  // window starts where the result ends.
  for (uint32_t total = 1; result.size() < total;) {
    OutBuffer<uint8_t> window(room);
    const sts_status status = rvs_mob_read_ctx(link(), tid, oid, 0, nullptr, window, &total,
                                               result.size(), 0, false, kNoWait);
    // OBJTOOBIG here means that more is left behind this window, not that the read failed.
    if (status != sts::rvs::OBJTOOBIG) require(status);
    // Without progress the offset would stay the same and the loop would not end.
    if (window.empty()) sts_raise(sts::ss::BUGCHECK);
    append_bytes(result, window.filled());
  }
  return result;
}

std::map<oid_t, IdList> OosTest::relationships(oid_t oid) {
  // An odd size makes windows begin inside ids.
  const ByteVector whole = image(oid, kFullChunk - 1);
  // The relationship section follows the attributes directly, and its start is known only once the
  // attribute entries have been walked through.
  AttributeSectionReader attributes(whole);
  while (attributes.next()) continue;
  const Bytes section = Bytes(whole).subspan(attributes.offset());
  EXPECT_EQ(check_relationship_section(section), SectionState::kComplete);
  std::map<oid_t, IdList> result;
  RelationshipSectionReader reader(section);
  while (const auto entry = reader.next()) result[entry->relationship] = entry->ids();
  return result;
}

IdList OosTest::extent(oid_t class_id) {
  IdList result;
  IdList room(1000);
  OutBuffer<oid_t> batch(room);
  uint32_t stream = 0;
  sts_status status =
      rvs_mob_class_enum_start_ctx(link(), tid, class_id, &stream, 0, batch, kNoWait);
  // The start call already fills the first batch, so the loop stores before it asks for more. Ids
  // that arrive together with ENDOFSTREAM are stored too, as the status is judged after them.
  for (;; status = rvs_mob_class_enum_many_ctx(link(), stream, batch)) {
    result.insert(result.end(), batch.filled().begin(), batch.filled().end());
    if (status == sts::rvs::ENDOFSTREAM) break;
    require(status);
  }
  // The start may leave no stream to end, for example when the first batch held everything.
  if (stream != kNoStream) require(rvs_mob_class_enum_end_ctx(link(), stream));
  return result;
}

OosSchemaTest::OosSchemaTest() {
  OutBuffer<oid_t> ids(meta_ids);
  require(rvs_oos_init_ctx(link(), tid, ids));
  make_classes({kPerson, kCompany, kLink});
  // Commits the schema and the classes, so that an abort in a test does not take them away.
  commit();
}

}  // namespace rv::test
