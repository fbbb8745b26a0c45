// Reads from the server, batch by batch, the objects under one key of an entry-point dictionary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/objects/indexes/pending_entry_points.h"
#include "rpc/calls/oos.h"

namespace rv {

class RvAT;
class RvClass;

class RvEntryPointReader {
 public:
  // Sends nothing. `key` is as the application gave it; `filter`, when not null, keeps the
  // instances of that class and of its subclasses.
  sts_status Open(RvObjMan& man, std::string_view key, RvAT& attribute, RvClass* filter);

  // What the transaction has changed under the key, within the filter.
  RvEPChanges PendingChanges(RvObjMan& man) const;

  // The next batch. `total`, for the first batch only, asks for the number of all the objects.
  sts_status Read(RvObjMan& man, OutBuffer<oid_t>& ids, uint32_t* total = nullptr);
  bool at_end() const { return at_end_; }

 private:
  oid_t attribute_ = 0;
  std::string key_;
  RvOidArray classes_;
  EpReadCursor cursor_;
  bool at_end_ = false;
};

}  // namespace rv
