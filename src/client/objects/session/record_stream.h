#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "client/objects/session/rvs.h"
#include "rpc/connection.h"
#include "rpc/records/mob_image.h"
#include "rpc/records/write_stream.h"

namespace rv {

// The layer of a context that moves object data: it fetches images (rpc/records/mob_image.h), sends
// write streams (rpc/records/write_stream.h), and cuts whatever exceeds a message into pieces.
class RvsStream : public Rvs {
 public:
  // -- Locking policy

  // Whether objects are read with write locks (ACCESS_FOR_UPDATE).
  bool for_update() const { return for_update_; }
  void set_for_update(bool for_update) { for_update_ = for_update; }
  // Schema objects are read without them: hold the result while doing so.
  ScopedValue<bool> WithoutUpdateLocks() { return {for_update_, false}; }

  // Locks the objects for the transaction; mode 1 is a read lock, any other a write lock. A failure
  // keeps the locks of earlier batches. OBJECTNOTFOUND names the first object that does not exist.
  sts_status SendLocks(Ids oids, std::span<const uint32_t> modes);
  sts_status SendWriteLocks(Ids oids);

  // -- Reading. Whoever decodes an image may fetch others meanwhile.

  // The sections of one object.
  sts_status ReadImage(oid_t oid, MobReadMode mode, oid_t& class_id, ByteVector& image);
  // Appends, for each object in turn, its id, its class id and its sections.
  sts_status ReadImages(Ids oids, MobReadMode mode, ByteVector& images);
  // The same in the chunks of the answer, each passed to `take` as it comes (with whether it is
  // the last), while the server makes the next: an image may go on in the next chunk. A failure
  // of `take` ends the read with it.
  using ChunkTaker = std::function<sts_status(Bytes chunk, bool last)>;
  sts_status ReadImageChunks(Ids oids, MobReadMode mode, const ChunkTaker& take);
  sts_status ServerObjectSize(oid_t oid, uint32_t& size);
  // Replaces each id by that of its object's class. After a failure the array is meaningless;
  // OBJECTNOTFOUND names the object when there was only one.
  sts_status ServerObjectClasses(MutableIds oids);

  // -- Write streams
  //
  // PutStart, any number of puts, then PutEnd or PutAbort. Once a chunk has failed the stream is
  // closed, failure() tells where, and every put and PutEnd returns that same status; so it is
  // enough to test the last put of a record.

  sts_status PutStart(RecordKind kind);
  sts_status PutU8(uint8_t value);
  sts_status PutOp(WriteOp op) { return PutU8(static_cast<uint8_t>(op)); }
  // A word that never straddles two chunks.
  sts_status PutU32Whole(uint32_t value);
  // A count and the ids, all whole.
  sts_status PutIdList(Ids ids);
  // Bytes that may be cut anywhere.
  sts_status PutBytes(Bytes bytes);
  // The item of an entry-point key, within one chunk.
  sts_status PutShortString(std::string_view key);
  // A request that goes out right behind a stream's last chunk, in the same round trip. The server
  // refuses a commit while a write stream of the transaction is unfinished, so the request counts
  // only when it was sent and the stream succeeded; its status is then the server's, unrecorded.
  struct FollowingRequest {
    std::function<RpcQueuedCall()> make;  // called as it goes out, so it takes what is current
    RpcQueuedCall call;
    bool sent = false;
  };

  // Sends the last chunk, and `then` with it when given. A stream without bytes costs no request,
  // and then sends nothing.
  sts_status PutEnd(FollowingRequest* then = nullptr);
  // Drops what has not been sent and closes the stream, if one is open.
  void PutAbort();

  // The bytes put since PutStart, and how many of them lie in chunks that the server accepted.
  uint64_t bytes_put() const { return writer_.accepted + writer_.unanswered + writer_.used; }
  uint64_t bytes_accepted() const { return writer_.accepted; }

  // A whole stream: calls `put_record` for each id, which puts nothing or records that open with
  // that id. `taken` is the number of leading ids whose records the server has applied.
  sts_status WriteRecords(RecordKind kind, Ids ids,
                          const std::function<sts_status(oid_t)>& put_record, size_t& taken,
                          FollowingRequest* then = nullptr);

  // Puts the length and the bytes of the section that `encode` appends to an empty vector.
  template <class Encode>
  sts_status PutSection(Encode&& encode) {
    section_.clear();
    encode(section_);
    PutU32Whole(static_cast<uint32_t>(section_.size()));
    return PutBytes(section_);
  }

  // -- Large values, addressed by byte offset in their stored form

  // Fills `destination`; a value that ends earlier is an INTERNALERROR.
  sts_status ReadValueFragments(oid_t value_object, uint64_t offset, MutableBytes destination);
  // kCreate makes a value object and gives its id; kDelete sends no bytes. With `discard_rest` the
  // value ends after the bytes written. Sends a request even for no bytes.
  sts_status WriteValueFragments(oid_t& value_object, uint64_t offset, Bytes source,
                                 bool discard_rest, AttValueOp op);

  // The data bytes of a request that also has a key descriptor or a value's address to carry.
  uint32_t batch_size() const { return usable_size() - kRpcMessageOverhead; }

 protected:
  RvsStream() = default;
  ~RvsStream();

  bool is_writing() const { return writer_.open; }
  // The ids of one multi-object read take half a message.
  size_t ids_per_read() const { return usable_size() / 2 / sizeof(oid_t); }

 private:
  struct Writer {
    bool open = false;
    RecordKind kind = RecordKind::kUpdate;
    uint32_t stream = kNoStream;  // the server's, made with the first chunk
    size_t used = 0;              // of the buffer
    size_t unanswered = 0;        // the bytes of a chunk sent ahead, whose answer is not taken
    uint64_t accepted = 0;
    sts_status status = sts::SUCCESS;
  };

  MutableBytes buffer();
  // A buffer of the usable size for one chunk of a read, kept for the next read when it is done.
  class RoomLease {
   public:
    explicit RoomLease(RvsStream& owner);
    ~RoomLease();
    RoomLease(const RoomLease&) = delete;
    RoomLease& operator=(const RoomLease&) = delete;
    MutableBytes room() const { return const_cast<ByteVector&>(room_); }

   private:
    RvsStream& owner_;
    ByteVector room_;
  };
  sts_status ReadImageChunk(oid_t oid, MobReadMode mode, oid_t& class_id, uint32_t& total,
                            ByteVector& image);
  sts_status ReadImageBatch(Ids oids, MobReadMode mode, const ChunkTaker& take);
  sts_status ExplainLockFailure(sts_status status, Ids oids);

  sts_status MakeRoom(size_t size);
  sts_status SendChunk(bool last);
  sts_status SendLastChunkWith(FollowingRequest& then);
  sts_status OpenStream();
  sts_status TakeChunkAnswer(sts_status status);
  // Takes the answer of the chunk sent ahead, if there is one.
  sts_status TakeAheadAnswer();
  // Closes the stream after a failed request, and gives the failure.
  sts_status FailStream(sts_status status);
  RvFailureDetail CloseStream();

  bool for_update_ = false;
  ByteVector buffer_;
  std::vector<ByteVector> spare_rooms_;  // for the chunks of reads (RoomLease)
  ByteVector section_;
  Writer writer_;
  // The chunk sent ahead (Writer::unanswered), whose status its answer fills in.
  RpcQueuedCall chunk_ahead_;
  // The id that the server gave the last write stream. It gives the lowest free one, so the next
  // is nearly always the same, and the chunk can go out before the start has answered.
  uint32_t expected_stream_ = kNoStream;
};

}  // namespace rv
