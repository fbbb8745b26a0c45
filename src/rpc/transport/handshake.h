// How a connection begins: the client sends a connect block, the server returns it, and the first
// request opens a surface.

#pragma once

#include <chrono>
#include <cstdint>

#include "rpc/call.h"
#include "rpc/name_field.h"

namespace rv {

struct rvs_connect_block {
  static constexpr uint32_t kMagic = 0xFACEDEED;
  static constexpr uint64_t kByteOrderProbe = 0x0080201008040201;
  static constexpr uint8_t kMachineKind = 1;

  // Whether its sender speaks this version of the protocol, in this byte order.
  bool is_compatible() const {
    const rvs_connect_block ours;
    return probe == ours.probe && version_mark == ours.version_mark &&
           major_version == ours.major_version && minor_version == ours.minor_version;
  }

  uint32_t magic = kMagic;
  uint8_t version_mark = '>';
  uint8_t major_version = 9;
  uint8_t minor_version = 1;
  uint8_t machine_kind = kMachineKind;
  uint64_t probe = kByteOrderProbe;
  TextField<64> node{};  // the sender's, in upper case
  TextField<64> address{};
  NameField user{};
  NameField password{};  // its hash; empty for a system user, and in the reply
  uint32_t pid = 0;
  uint32_t message_size = 0;
  uint32_t mode = 0;
  uint32_t flags = 0;
  sts_status status = 0;           // in the reply
  uint32_t connection_number = 0;  // in the reply
  uint32_t reserved[4]{};
};
static_assert(sizeof(rvs_connect_block) == 248 && offsetof(rvs_connect_block, pid) == 208);

// Until it has logged in, a peer gets little room and little time.
inline constexpr size_t kHandshakeMessageLimit = 4096;
inline constexpr std::chrono::seconds kHandshakeTimeLimit(30);

RV_RPC_CALL(rpc_open_surface, kRead, const NameField* database, const NameField* surface);

}  // namespace rv
