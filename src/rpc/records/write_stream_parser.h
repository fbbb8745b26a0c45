// Reads a write stream (write_stream.h) chunk by chunk and hands its contents to a sink. What the
// sink sees does not depend on where the chunks end.
#pragma once

#include <cstdint>
#include <vector>

#include "rpc/records/words.h"
#include "rpc/records/write_stream.h"
#include "runtime/status.h"

namespace rv {

// A failure of any of these ends the chunk with that status.
class WriteStreamSink {
 public:
  virtual ~WriteStreamSink() = default;

  // `id` is the object, class or attribute that the calls up to the next record are about.
  virtual sts_status begin_record(RecordKind kind, oid_t id) = 0;
  // The first operation byte of an update record, before anything that it introduces.
  virtual sts_status begin_update(WriteOp op) = 0;

  // Parts and sections arrive whole and checked, so a bad or abandoned record changes nothing.
  // A part begins with the class id. An empty section is one that the record leaves alone.
  virtual sts_status create_object(Bytes attribute_part, Bytes relationship_part) = 0;
  virtual sts_status replace_sections(Bytes attributes, Bytes relationships) = 0;

  // The lists that follow belong to the key, whose bytes last as long as they do.
  virtual sts_status begin_key(Bytes key, bool unique) = 0;

  // `tag` is a relationship id, a class id under a key, or 0 in a class record. The `count` ids
  // follow in order, in batches that the sink may reorder.
  virtual sts_status begin_list(WriteOp op, oid_t tag, uint32_t count) = 0;
  virtual sts_status apply_ids(WriteOp op, oid_t tag, MutableIds ids) = 0;
};

class WriteStreamParser {
 public:
  static constexpr uint32_t kMaxKeyLength = 256;

  explicit WriteStreamParser(uint32_t batch_ids) : batch_ids_(batch_ids) {}

  // Parses as far as the chunk goes. After a failure, raised or returned, the place in the stream
  // is lost and every further chunk is RVS-E-INVSTREAM.
  sts_status parse(RecordKind kind, Bytes chunk, bool is_last, WriteStreamSink& sink);

  // Where the parse stopped. The position counts the bytes taken from the last chunk, except the
  // unique flags and key markers of entry-point records.
  oid_t record_id() const { return record_id_; }
  Bytes key() const { return key_; }
  uint32_t position() const { return position_; }

 private:
  // The field that comes next.
  enum class Field {
    kRecordId,
    kClassId,
    kUpdateOp,
    kSectionLength,
    kSectionBytes,
    kUniqueFlag,
    kKeyOrEnd,
    kKey,
    kKeyOp,
    kNextOp,
    kTag,
    kCount,
    kIds,
  };

  // Each takes its field from `rest_`, which is not empty, and names the next one.
  sts_status read_field(RecordKind kind, WriteStreamSink& sink);
  sts_status read_record_id(RecordKind kind, WriteStreamSink& sink);
  sts_status read_class_id();
  sts_status read_update_op(WriteStreamSink& sink);
  sts_status read_section_length(WriteStreamSink& sink);
  sts_status read_section_bytes(WriteStreamSink& sink);
  sts_status read_unique_flag();
  sts_status read_key_or_end();
  sts_status read_key();
  sts_status read_key_op(WriteStreamSink& sink);
  sts_status read_next_op();
  sts_status read_tag();
  sts_status read_count(WriteStreamSink& sink);
  sts_status read_ids(WriteStreamSink& sink);

  sts_status finish_section(WriteStreamSink& sink);
  ByteVector& current_section() { return in_relationships_ ? relationships_ : attributes_; }
  bool needs_word() const;
  Bytes take(size_t size);
  uint32_t take_word() { return load<uint32_t>(take(kWordSize), 0); }
  WriteOp take_op() { return static_cast<WriteOp>(take(1)[0]); }

  const uint32_t batch_ids_;
  bool broken_ = false;
  Bytes rest_;
  uint32_t position_ = 0;

  Field field_ = Field::kRecordId;
  RecordKind kind_ = RecordKind::kCreate;
  oid_t record_id_ = 0;
  WriteOp op_ = WriteOp::kEnd;
  oid_t tag_ = 0;
  uint64_t bytes_left_ = 0;  // of the current section or list

  bool in_relationships_ = false;
  ByteVector attributes_;  // in a create record both begin with the class id
  ByteVector relationships_;

  bool unique_ = false;
  ByteVector key_;

  std::vector<oid_t> batch_;
  size_t batch_bytes_ = 0;  // filled so far; a chunk may end inside an id
};

}  // namespace rv
