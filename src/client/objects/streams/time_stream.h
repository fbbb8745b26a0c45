// The named versions of the database.
#pragma once

#include <cstdint>

#include "client/objects/streams/basic_stream.h"

namespace rv {

// Needs a connection, but neither a transaction nor a version access.
class RvTimeStream final : public RvBasicStream {
 public:
  explicit RvTimeStream(RvObjMan& man) : RvBasicStream(man, "Time") {}

  sts_status Open();
  // NOTENOUGHSPACE when the name and its terminator do not fit.
  sts_status NextVersion(std::span<char> name, ltime& time) override;
  sts_status Close() override;
  bool is_state_bound() const override { return false; }

 private:
  uint32_t server_stream_ = 0;
};

}  // namespace rv
