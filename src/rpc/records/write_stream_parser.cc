/*
 * Turns a write stream that arrives in chunks into calls on a sink, as a state machine with one
 * state per field. parse() loops over the chunk; each step consumes the field that field_ names,
 * checks it and sets field_ to what follows, so the end of a chunk merely suspends the machine.
 * Sections are gathered whole in attributes_ or relationships_ and checked before the sink gets
 * them, while ids go out in batches as these fill. The chunks of a stream must reach the same
 * parser in order.
 */
#include "rpc/records/write_stream_parser.h"

#include <algorithm>

#include "rpc/records/mob_image.h"

namespace rv {

sts_status WriteStreamParser::parse(RecordKind kind, Bytes chunk, bool is_last,
                                    WriteStreamSink& sink) {
  if (broken_) return sts::rvs::INVSTREAM;
  // Set ahead of the loop and cleared only on success, so that an early return or an exception
  // from the sink leaves the parser broken.
  broken_ = true;
  rest_ = chunk;
  position_ = 0;
  while (!rest_.empty()) {
    if (needs_word() && rest_.size() < kWordSize) return sts::rvs::INVOOSWRITEBUFSIZE;
    if (const sts_status status = read_field(kind, sink); failed(status)) return status;
  }
  // The stream may stop only between records; one that still lacks a part or its end byte fails
  // here.
  if (is_last && field_ != Field::kRecordId) return sts::rvs::INVOOSWRITEBUFSIZE;
  broken_ = false;
  return sts::OK;
}

// The fields read with take_word(), which cannot resume halfway. Section bytes and ids can, and
// read_key() tests the size itself.
bool WriteStreamParser::needs_word() const {
  return field_ == Field::kRecordId || field_ == Field::kClassId ||
         field_ == Field::kSectionLength || field_ == Field::kTag || field_ == Field::kCount;
}

Bytes WriteStreamParser::take(size_t size) {
  const Bytes taken = rest_.first(size);
  rest_ = rest_.subspan(size);
  position_ += static_cast<uint32_t>(size);
  return taken;
}

sts_status WriteStreamParser::read_field(RecordKind kind, WriteStreamSink& sink) {
  switch (field_) {
    case Field::kRecordId:
      return read_record_id(kind, sink);
    case Field::kClassId:
      return read_class_id();
    case Field::kUpdateOp:
      return read_update_op(sink);
    case Field::kSectionLength:
      return read_section_length(sink);
    case Field::kSectionBytes:
      return read_section_bytes(sink);
    case Field::kUniqueFlag:
      return read_unique_flag();
    case Field::kKeyOrEnd:
      return read_key_or_end();
    case Field::kKey:
      return read_key();
    case Field::kKeyOp:
      return read_key_op(sink);
    case Field::kNextOp:
      return read_next_op();
    case Field::kTag:
      return read_tag();
    case Field::kCount:
      return read_count(sink);
    case Field::kIds:
      return read_ids(sink);
  }
  return sts::ss::BUGCHECK;
}

sts_status WriteStreamParser::read_record_id(RecordKind kind, WriteStreamSink& sink) {
  const auto id = load<uint32_t>(rest_, 0);
  if (id == 0) return sts::rvs::NULLOBJID;
  kind_ = kind;
  record_id_ = id;
  // Class records never read a tag and rely on this 0. The parts must be emptied too, because
  // replace_sections() takes an empty one to mean that the section stays as it is.
  tag_ = 0;
  key_.clear();
  attributes_.clear();
  relationships_.clear();
  // Called before the id is taken, so a refusal leaves position() at the start of the record while
  // record_id() already names it.
  if (const sts_status status = sink.begin_record(kind, id); failed(status)) return status;
  take(kWordSize);

  switch (kind) {
    case RecordKind::kCreate:
      field_ = Field::kClassId;
      break;
    case RecordKind::kUpdate:
      field_ = Field::kUpdateOp;
      break;
    case RecordKind::kClass:
      field_ = Field::kNextOp;
      break;
    case RecordKind::kEntryPoint:
      field_ = Field::kUniqueFlag;
      break;
  }
  return sts::OK;
}

sts_status WriteStreamParser::read_class_id() {
  const oid_t class_id = take_word();
  append_words(attributes_, {class_id});
  append_words(relationships_, {class_id});
  // From here a create runs the same path as an update with operation 3: attributes first, then
  // relationships.
  op_ = WriteOp::kBothParts;
  in_relationships_ = false;
  field_ = Field::kSectionLength;
  return sts::OK;
}

sts_status WriteStreamParser::read_update_op(WriteStreamSink& sink) {
  op_ = take_op();
  if (op_ == WriteOp::kEnd || op_ > WriteOp::kRemoveUnordered) return sts::rvs::INVOOSOPE;
  in_relationships_ = op_ == WriteOp::kRelationshipPart;
  // Relies on the numeric order of WriteOp: 1 to 3 introduce parts, 4 to 8 a list. So 3 leads to a
  // section length and 7 to a relationship id.
  field_ = op_ <= WriteOp::kBothParts ? Field::kSectionLength : Field::kTag;
  return sink.begin_update(op_);
}

sts_status WriteStreamParser::read_section_length(WriteStreamSink& sink) {
  bytes_left_ = take_word();
  if (bytes_left_ != 0) {
    field_ = Field::kSectionBytes;
    return sts::OK;
  }
  // Only the relationships of a new object may have length 0. They are given a section of a tag
  // and a zero word, which finish_section() checks like one that was sent.
  if (kind_ != RecordKind::kCreate || !in_relationships_) return sts::rvs::INVOOSPARTSIZE;
  append_words(relationships_, {kRelationshipTag, 0});
  return finish_section(sink);
}

sts_status WriteStreamParser::read_section_bytes(WriteStreamSink& sink) {
  // The buffer grows with the bytes that arrive, not with the length that the peer announces.
  const Bytes piece = take(std::min<uint64_t>(bytes_left_, rest_.size()));
  append_bytes(current_section(), piece);
  bytes_left_ -= piece.size();
  return bytes_left_ == 0 ? finish_section(sink) : sts::OK;
}

sts_status WriteStreamParser::finish_section(WriteStreamSink& sink) {
  const bool is_create = kind_ == RecordKind::kCreate;
  // In a create the buffer starts with the four bytes of the class id, which the section check
  // must not see.
  const Bytes section = Bytes(current_section()).subspan(is_create ? kWordSize : 0);
  const SectionState state =
      in_relationships_ ? check_relationship_section(section) : check_attribute_section(section);
  if (state != SectionState::kComplete) return sts::rvs::INVOOSPARTSIZE;

  if (op_ == WriteOp::kBothParts && !in_relationships_) {
    in_relationships_ = true;
    field_ = Field::kSectionLength;
    return sts::OK;
  }
  // Records made of parts have no end byte, so a record id comes next. After operation 1
  // relationships_ is still empty here, and after operation 2 attributes_ is.
  field_ = Field::kRecordId;
  return is_create ? sink.create_object(attributes_, relationships_)
                   : sink.replace_sections(attributes_, relationships_);
}

sts_status WriteStreamParser::read_unique_flag() {
  unique_ = rest_[0] != 0;
  rest_ = rest_.subspan(1);
  field_ = Field::kKey;
  return sts::OK;
}

sts_status WriteStreamParser::read_key_or_end() {
  // Only looks at the byte: a marker stays in place, because read_key() measures the whole item
  // from it.
  if (rest_[0] != 0) {
    field_ = Field::kKey;
  } else {
    take(1);
    field_ = Field::kRecordId;
  }
  return sts::OK;
}

sts_status WriteStreamParser::read_key() {
  const size_t length = rest_.size() >= kKeyItemHeadSize ? load<uint16_t>(rest_, 1) : 0;
  if (length > kMaxKeyLength) return sts::rvs::INVKEYLEN;
  if (rest_.size() < kKeyItemHeadSize + length) {
    // The writer begins the next chunk with the whole item.
    rest_ = {};
    return sts::OK;
  }
  rest_ = rest_.subspan(1);
  take(sizeof(uint16_t));
  const Bytes key = take(length);
  // Copied because the lists of this key may continue in later chunks, when the bytes of this one
  // may be gone.
  key_.assign(key.begin(), key.end());
  field_ = Field::kKeyOp;
  return sts::OK;
}

sts_status WriteStreamParser::read_key_op(WriteStreamSink& sink) {
  op_ = take_op();
  if (!is_insert(op_) && !is_remove(op_)) return sts::rvs::INVOOSOPE;
  field_ = Field::kTag;
  // The sink hears of a key only once its first operation has proved valid. Later operations on
  // the same key come through read_next_op() and do not announce it again.
  return sink.begin_key(key_, unique_);
}

sts_status WriteStreamParser::read_next_op() {
  op_ = take_op();
  if (op_ == WriteOp::kEnd) {
    // Under an entry point the end byte closes just the current key, and another key may follow;
    // elsewhere it closes the record.
    field_ = kind_ == RecordKind::kEntryPoint ? Field::kKeyOrEnd : Field::kRecordId;
    return sts::OK;
  }
  const bool replaces = op_ == WriteOp::kReplace && kind_ == RecordKind::kUpdate;
  if (!is_insert(op_) && !is_remove(op_) && !replaces) return sts::rvs::INVOOSOPE;
  field_ = kind_ == RecordKind::kClass ? Field::kCount : Field::kTag;
  return sts::OK;
}

sts_status WriteStreamParser::read_tag() {
  tag_ = take_word();
  field_ = Field::kCount;
  return tag_ != 0 ? sts::OK : sts::rvs::NULLOBJID;
}

sts_status WriteStreamParser::read_count(WriteStreamSink& sink) {
  const uint32_t count = take_word();
  if (count == 0 && kind_ == RecordKind::kClass) return sts::rvs::INVNUMIDS;
  // Widened before multiplying: a count of 0x40000000 would otherwise wrap to 0 bytes.
  bytes_left_ = uint64_t{count} * kWordSize;
  batch_bytes_ = 0;
  field_ = count != 0 ? Field::kIds : Field::kNextOp;
  return sink.begin_list(op_, tag_, count);
}

// Collects ids until a batch is full, across chunks if need be. With batch_ids_ at 1000, a list of
// 2500 goes out as 1000, 1000 and 500 wherever the chunks end. batch_ids_ must not be 0, or the
// loop in parse() would make no progress.
sts_status WriteStreamParser::read_ids(WriteStreamSink& sink) {
  if (batch_bytes_ == 0) batch_.resize(std::min<uint64_t>(bytes_left_ / kWordSize, batch_ids_));
  const MutableBytes room = mutable_element_bytes(batch_).subspan(batch_bytes_);
  const Bytes piece = take(std::min(room.size(), rest_.size()));
  std::ranges::copy(piece, room.begin());
  batch_bytes_ += piece.size();
  bytes_left_ -= piece.size();
  if (piece.size() < room.size()) return sts::OK;

  batch_bytes_ = 0;
  if (bytes_left_ == 0) field_ = Field::kNextOp;
  if (std::ranges::find(batch_, oid_t{0}) != batch_.end()) return sts::rvs::NULLOBJID;
  return sink.apply_ids(op_, tag_, batch_);
}

}  // namespace rv
