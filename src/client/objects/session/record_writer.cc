// The write streams of RvsStream.

#include <algorithm>
#include <array>
#include <vector>

#include "client/objects/session/record_stream.h"
#include "rpc/calls/oos.h"

namespace rv {
namespace {

constexpr size_t kFailureTextSize = 264;

const auto& chunk_call(RecordKind kind) {
  switch (kind) {
    case RecordKind::kCreate:
      return rvs_mob_create_many_ctx;
    case RecordKind::kClass:
      return rvs_mob_class_write_many_ctx;
    case RecordKind::kEntryPoint:
      return rvs_ep_write_many_ctx;
    case RecordKind::kUpdate:
      break;
  }
  return rvs_mob_update_many_ctx;
}

}  // namespace

// A chunk still on its way is awaited: the connection, which goes after this, would otherwise read
// its answer into a call that is gone.
RvsStream::~RvsStream() {
  if (writer_.unanswered != 0) AwaitRequest(chunk_ahead_);
}

sts_status RvsStream::PutStart(RecordKind kind) {
  if (writer_.open) return Fail(sts::INTERNALERROR, "PutStart in writing mode");
  buffer();
  writer_ = {.open = true, .kind = kind};
  failure().record = 0;
  return sts::SUCCESS;
}

// The buffer is sent only when more is to be put, so the last chunk is never empty. Such a chunk
// goes ahead: the next is put while the server applies it, and its answer is taken before the next
// goes out, so that chunks still go one at a time and none follows one that failed.
sts_status RvsStream::MakeRoom(size_t size) {
  RV_TRY(writer_.status);
  if (!writer_.open) return Fail(sts::INTERNALERROR, "FlushBuffer in non writing mode");
  return buffer_.size() - writer_.used < size ? SendChunk(/*last=*/false) : sts::SUCCESS;
}

sts_status RvsStream::PutBytes(Bytes bytes) {
  while (!bytes.empty()) {
    RV_TRY(MakeRoom(1));
    const Bytes piece = bytes.first(std::min(bytes.size(), buffer_.size() - writer_.used));
    store_bytes(buffer_, writer_.used, piece);
    writer_.used += piece.size();
    bytes = bytes.subspan(piece.size());
  }
  return writer_.status;
}

sts_status RvsStream::PutU8(uint8_t value) { return PutBytes(bytes_of(value)); }

sts_status RvsStream::PutU32Whole(uint32_t value) {
  RV_TRY(MakeRoom(sizeof value));
  return PutBytes(bytes_of(value));
}

sts_status RvsStream::PutIdList(Ids ids) {
  RV_TRY(PutU32Whole(static_cast<uint32_t>(ids.size())));
  for (const oid_t id : ids) RV_TRY(PutU32Whole(id));
  return sts::SUCCESS;
}

sts_status RvsStream::PutShortString(std::string_view key) {
  RV_TRY(MakeRoom(kKeyItemHeadSize + key.size()));
  PutU8(kKeyMarker);
  PutBytes(bytes_of(static_cast<uint16_t>(key.size())));
  return PutBytes(text_bytes(key));
}

sts_status RvsStream::PutEnd(FollowingRequest* then) {
  RV_TRY(writer_.status);
  if (!writer_.open) return Fail(sts::INTERNALERROR, "PutEnd in non writing mode");
  RV_TRY(TakeAheadAnswer());
  writer_.open = false;
  if (writer_.used == 0) return sts::SUCCESS;
  return then ? SendLastChunkWith(*then) : SendChunk(/*last=*/true);
}

void RvsStream::PutAbort() {
  if (writer_.open && succeeded(TakeAheadAnswer())) CloseStream();
}

sts_status RvsStream::SendChunk(bool last) {
  RV_TRY(TakeAheadAnswer());
  if (writer_.stream == kNoStream) RV_TRY(OpenStream());
  traffic().bytes_sent += writer_.used;
  const Bytes chunk = Bytes(buffer_).first(writer_.used);
  if (last)
    return TakeChunkAnswer(RawRequest(chunk_call(writer_.kind), writer_.stream, chunk, last));
  chunk_ahead_ = chunk_call(writer_.kind).queue(nullptr, writer_.stream, chunk, last);
  const sts_status sent = SendRequest(chunk_ahead_);
  if (failed(sent)) return FailStream(sent);
  writer_.unanswered = std::exchange(writer_.used, 0);
  return sts::SUCCESS;
}

sts_status RvsStream::TakeAheadAnswer() {
  if (writer_.unanswered == 0) return sts::SUCCESS;
  const sts_status status = AwaitRequest(chunk_ahead_);
  if (failed(status)) {
    writer_.unanswered = 0;
    return FailStream(status);
  }
  writer_.accepted += std::exchange(writer_.unanswered, 0);
  return sts::SUCCESS;
}

sts_status RvsStream::OpenStream() {
  uint32_t stream = kNoStream;
  const sts_status status = RawRequest(rvs_mob_write_many_start_ctx, tid(), &stream, lock_wait());
  if (failed(status)) return FailStream(status);
  writer_.stream = expected_stream_ = stream;
  return sts::SUCCESS;
}

sts_status RvsStream::FailStream(sts_status status) {
  failure() = CloseStream();
  return writer_.status = MapServerStatus(status);
}

sts_status RvsStream::TakeChunkAnswer(sts_status status) {
  if (failed(status)) return FailStream(status);
  writer_.accepted += std::exchange(writer_.used, 0);
  return sts::SUCCESS;
}

// The start, when the stream has none yet, the chunk and the request go out together. Should the
// start give another id than expected, the chunk has found no stream of this transaction and the
// request has been refused, and both go again.
sts_status RvsStream::SendLastChunkWith(FollowingRequest& then) {
  if (writer_.stream == kNoStream && expected_stream_ == kNoStream) RV_TRY(OpenStream());
  const bool opening = writer_.stream == kNoStream;
  const uint32_t target = opening ? expected_stream_ : writer_.stream;
  uint32_t opened = kNoStream;
  std::array<RpcQueuedCall, 3> calls;
  size_t count = 0;
  if (opening) {
    calls[count++] = rvs_mob_write_many_start_ctx.queue(nullptr, tid(), &opened, lock_wait());
  }
  const size_t chunk = count;
  calls[count++] = chunk_call(writer_.kind)
                       .queue(nullptr, target, Bytes(buffer_).first(writer_.used), /*last=*/true);
  calls[count++] = then.make();
  RawRequests(std::span(calls).first(count));
  then.call.status = calls[count - 1].status;

  if (opening) {
    const sts_status started = NoteEndOfTransaction(calls[0].status);
    if (failed(started)) return FailStream(started);
    writer_.stream = expected_stream_ = opened;
    if (opened != target) return SendLastChunkWith(then);
  }
  then.sent = true;
  traffic().bytes_sent += writer_.used;
  return TakeChunkAnswer(NoteEndOfTransaction(calls[chunk].status));
}

RvFailureDetail RvsStream::CloseStream() {
  writer_.open = false;
  RvFailureDetail detail;
  if (writer_.stream == kNoStream) return detail;

  std::array<uint8_t, kFailureTextSize> room;
  OutBuffer<uint8_t> text(room);
  const sts_status status =
      RawRequest(rvs_mob_write_many_end_ctx, std::exchange(writer_.stream, kNoStream),
                 &detail.invalid_object, &detail.record, text, &detail.position);
  if (failed(status)) return {};
  detail.text = as_text(text.filled());
  return detail;
}

sts_status RvsStream::WriteRecords(RecordKind kind, Ids ids,
                                   const std::function<sts_status(oid_t)>& put_record,
                                   size_t& taken, FollowingRequest* then) {
  taken = 0;
  RV_TRY(PutStart(kind));
  std::vector<uint64_t> record_ends;
  record_ends.reserve(ids.size());
  sts_status status = sts::SUCCESS;
  for (const oid_t id : ids) {
    if (status = put_record(id); failed(status)) break;
    record_ends.push_back(bytes_put());
  }
  if (succeeded(status)) status = PutEnd(then);
  if (succeeded(status)) {
    taken = ids.size();
    return status;
  }

  // The server has the records of the chunks that it accepted, and those before the one at which it
  // says that it stopped.
  PutAbort();
  taken = std::ranges::upper_bound(record_ends, bytes_accepted()) - record_ends.begin();
  if (const auto stop = std::ranges::find(ids, failure().record); stop != ids.end()) {
    taken = std::max<size_t>(taken, stop - ids.begin());
  }
  return status;
}

}  // namespace rv
