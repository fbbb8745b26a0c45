// The instances of a class.
#pragma once

#include <cstdint>

#include "client/objects/streams/check_modifications_stream.h"
#include "rpc/records/mob_image.h"

namespace rv {

class RvClass;

class RvClassStream final : public RvCheckModificationsStream {
 public:
  RvClassStream(RvObjMan& man, uint32_t fetch_size)
      : RvCheckModificationsStream(man, "Class", fetch_size) {}

  // Unless `own_only`, the instances of the subclasses come first, from the last subclass to the
  // first. Close() the stream: its destructor sends nothing to the server.
  sts_status Open(RvClass& cls, bool own_only);

 private:
  sts_status FillBuffer(OutBuffer<oid_t>& ids, bool& last) override;
  sts_status EndEnumeration() override;

  uint32_t server_stream_ = kNoStream;
};

}  // namespace rv
