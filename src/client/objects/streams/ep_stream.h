// The objects under one key of an entry-point dictionary.
#pragma once

#include <cstdint>
#include <string_view>

#include "client/objects/indexes/entry_point_reader.h"
#include "client/objects/streams/check_modifications_stream.h"

namespace rv {

// Keeps nothing open on the server, so it may be destroyed without being closed.
class RvEPStream final : public RvCheckModificationsStream {
 public:
  RvEPStream(RvObjMan& man, uint32_t fetch_size)
      : RvCheckModificationsStream(man, "Entry Point", fetch_size) {}

  // `filter`, when not null, keeps the instances of that class and of its subclasses.
  sts_status Open(std::string_view key, RvAT& attribute, RvClass* filter);

 private:
  sts_status FillBuffer(OutBuffer<oid_t>& ids, bool& last) override;
  sts_status EndEnumeration() override;

  RvEntryPointReader reader_;
};

}  // namespace rv
