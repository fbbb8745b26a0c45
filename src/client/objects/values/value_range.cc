// Ranges of lists and texts, and the moves of a value between the client and a value object.
#include <algorithm>

#include "client/objects/session/record_stream.h"
#include "client/objects/values/value.h"
#include "rpc/records/write_stream.h"

namespace rv {
namespace {

// A range write that ends at or beyond this many bytes moves a held value to the server.
constexpr uint64_t kServerHeldThreshold = 256;

// Offsets into a value object have 32 bits.
constexpr uint64_t kMaxValueObjectSize = UINT32_MAX;

}  // namespace

sts_status RvValue::ReadElements(RvsStream& server, const RvTypeInfo& info, uint32_t first,
                                 uint32_t count, void* buffer) const {
  const RvElementType& element = *type().element;
  const uint64_t offset = uint64_t{first} * element.stored_size;
  const uint64_t size = uint64_t{count} * element.stored_size;
  if (!is_server_held()) {
    element.ToApplication(GetData().subspan(offset, size), info, buffer);
    return sts::SUCCESS;
  }
  if (!element.to_application) {
    return server.ReadValueFragments(value_object_, offset, {static_cast<uint8_t*>(buffer), size});
  }
  ByteVector stored(size);
  RV_TRY(server.ReadValueFragments(value_object_, offset, stored));
  element.ToApplication(stored, info, buffer);
  return sts::SUCCESS;
}

sts_status RvValue::GetElements(RvsStream& server, const RvTypeInfo& info, void* buffer,
                                uint32_t& count, uint32_t first) const {
  if (first == RV_CURRENT_OFFSET && count_ > 0) first = cursor_;
  if (first != 0 && first >= count_) return server.Fail(sts::INVALLISTOFFSET);

  const uint32_t room = count;
  const uint32_t copied = std::min(room, count_ - first);
  if (copied > 0) RV_TRY(ReadElements(server, info, first, copied, buffer));
  if (code() == TypeCode::kText && room - copied >= info.terminator_size()) {
    std::fill_n(static_cast<uint8_t*>(buffer) + copied, info.terminator_size(), 0);
  }
  count = copied;
  cursor_ = first + copied;
  return sts::SUCCESS;
}

sts_status RvValue::SetElements(RvsStream& server, const RvListRange& range) {
  uint32_t first = range.first;
  if (first == RV_END_OFFSET) first = count_;
  if (first == RV_CURRENT_OFFSET) first = cursor_;
  if (first > count_) return server.Fail(sts::INVALLISTOFFSET);

  const RvElementType& element = *type().element;
  const uint64_t limit =
      std::min<uint64_t>(kMaxElements, kMaxValueObjectSize / element.stored_size);
  if (uint64_t{first} + range.count > limit) return server.Fail(sts::INVALLISTSIZE, limit);
  const uint32_t end = first + range.count;

  const size_t size = size_t{range.count} * element.stored_size;
  Bytes stored(static_cast<const uint8_t*>(range.elements), size);
  ByteVector converted;
  if (element.to_stored) {
    converted.resize(size);
    const sts_status status = element.ToStored(range.elements, converted);
    if (failed(status)) return server.Fail(status);
    stored = converted;
  }

  const uint32_t new_count = range.discard_after ? end : std::max(end, count_);
  if (range.count > 0 || range.discard_after) {
    RV_TRY(is_server_held() ? WriteServerHeld(server, first, stored, new_count)
                            : WriteHeld(server, first, stored, new_count));
  }
  count_ = new_count;
  cursor_ = end;
  return sts::SUCCESS;
}

sts_status RvValue::WriteHeld(RvsStream& server, uint32_t first, Bytes stored, uint32_t new_count) {
  const RvElementType& element = *type().element;
  const size_t offset = size_t{first} * element.stored_size;
  const size_t new_size = size_t{new_count} * element.stored_size;
  const auto apply_to = [&](std::string& bytes) {
    bytes.resize(new_size);
    store_bytes(mutable_element_bytes(bytes), offset, stored);
  };

  const uint64_t end = first + stored.size() / element.stored_size;
  if (end * element.held_size < kServerHeldThreshold) {
    apply_to(bytes_);
    form_ = Form::kHeld;
    return sts::SUCCESS;
  }

  // The elements before and after the range go with it.
  std::string merged;
  if (stored.size() < new_size) {
    merged = bytes_;
    apply_to(merged);
    stored = text_bytes(merged);
  }
  oid_t created = 0;
  RV_TRY(server.WriteValueFragments(created, 0, stored, true, AttValueOp::kCreate));
  value_object_ = created;
  form_ = Form::kServerHeld;
  std::string().swap(bytes_);
  return sts::SUCCESS;
}

sts_status RvValue::WriteServerHeld(RvsStream& server, uint32_t first, Bytes stored,
                                    uint32_t new_count) {
  // A record marks a server-held value by its negated length, which cannot be 0; and minus 1 is
  // the mark of the NULL text.
  const uint32_t shortest = code() == TypeCode::kText ? 2 : 1;
  if (new_count >= shortest) {
    const bool truncates = new_count < count_;
    if (stored.empty() && !truncates) return sts::SUCCESS;
    return server.WriteValueFragments(value_object_, uint64_t{first} * type().element->stored_size,
                                      stored, truncates, AttValueOp::kChange);
  }

  RvValue held(code(), new_count, stored);
  if (first > 0) {
    held.bytes_.resize(new_count);
    RV_TRY(server.ReadValueFragments(value_object_, 0, mutable_element_bytes(held.bytes_)));
  }
  RV_TRY(Discard(server));
  *this = std::move(held);
  return sts::SUCCESS;
}

sts_status RvValue::Discard(RvsStream& server) {
  if (is_server_held()) {
    RV_TRY(server.WriteValueFragments(value_object_, 0, {}, false, AttValueOp::kDelete));
  }
  *this = RvValue();
  return sts::SUCCESS;
}

}  // namespace rv
