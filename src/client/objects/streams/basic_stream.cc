/*
 * Supplies what streams share: their name in messages, the checks of the open flag, and refusals
 * for the Next operations that a derived class does not override. Failures are recorded through
 * the object manager the stream belongs to.
 */
#include "client/objects/streams/basic_stream.h"

#include <fmt/core.h>

#include "client/objects/cache/object_manager.h"

namespace rv {

std::string RvBasicStream::Describe() const {
  if (!subject_.empty()) return fmt::format("<{} Stream of \"{}\">", title_, subject_);
  // Keeps the low 32 bits of the address: 0x7f001a2b3c40 shows as 0x1a2b3c40.
  const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
  return fmt::format("<{} Stream {:#x}>", title_, address);
}

sts_status RvBasicStream::NextObject(oid_t&) { return Refuse("RvNextObject"); }

sts_status RvBasicStream::NextProperty(oid_t&, bool&) { return Refuse("RvNextProperty"); }

sts_status RvBasicStream::NextVersion(std::span<char>, ltime&) { return Refuse("RvNext..."); }

sts_status RvBasicStream::NextIndexEntry(oid_t&, void* const*) {
  return Refuse("RvNextIndexEntry");
}

// Only clears the flag. An override ends its server enumeration first, so that a failure there
// leaves the stream open.
sts_status RvBasicStream::Close() {
  open_ = false;
  return sts::SUCCESS;
}

sts_status RvBasicStream::Refuse(const char* operation) const {
  return man_.Fail(sts::INVALMAPFUNCTION, operation, Describe());
}

sts_status RvBasicStream::CheckClosed() const {
  return open_ ? man_.Fail(sts::STREAMOPENED, Describe()) : sts::SUCCESS;
}

sts_status RvBasicStream::CheckOpen() const {
  return open_ ? sts::SUCCESS : man_.Fail(sts::STREAMNOTOPENED, Describe());
}

sts_status RvBasicStream::EndOfStream() const { return man_.Fail(sts::ENDOFSTREAM, Describe()); }

}  // namespace rv
