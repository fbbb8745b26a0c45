#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/ids.h"
#include "runtime/status.h"
#include "server/runtime/event.h"
#include "server/storage/object_space.h"

namespace rv {

// kServerOnline is triggered once the database is open. Each of the others is triggered except
// while its operation runs.
enum class ServerEvent : uint32_t {
  kServerOnline = 0,
  kCollect = 1,
  kSiloCreate = 2,
  kSiloDestroy = 3,
  kSiloModify = 4,
  kBackup = 5,
  kRestore = 6,
  kMemoryCheckpoint = 7,
};
inline constexpr size_t kServerEvents = 8;

// What the long operations of a server tell each other.
struct SM_SERVER_EVENTS {
  SM_SERVER_EVENTS();

  const RVX_EVENT& operator[](ServerEvent event) const {
    return events[static_cast<size_t>(event)];
  }

  std::array<RVX_EVENT, kServerEvents> events;
  // How the last operation that ran in the background ended, until somebody asks.
  std::array<std::atomic<sts_status>, kServerEvents> outcomes;

  std::atomic<bool> loading{false};
  std::atomic<bool> users_ready{false};  // automatic collection waits for this
  std::atomic<bool> shutdown{false};
  std::atomic<bool> collection_active{false};
  std::atomic<ltime> last_collection_start{0};
  uint32_t debug_flags = 0;
};

// Waits until the event is triggered. Returns, once, the failure of a background operation.
sts_status sm_server_event_wait(SM_SERVER_EVENTS& events, ServerEvent event,
                                bool* already_triggered = nullptr);

// Announces the end of an operation whose start untriggered the event.
void sm_server_event_finish(SM_SERVER_EVENTS& events, ServerEvent event, sts_status outcome);

// The row locks. An object's row guards its entry in the object table and its read locks. They are
// not recursive, and no thread holds two.
class SM_LOCK_ARRAY {
 public:
  static constexpr uint32_t kRowsPerSpace = 64;
  static constexpr uint32_t kRows = kRowsPerSpace * kObjectSpaces;

  static uint32_t row(ObjectSpace space, oid_t oid) {
    return static_cast<uint32_t>(space) * kRowsPerSpace + oid % kRowsPerSpace;
  }
  std::mutex& operator[](uint32_t row) { return rows_[row].mutex; }
  std::unique_lock<std::mutex> lock(ObjectSpace space, oid_t oid) {
    return std::unique_lock((*this)[row(space, oid)]);
  }

 private:
  struct alignas(64) Row {
    std::mutex mutex;
  };
  std::vector<Row> rows_{kRows};
};

using RowLock = std::unique_lock<std::mutex>;

}  // namespace rv
