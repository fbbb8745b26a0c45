/*
 * Serves the calls that read managed objects, their classes and separate value objects. A call for
 * one object selects what to read from, copies a window of the stored bytes and reports their full
 * length, so that a client can ask again with a higher offset. A list of objects goes through a
 * stream instead: the start call checks the objects and fills the first chunk, and later calls
 * resume the stream, which remembers the object, piece and offset where it stopped. The size of an
 * output buffer counts what has been written so far, so it is emptied before the first append.
 */
#include <algorithm>
#include <limits>
#include <vector>

#include "server/services/base/base_services.h"
#include "server/services/base/reading_stream.h"
#include "server/services/oos/handlers.h"
#include "server/store/objects/attributes.h"
#include "server/store/objects/successors.h"
#include "server/store/objects/support.h"

namespace rv {
namespace {

// How many bytes a call wants: `length`, or with 0 as many as fit.
size_t window_limit(const OutBuffer<uint8_t>& window, uint32_t length) {
  return length == 0 ? window.capacity() : std::min<size_t>(window.capacity(), length);
}

// Appends the value from `offset` on until `out` holds `limit` bytes. Returns how many it took.
uint32_t append_value(ValueReader& value, uint64_t offset, OutBuffer<uint8_t>& out, size_t limit) {
  if (offset >= value.length()) return 0;
  // With 100 bytes stored, an offset of 90, a limit of 50 and 45 bytes already in `out`, 10 bytes
  // remain but only 5 fit. `limit` must not be below out.size(), or the subtraction wraps.
  const auto size = static_cast<uint32_t>(std::min(value.length() - offset, limit - out.size()));
  value.copy(static_cast<uint32_t>(offset), out.unfilled().first(size));
  out.resize(out.size() + size);
  return size;
}

struct AttributeWindow {
  uint32_t section_length = 0;
  bool cut_by_buffer = false;  // the caller wanted more of the section than it had room for
};

sts_status read_attribute_window(rur_task& task, oid_t oid, Out<oid_t> class_id,
                                 OutBuffer<uint8_t>& window, uint32_t offset, uint32_t length,
                                 AttributeWindow& result) {
  ValueReader part(task);
  if (const sts_status status = part.open(ObjectSpace::kAttributes, oid, kOosMobClass);
      failed(status)) {
    return status;
  }
  class_id.set(part.word(0));
  window.resize(0);
  // The sum is made in 64 bits, so an offset near the 32-bit limit lands past the end and takes
  // nothing, instead of wrapping to the front of the part.
  append_value(part, uint64_t{kPartSectionOffset} + offset, window, window_limit(window, length));
  result.section_length = part.length() - kPartSectionOffset;
  // A caller that got the length it asked for was not cut off, even if the section goes on. With a
  // section of 1000 bytes, room for 400 and offset 0, a length of 0 or 600 sets the flag and a
  // length of 300 does not.
  result.cut_by_buffer = !window.is_null() && (length == 0 || length > window.capacity()) &&
                         offset + window.size() < result.section_length;
  return sts::OK;
}

// Sends the images of a list of objects as one run of bytes.
class OOS_READ_STREAM : public ReadingStream {
 public:
  static constexpr oid_t kType = kOosReadStreamClass;

  OOS_READ_STREAM(Ids objects, MobReadMode mode, bool for_update)
      : ReadingStream(kType),
        objects_(objects.begin(), objects.end()),
        mode_(mode),
        for_update_(for_update) {}

  // `found`, when given, holds the parts of all the objects, as the check at the start found them.
  sts_status fill(rur_task& task, OutBuffer<uint8_t>& chunk, rur_found_parts* found = nullptr) {
    // Taken before `located` is made, whose constructor looks at update_lock_mode once for the
    // whole call.
    const auto locks = read_for_update(task, for_update_);
    Located located(task, found, objects_.size());
    chunk.resize(0);
    while (index_ < objects_.size()) {
      const size_t head_size = (mode_ == MobReadMode::kRelationships ? 2 : 1) * kWordSize;
      // A head is started only when a byte of the piece behind it would fit too. In the middle of
      // a piece, one free byte is enough to go on.
      const size_t needed = piece_ == Piece::kHead ? head_size + 1 : 1;
      if (chunk.unfilled().size() < needed) return sts::OK;
      located.cover(objects_, index_);
      if (const sts_status status = send_piece(task, objects_[index_], chunk, located);
          failed(status)) {
        return status;
      }
    }
    return sts::rvs::ENDOFSTREAM;
  }

 private:
  enum class Piece { kHead, kAttributePart, kRelationshipSection };

  // A read of a version looks its objects up a batch at a time, each part with one look-up of a
  // row of the object table, and reads them in place from the pages that the batch pins. The pins
  // last for one call.
  class Located {
   public:
    Located(rur_task& task, rur_found_parts* found, size_t objects)
        : task_(task),
          active_(task.version() != 0 && !task.update_lock_mode),
          parts_(found && found->attributes.size() == objects ? *found : own_),
          attributes(parts_.attributes),
          relationships(parts_.relationships) {
      // The caller's parts cover the whole list, so cover() has nothing to look up. A `found` of
      // another size is ignored, and own_ is filled in batches.
      if (&parts_ != &own_) end_ = objects;
    }

    // Makes the batch hold objects[index].
    void cover(const std::vector<oid_t>& objects, size_t index) {
      if (!active_ || index < end_) return;
      // With 1000 objects and a start at 300, the first batch covers 300 to 811 and the second 812
      // to 999.
      end_ = std::min(objects.size(), index + kBatch);
      const auto batch = std::span(objects).subspan(index, end_ - index);
      attributes.assign(ObjectSpace::kAttributes, task_.env.om, task_.version(), batch);
      relationships.assign(ObjectSpace::kRelationships, task_.env.om, task_.version(), batch);
    }
    bool active() const { return active_; }

   private:
    // What a chunk holds of small objects; more would be looked up for nothing.
    static constexpr size_t kBatch = 512;

    rur_task& task_;
    const bool active_;
    rur_found_parts own_;
    rur_found_parts& parts_;
    size_t end_ = 0;

   public:
    // These bind to members of parts_, so they have to be declared after it: members are
    // initialized in order of declaration.
    rur_located_objects& attributes;
    rur_located_objects& relationships;
  };

  sts_status send_piece(rur_task& task, oid_t oid, OutBuffer<uint8_t>& chunk, Located& located) {
    if (piece_ == Piece::kHead) return send_head(task, oid, chunk);
    const size_t before = chunk.size();
    uint32_t length = 0;
    const sts_status status =
        piece_ == Piece::kAttributePart
            ? send_attribute_part(task, oid, chunk, length, located)
            : mob_read_rel_succs(task, oid, offset_, chunk, chunk.capacity(), length, nullptr,
                                 located.active() ? &located.relationships : nullptr);
    if (failed(status)) return status;

    offset_ += static_cast<uint32_t>(chunk.size() - before);
    // A piece of 1000 bytes that meets 300 free bytes stops here with offset_ at 300, and the next
    // chunk goes on from there. An empty piece has length 0 and is done at once.
    if (offset_ < length) return sts::OK;
    offset_ = 0;
    if (piece_ == Piece::kAttributePart && mode_ == MobReadMode::kWhole) {
      piece_ = Piece::kRelationshipSection;
    } else {
      piece_ = Piece::kHead;
      ++index_;
    }
    return sts::OK;
  }

  // Where attributes are sent, the head is just the id, because the attribute part follows from
  // its first byte and starts with the class. In relationship mode the class is looked up and
  // added as a second word, which fill has counted in head_size.
  sts_status send_head(rur_task& task, oid_t oid, OutBuffer<uint8_t>& chunk) {
    put_word(chunk, oid);
    if (mode_ != MobReadMode::kRelationships) {
      piece_ = Piece::kAttributePart;
      return sts::OK;
    }
    piece_ = Piece::kRelationshipSection;
    oid_t class_id = 0;
    const sts_status status =
        oos_check_instance(task, ObjectSpace::kRelationships, oid, &class_id, kOosRelPartClass);
    put_word(chunk, class_id);
    return status;
  }

  // Sends the part with its own head, so `length` and offset_ count from the first byte of the
  // part, not from its section.
  sts_status send_attribute_part(rur_task& task, oid_t oid, OutBuffer<uint8_t>& chunk,
                                 uint32_t& length, Located& located) const {
    ValueReader part(task);
    const sot_version* found = located.active() ? located.attributes.find(oid) : nullptr;
    const sts_status status = found
                                  ? part.open_located(oid, kOosMobClass, located.attributes, *found)
                                  : part.open(ObjectSpace::kAttributes, oid, kOosMobClass);
    length = part.length();
    append_value(part, offset_, chunk, chunk.capacity());
    return status;
  }

  static void put_word(OutBuffer<uint8_t>& chunk, uint32_t word) {
    store(chunk.unfilled(), 0, word);
    chunk.resize(chunk.size() + kWordSize);
  }

  // A copy, since the stream lives on after the call whose argument named the objects.
  const std::vector<oid_t> objects_;
  const MobReadMode mode_;
  const bool for_update_;
  // Together with piece_ and offset_ this is the place where the next chunk starts. offset_ is 0
  // whenever piece_ is kHead.
  size_t index_ = 0;
  Piece piece_ = Piece::kHead;
  uint32_t offset_ = 0;  // in the piece
};

}  // namespace

// Replaces each id in place by the class of its object. After a failure the ids before the failing
// one are already classes, and those after it are untouched.
sts_status rvs_mob_get_objs_classes(RPC_CALL_CONTEXT& call, tid_t tid, ltime time, MutableIds ids,
                                    bool for_update, int32_t wait) {
  if (ids.data() == nullptr) return sts::rvs::NULLPTR;
  if (ids.empty()) return sts::OK;
  base_select(call, tid, time, wait);
  const auto locks = read_for_update(call.task(), for_update);
  for (oid_t& id : ids) {
    if (const sts_status status = oos_check_instance(call.task(), id, &id); failed(status)) {
      return status;
    }
  }
  return sts::OK;
}

sts_status rvs_mob_read(RPC_CALL_CONTEXT& call, tid_t tid, oid_t oid, ltime time,
                        Out<oid_t> class_id, OutBuffer<uint8_t>& window, Out<uint32_t> total,
                        uint32_t offset, uint32_t length, bool for_update, int32_t wait) {
  if (oid == 0) return sts::rvs::NULLOBJID;
  base_select(call, tid, time, wait);
  rur_task& task = call.task();
  const auto locks = read_for_update(task, for_update);
  AttributeWindow attributes;
  sts_status status =
      read_attribute_window(task, oid, class_id, window, offset, length, attributes);
  // Without a window or a place for the total, the caller wanted just the class, and the
  // relationships need not be read.
  if (failed(status) || (window.is_null() && !total)) return status;

  uint32_t relationships_length = 0;
  // `offset` runs over both sections as if they were joined. Behind an attribute section of 100
  // bytes, an offset of 130 starts at 30 in the relationships, and an offset of 40 starts them at
  // 0.
  status = mob_read_rel_succs(task, oid, offset - std::min(offset, attributes.section_length),
                              window, window_limit(window, length), relationships_length);
  if (failed(status)) return status;
  if (relationships_length > std::numeric_limits<uint32_t>::max() - attributes.section_length) {
    return sts::rvs::FRAGOUTOFRANGE;
  }
  total.set(attributes.section_length + relationships_length);
  return attributes.cut_by_buffer ? sts::rvs::OBJTOOBIG : sts::OK;
}

sts_status rvs_mob_atts_read(RPC_CALL_CONTEXT& call, tid_t tid, oid_t oid, ltime time,
                             Out<oid_t> class_id, OutBuffer<uint8_t>& window, Out<uint32_t> total,
                             uint32_t offset, uint32_t length, bool for_update, int32_t wait) {
  if (window.is_null()) return sts::rvs::NULLPTR;
  if (oid == 0) return sts::rvs::NULLOBJID;
  base_select(call, tid, time, wait);
  const auto locks = read_for_update(call.task(), for_update);
  AttributeWindow attributes;
  const sts_status status =
      read_attribute_window(call.task(), oid, class_id, window, offset, length, attributes);
  if (failed(status)) return status;

  total.set(attributes.section_length);
  // An offset equal to the length passes and gives an empty window.
  if (offset > attributes.section_length) return sts::rvs::FRAGOUTOFRANGE;
  if (attributes.cut_by_buffer) return sts::rvs::OBJTOOBIG;
  const uint64_t part_length = uint64_t{kPartSectionOffset} + attributes.section_length;
  // Both sides are 64-bit, so a large `length` cannot wrap the sum to a small one. A length of 0
  // passes.
  return uint64_t{offset} + length > part_length ? sts::rvs::OBJTOOSMALL : sts::OK;
}

sts_status rvs_mob_rels_read(RPC_CALL_CONTEXT& call, tid_t tid, oid_t oid, ltime time,
                             Out<oid_t> class_id, OutBuffer<uint8_t>& window, Out<uint32_t> total,
                             uint32_t offset, uint32_t length, bool for_update, int32_t wait) {
  if (window.is_null()) return sts::rvs::NULLPTR;
  if (oid == 0) return sts::rvs::NULLOBJID;
  base_select(call, tid, time, wait);
  rur_task& task = call.task();
  window.resize(0);
  uint32_t section_length = 0;
  sts_status status = sts::OK;
  {
    const auto locks = read_for_update(task, for_update);
    status = mob_read_rel_succs(task, oid, offset, window, window_limit(window, length),
                                section_length, class_id.get());
  }
  total.set(section_length);
  if (status != sts::rvs::OBJNOTFOUND) return status;

  // The id may name an object that has no relationship part, such as a value object.
  status = ValueReader(task).open(ObjectSpace::kAttributes, oid);
  // An object found here exists but is of the wrong kind. Otherwise the failure of this look-up is
  // returned.
  return succeeded(status) ? sts::rvs::INVMOB : status;
}

sts_status rvs_mob_read_start(RPC_CALL_CONTEXT& call, tid_t tid, Ids objects,
                              Out<uint32_t> stream_id, ltime time, OutBuffer<uint8_t>& chunk,
                              MobReadMode mode, bool for_update, int32_t wait) {
  if (objects.data() == nullptr || chunk.is_null() || !stream_id) return sts::rvs::NULLPTR;
  *stream_id = kNoStream;
  if (objects.empty()) return sts::rvs::INVNUMIDS;
  // Has to come before the cast below and before the stream takes the mode, as both get one of
  // three values.
  if (mode != MobReadMode::kWhole && mode != MobReadMode::kAttributes) {
    mode = MobReadMode::kRelationships;
  }
  base_select(call, tid, time, wait);
  // This also starts the reading of the objects' pages, and in a version finds the objects' parts
  // for the first chunk.
  rur_found_parts found;
  sts_status status = rur_objs_check(call.task(), objects, static_cast<ObjectParts>(mode), &found);
  if (failed(status)) return status;

  auto stream = std::make_unique<OOS_READ_STREAM>(objects, mode, for_update);
  // `found` lives in this call only, so it serves the first chunk and is not kept in the stream.
  // It is passed in whole mode alone, since Located uses both kinds of parts but compares the size
  // of the attributes only.
  status = stream->fill(call.task(), chunk, mode == MobReadMode::kWhole ? &found : nullptr);
  // If the first chunk fails, the stream is destroyed on return and the id stays kNoStream.
  return succeeded(status) ? ReadingStream::add(call, std::move(stream), wait, *stream_id) : status;
}

sts_status rvs_mob_read_many(RPC_CALL_CONTEXT& call, uint32_t stream_id,
                             OutBuffer<uint8_t>& chunk) {
  if (chunk.is_null()) return sts::rvs::NULLPTR;
  OOS_READ_STREAM* stream = nullptr;
  const sts_status status = ReadingStream::resume(call, stream_id, stream);
  return succeeded(status) ? stream->fill(call.task(), chunk) : status;
}

sts_status rvs_mob_read_attvalue(RPC_CALL_CONTEXT& call, tid_t tid, ltime time, oid_t value_object,
                                 OutBuffer<uint8_t>& fragment, Out<uint32_t> total, uint32_t offset,
                                 int32_t wait) {
  base_select(call, tid, time, wait);
  if (value_object == 0) return sts::rvs::NULLOBJID;
  ValueReader value(call.task());
  if (const sts_status status = value.open(ObjectSpace::kAttributes, value_object);
      failed(status)) {
    return status;
  }
  total.set(value.length());
  // An empty value can be read at offset 0. Any other offset has to lie inside the value: of 10
  // bytes, 9 passes and 10 does not.
  if (offset != 0 && offset >= value.length()) return sts::rvs::FRAGOUTOFRANGE;
  fragment.resize(0);
  append_value(value, offset, fragment, fragment.capacity());
  return sts::OK;
}

}  // namespace rv
