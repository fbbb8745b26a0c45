// Composes a write stream (write_stream.h) in memory and remembers where it may be cut.
#pragma once

#include <vector>

#include "rpc/records/words.h"
#include "rpc/records/write_stream.h"

namespace rv {

class WriteStreamWriter {
 public:
  // An id that is a field of its own: of a record, a class or a relationship.
  WriteStreamWriter& id(oid_t id);
  WriteStreamWriter& op(WriteOp op) { return byte(static_cast<uint8_t>(op)); }
  WriteStreamWriter& unique_flag(bool unique) { return byte(unique ? 1 : 0); }
  WriteStreamWriter& end() { return op(WriteOp::kEnd); }
  WriteStreamWriter& part(Bytes section);
  WriteStreamWriter& list(Ids ids);
  WriteStreamWriter& key(Bytes key);

  Bytes bytes() const { return bytes_; }
  bool can_cut_at(size_t offset) const { return !joined_[offset]; }
  // The stream as chunks of at most `limit` bytes, which must have room for the longest key item.
  std::vector<Bytes> chunks(size_t limit) const;

 private:
  WriteStreamWriter& byte(uint8_t value);
  // Marks the bytes appended since `start` as one field, or as bytes that may be cut anywhere.
  WriteStreamWriter& close(size_t start, bool whole);

  ByteVector bytes_;
  std::vector<bool> joined_{false};  // by offset: this byte must stay with the one before it
};

}  // namespace rv
