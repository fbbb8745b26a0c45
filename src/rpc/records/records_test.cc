/*
 * Tests the section readers and checks, and the write stream parser against streams built by
 * WriteStreamWriter. The parser tests compare transcripts: a sink writes each call down as text,
 * so two parses agree when their strings are equal. One set of sample attributes and one sample
 * stream for each record kind serve several tests, so a change to them reaches more than one
 * expectation.
 */
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <string>

#include "rpc/records/mob_image.h"
#include "rpc/records/write_stream_parser.h"
#include "rpc/records/write_stream_writer.h"

namespace rv {
namespace {

using IdList = std::vector<oid_t>;

ByteVector text(std::string_view value) { return {value.begin(), value.end()}; }

ByteVector words(std::initializer_list<uint32_t> values) {
  ByteVector result;
  append_words(result, values);
  return result;
}

ByteVector every_attribute_form() {
  // The announced 7 must match the entries appended below, or the section is no longer complete.
  ByteVector section = words({kAttributeTag, 7});
  append_scalar_entry(section, 1, TypeCode::kNull, {});
  append_scalar_entry(section, 2, TypeCode::kString, text("abc"));
  append_null_entry(section, 3, TypeCode::kText);
  append_separate_entry(section, 4, TypeCode::kText, 70000, 900);
  append_counted_entry(section, 5, TypeCode::kIntegerList, 2, words({10, 20}));
  // An empty list written with no value bytes at all, not even a count word.
  append_scalar_entry(section, 6, TypeCode::kIntegerList, {});
  append_separate_entry(section, 7, TypeCode::kImage, 5000, 901);
  return section;
}

TEST(AttributeSection, StepsOverEveryForm) {
  const ByteVector section = every_attribute_form();
  AttributeSectionReader reader(section);
  std::string seen;
  // The loop also ends at an entry that fails to decode, so complete() is needed afterwards to
  // show that the walk reached the real end.
  while (const auto entry = reader.next()) {
    seen += fmt::format("{}:{},{},{} ", entry->head.attribute, entry->count, entry->value_object,
                        entry->data.size());
  }
  // Each item is attribute:count,value object,data size. Attribute 5 shows 2 elements in 8 bytes,
  // its count word left out; attribute 4 shows a text's byte length as the count, with no data.
  EXPECT_EQ(seen, "1:0,0,0 2:0,0,3 3:0,0,0 4:70000,900,0 5:2,0,8 6:0,0,0 7:5000,901,0 ");
  EXPECT_TRUE(reader.complete());
}

TEST(Sections, TellCutFromDamaged) {
  const ByteVector whole = every_attribute_form();
  EXPECT_EQ(check_attribute_section(whole), SectionState::kComplete);
  // Starts at the head size because anything shorter has no full head and is invalid, not cut. At
  // size 8 the head announces seven entries and none follow.
  for (size_t size = kSectionHeadSize; size < whole.size(); ++size) {
    EXPECT_EQ(check_attribute_section(Bytes(whole).first(size)), SectionState::kCutShort) << size;
  }

  // The entry's length field is 7 and all 7 bytes are there, so the section is not cut; only the
  // count of 9 for three bytes is wrong.
  ByteVector overcounted = words({kAttributeTag, 1});
  append_counted_entry(overcounted, 1, TypeCode::kBytes, 9, text("abc"));
  EXPECT_EQ(check_attribute_section(overcounted), SectionState::kInvalid);

  // The count 0x40000001 would need 0x100000004 bytes of ids, which 32-bit arithmetic would wrap
  // to 4, exactly what is present; it must still count as cut. The next two have heads that are
  // not inline, the fifth has bytes after its zero entries, and the last carries the wrong tag.
  const std::pair<ByteVector, SectionState> cases[] = {
      {words({kRelationshipTag, 2, 7, 1, 100, 8, 0}), SectionState::kComplete},
      {words({kRelationshipTag, 1, 7, 0x40000001, 100}), SectionState::kCutShort},
      {words({kRelationshipTag, 1, 7, 0xFFFFFFFE, 100}), SectionState::kInvalid},
      {words({kRelationshipTag, 1, 7, 0xFFFFFFFF, 100}), SectionState::kInvalid},
      {words({kRelationshipTag, 0, 7, 0xFFFFFFFE, 100}), SectionState::kInvalid},
      {words({kAttributeTag, 0}), SectionState::kInvalid},
  };
  for (const auto& [section, state] : cases) EXPECT_EQ(check_relationship_section(section), state);
}

// Writes down every call that it gets.
class Transcript : public WriteStreamSink {
 public:
  std::string text;

 private:
  // Returns OK, so the sink itself never stops a parse.
  sts_status note(const std::string& line) {
    text += line + ";";
    return sts::OK;
  }
  sts_status begin_record(RecordKind, oid_t id) override { return note(fmt::format("#{}", id)); }
  sts_status begin_update(WriteOp op) override { return note(fmt::format("update {}", int(op))); }
  sts_status create_object(Bytes attributes, Bytes relationships) override {
    return note(fmt::format("create {} {}", attributes, relationships));
  }
  sts_status replace_sections(Bytes attributes, Bytes relationships) override {
    return note(fmt::format("replace {} {}", attributes, relationships));
  }
  sts_status begin_key(Bytes key, bool unique) override {
    return note(fmt::format("key '{}' {}", std::string(key.begin(), key.end()), unique));
  }
  sts_status begin_list(WriteOp op, oid_t tag, uint32_t count) override {
    return note(fmt::format("op {} {} {}", int(op), tag, count));
  }
  // Called once for each batch, so the brackets in the transcript show how a list was divided.
  sts_status apply_ids(WriteOp, oid_t, MutableIds ids) override {
    return note(fmt::format("{}", ids));
  }
};

// Small enough that the five sample ids arrive as batches of 2, 2 and 1.
constexpr uint32_t kBatch = 2;

std::string parse_all(RecordKind kind, const std::vector<Bytes>& chunks) {
  WriteStreamParser parser(kBatch);
  Transcript sink;
  for (const Bytes& chunk : chunks) {
    // The last chunk is recognised by its address, so the loop variable has to stay a reference.
    EXPECT_EQ(parser.parse(kind, chunk, &chunk == &chunks.back(), sink), sts::OK);
  }
  return sink.text;
}

// Every stream here must parse without error, as parse_all() expects OK for each chunk.
WriteStreamWriter sample_stream(RecordKind kind) {
  const ByteVector attributes = every_attribute_form();
  const ByteVector relationships = words({kRelationshipTag, 1, 7, 2, 100, 101});
  const IdList ids{11, 12, 13, 14, 15};
  WriteStreamWriter out;
  switch (kind) {
    case RecordKind::kCreate:
      out.id(5000).id(4097).part(attributes).part(relationships);
      // An empty relationship part is accepted, unlike an empty attribute part, which
      // RefusesMalformedRecords covers.
      out.id(5001).id(4097).part(attributes).part({});
      break;
    case RecordKind::kUpdate:
      out.id(5000).op(WriteOp::kBothParts).part(attributes).part(relationships);
      out.id(5000).op(WriteOp::kRelationshipPart).part(relationships);
      out.id(5001).op(WriteOp::kReplace).id(7).list(ids).op(WriteOp::kRemove).id(8).list({}).end();
      break;
    case RecordKind::kClass:
      out.id(4097).op(WriteOp::kInsert).list(ids).op(WriteOp::kRemove).list(ids).end();
      break;
    case RecordKind::kEntryPoint:
      out.id(4200).unique_flag(true).key(text("")).op(WriteOp::kInsert).id(4097).list(ids).end();
      // The first end() closes the operations of this key, the second the keys of the entry point.
      out.key(text("word")).op(WriteOp::kRemove).id(4097).list(IdList{9}).end().end();
      break;
  }
  return out;
}

TEST(WriteStreamParser, DeliversTheSameWhereverTheChunksEnd) {
  for (const RecordKind kind :
       {RecordKind::kCreate, RecordKind::kUpdate, RecordKind::kClass, RecordKind::kEntryPoint}) {
    const WriteStreamWriter stream = sample_stream(kind);
    const Bytes bytes = stream.bytes();
    // The uncut parse is the reference. Since batches show in the transcript, the chunk borders
    // must not change how ids are grouped either.
    const std::string whole = parse_all(kind, {bytes});
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
      // Only the places where the writer allows a cut are tried.
      if (!stream.can_cut_at(cut)) continue;
      EXPECT_EQ(parse_all(kind, {bytes.first(cut), bytes.subspan(cut)}), whole) << cut;
    }
    EXPECT_EQ(parse_all(kind, stream.chunks(7)), whole);
  }
  // The comparisons above would also hold if every parse lost the same call, so one transcript is
  // spelled out. In "op 4 4097 5" the numbers are the operation, the tag and the length of the
  // list.
  EXPECT_EQ(parse_all(RecordKind::kEntryPoint, {sample_stream(RecordKind::kEntryPoint).bytes()}),
            "#4200;key '' true;op 4 4097 5;[11, 12];[13, 14];[15];"
            "key 'word' true;op 5 4097 1;[9];");
}

TEST(WriteStreamParser, TakesACutKeyFromTheNextChunk) {
  const WriteStreamWriter stream = sample_stream(RecordKind::kEntryPoint);
  const Bytes bytes = stream.bytes();
  // The offset of the second key, 38: entry point id 4, unique flag 1, first key 3, operation 1,
  // tag 4, count 4, five ids 20, end 1.
  const size_t key_item = 4 + 1 + 3 + 1 + 4 + 4 + 5 * 4 + 1;
  EXPECT_EQ(
      parse_all(RecordKind::kEntryPoint, {bytes.first(key_item + 5), bytes.subspan(key_item)}),
      parse_all(RecordKind::kEntryPoint, {bytes}));
}

TEST(WriteStreamParser, RefusesMalformedRecords) {
  using enum RecordKind;
  using Out = WriteStreamWriter;
  // A valid section without entries, so the cases that use it fail for what comes after it.
  const ByteVector empty = words({kAttributeTag, 0});
  // Has an entry that is not inline, which a relationship part from a peer may not contain.
  const ByteVector bag_marker = words({kRelationshipTag, 1, 7, 0xFFFFFFFE, 98});
  const IdList one{1};
  // Each stream is sent whole and marked as the last chunk, so a record that simply stops, such as
  // one with two ids and no parts, is an error and not a wait for more.
  const struct {
    RecordKind kind;
    Out stream;
    sts_status status;
  } cases[] = {
      {kCreate, Out().id(0), sts::rvs::NULLOBJID},
      {kCreate, Out().id(9).id(4097).part({}), sts::rvs::INVOOSPARTSIZE},
      {kCreate, Out().id(9).id(4097).part(empty).part(bag_marker), sts::rvs::INVOOSPARTSIZE},
      {kCreate, Out().id(9).id(4097).part(empty).end().end(), sts::rvs::INVOOSWRITEBUFSIZE},
      {kCreate, Out().id(9).id(4097), sts::rvs::INVOOSWRITEBUFSIZE},
      {kUpdate, Out().id(9).end(), sts::rvs::INVOOSOPE},
      {kUpdate, Out().id(9).op(WriteOp{9}), sts::rvs::INVOOSOPE},
      {kUpdate, Out().id(9).op(WriteOp::kInsert).id(0), sts::rvs::NULLOBJID},
      {kUpdate, Out().id(9).op(WriteOp::kInsert).id(7).list(IdList{0}), sts::rvs::NULLOBJID},
      {kClass, Out().id(9).op(WriteOp::kReplace), sts::rvs::INVOOSOPE},
      {kClass, Out().id(9).op(WriteOp::kInsert).list({}), sts::rvs::INVNUMIDS},
      {kEntryPoint, Out().id(9).unique_flag(false).key(ByteVector(257)), sts::rvs::INVKEYLEN},
      {kEntryPoint,
       Out()
           .id(9)
           .unique_flag(false)
           .key({})
           .op(WriteOp::kInsert)
           .id(7)
           .list(one)
           .op(WriteOp::kReplace),
       sts::rvs::INVOOSOPE},
  };
  for (const auto& [kind, stream, status] : cases) {
    WriteStreamParser parser(kBatch);
    Transcript sink;
    EXPECT_EQ(parser.parse(kind, stream.bytes(), true, sink), status) << sink.text;
    // No object may be created from a refused record, even when its attribute part was good and
    // the fault came in the relationship part.
    EXPECT_EQ(sink.text.find("create"), std::string::npos);
    // A failed parser stays failed: the second call gives INVSTREAM whatever the first status was.
    EXPECT_EQ(parser.parse(kind, stream.bytes(), true, sink), sts::rvs::INVSTREAM);
  }
}

}  // namespace
}  // namespace rv
