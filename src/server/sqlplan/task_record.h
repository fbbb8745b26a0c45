#pragma once

#include <cstdint>
#include <optional>

#include "runtime/bytes.h"
#include "server/objman/task.h"
#include "server/sqlplan/reply.h"

namespace rv {

// What the interpreter keeps for a connection between calls.
struct SqlpTaskRecord {
  static constexpr uint32_t kDefaultQuotaMegabytes = 500;

  static SqlpTaskRecord& of(rur_task& task) { return task.state<SqlpTaskRecord>(); }

  uint64_t quota_bytes() const {
    return uint64_t{quota_megabytes != 0 ? quota_megabytes : kDefaultQuotaMegabytes} << 20;
  }

  uint32_t quota_megabytes = 0;

  ByteVector plan;                 // the pieces so far
  uint32_t plan_length = 0;        // that they are to reach
  std::optional<SqlpReply> reply;  // until its last byte has been sent
};

}  // namespace rv
