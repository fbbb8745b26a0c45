#include "client/objects/streams/ep_stream.h"

#include "client/objects/cache/object_manager.h"

namespace rv {

sts_status RvEPStream::Open(std::string_view key, RvAT& attribute, RvClass* filter) {
  RV_TRY(CheckClosed());
  RV_TRY(reader_.Open(man(), key, attribute, filter));
  // The server filters by class, so all the objects come as one enumeration.
  const RvEPChanges changes = reader_.PendingChanges(man());
  PushClass(0, changes.added, changes.removed);
  return Restart();
}

sts_status RvEPStream::FillBuffer(OutBuffer<oid_t>& ids, bool& last) {
  RV_TRY(reader_.Read(man(), ids));
  last = reader_.at_end();
  return sts::SUCCESS;
}

sts_status RvEPStream::EndEnumeration() { return sts::SUCCESS; }

}  // namespace rv
