// What a server reports of its life, and how it is asked to end it.

#pragma once

#include <cstdint>
#include <string_view>

namespace rv {

enum class RVS_SERVER_STATE : uint32_t {
  INITIALIZING = 0,
  PREINITIALIZING = 1,
  RESTARTING = 2,
  ONLINE = 3,
  UPGRADING = 4,
  DESTROYING = 5,
  SHUTDOWN = 6,
  EXITED = 7,
  OFFLINE = 8,
  UNDEFINED = 9,
  FAILED = 10,
};

inline const char* rvs_server_state_name(RVS_SERVER_STATE state) {
  constexpr const char* kNames[] = {"INITIALIZING", "PREINITIALIZING", "RESTARTING",
                                    "ONLINE",       "UPGRADING",       "DESTROYING",
                                    "SHUTDOWN",     "EXITED",          "OFFLINE"};
  return state < RVS_SERVER_STATE::UNDEFINED ? kNames[static_cast<uint32_t>(state)] : "UNDEFINED";
}

// What `rvs <database> <action>` takes.
inline constexpr std::string_view kServerActionWords[] = {
    "start",   "restart",    "full",  "initialize", "init",    "preinitialize",
    "preinit", "prerestore", "check", "fix",        "upgrade", "destroy"};

enum class ShutdownMode : uint32_t {
  kGraceful = 1,
  kForce = 2,  // whoever is connected
  kKill = 3,   // without closing the database, which then recovers as from a crash
};

// Added to a mode: the answer comes only when the datafiles and the database's name are released.
inline constexpr uint32_t kShutdownWaitBit = 0x10000;

}  // namespace rv
