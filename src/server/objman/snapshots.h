#pragma once

// Snapshots: lasting names for version times. A snapshot is an object, bound to its name in a
// system dictionary; its time is the commit time of the transaction that declared it, and stays
// locked for as long as the snapshot exists. Names are cut to 31 characters and upper-cased.

#include <optional>
#include <string>
#include <string_view>

#include "runtime/ids.h"
#include "runtime/status.h"
#include "runtime/time.h"

namespace rv {

struct MIR_CURSOR;
struct rur_task;

struct stime {
  std::string name;
  ltime time = 0;
  rvs_timestamp declared{};
};

// Makes the snapshots' objects in a new database, in the task's transaction.
void vc_init_db(rur_task& task);
// Locks the time of every snapshot at a restart, and then sets the horizon.
void vc_load(rur_task& task);

// False when the name is taken. The caller commits the transaction with the lock-version option.
bool rur_stime_declare(rur_task& task, std::string_view name);

std::optional<stime> rur_stime_lookup(rur_task& task, std::string_view name);

// The next snapshot in order of names. Begin with a fresh MIR_CURSOR.
std::optional<stime> rur_stime_enum(rur_task& task, MIR_CURSOR& cursor);

// Removes a snapshot in the task's transaction; its time is unlocked when that commits. The name
// " %LT% <number>" instead releases one snapshot count of that time at once. Gives the time, or
// rur::NOSUCHSTIME.
sts_status rur_stime_undeclare(rur_task& task, std::string_view name, ltime& time);

}  // namespace rv
