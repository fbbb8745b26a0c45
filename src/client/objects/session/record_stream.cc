// The locks and the reads of RvsStream; its writes are in record_writer.cc.

#include "client/objects/session/record_stream.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "client/objects/session/batches.h"
#include "rpc/calls/oos.h"

namespace rv {
namespace {

// The server tells of a window that does not end with the data by two warnings.
bool is_window_delivered(sts_status status) {
  // OBJTOOBIG and OBJTOOSMALL come with usable data, so callers must test with this and not with
  // succeeded() alone.
  return succeeded(status) || status == sts::rvs::OBJTOOBIG || status == sts::rvs::OBJTOOSMALL;
}

const auto& read_call(MobReadMode mode) {
  if (mode == MobReadMode::kAttributes) return rvs_mob_atts_read_ctx;
  return mode == MobReadMode::kRelationships ? rvs_mob_rels_read_ctx : rvs_mob_read_ctx;
}

bool is_addressable(uint64_t offset, size_t size) {
  return offset + size <= std::numeric_limits<uint32_t>::max();
}

constexpr char kCutShort[] = "GetNextBuffer in non reading mode or end of object";

}  // namespace

// Takes a spare buffer out of the list while it is in use, so a read started from within another
// read gets different ones. The list grows only to the largest number of leases held at once.
RvsStream::RoomLease::RoomLease(RvsStream& owner) : owner_(owner) {
  if (!owner_.spare_rooms_.empty()) {
    room_ = std::move(owner_.spare_rooms_.back());
    owner_.spare_rooms_.pop_back();
  }
  // A reused vector is resized too, so that the room matches usable_size() at the time of the
  // lease.
  room_.resize(owner_.usable_size());
}

RvsStream::RoomLease::~RoomLease() { owner_.spare_rooms_.push_back(std::move(room_)); }

MutableBytes RvsStream::buffer() {
  buffer_.resize(usable_size());
  return buffer_;
}

sts_status RvsStream::SendLocks(Ids oids, std::span<const uint32_t> modes) {
  std::vector<rvs_obj_lock> locks;
  size_t next = 0;
  for (const Ids batch : batches(oids, batch_size() / sizeof(rvs_obj_lock))) {
    locks.clear();
    for (const oid_t oid : batch) {
      // `next` runs on across batches, because `modes` parallels the whole of `oids`; it must hold
      // at least as many entries.
      const bool read = modes[next++] == rvs_obj_lock::kRead;
      locks.push_back({oid, read ? rvs_obj_lock::kRead : rvs_obj_lock::kWrite});
    }
    // The lock wait is given to each batch anew, not shared out over all of them.
    const sts_status status = RawRequest(rvs_mob_locks_ctx, tid(), locks, lock_wait());
    if (failed(status)) return ExplainLockFailure(status, batch);
  }
  return sts::SUCCESS;
}

sts_status RvsStream::SendWriteLocks(Ids oids) {
  return SendLocks(oids, std::vector<uint32_t>(oids.size(), rvs_obj_lock::kWrite));
}

sts_status RvsStream::ExplainLockFailure(sts_status status, Ids oids) {
  if (status == sts::rvs::INVLOCKTYPE) return Fail(sts::INVALLOCK);
  if (status == sts::rvs::INVMOB || status == sts::rvs::OBJNOTFOUND) {
    // Asks for one object at a time, so that the failure can name it. `oid` is a copy on purpose:
    // the call overwrites it with the class id. If every object is found, the original status is
    // mapped below without an id.
    for (oid_t oid : oids) RV_TRY(ServerObjectClasses({&oid, 1}));
  }
  return MapServerObjectStatus(status, 0);
}

sts_status RvsStream::ServerObjectClasses(MutableIds oids) {
  // Read before the requests, which replace the ids in place.
  const oid_t only = oids.size() == 1 ? oids.front() : 0;
  for (const MutableIds batch : batches(oids, batch_size() / sizeof(oid_t))) {
    RV_TRY(MapServerObjectStatus(RawRequest(rvs_mob_get_objs_classes_ctx, tid(), version_time(),
                                            batch, for_update_, lock_wait()),
                                 only));
  }
  return sts::SUCCESS;
}

sts_status RvsStream::ReadImage(oid_t oid, MobReadMode mode, oid_t& class_id, ByteVector& image) {
  if (writer_.open) return Fail(sts::INTERNALERROR, "InitReadObject in writing mode");
  image.clear();
  uint32_t total = 0;
  // The total is known only after the first answer, so one request always goes out. With a usable
  // size of 40000 and an object of 100000 bytes, full windows start at 0, 40000 and 80000, and the
  // last asks for 20000.
  do {
    RV_TRY(ReadImageChunk(oid, mode, class_id, total, image));
  } while (image.size() < total);
  return sts::SUCCESS;
}

sts_status RvsStream::ReadImageChunk(oid_t oid, MobReadMode mode, oid_t& class_id, uint32_t& total,
                                     ByteVector& image) {
  const auto offset = static_cast<uint32_t>(image.size());
  const uint32_t length = std::min(usable_size(), total - offset);  // at first 0: all that fits
  OutBuffer<uint8_t> window(buffer());
  const sts_status status = RawRequest(read_call(mode), tid(), oid, version_time(), &class_id,
                                       window, &total, offset, length, for_update_, lock_wait());
  if (!is_window_delivered(status)) return MapServerObjectStatus(status, oid);
  // An empty window short of the total would keep the loop in ReadImage from ever advancing.
  if (window.empty() && offset < total) return Fail(sts::INTERNALERROR, kCutShort);
  traffic().bytes_received += window.size();
  // The window lies in buffer_, which the next request reuses, so its bytes are copied out now.
  append_bytes(image, window.filled());
  return sts::SUCCESS;
}

sts_status RvsStream::ServerObjectSize(oid_t oid, uint32_t& size) {
  oid_t class_id = 0;
  // With no room and a length of 0 only the size comes back, and the warning that the object is
  // bigger than the window counts as success.
  OutBuffer<uint8_t> no_window;
  const sts_status status = RawRequest(rvs_mob_read_ctx, tid(), oid, version_time(), &class_id,
                                       no_window, &size, 0u, 0u, for_update_, lock_wait());
  return is_window_delivered(status) ? sts::SUCCESS : MapServerObjectStatus(status, oid);
}

sts_status RvsStream::ReadImages(Ids oids, MobReadMode mode, ByteVector& images) {
  return ReadImageChunks(oids, mode, [&](Bytes chunk, bool) {
    append_bytes(images, chunk);
    return sts::SUCCESS;
  });
}

sts_status RvsStream::ReadImageChunks(Ids oids, MobReadMode mode, const ChunkTaker& take) {
  if (writer_.open) return Fail(sts::INTERNALERROR, "InitReadNumObjects in writing mode");
  for (const Ids batch : batches(oids, ids_per_read())) RV_TRY(ReadImageBatch(batch, mode, take));
  return sts::SUCCESS;
}

// Each chunk but the last has the next one asked for before it is taken, into a buffer of its own,
// since whoever takes a chunk may read other objects meanwhile.
sts_status RvsStream::ReadImageBatch(Ids oids, MobReadMode mode, const ChunkTaker& take) {
  uint32_t stream = kNoStream;
  // One room holds the chunk being taken while the other receives the next. They are leased rather
  // than taken from buffer(), which a nested ReadImage would overwrite.
  const RoomLease rooms[2] = {RoomLease(*this), RoomLease(*this)};
  std::optional<OutBuffer<uint8_t>> chunks[2];
  size_t current = 0;
  chunks[current].emplace(rooms[current].room());
  const auto take_chunk = [&](OutBuffer<uint8_t>& chunk, bool last) {
    traffic().bytes_received += chunk.size();
    return take(chunk.filled(), last);
  };

  // The start already answers with the first chunk. If everything fits in it, the status is
  // ENDOFSTREAM at once and the loop is skipped.
  sts_status status = RawRequest(rvs_mob_read_start_ctx, tid(), oids, &stream, version_time(),
                                 *chunks[current], mode, for_update_, lock_wait());
  const bool opened = succeeded(status);
  // For chunks A, B and C: A comes with the start, B is requested before A is taken, C before B is
  // taken. C arrives with ENDOFSTREAM, which ends the loop, and is taken below as the last.
  while (succeeded(status) && !chunks[current]->empty()) {
    const size_t next = 1 - current;
    chunks[next].emplace(rooms[next].room());
    RpcQueuedCall ahead = rvs_mob_read_many_ctx.queue(nullptr, stream, *chunks[next]);
    const bool sent = succeeded(SendRequest(ahead));
    sts_status taken = sts::SUCCESS;
    try {
      taken = take_chunk(*chunks[current], false);
    } catch (...) {
      // The connection would read the answer into a call that is gone.
      if (sent) AwaitRequest(ahead);
      SendUnawaited(rvs_mob_read_end_ctx, stream);
      throw;
    }
    // Awaited even if `take` failed, because the answer is written into `ahead` and a room that
    // both belong to this call. When sending failed, ahead.status holds the reason.
    status = sent ? AwaitRequest(ahead) : ahead.status;
    if (failed(taken)) {
      SendUnawaited(rvs_mob_read_end_ctx, stream);
      return taken;
    }
    current = next;
  }
  // `opened` remembers the start's status, since `status` has moved on by now; a stream that was
  // opened is closed even when a later chunk failed.
  if (opened) SendUnawaited(rvs_mob_read_end_ctx, stream);
  // The loop can end in success only on an empty chunk without ENDOFSTREAM, which means that the
  // answer stopped early.
  if (succeeded(status)) return Fail(sts::INTERNALERROR, kCutShort);
  if (status == sts::rvs::ENDOFSTREAM) return take_chunk(*chunks[current], true);
  // The server does not say which object it missed; read alone, each tells.
  if (status == sts::rvs::OBJNOTFOUND && oids.size() > 1) {
    for (const oid_t oid : oids) {
      // The images are dropped, as `take` may already have had some of them; only the failure
      // matters here. A batch of one does not come back to this branch, so the recursion is one
      // level deep.
      const auto ignore = [](Bytes, bool) { return sts::SUCCESS; };
      RV_TRY(ReadImageBatch({&oid, 1}, mode, ignore));
    }
  }
  return MapServerObjectStatus(status, oids.size() == 1 ? oids.front() : 0);
}

sts_status RvsStream::ReadValueFragments(oid_t value_object, uint64_t offset,
                                         MutableBytes destination) {
  if (!is_addressable(offset, destination.size())) return Fail(sts::OUTOFRANGE);
  // The pieces are parts of `destination` itself, so the data lands in place. An empty destination
  // has no pieces and sends no request.
  for (const MutableBytes room : batches(destination, batch_size())) {
    OutBuffer<uint8_t> fragment(room);
    uint32_t total = 0;
    RV_TRY(MapServerObjectStatus(
        RawRequest(rvs_mob_read_attvalue_ctx, tid(), version_time(), value_object, fragment, &total,
                   static_cast<uint32_t>(offset), lock_wait()),
        value_object));
    // A fragment that is not full means the value ended early; the pieces before it have been
    // filled by then.
    if (!fragment.full()) return Fail(sts::INTERNALERROR, kCutShort);
    traffic().bytes_received += room.size();
    offset += room.size();
  }
  return sts::SUCCESS;
}

sts_status RvsStream::WriteValueFragments(oid_t& value_object, uint64_t offset, Bytes source,
                                          bool discard_rest, AttValueOp op) {
  if (op == AttValueOp::kDelete) {
    source = {};
    discard_rest = false;
  }
  if (!is_addressable(offset, source.size())) return Fail(sts::OUTOFRANGE);
  // Runs once even without bytes, which a deletion and the creation of an empty value depend on.
  do {
    const Bytes fragment = source.first(std::min<size_t>(source.size(), batch_size()));
    const sts_status status =
        RawRequest(rvs_mob_write_attvalue_ctx, tid(), &value_object, fragment,
                   static_cast<uint32_t>(offset), op, discard_rest, lock_wait());
    RV_TRY(MapServerObjectStatus(status, value_object));
    traffic().bytes_sent += fragment.size();
    offset += fragment.size();
    source = source.subspan(fragment.size());
    // Only the first request carries the caller's operation. A creation of two and a half batches
    // sends kCreate, which fills in value_object, then kChange twice on that same object;
    // repeating kCreate would make a new object for each fragment.
    op = AttValueOp::kChange;
  } while (!source.empty());
  return sts::SUCCESS;
}

}  // namespace rv
