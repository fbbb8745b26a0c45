// The named versions of the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/objects/streams/basic_stream.h"

namespace rv {

// Needs a connection, but neither a transaction nor a version access.
class RvTimeStream final : public RvBasicStream {
 public:
  explicit RvTimeStream(RvObjMan& man) : RvBasicStream(man, "Time") {}

  sts_status Open();
  // NOTENOUGHSPACE when the name and its terminator do not fit; it then stays the next one.
  sts_status NextVersion(std::span<char> name, ltime& time) override;
  sts_status Close() override;
  bool is_state_bound() const override { return false; }

 private:
  struct Version {
    std::string name;
    ltime time;
  };

  sts_status Fetch();

  uint32_t server_stream_ = 0;
  std::optional<Version> next_;
};

}  // namespace rv
