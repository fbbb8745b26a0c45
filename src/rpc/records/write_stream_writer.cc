/*
 * Builds the stream in bytes_ and, in step with it, joined_, which has one entry per offset
 * including the end. Each appending method adds its bytes and then calls close(), and chunks()
 * later cuts only where joined_ allows.
 */
#include "rpc/records/write_stream_writer.h"

#include <algorithm>

namespace rv {

WriteStreamWriter& WriteStreamWriter::id(oid_t id) {
  const size_t start = bytes_.size();
  append_words(bytes_, {id});
  return close(start, true);
}

WriteStreamWriter& WriteStreamWriter::byte(uint8_t value) {
  bytes_.push_back(value);
  return close(bytes_.size() - 1, true);
}

WriteStreamWriter& WriteStreamWriter::part(Bytes section) {
  id(static_cast<uint32_t>(section.size()));
  const size_t start = bytes_.size();
  append_bytes(bytes_, section);
  return close(start, false);
}

WriteStreamWriter& WriteStreamWriter::list(Ids ids) {
  id(static_cast<uint32_t>(ids.size()));
  const size_t start = bytes_.size();
  append_bytes(bytes_, element_bytes(ids));
  return close(start, false);
}

WriteStreamWriter& WriteStreamWriter::key(Bytes key) {
  const size_t start = bytes_.size();
  bytes_.resize(start + kKeyItemHeadSize);
  bytes_[start] = kKeyMarker;
  store(MutableBytes(bytes_), start + 1, static_cast<uint16_t>(key.size()));
  append_bytes(bytes_, key);
  return close(start, true);
}

// Keeps joined_ one entry longer than bytes_. A first id makes it false, true, true, true, false:
// cuts are possible at 0 and 4 only.
WriteStreamWriter& WriteStreamWriter::close(size_t start, bool whole) {
  if (start == bytes_.size()) return *this;
  joined_.resize(bytes_.size(), whole);
  joined_.push_back(false);
  return *this;
}

std::vector<Bytes> WriteStreamWriter::chunks(size_t limit) const {
  std::vector<Bytes> result;
  for (size_t start = 0; start < bytes_.size();) {
    // Backs up to the nearest permitted cut: two ids with a limit of 6 give chunks of 4 and 4. The
    // results are views into bytes_.
    size_t end = std::min(start + limit, bytes_.size());
    while (!can_cut_at(end)) --end;
    result.push_back(bytes().subspan(start, end - start));
    start = end;
  }
  return result;
}

}  // namespace rv
